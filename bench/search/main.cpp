// The search bench's driver: one name search (search_walk, as search_start runs it) below a folder
// of an SFTP server, reached with a key file and a pinned host key. Prints
// "found <n> folders <m> seconds <s>".
//   bench_search --host H --port P --user U --key FILE --fingerprint SHA256:… --root DIR --name PATTERN
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/pinned_host_key.hpp"
#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "core/fs/sftp/sftp_fs.hpp"
#include "core/search/search.hpp"

namespace {

using namespace zav;

struct Counts {
  std::uint64_t found = 0;
  std::uint64_t folders = 0;
  std::string error;
};

Task<Counts> search(SftpConnectArgs args, std::string root, std::string name) {
  Counts counts;
  auto fs = co_await sftp::SftpFs::connect(std::move(args));
  if (!fs) {
    counts.error = fs.error().message();
    co_return counts;
  }
  SearchQuery query;
  query.name = name;
  auto matcher = search_name_matcher(name);
  if (!matcher) {
    counts.error = matcher.error().message();
    co_return counts;
  }
  std::function<void(SearchBatch)> on_batch = [&](SearchBatch b) {
    counts.found += b.found.size();
    counts.folders = b.folders_scanned;
  };
  CancellationToken token;
  SearchOutcome outcome = co_await search_walk(**fs, root, query, *matcher, token, on_batch);
  if (outcome.error) counts.error = outcome.error->message();
  (void)co_await (*fs)->close();
  co_return counts;
}

}  // namespace

int main(int argc, char** argv) {
  SftpConnectArgs args;
  args.route.via = SshRoute::Direct{};
  std::string key, fingerprint, root, name;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    std::string value = argv[i + 1];
    if (flag == "--host")
      args.host = value;
    else if (flag == "--port")
      args.port = static_cast<std::uint16_t>(std::stoi(value));
    else if (flag == "--user")
      args.user = value;
    else if (flag == "--key")
      key = value;
    else if (flag == "--fingerprint")
      fingerprint = value;
    else if (flag == "--root")
      root = value;
    else if (flag == "--name")
      name = value;
  }
  args.auth.method = SshAuth::KeyFile{key, std::nullopt};
  args.host_keys = std::make_shared<bench::PinnedHostKey>(fingerprint);
  Runtime rt(2, 2);
  const auto t0 = std::chrono::steady_clock::now();
  Counts counts = block_on(rt.executor(), search(std::move(args), root, name));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!counts.error.empty()) {
    std::fprintf(stderr, "bench_search: %s\n", counts.error.c_str());
    return 1;
  }
  std::printf("found %llu folders %llu seconds %.3f\n", static_cast<unsigned long long>(counts.found),
              static_cast<unsigned long long>(counts.folders), seconds);
  return 0;
}

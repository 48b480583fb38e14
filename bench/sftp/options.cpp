/*
 * Turns the command line into Options, or prints a reason and returns nothing. The direction comes
 * first, then name and value pairs are written through a table of pointers into the result, and
 * the combinations are checked last. FTP and SFTP need different options, so the FTP branch
 * returns before the key checks.
 */
#include "bench/sftp/options.hpp"

#include <charconv>
#include <cstdio>
#include <map>
#include <string_view>

namespace zav::bench {
namespace {

template <class N>
bool parse_number(std::string_view text, N& out) {
  // The whole text must be the number: "22x" stops early and is refused, empty text is no number,
  // and "70000" does not fit the 16-bit port.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<Options> parse_options(int argc, char** argv) {
  Options o;
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_sftp upload|download --key K --fingerprint F --port P "
                 "--local L --remote R [--kind file|folder] [--host H] [--user U] [--jobs N]\n"
                 "       [--path engine|backend] [--data DIR] [--protocol sftp|ftp --password P]\n");
    return std::nullopt;
  }
  o.direction = argv[1];
  if (o.direction != "upload" && o.direction != "download") {
    std::fprintf(stderr, "bench_sftp: unknown direction %s\n", argv[1]);
    return std::nullopt;
  }
  // Text options are stored through these pointers, so `o` and `kind` must stay in place while the
  // table is used.
  std::map<std::string_view, std::string*> texts = {{"--host", &o.host},
                                                    {"--user", &o.user},
                                                    {"--key", &o.key},
                                                    {"--local", &o.local},
                                                    {"--fingerprint", &o.fingerprint},
                                                    {"--remote", &o.remote},
                                                    {"--path", &o.path},
                                                    {"--data", &o.data_dir},
                                                    {"--protocol", &o.protocol},
                                                    {"--password", &o.password}};
  std::string kind = "file";
  // Held apart from the fields because Options keeps a bool; it is checked and converted after the
  // loop.
  texts["--kind"] = &kind;
  // Steps over pairs, so a name in last place has no value and is refused. When an option is
  // repeated, the last value stands.
  for (int i = 2; i < argc; i += 2) {
    std::string_view name = argv[i];
    if (i + 1 >= argc) {
      std::fprintf(stderr, "bench_sftp: %s needs a value\n", argv[i]);
      return std::nullopt;
    }
    std::string_view value = argv[i + 1];
    bool ok = true;
    // Unknown names and bad numbers both end in `ok` = false and share one message. Zero jobs are
    // refused, since no slot would run.
    if (auto it = texts.find(name); it != texts.end())
      *it->second = value;
    else if (name == "--port")
      ok = parse_number(value, o.port);
    else if (name == "--jobs")
      ok = parse_number(value, o.jobs) && o.jobs >= 1;
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "bench_sftp: bad option %s %s\n", argv[i], argv[i + 1]);
      return std::nullopt;
    }
  }
  if (kind != "file" && kind != "folder") {
    std::fprintf(stderr, "bench_sftp: --kind is file or folder\n");
    return std::nullopt;
  }
  o.folder = kind == "folder";
  if (o.path != "engine" && o.path != "backend") {
    std::fprintf(stderr, "bench_sftp: --path is engine or backend\n");
    return std::nullopt;
  }
  if (o.path == "engine" && o.data_dir.empty()) {
    std::fprintf(stderr, "bench_sftp: the engine path needs --data (a fresh folder for its store)\n");
    return std::nullopt;
  }
  // No key or fingerprint is asked for here. The --data check above has already covered this case,
  // as FTP is accepted on the engine path alone.
  if (o.protocol == "ftp") {
    if (o.path != "engine" || o.password.empty() || o.local.empty() || o.remote.empty()) {
      std::fprintf(stderr,
                   "bench_sftp: --protocol ftp takes the engine path, --password, --local and --remote\n");
      return std::nullopt;
    }
    return o;
  }
  if (o.key.empty() || o.fingerprint.empty() || o.local.empty() || o.remote.empty()) {
    std::fprintf(stderr, "bench_sftp: --key, --fingerprint, --local and --remote are required\n");
    return std::nullopt;
  }
  return o;
}

}  // namespace zav::bench

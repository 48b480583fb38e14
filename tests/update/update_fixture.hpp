// What the updater's tests share: a minisign key pair made by the minisign program, the https
// update server, and builds to offer (a small ELF program of this machine, padded to 512 KiB, and
// odd files), each published with a signed manifest entry.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/update_manifest.hpp"
#include "platform/updater.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/test_env.hpp"
#include "tests/support/update_server.hpp"

namespace zav::test {

inline std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A program of this machine (ELF header and all), `size` bytes long.
inline std::string small_program(std::size_t size = 512 * 1024) {
  std::string bytes = file_bytes("/usr/bin/true");
  if (bytes.size() < size) bytes.resize(size, '\0');
  return bytes;
}

class UpdateFixture : public ::testing::Test {
 protected:
  TempDir dir;
  MinisignTool key{dir.path() / "key"};
  MinisignTool other_key{dir.path() / "other-key"};
  const UpdateServer& server = update_server();

  // A file name unique to this test, so tests in parallel never share served files.
  std::string unique(const std::string& stem) const {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "-" + info->name() + "-" + stem;
  }

  // Serves `bytes` as `name` and answers its manifest entry, signed by `signer` (this test's key
  // unless told), with `size` (the real size unless told).
  platform::UpdateBuild publish(const std::string& name, const std::string& bytes,
                                const MinisignTool* signer = nullptr,
                                std::optional<std::uint64_t> size = std::nullopt,
                                const std::string& url_prefix = "/") {
    const auto file = server.root / name;
    put_file(file, bytes);
    const std::string signature = (signer ? signer : &key)->sign(file, "zav-courier test build");
    return platform::UpdateBuild{server.url(url_prefix + name), base64_text(signature),
                                 size.value_or(bytes.size())};
  }

  // A manifest offering `version` with `build` for this platform, served as `name`; its address.
  std::string publish_manifest(const std::string& name, const std::string& version,
                               const platform::UpdateBuild& build, const std::string& notes = "Faster.") {
    const std::string text = "{\"version\":\"" + version + "\",\"notes\":\"" + notes +
                             "\",\"pub_date\":\"2027-01-01T00:00:00Z\",\"platforms\":{\"" +
                             platform::this_update_platform() + "\":{\"url\":\"" + build.url +
                             "\",\"signature\":\"" + build.signature +
                             "\",\"size\":" + std::to_string(build.size) + "}}}";
    put_file(server.root / name, text);
    return server.url("/" + name);
  }

  platform::UpdaterConfig config(const std::string& endpoint) const {
    return {endpoint, key.public_key_base64(), server.ca_file.string()};
  }
};

}  // namespace zav::test

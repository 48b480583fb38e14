/*
 * Drives the minisign program through shell commands, with the keys, signatures and logs in one
 * folder. The constructor makes the key pair that signing and checking then name by path.
 */
#include "tests/support/minisign_tool.hpp"

#include <sodium.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/test_ca.hpp"

namespace zav::test {

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Quotes a text as one shell word. A single quote inside closes the quoting, adds an escaped quote
// and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

}  // namespace

MinisignTool::MinisignTool(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  // -W makes a key without a password, so no prompt blocks a test; -f overwrites a pair already in
  // the folder.
  run_tool("minisign -G -W -f -p " + quoted((dir_ / "key.pub").string()) + " -s " +
               quoted((dir_ / "key.sec").string()),
           dir_ / "keygen.log");
}

std::string MinisignTool::public_key_file() const {
  return read_file(dir_ / "key.pub");
}

std::string MinisignTool::public_key_base64() const {
  return base64_text(public_key_file());
}

std::string MinisignTool::sign(const std::filesystem::path& file, const std::string& trusted_comment,
                               bool legacy) const {
  // Shared by all instances and atomic, so each call writes a signature file of its own.
  static std::atomic<int> counter{0};
  const auto out = dir_ / ("sig-" + std::to_string(counter++) + ".minisig");
  run_tool("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted((dir_ / "key.sec").string()) +
               " -t " + quoted(trusted_comment) + " -x " + quoted(out.string()) + " -m " +
               quoted(file.string()),
           dir_ / "sign.log");
  return read_file(out);
}

bool MinisignTool::minisign_accepts(const std::filesystem::path& file, const std::string& signature) const {
  static std::atomic<int> counter{0};
  const auto sig = dir_ / ("check-" + std::to_string(counter++) + ".minisig");
  // The temporary stream closes at the end of this statement, so the signature is on disk before
  // minisign reads it.
  std::ofstream(sig, std::ios::binary) << signature;
  const std::string command = "minisign -V -H -q -p " + quoted((dir_ / "key.pub").string()) + " -x " +
                              quoted(sig.string()) + " -m " + quoted(file.string()) + " >/dev/null 2>&1";
  // A refusal is an answer here, not an error, so the exit status is compared and nothing is
  // thrown.
  return std::system(command.c_str()) == 0;
}

std::string base64_text(const std::string& text) {
  // The length includes the terminating NUL: 3 bytes need 4 characters plus 1. The return below
  // relies on that NUL to find the end.
  std::vector<char> out(sodium_base64_encoded_len(text.size(), sodium_base64_VARIANT_ORIGINAL));
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  return std::string(out.data());
}

}  // namespace zav::test

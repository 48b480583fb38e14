// Keys and signatures made by the minisign program (Debian's `minisign`) for the updater's tests:
// a key pair without a password in a folder of its own, and signatures of files in the prehashed
// form (the default) or the legacy one. Throws std::runtime_error with the tool's output when a
// step fails.
#pragma once

#include <filesystem>
#include <string>

namespace zav::test {

class MinisignTool {
 public:
  // A new key pair in `dir`.
  explicit MinisignTool(std::filesystem::path dir);
  // The public-key file's text ("untrusted comment: …\n<key line>\n").
  std::string public_key_file() const;
  // The same in Base64: the form the program carries built in.
  std::string public_key_base64() const;
  // The signature file's text for `file`, signed with this key.
  std::string sign(const std::filesystem::path& file, const std::string& trusted_comment = "release",
                   bool legacy = false) const;
  // Whether `minisign -V -H` (prehashed only) accepts `signature` for `file` with this key.
  bool minisign_accepts(const std::filesystem::path& file, const std::string& signature) const;

 private:
  std::filesystem::path dir_;
};

// The Base64 of a text (the form the manifest carries a signature in).
std::string base64_text(const std::string& text);

}  // namespace zav::test

// Our minisign verifier against signatures made by the minisign program: every case is also put to
// `minisign -V -H`, and both must agree.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "platform/minisign.hpp"
#include "tests/support/minisign_tool.hpp"
#include "tests/support/test_env.hpp"

namespace zav::platform {
namespace {

// The verifier takes a digest and not the file, so the whole file is hashed here first. Binary
// mode keeps the bytes as they are on disk.
MinisignDigest digest_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  MinisignHasher hasher;
  hasher.update({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
  return hasher.finish();
}

// One character of a Base64 line changed (still Base64, other bytes).
std::string with_line_changed(std::string signature, int line, std::size_t at) {
  std::size_t start = 0;
  for (int i = 0; i < line; ++i)
    start = signature.find('\n', start) + 1;
  char& c = signature[start + at];
  // An A becomes B and anything else becomes A, so the character does change and stays within the
  // Base64 alphabet.
  c = c == 'A' ? 'B' : 'A';
  return signature;
}

// The two tools hold separate key pairs: tool is the signer that key() trusts, and other makes
// signatures that are sound but come from a foreign key.
class MinisignTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::MinisignTool tool{dir.path() / "key"};
  test::MinisignTool other{dir.path() / "other"};
  std::filesystem::path file = dir.path() / "build.bin";

  void SetUp() override { std::ofstream(file, std::ios::binary) << std::string(100000, 'z') << "end"; }
  MinisignKey key() const {
    auto parsed = parse_minisign_key(tool.public_key_file());
    EXPECT_TRUE(parsed) << parsed.error().message();
    // If parsing failed, an empty key is returned, so the failure above is reported without
    // reading a missing value.
    return parsed.value_or(MinisignKey{});
  }
};

TEST_F(MinisignTest, KeyInEveryTextForm) {
  const std::string file_text = tool.public_key_file();
  // The key line follows the comment line. Its 56 characters encode 42 bytes: two for the
  // algorithm, eight for the key id and 32 for the key.
  const std::string key_line = file_text.substr(file_text.find('\n') + 1, 56);
  for (const std::string& text : {file_text, key_line, tool.public_key_base64()}) {
    auto parsed = parse_minisign_key(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(parsed->public_key, key().public_key);
    EXPECT_EQ(parsed->key_id, key().key_id);
  }
  // Far longer than the 56 characters of the bare key line, because this form encodes the whole
  // key file, comment included.
  EXPECT_EQ(tool.public_key_base64().size(), 152u);
  for (const std::string& text : {std::string(), std::string("RWQ"), std::string("untrusted comment: x\n"),
                                  test::base64_text("untrusted comment: x\nnot base64\n")})
    EXPECT_FALSE(parse_minisign_key(text)) << text;
}

TEST_F(MinisignTest, SignatureByTheToolHolds) {
  const std::string signature = tool.sign(file, "zav-courier 0.3.8");
  // The tool has to accept the signature first; otherwise agreement with our verifier would prove
  // nothing.
  ASSERT_TRUE(tool.minisign_accepts(file, signature));
  auto verified = verify_minisign(key(), signature, digest_of(file));
  ASSERT_TRUE(verified) << verified.error().message();
  EXPECT_EQ(verified->trusted_comment, "zav-courier 0.3.8");
  // The Base64 form the manifest carries, and Windows line ends.
  EXPECT_TRUE(verify_minisign(key(), test::base64_text(signature), digest_of(file)));
  std::string crlf;
  for (char c : signature)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(verify_minisign(key(), crlf, digest_of(file)));
}

TEST_F(MinisignTest, RefusedExactlyWhereTheToolRefuses) {
  const std::string good = tool.sign(file, "trusted");
  // The search text includes the comment's value, because "trusted comment:" alone would already
  // match inside the "untrusted comment:" line. Old and new text are both 24 characters long.
  const std::string comment_changed = [&] {
    std::string s = good;
    s.replace(s.find("trusted comment: trusted"), 24, "trusted comment: trustee");
    return s;
  }();
  const std::filesystem::path changed_file = dir.path() / "changed.bin";
  // Differs from the signed file in the last of its 100003 bytes, so a hash that missed the end
  // would be found out.
  std::ofstream(changed_file, std::ios::binary) << std::string(100000, 'z') << "enD";
  struct Case {
    std::string name;
    std::string signature;
    std::filesystem::path checked;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"other file", good, changed_file, "the update's signature is not valid"},
      {"signature bytes changed", with_line_changed(good, 1, 40), file,
       "the update's signature is not valid"},
      {"another key", other.sign(file, "trusted"), file, "the update was signed by another key"},
      {"legacy form", tool.sign(file, "trusted", true), file,
       "the update's signature is not of the prehashed kind"},
      {"trusted comment changed", comment_changed, file,
       "the update's trusted comment is not signed by its key"},
      {"global signature changed", with_line_changed(good, 3, 10), file,
       "the update's trusted comment is not signed by its key"},
      {"no trusted comment", good.substr(0, good.find("trusted comment")), file,
       "the update's signature is not a minisign signature"},
      {"not a signature", "hello", file, "the update's signature is not a minisign signature"},
      {"empty", "", file, "the update's signature is not a minisign signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The tool's verdict comes first, so each case is known to be one that minisign refuses too.
    EXPECT_FALSE(tool.minisign_accepts(c.checked, c.signature));
    auto verified = verify_minisign(key(), c.signature, digest_of(c.checked));
    ASSERT_FALSE(verified);
    // Unlike a malformed manifest, which is Invalid, all of these count as failures of integrity,
    // even a text that is no signature at all.
    EXPECT_TRUE(verified.error().is(CoreError::Kind::Integrity));
    EXPECT_EQ(verified.error().detail, c.message);
  }
}

}  // namespace
}  // namespace zav::platform

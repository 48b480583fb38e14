// The site-list file: the libsodium wrappers against published and reference vectors, the byte
// layout against a golden file, and the reader's and writer's refusals.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crypto/sodium.hpp"
#include "core/sitelist/site_list_file.hpp"
#include "tests/support/site_builder.hpp"

namespace zav {
namespace {

// Follows a site list from bundle to sealed file and back, one layer at a time. A bundle becomes
// JSON, a key is derived from passphrase and salt, and the file is magic, salt, nonce, ciphertext
// and tag in that order. The detail functions accept a fixed salt and nonce, which makes golden
// bytes repeatable; the public writer picks its own. The kind of error tells which stage refused a
// file: integrity for length or magic, auth for the tag, database for the JSON inside.
std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  // Takes two digits per byte, so "d31a" gives 0xd3 and 0x1a. An odd last digit is dropped, and
  // std::stoi throws on a pair that does not start with a hex digit.
  for (std::size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
std::vector<std::uint8_t> bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

// A file that cannot be opened reads as empty, so callers must check for that before comparing.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

constexpr std::string_view kPass = "correct horse battery";

// RFC 8439 section 2.8.2: key 80..9f, nonce 07000000 40..47, AAD 50515253 c0..c7.
TEST(SodiumWrappers, Rfc8439AeadVector) {
  AeadKey key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(0x80 + i);
  auto nonce = hex("070000004041424344454647");
  auto aad = hex("50515253c0c1c2c3c4c5c6c7");
  auto plain = bytes(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
      "sunscreen would be it.");
  // The last 16 bytes are the tag, directly after the ciphertext; aead_seal returns both in one
  // buffer and aead_open expects them that way.
  auto expected =
      hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
          "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
          "3ff4def08e4b7a9de576d26586cec64b6116"
          "1ae10b594f09e26a7e902ecbd0600691");
  std::span<const std::uint8_t, 12> n(nonce.data(), 12);
  auto sealed = aead_seal(key, n, plain, aad);
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, expected);
  EXPECT_EQ(aead_open(key, n, expected, aad), plain);
  auto changed = expected;
  // One flipped bit in the tag is enough for the open to fail.
  changed.back() ^= 1;
  EXPECT_FALSE(aead_open(key, n, changed, aad));
  EXPECT_FALSE(aead_open(key, n, expected));  // the AAD is part of the tag
}

// libsodium takes neither RFC 9106's secret nor its associated data nor four lanes, so its
// published vectors cannot pass through crypto_pwhash. These tags come from the reference
// implementation (libargon2's argon2id_hash_raw, one lane, 32 bytes) at our costs.
TEST(SodiumWrappers, Argon2idMatchesTheReferenceImplementation) {
  struct Case {
    std::string_view password;
    std::string_view salt_hex;
    Argon2idCost cost;
    std::string_view tag_hex;
  };
  // The empty cost in the first row stands for the defaults, so changing those defaults breaks
  // this row, and files already sealed with them would no longer open.
  const Case cases[] = {
      {kPass,
       "000102030405060708090a0b0c0d0e0f",
       {},
       "aaecaeb1f79eb8019ba62c34f62fa3e15289f88ff98779ae81de07821992ff1f"},
      {"password",
       "736f6d6573616c74736f6d6573616c74",
       {3, 4096},
       "06fb80ed27de6ec202ddfe204b2eff122d6cebe86c11f68eb8264c6e5ff2fd28"},
  };
  for (const Case& c : cases) {
    auto salt = hex(c.salt_hex);
    auto key = argon2id_key(c.password, std::span<const std::uint8_t, 16>(salt.data(), 16), c.cost);
    ASSERT_TRUE(key);
    EXPECT_EQ(std::vector<std::uint8_t>(key->begin(), key->end()), hex(c.tag_hex)) << c.password;
  }
  auto salt = hex("000102030405060708090a0b0c0d0e0f");
  // A zero in the first cost field must come back as an Invalid error and not as a key.
  auto refused = argon2id_key(kPass, std::span<const std::uint8_t, 16>(salt.data(), 16), {0, 19456});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreError::Kind::Invalid);
}

// Ids, names and times are fixed because the JSON must match the golden text byte for byte. A
// change here, or in the site builder's defaults, needs both golden files made anew.
Bundle sample_bundle() {
  Bundle b;
  b.profiles.push_back({test::new_site("a1").name("Alpha").host("alpha.example").profile(), 1700000000});
  b.profiles.push_back({test::new_site("b2").name("Beta").protocol(Protocol::Ftp).profile(), 1700000100});
  b.deleted = {{"gone", 1690000000}};
  return b;
}

// The golden file was sealed with the salt 00..0f and the nonce a0..ab (tests/sitesync/golden/).
TEST(SiteListFile, GoldenFileKeepsTheLayout) {
  const std::string dir = std::string(ZAV_SOURCE_DIR) + "/tests/sitesync/golden/";
  auto golden = read_file(dir + "site_list.bin");
  std::ifstream plain_in(dir + "site_list.json", std::ios::binary);
  std::string plain(std::istreambuf_iterator<char>(plain_in), {});
  ASSERT_FALSE(golden.empty());
  // Comparing the JSON first separates a changed serialisation from a changed seal: if this holds
  // and the sealed bytes differ, the cause lies in the key, the cipher or the layout.
  EXPECT_EQ(json::write(sample_bundle()), plain);

  std::vector<std::uint8_t> salt(16), nonce(12);
  for (std::size_t i = 0; i < 16; ++i)
    salt[i] = static_cast<std::uint8_t>(i);
  for (std::size_t i = 0; i < 12; ++i)
    nonce[i] = static_cast<std::uint8_t>(0xa0 + i);
  auto sealed =
      detail::seal_site_list(sample_bundle(), kPass, std::span<const std::uint8_t, 16>(salt.data(), 16),
                             std::span<const std::uint8_t, 12>(nonce.data(), 12));
  ASSERT_TRUE(sealed);
  EXPECT_EQ(*sealed, golden);
  // 8 bytes of magic, 16 of salt, 12 of nonce and 16 of tag make 52; the ciphertext is as long as
  // the JSON.
  EXPECT_EQ(golden.size(), 52 + plain.size());
  auto opened = decrypt_site_list(golden, kPass);
  ASSERT_TRUE(opened) << opened.error().debug();
  EXPECT_EQ(*opened, sample_bundle());
}

TEST(SiteListFile, EachWriteHasItsOwnSaltAndNonce) {
  auto one = encrypt_site_list(sample_bundle(), kPass);
  auto two = encrypt_site_list(sample_bundle(), kPass);
  ASSERT_TRUE(one && two);
  // Bytes 8 to 35 hold salt and nonce. Bundle and passphrase are the same in both writes, and
  // repeating key and nonce would let two ciphertexts be combined to reveal how their texts
  // differ.
  EXPECT_NE(std::vector(one->begin() + 8, one->begin() + 36),
            std::vector(two->begin() + 8, two->begin() + 36));
  EXPECT_EQ(decrypt_site_list(*one, kPass), sample_bundle());
  EXPECT_EQ(decrypt_site_list(*two, kPass), sample_bundle());
}

TEST(SiteListFile, PassphraseLengthCountsCharactersNotBytes) {
  struct Case {
    std::string passphrase;
    bool accepted;
  };
  const Case cases[] = {{"1234567", false},
                        {"12345678", true},
                        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", false},  // 14 bytes, 7 characters
                        {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", true},
                        {"", false}};
  for (const Case& c : cases) {
    auto sealed = encrypt_site_list(Bundle{}, c.passphrase);
    EXPECT_EQ(static_cast<bool>(sealed), c.accepted) << c.passphrase;
    if (!sealed) {
      EXPECT_EQ(sealed.error(), CoreError::invalid("the sync passphrase needs at least 8 characters"));
    }
  }
  // Each of these eight characters takes four bytes in UTF-8 and two units in UTF-16, yet counts
  // once.
  EXPECT_TRUE(check_sync_passphrase(
      "\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511\U0001F511"));
}

TEST(SiteListFile, ShortOrForeignFilesAreNotSiteLists) {
  const auto not_ours = CoreError::integrity("the sync file is not a ZAV Courier site list");
  std::vector<std::uint8_t> short_file = bytes("ZAVSYNC1");
  // The magic is right and zeros fill the rest, so only the length, one byte under the minimum of
  // 52, can cause the refusal.
  short_file.resize(51);
  EXPECT_EQ(decrypt_site_list(short_file, kPass).error(), not_ours);
  EXPECT_EQ(decrypt_site_list({}, kPass).error(), not_ours);
  auto file = *encrypt_site_list(sample_bundle(), kPass);
  // The passphrase is correct and the rest intact, so this shows that the magic is compared case
  // by case and reported as its own error.
  file[0] = 'z';
  EXPECT_EQ(decrypt_site_list(file, kPass).error(), not_ours);
}

// The smallest file that passes the length check: header and tag around an empty ciphertext.
TEST(SiteListFile, FiftyTwoByteFile) {
  std::vector<std::uint8_t> salt(16, 7), nonce(12, 9);
  auto key = argon2id_key(kPass, std::span<const std::uint8_t, 16>(salt.data(), 16));
  ASSERT_TRUE(key);
  // Sealing nothing yields just the 16-byte tag. Default cost and no associated data have to agree
  // with what the reader uses, or the right passphrase would fail below.
  auto tag = aead_seal(*key, std::span<const std::uint8_t, 12>(nonce.data(), 12), {});
  ASSERT_TRUE(tag);
  std::vector<std::uint8_t> file = bytes(kSiteListMagic);
  file.insert(file.end(), salt.begin(), salt.end());
  file.insert(file.end(), nonce.begin(), nonce.end());
  file.insert(file.end(), tag->begin(), tag->end());
  ASSERT_EQ(file.size(), 52u);
  EXPECT_EQ(decrypt_site_list(file, "another passphrase").error().kind, CoreError::Kind::Auth);
  // The tag verifies this time, so the reader gets as far as the JSON, and an empty text is not a
  // bundle.
  auto empty = decrypt_site_list(file, kPass);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, CoreError::Kind::Database);
}

TEST(SiteListFile, AnyChangedByteAfterTheMagicIsCaught) {
  const auto file = *encrypt_site_list(sample_bundle(), kPass);
  const auto changed = CoreError::auth("wrong sync passphrase, or the sync file was changed");
  // Salt, nonce, ciphertext and tag: first and last byte of each.
  const std::size_t offsets[] = {8, 23, 24, 35, 36, file.size() - 17, file.size() - 16, file.size() - 1};
  // Salt is 8 to 23, nonce 24 to 35, ciphertext 36 to size - 17, and the tag is the last 16 bytes.
  // A changed salt derives another key, so it too surfaces as a failed tag.
  for (std::size_t at : offsets) {
    auto copy = file;
    copy[at] ^= 0x01;
    EXPECT_EQ(decrypt_site_list(copy, kPass).error(), changed) << "byte " << at;
  }
  // A wrong passphrase gives the same error as a changed byte, since a failed tag cannot tell the
  // two apart.
  EXPECT_EQ(decrypt_site_list(file, "correct horse battery!").error(), changed);
}

TEST(SiteListFile, PlaintextReadingRules) {
  const std::string site = json::write(test::new_site("x").profile());
  struct Case {
    std::string json;
    bool ok;
    std::string error_part;
  };
  // Space around the object and unknown members such as "later" are accepted. "profiles" and each
  // entry's "updated_at" are required, text after the object is refused, and a time written as a
  // string is a type error that names its position.
  const Case cases[] = {
      {R"({"profiles":[]})", true, ""},
      {R"( {"profiles":[],"deleted":{"a":5},"secrets":null} )", true, ""},
      {R"({"profiles":[],"secrets":{"profile:x":"pw"},"later":[1,{}]})", true, ""},
      {R"({"profiles":[{"profile":)" + site + R"(,"updated_at":3}]})", true, ""},
      {R"({"profiles":[{"profile":)" + site + R"(}]})", false, "missing field `updated_at`"},
      {R"({"deleted":{}})", false, "missing field `profiles`"},
      {R"({"profiles":[]} x)", false, "trailing characters"},
      {R"({"profiles":[],"deleted":{"a":"5"}})", false, " at line 1 column"},
  };
  for (const Case& c : cases) {
    auto read = detail::read_bundle(c.json);
    EXPECT_EQ(static_cast<bool>(read), c.ok) << c.json;
    if (!read) {
      EXPECT_EQ(read.error().kind, CoreError::Kind::Database);
      EXPECT_NE(read.error().detail.find(c.error_part), std::string::npos) << read.error().detail;
    }
  }
  // Absent and null secrets both read as none, while an empty object reads as a present but empty
  // map. Code using the bundle can therefore tell "no secrets included" from "included, but there
  // are none".
  auto none = detail::read_bundle(R"({"profiles":[]})");
  EXPECT_TRUE(none->deleted.empty());
  EXPECT_FALSE(none->secrets);
  EXPECT_FALSE(detail::read_bundle(R"({"profiles":[],"secrets":null})")->secrets);
  EXPECT_EQ(detail::read_bundle(R"({"profiles":[],"secrets":{}})")->secrets, SiteSecrets{});
}

// The writer keeps all three members even when empty, so "deleted" appears as {} and "secrets" as
// null.
TEST(SiteListFile, NoSecretsAreWrittenAsNull) {
  EXPECT_EQ(json::write(Bundle{}), R"({"profiles":[],"deleted":{},"secrets":null})");
  Bundle with;
  with.secrets = SiteSecrets{{"profile:a", "pw"}};
  EXPECT_EQ(json::write(with), R"({"profiles":[],"deleted":{},"secrets":{"profile:a":"pw"}})");
}

}  // namespace
}  // namespace zav

// Masking of secrets: each rule, its edges, and the cases where a secret used to slip through.
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/redact.hpp"

namespace zav {
namespace {

struct Case {
  std::string_view input;
  std::string_view expected;
};

void expect_all(std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(redact_text(c.input), c.expected);
  }
}

TEST(Redact, TextsWithoutSecretsStayAsTheyAre) {
  expect_all({
      {"", ""},
      {"nothing to see here", "nothing to see here"},
      {"bypass it", "bypass it"},
      {"PASS", "PASS"},
      {"PASS   ", "PASS   "},
      {"passwords=abc", "passwords=abc"},
      {"Bearer abcdefg", "Bearer abcdefg"},
      {"mailer: bob@host", "mailer: bob@host"},
      {"at 12:30 @home", "at 12:30 @home"},
      {"ftp://u:p/x@h", "ftp://u:p/x@h"},
      {"http://host:8080/path@x", "http://host:8080/path@x"},
      {"-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----",
       "-----BEGIN PUBLIC KEY-----\nabc\n-----END PUBLIC KEY-----"},
  });
}

TEST(Redact, PassWordIsMaskedInAnyCase) {
  expect_all({
      {"Pass the file", "PASS ******** file"},
      {"USER bob\r\nPASS hunter2\r\n", "USER bob\r\nPASS ********\r\n"},
      {"pass\tsecret more", "PASS ******** more"},
      {"PASS\xc2\xa0secret", "PASS ********"},  // a no-break space is white space too
      {"\xc3\xa9Pass x", "\xc3\xa9Pass x"},     // a letter before it: no word boundary
  });
}

TEST(Redact, NamedSecretValuesAreMasked) {
  expect_all({
      {"token=abc", "token=********"},
      {"x-api-key: abc", "x-api-key: ********"},
      {"API_KEY=1 apikey = 2 api-key:3", "API_KEY=******** apikey = ******** api-key:********"},
      {"Password: hunter2 ok", "Password: ******** ok"},
      {"passwd=a passphrase=b secret=c pwd=d",
       "passwd=******** passphrase=******** secret=******** pwd=********"},
      {"password=\"a b c\" rest", "password=******** rest"},
      {"password='a b' rest", "password=******** rest"},
      {"password=\"\" rest", "password=******** rest"},
      {"password=\"abc rest", "password=******** rest"},
      {"pwd:\nnextline word", "pwd:\n******** word"},
      {"password=\xd0\xbf\xd0\xb0\xd1\x80 next", "password=******** next"},
      {"\xff\xfe password=x", "\xff\xfe password=********"},  // bytes that are not UTF-8 stop nothing
  });
}

TEST(Redact, JsonMembersWithSecretNamesAreMasked) {
  expect_all({
      {R"({"password": "a b", "user":"bob"})", R"({"password": ********, "user":"bob"})"},
      {R"({"secret":"x\"y z","n":1})", R"({"secret":********,"n":1})"},
      {R"({"token":123,"a":2})", R"({"token":********,"a":2})"},
      {R"({"apiKey":"k"})", R"({"apiKey":********})"},
      {R"({"x-api-key":"k"})", R"({"x-api-key":********})"},
  });
}

// Secret names inside identifiers and URLs in any case: each of these once came back unmasked.
TEST(Redact, SecretsInsideIdentifiersAndLooseUrls) {
  expect_all({
      {"proxy_password=hunter2 x", "proxy_password=******** x"},
      {"key_passphrase: open sesame", "key_passphrase: ******** sesame"},
      {"access_token=abc&b=1", "access_token=********"},
      {"client_secret = 'x y'", "client_secret = ********"},
      {"X-Auth-Token: t1", "X-Auth-Token: ********"},
      {R"({"proxyPassword":"pw","user":"bob"})", R"({"proxyPassword":********,"user":"bob"})"},
      {R"({"access_token":"k"})", R"({"access_token":********})"},
      {"sessionToken=abc", "sessionToken=********"},
      {"SFTP://alice:pw@host/x", "SFTP://alice:********@host/x"},
      {"FTP://u:p@h", "FTP://u:********@h"},
      {"http://:pw@host/", "http://:********@host/"},
      {"S3: connecting to key:secret@s3.test", "S3: connecting to key:********@s3.test"},
      {"endpoint=alice:p@ss@host", "endpoint=alice:********@host"},
      {"(alice:pw@host)", "(alice:********@host)"},
      // Still not secrets: more word characters after the name, or a name inside a lower-case word.
      {"passwords=abc tokens: x", "passwords=abc tokens: x"},
      {"mypassword=abc", "mypassword=abc"},
  });
}

TEST(Redact, AuthorisationCredentialsAreMasked) {
  expect_all({
      {"Authorization: Bearer abcdefgh", "Authorization: Bearer ********"},
      {"Bearer abcdefgh!rest", "Bearer ********!rest"},
      {"basic dXNlcjpwYXNz", "basic ********"},
      {"BASIC   a.b_c~d+e/f=g-h", "BASIC ********"},
  });
}

TEST(Redact, UrlPasswordsAreMasked) {
  expect_all({
      {"sftp://bob:s3cret@host/dir", "sftp://bob:********@host/dir"},
      {"see ftp://u:p@h and s3+x.y-z://a:b@c", "see ftp://u:********@h and s3+x.y-z://a:********@c"},
      // A password holding "@": nothing of it may stay in view.
      {"ftp://bob:p@ss@host/x", "ftp://bob:********@host/x"},
      {"ftp://bob:p@ss@host", "ftp://bob:********@host"},
  });
}

TEST(Redact, PrivateKeyBlocksAreReplaced) {
  expect_all({
      {"-----BEGIN RSA PRIVATE KEY-----\nMIIabc\n-----END RSA PRIVATE KEY-----", "[REDACTED PRIVATE KEY]"},
      {"a -----BEGIN PRIVATE KEY-----\nx\n-----END PRIVATE KEY----- mid -----BEGIN OPENSSH PRIVATE "
       "KEY-----\ny\n"
       "-----END OPENSSH PRIVATE KEY----- z",
       "a [REDACTED PRIVATE KEY] mid [REDACTED PRIVATE KEY] z"},
      // Cut off before its end line (a pasted or truncated key): masked to the end.
      {"key: -----BEGIN EC PRIVATE KEY-----\nMHcCAQEE\nmore", "key: [REDACTED PRIVATE KEY]"},
  });
}

TEST(Redact, LaterRulesSeeEarlierMasks) {
  expect_all({
      {"PASS password=x", "PASS ********"},
      {"PASS x password=y", "PASS ******** password=********"},
      // The scheme may start anywhere a lower-case letter does, so a capital first letter hides nothing.
      {"Ftp://u:p@h", "Ftp://u:********@h"},
      {"ftp://u:pw@h PASS pw", "ftp://u:********@h PASS ********"},
  });
}

TEST(Redact, LongTextsAreMaskedWhole) {
  std::string text(200'000, 'a');
  text += " password=hunter2 ";
  text += std::string(200'000, '+');
  const std::string out = redact_text(text);
  EXPECT_EQ(out.size(), text.size() + 1);
  EXPECT_NE(out.find("password=********"), std::string::npos);
  EXPECT_EQ(out.find("hunter2"), std::string::npos);
}

// A long value must be masked, not make the whole text give way to the "too complex" notice.
TEST(Redact, LongSecretValuesAreMaskedNotBlanked) {
  for (std::size_t length : {2'000u, 20'000u, 300'000u}) {
    SCOPED_TRACE(length);
    const std::string value(length, 'v');
    EXPECT_EQ(redact_text(R"({"error":"denied","token":")" + value + R"("})"),
              R"({"error":"denied","token":********})");
    std::string escaped;
    for (std::size_t i = 0; i < length / 2; ++i)
      escaped += "\\\"";
    EXPECT_EQ(redact_text(R"({"secret":")" + escaped + R"("} tail)"), R"({"secret":********} tail)");
  }
}

TEST(Redact, SafeFromManyThreadsAtOnce) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&results, i] { results[i] = redact_text("token=abc Bearer abcdefghij"); });
  }
  for (auto& t : threads)
    t.join();
  for (const auto& r : results)
    EXPECT_EQ(r, "token=******** Bearer ********");
}

}  // namespace
}  // namespace zav

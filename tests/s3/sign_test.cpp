// The signer against the published Signature Version 4 test vectors (the generic suite's requests
// and the S3 documentation's examples), the addressing and header rules of S3 requests, and the
// same requests signed by botocore as a second opinion.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/crypto/sha256.hpp"
#include "core/fs/s3/s3_sign.hpp"
#include "tests/support/test_env.hpp"

namespace zav::s3 {
namespace {

using namespace std::chrono;

constexpr std::string_view kEmpty = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

std::string header(const HttpRequest& r, std::string_view name) {
  for (const HttpHeader& h : r.headers)
    if (h.name == name) return h.value;
  return "<none>";
}

TEST(Sha256, DigestAndHmacMatchTheStandardsExamples) {
  EXPECT_EQ(lower_hex(sha256_digest("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(lower_hex(sha256_digest("")), kEmpty);
  // RFC 4231 test cases 2 (short key) and 6 (key longer than the block).
  EXPECT_EQ(lower_hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  EXPECT_EQ(lower_hex(hmac_sha256(std::string(131, '\xaa'),
                                  "Test Using Larger Than Block-Size Key - Hash Key First")),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

// The generic suite: service "service", the example keys, 2015-08-30 12:36:00 UTC. Only the
// requests within what S3 signing uses (no duplicate header names, no path normalisation).
struct SuiteCase {
  std::string name;
  std::string method;
  std::string uri;
  S3Pairs query;
  S3Pairs extra_headers;
  std::string payload_hash;
  std::string canonical;
  std::string signature;
};

TEST(SigV4, PublishedSuiteVectors) {
  const std::string form_hash = lower_hex(sha256_digest("Param1=value1"));
  const std::string unreserved = "-._~0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const std::vector<SuiteCase> cases = {
      {"get-vanilla",
       "GET",
       "/",
       {},
       {},
       std::string(kEmpty),
       "GET\n/\n\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n" +
           std::string(kEmpty),
       "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
      {"get-vanilla-query-order-key-case",
       "GET",
       "/",
       {{"Param2", "value2"}, {"Param1", "value1"}},
       {},
       std::string(kEmpty),
       "",
       "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
      {"get-vanilla-query-order-value",
       "GET",
       "/",
       {{"Param1", "value2"}, {"Param1", "value1"}},
       {},
       std::string(kEmpty),
       "",
       "5772eed61e12b33fae39ee5e7012498b51d56abc0abb7c60486157bd471c4694"},
      {"get-vanilla-query-order-key",
       "GET",
       "/",
       {{"Param1", "value2"}, {"Param1", "Value1"}},
       {},
       std::string(kEmpty),
       "",
       "eedbc4e291e521cf13422ffca22be7d2eb8146eecf653089df300a15b2382bd1"},
      {"get-vanilla-query-unreserved",
       "GET",
       "/",
       {{unreserved, unreserved}},
       {},
       std::string(kEmpty),
       "",
       "9c3e54bfcdf0b19771a7f523ee5669cdf59bc7cc0884027167c21bb143a40197"},
      {"get-vanilla-utf8-query",
       "GET",
       "/",
       {{"\xe1\x88\xb4", "bar"}},
       {},
       std::string(kEmpty),
       "GET\n/\n%E1%88%B4=bar\nhost:example.amazonaws.com\nx-amz-date:20150830T123600Z\n\nhost;x-amz-date\n" +
           std::string(kEmpty),
       "2cdec8eed098649ff3a119c94853b13c643bcf08f8b0a1d91e12c9027818dd04"},
      {"get-vanilla-empty-query-key",
       "GET",
       "/",
       {{"Param1", "value1"}},
       {},
       std::string(kEmpty),
       "",
       "a67d582fa61cc504c4bae71f336f98b97f1ea3c7a6bfe1b6e45aec72011b9aeb"},
      {"get-unreserved",
       "GET",
       "/" + unreserved,
       {},
       {},
       std::string(kEmpty),
       "",
       "07ef7494c76fa4850883e2b006601f940f8a34d404d0cfa977f52a65bbf5f24f"},
      {"get-utf8",
       "GET",
       "/%E1%88%B4",
       {},
       {},
       std::string(kEmpty),
       "",
       "8318018e0b0f223aa2bbf98705b62bb787dc9c0e678f255a891fd03141be5d85"},
      {"get-space",
       "GET",
       "/example%20space/",
       {},
       {},
       std::string(kEmpty),
       "",
       "652487583200325589f1fba4c7e578f72c47cb61beeca81406b39ddec1366741"},
      {"get-header-value-trim",
       "GET",
       "/",
       {},
       {{"My-Header1", " value1"}, {"My-Header2", " \"a b c\""}},
       std::string(kEmpty),
       "",
       "acc3ed3afb60bb290fc8d2dd0098b9911fcaa05412b367055dee359757a9c736"},
      {"post-vanilla",
       "POST",
       "/",
       {},
       {},
       std::string(kEmpty),
       "",
       "5da7c1a2acd57cee7505fc6676e4e544621c30862966e37dddb68e92efbe5d6b"},
      {"post-vanilla-query",
       "POST",
       "/",
       {{"Param1", "value1"}},
       {},
       std::string(kEmpty),
       "",
       "28038455d6de14eafc1f9222cf5aa6f1a96197d7deb8263271d420d138af7f11"},
      {"post-header-key-sort",
       "POST",
       "/",
       {},
       {{"My-Header1", "value1"}},
       std::string(kEmpty),
       "",
       "c5410059b04c1ee005303aed430f6e6645f61f4dc9e1461ec8f8916fdf18852c"},
      {"post-header-value-case",
       "POST",
       "/",
       {},
       {{"My-Header1", "VALUE1"}},
       std::string(kEmpty),
       "",
       "cdbc9802e29d2942e5e10b5bccfdd67c5f22c7c4e8ae67b53629efa58b974b7d"},
      {"post-x-www-form-urlencoded",
       "POST",
       "/",
       {},
       {{"Content-Type", "application/x-www-form-urlencoded"}},
       form_hash,
       "POST\n/\n\ncontent-type:application/x-www-form-urlencoded\nhost:example.amazonaws.com\n"
       "x-amz-date:20150830T123600Z\n\ncontent-type;host;x-amz-date\n" +
           form_hash,
       "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
      {"post-x-www-form-urlencoded-parameters",
       "POST",
       "/",
       {},
       {{"Content-Type", "application/x-www-form-urlencoded; charset=utf8"}},
       form_hash,
       "",
       "1a72ec8f64bd914b0e42e42607c7fbce7fb2c7465f63e3092b3b0d39fa77a6fe"},
  };
  for (const SuiteCase& c : cases) {
    SigV4Input in;
    in.method = c.method;
    in.canonical_uri = c.uri;
    in.query = &c.query;
    in.headers = {{"Host", "example.amazonaws.com"}, {"X-Amz-Date", "20150830T123600Z"}};
    in.headers.insert(in.headers.end(), c.extra_headers.begin(), c.extra_headers.end());
    in.payload_hash = c.payload_hash;
    in.date_time = "20150830T123600Z";
    in.region = "us-east-1";
    in.service = "service";
    in.access_key = "AKIDEXAMPLE";
    in.secret_key = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    const SigV4Output out = sigv4_sign(in);
    if (!c.canonical.empty()) {
      EXPECT_EQ(out.canonical_request, c.canonical) << c.name;
    }
    EXPECT_EQ(out.signature, c.signature) << c.name;
    EXPECT_TRUE(out.authorization.starts_with(
        "AWS4-HMAC-SHA256 Credential=AKIDEXAMPLE/20150830/us-east-1/service/aws4_request, SignedHeaders="))
        << c.name;
  }
}

S3Site example_site() {
  S3Site site;
  site.endpoint = "s3.amazonaws.com";
  site.region = "us-east-1";
  site.access_key = "AKIAIOSFODNN7EXAMPLE";
  site.secret_key = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
  site.scheme = "https";
  site.virtual_hosted = true;
  return site;
}

system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  const auto days = sys_days(year{y} / month{mo} / day{d});
  return system_clock::time_point(days) + hours(h) + minutes(mi) + seconds(s);
}

// The S3 documentation's examples, through the whole S3 request builder.
TEST(S3Sign, DocumentationExamplesOfTheS3Service) {
  const S3Site site = example_site();
  const auto when = at(2013, 5, 24, 0, 0, 0);
  const S3Pairs none;
  const S3Pairs lifecycle{{"lifecycle", ""}};
  HttpRequest r = s3_sign_request_at(site, when, "GET", "examplebucket", "", lifecycle, none);
  EXPECT_EQ(r.url, "https://examplebucket.s3.amazonaws.com/?lifecycle=");
  EXPECT_EQ(header(r, "authorization"),
            "AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
            "SignedHeaders=host;x-amz-content-sha256;x-amz-date, "
            "Signature=fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543");
  const S3Pairs listing{{"prefix", "J"}, {"max-keys", "2"}};
  r = s3_sign_request_at(site, when, "GET", "examplebucket", "", listing, none);
  EXPECT_EQ(r.url, "https://examplebucket.s3.amazonaws.com/?max-keys=2&prefix=J");
  EXPECT_TRUE(header(r, "authorization")
                  .ends_with("Signature=34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"));
  EXPECT_EQ(header(r, "x-amz-date"), "20130524T000000Z");
  EXPECT_EQ(header(r, "x-amz-content-sha256"), kEmpty);

  // The GET Object example signs its Range header, which our requests never do: the algorithm alone.
  SigV4Input in;
  in.method = "GET";
  in.canonical_uri = "/test.txt";
  in.headers = {{"host", "examplebucket.s3.amazonaws.com"},
                {"range", "bytes=0-9"},
                {"x-amz-content-sha256", std::string(kEmpty)},
                {"x-amz-date", "20130524T000000Z"}};
  in.payload_hash = kEmpty;
  in.date_time = "20130524T000000Z";
  in.region = "us-east-1";
  in.service = "s3";
  in.access_key = site.access_key;
  in.secret_key = site.secret_key;
  EXPECT_EQ(sigv4_sign(in).signature, "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41");
}

struct AddressCase {
  std::string name;
  bool virtual_hosted;
  std::string endpoint;
  std::string method, bucket, key;
  S3Pairs query;
  std::string url;
  std::string canonical_uri;  // the request line of the canonical request
};

std::string canonical_uri_of(const HttpRequest& r) {
  const std::size_t host_end = r.url.find('/', r.url.find("://") + 3);
  const std::size_t q = r.url.find('?');
  return r.url.substr(host_end, q == std::string::npos ? std::string::npos : q - host_end);
}

TEST(S3Sign, AddressingAndQueries) {
  const std::vector<AddressCase> cases = {
      {"service level ignores the key",
       false,
       "127.0.0.1:9000",
       "GET",
       "",
       "ignored",
       {},
       "https://127.0.0.1:9000/",
       "/"},
      {"path style encodes the key once",
       false,
       "h",
       "GET",
       "b1",
       "a b/\xc3\xbc.txt",
       {},
       "https://h/b1/a%20b/%C3%BC.txt",
       "/b1/a%20b/%C3%BC.txt"},
      {"marks stay", false, "h", "GET", "b1", "~-_.", {}, "https://h/b1/~-_.", "/b1/~-_."},
      {"empty key: no trailing slash", false, "h", "GET", "b1", "", {}, "https://h/b1", "/b1"},
      {"folder marker keeps its slash", false, "h", "PUT", "b1", "dir/", {}, "https://h/b1/dir/", "/b1/dir/"},
      {"virtual-hosted bucket",
       true,
       "s3.amazonaws.com",
       "GET",
       "mybucket",
       "k",
       {},
       "https://mybucket.s3.amazonaws.com/k",
       "/k"},
      {"dotted bucket stays path style",
       true,
       "s3.amazonaws.com",
       "GET",
       "my.bucket",
       "k",
       {},
       "https://s3.amazonaws.com/my.bucket/k",
       "/my.bucket/k"},
      {"query values encoded, sorted",
       false,
       "h",
       "GET",
       "b",
       "",
       {{"prefix", "photos/2024/"}, {"list-type", "2"}, {"delimiter", "/"}},
       "https://h/b?delimiter=%2F&list-type=2&prefix=photos%2F2024%2F",
       "/b"},
      {"empty value", false, "h", "POST", "b", "k", {{"uploads", ""}}, "https://h/b/k?uploads=", "/b/k"},
  };
  for (const AddressCase& c : cases) {
    S3Site site = example_site();
    site.virtual_hosted = c.virtual_hosted;
    site.endpoint = c.endpoint;
    const S3Pairs none;
    const HttpRequest r = s3_sign_request(site, c.method, c.bucket, c.key, c.query, none);
    EXPECT_EQ(r.url, c.url) << c.name;
    EXPECT_EQ(canonical_uri_of(r), c.canonical_uri) << c.name;
    EXPECT_EQ(r.method, c.method) << c.name;
  }
}

TEST(S3Sign, HeadersSignedAndSent) {
  S3Site site = example_site();
  site.virtual_hosted = false;
  site.endpoint = "127.0.0.1:9000";
  const S3Pairs none;
  const S3Pairs headers{{"x-amz-copy-source", "  /b/a%20b  "}, {"range", "bytes=1-"}};
  const HttpRequest r = s3_sign_request(site, "PUT", "b", "k", none, headers);
  const std::string auth = header(r, "authorization");
  EXPECT_NE(auth.find("SignedHeaders=host;x-amz-content-sha256;x-amz-copy-source;x-amz-date,"),
            std::string::npos);
  EXPECT_EQ(header(r, "range"), "bytes=1-");                  // sent, not signed
  EXPECT_EQ(header(r, "x-amz-copy-source"), "  /b/a%20b  ");  // sent untrimmed
  EXPECT_EQ(header(r, "x-amz-content-sha256"), "UNSIGNED-PAYLOAD");
  EXPECT_EQ(header(r, "host"), "<none>");  // the client writes it from the URL
  for (const HttpHeader& h : r.headers)
    EXPECT_EQ(h.sensitive, h.name == "authorization") << h.name;
  for (std::string_view method : {"GET", "HEAD", "DELETE"})
    EXPECT_EQ(header(s3_sign_request(site, method, "b", "k", none, none), "x-amz-content-sha256"), kEmpty);
  EXPECT_EQ(header(s3_sign_request(site, "POST", "b", "k", none, none), "x-amz-content-sha256"),
            "UNSIGNED-PAYLOAD");
}

TEST(S3Sign, ScopeDateIsTheDateOfTheSameClockReadingAtMidnight) {
  const S3Site site = example_site();
  const S3Pairs none;
  const HttpRequest r =
      s3_sign_request_at(site, at(2024, 1, 2, 23, 59, 59) + milliseconds(999), "GET", "b", "", none, none);
  EXPECT_EQ(header(r, "x-amz-date"), "20240102T235959Z");
  EXPECT_NE(header(r, "authorization").find("/20240102/us-east-1/s3/aws4_request"), std::string::npos);
}

// botocore signs the same requests (its S3 signer, fixed clock, our payload-hash choice); both
// Authorization headers must agree byte for byte.
TEST(S3Sign, BotocoreSignsTheSameRequestsAlike) {
  struct Req {
    std::string method, bucket, key;
    S3Pairs query, headers;
    bool virtual_hosted;
  };
  const std::vector<Req> reqs = {
      {"GET", "", "", {}, {}, false},
      {"GET", "b1", "", {{"list-type", "2"}, {"prefix", "a b/"}, {"delimiter", "/"}}, {}, false},
      {"HEAD", "b1", "dir/\xc3\xa9t\xc3\xa9 (1).txt", {}, {}, false},
      {"PUT", "b1", "k~_.-", {{"partNumber", "3"}, {"uploadId", "x/y+z=="}}, {}, false},
      {"PUT", "b2", "copy", {}, {{"x-amz-copy-source", "/b1/a%20b/c"}}, false},
      {"POST", "b1", "big", {{"uploads", ""}}, {}, false},
      {"DELETE", "mybucket", "k", {{"uploadId", "abc"}}, {}, true},
  };
  test::TempDir dir;
  const auto script = std::filesystem::path(ZAV_SOURCE_DIR) / "tests/s3/botocore_sign.py";
  const auto input = dir.path() / "requests.txt";
  std::vector<std::string> ours;
  {
    std::ofstream out(input);
    for (const Req& q : reqs) {
      S3Site site = example_site();
      site.virtual_hosted = q.virtual_hosted;
      if (!q.virtual_hosted) site.endpoint = "127.0.0.1:9000";
      site.scheme = "http";
      const HttpRequest r =
          s3_sign_request_at(site, at(2024, 3, 4, 5, 6, 7), q.method, q.bucket, q.key, q.query, q.headers);
      ours.push_back(header(r, "authorization"));
      // One request a line, tab-separated: method, URL, content hash, then signed headers.
      out << r.method << '\t' << r.url << '\t' << header(r, "x-amz-content-sha256");
      for (const auto& [name, value] : q.headers)
        if (name.starts_with("x-amz-")) out << '\t' << name << '\t' << value;
      out << '\n';
    }
  }
  const std::string command = "python3 " + script.string() + " " + input.string();
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe))
    output.append(buf, n);
  ASSERT_EQ(::pclose(pipe), 0) << output;
  std::vector<std::string> theirs;
  std::size_t at_line = 0;
  while (at_line < output.size()) {
    const std::size_t end = output.find('\n', at_line);
    theirs.push_back(output.substr(at_line, end - at_line));
    at_line = end == std::string::npos ? output.size() : end + 1;
  }
  ASSERT_EQ(theirs.size(), ours.size()) << output;
  for (std::size_t i = 0; i < ours.size(); ++i)
    EXPECT_EQ(ours[i], theirs[i]) << reqs[i].method << " " << reqs[i].bucket << "/" << reqs[i].key;
}

}  // namespace
}  // namespace zav::s3

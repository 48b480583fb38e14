// The loopback media server under curl: whole files, ranges, HEAD, keep-alive, 416, requests
// without the run's key or with another one, header limits, large ranges and a client that leaves
// midway, and a file of an SFTP session.
#include <cstdio>
#include <future>
#include <regex>

#include <gtest/gtest.h>

#include "core/net/uri_encode.hpp"
#include "desktop/media/media_server.hpp"
#include "tests/media/media_fixture.hpp"

namespace zav::test {
namespace {

struct Ran {
  int code = -1;
  std::string out;
};

// Runs a shell command line made only of our own texts; its standard output (and error, when
// asked) and exit code.
Ran run(const std::string& command) {
  Ran r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buf[65536];
  std::size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
    r.out.append(buf, n);
  const int status = ::pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class MediaServerTest : public MediaFixture {
 protected:
  std::string base() {
    auto r = call("media_server");
    EXPECT_TRUE(r.ok) << r.json;
    return r.json.size() > 2 ? r.json.substr(1, r.json.size() - 2) : "";
  }
  std::string url(const std::string& path) { return base() + "/" + uri_encode("|" + path, true); }
  // curl's head (-D) and body, "--" between them.
  static Ran curl(const std::string& args) {
    return run("curl -s --max-time 20 -D - " + args + " -o /dev/stdout");
  }
};

TEST_F(MediaServerTest, AddressAndToken) {
  const std::string first = base();
  EXPECT_EQ(base(), first);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(first, m, std::regex("http://127\\.0\\.0\\.1:[0-9]+/([0-9a-f]{64})")))
      << first;
  EXPECT_EQ(m[1].str()[12], '4');
  EXPECT_EQ(m[1].str()[32 + 12], '4');
  EXPECT_NE(desktop::make_media_token(), desktop::make_media_token());
}

TEST_F(MediaServerTest, ConcurrentFirstCallsStartOneServer) {
  auto a = std::async(std::launch::async, [&] { return call("media_server").json; });
  auto b = std::async(std::launch::async, [&] { return call("media_server").json; });
  EXPECT_EQ(a.get(), b.get());
}

TEST_F(MediaServerTest, WholeRangeAndHead) {
  const std::string u = url(local_file("clip.mp4", 10000));
  Ran whole = run("curl -s --max-time 20 '" + u + "'");
  EXPECT_EQ(whole.out, pattern_bytes(0, 10000));

  Ran ranged = curl("-r 100-199 '" + u + "'");
  EXPECT_NE(ranged.out.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos) << ranged.out;
  EXPECT_NE(ranged.out.find("content-range: bytes 100-199/10000\r\n"), std::string::npos);
  EXPECT_NE(ranged.out.find("access-control-allow-origin: zav://localhost\r\n"), std::string::npos);
  EXPECT_TRUE(ranged.out.ends_with("\r\n\r\n" + pattern_bytes(100, 100)));

  Ran head = run("curl -s --max-time 20 -I '" + u + "'");
  EXPECT_NE(head.out.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head.out;
  EXPECT_NE(head.out.find("content-length: 10000\r\n"), std::string::npos);
  EXPECT_TRUE(head.out.ends_with("connection: keep-alive\r\n\r\n")) << head.out;

  Ran unsatisfiable = curl("-r 20000- '" + u + "'");
  EXPECT_NE(unsatisfiable.out.find("HTTP/1.1 416 Range Not Satisfiable\r\n"), std::string::npos);
  EXPECT_NE(unsatisfiable.out.find("content-range: bytes */10000\r\n"), std::string::npos);

  Ran with_query = curl("'" + u + "?t=123'");
  EXPECT_NE(with_query.out.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
}

TEST_F(MediaServerTest, KeepAliveAndClose) {
  const std::string u = url(local_file("a.png", 50));
  Ran two = run("curl -sv --max-time 20 '" + u + "' '" + u + "' -o /dev/null -o /dev/null 2>&1");
  EXPECT_NE(two.out.find("Re-using existing connection"), std::string::npos) << two.out;

  Ran closing = curl("-H 'Connection: CLOSE' '" + u + "'");
  EXPECT_NE(closing.out.find("connection: close\r\n\r\n"), std::string::npos) << closing.out;
}

TEST_F(MediaServerTest, WithoutTheKeyNotFound) {
  const std::string u = url(local_file("a.png", 50));
  const std::string origin = u.substr(0, u.find('/', 7));
  const std::string key = u.substr(u.rfind('/'));
  const std::vector<std::string> refused{
      origin + key,                                      // no key
      origin + "/" + desktop::make_media_token() + key,  // another run's key
      base() + key.substr(1),                            // key without its "/"
  };
  for (const std::string& r : refused) {
    Ran got = curl("'" + r + "'");
    EXPECT_NE(got.out.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << r << got.out;
    EXPECT_NE(got.out.find("content-type: text/plain; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(got.out.find("content-length: 9\r\n"), std::string::npos);
    EXPECT_TRUE(got.out.ends_with("not found")) << got.out;
  }
  for (const char* method : {"POST", "get"}) {
    Ran got = curl(std::string("-X ") + method + " '" + u + "'");
    EXPECT_NE(got.out.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << method;
  }
}

TEST_F(MediaServerTest, HeaderLineLimit) {
  const std::string u = url(local_file("a.gif", 5));
  // "X: " and the value: 8192 bytes answered, 8193 bytes closes without a response (curl: 52).
  Ran fits = run("curl -s --max-time 20 -o /dev/null -w '%{http_code}' -H 'X: " + std::string(8189, 'a') +
                 "' '" + u + "'");
  EXPECT_EQ(fits.out, "200");
  Ran too_long = run("curl -s --max-time 20 -o /dev/null -H 'X: " + std::string(8190, 'a') + "' '" + u + "'");
  EXPECT_EQ(too_long.code, 52);
}

// A file of this computer is sent straight from the file: a 16 MiB range (more than the socket takes
// at once) arrives whole, and a client that leaves in the middle of one ends only its connection.
TEST_F(MediaServerTest, LargeRangeAndAPeerThatLeaves) {
  const std::string u = url(local_file("film.webm", 20 * 1024 * 1024));
  const std::string got = (dir_.path() / "got").string();
  Ran big = run("curl -s --max-time 20 -r 1000-16778215 -o '" + got + "' -w '%{http_code}' '" + u + "'");
  EXPECT_EQ(big.out, "206");
  EXPECT_TRUE(read_text(got) == pattern_bytes(1000, 16777216));
  for (int i = 0; i < 3; ++i) {
    Ran left = run("curl -s --max-time 20 -r 0-16777215 '" + u + "' | head -c 1000 | wc -c");
    EXPECT_EQ(left.out, "1000\n");
  }
  Ran after = run("curl -s --max-time 20 -r 10-19 '" + u + "'");
  EXPECT_EQ(after.out, pattern_bytes(10, 10));
}

TEST_F(MediaServerTest, SftpFileThroughTheServer) {
  Profile site = sftp_site("media-sftp-server");
  const std::string id = open_session(site.id);
  ASSERT_FALSE(id.empty());
  const std::string path = local_file("remote.ogg", 300000);
  const std::string u = base() + "/" + id + uri_encode("|" + path, true);
  Ran ranged = curl("-r 250000-250999 '" + u + "'");
  EXPECT_NE(ranged.out.find("HTTP/1.1 206 Partial Content\r\n"), std::string::npos) << ranged.out;
  EXPECT_NE(ranged.out.find("content-type: audio/ogg\r\n"), std::string::npos);
  EXPECT_TRUE(ranged.out.ends_with("\r\n\r\n" + pattern_bytes(250000, 1000)));
}

}  // namespace
}  // namespace zav::test

// The HTTP client against a real Apache (plain and HTTPS with a test CA) and, for a server that
// never answers, a scripted peer.
#include "core/net/http_client.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>

#include "core/async/block_on.hpp"
#include "core/async/with_cancel.hpp"
#include "core/io/memory_stream.hpp"
#include "core/net/http_helpers.hpp"
#include "tests/support/apache_server.hpp"
#include "tests/support/pattern_stream.hpp"
#include "tests/support/scripted_peer.hpp"
#include "tests/support/server_process.hpp"

namespace zav {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::apache_server;
using test::ScriptedPeer;

// Built from a begin and an end, so a zero byte inside the body does not cut the text short.
std::string as_text(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

class HttpClientTest : public testing::Test {
 protected:
  const test::ApacheServer& server = apache_server();
  // gtest makes a new fixture for each test, so no two tests share a runtime. As a member it also
  // outlives the clients, sinks and sources that are locals of a test body.
  Runtime rt{4, 2};

  // The test CA replaces any extra_ca_file already in the options. With trust_test_ca false the
  // options stay as given, which is how a test gets a client that cannot verify the test server.
  std::shared_ptr<HttpClient> client(HttpClientOptions o = site_http_options(5s), bool trust_test_ca = true) {
    if (trust_test_ca) o.extra_ca_file = server.ca_file.string();
    auto c = HttpClient::create(rt.executor(), std::move(o));
    EXPECT_TRUE(c) << c.error().message();
    return *c;
  }
  // Runs a task on the multi-threaded runtime (the results need not be default-constructible).
  template <class T>
  T run(Task<T> t) {
    std::optional<T> out;
    // The lambda captures nothing and takes both values as parameters: a coroutine keeps its
    // parameters in its own frame, while captures would stay behind in the temporary lambda. The
    // reference to `out` holds because block_on returns only when the task has ended.
    block_on(rt.executor(), [](Task<T> t, std::optional<T>& out) -> Task<void> {
      out.emplace(co_await std::move(t));
    }(std::move(t), out));
    return std::move(*out);
  }
  // Sends and reads the whole body as text.
  struct Reply {
    std::uint16_t status = 0;
    std::string body;
    // Kept so that a test can still look at the reply's headers once the body has been read.
    HttpResponse response;
  };
  // Fails when sending fails or when the body is larger than `cap`, 1 MiB by default. An HTTP
  // status such as 401 or 302 is no failure here: it comes back in the Reply, so tests check it
  // separately.
  Result<Reply> fetch(std::shared_ptr<HttpClient> c, HttpRequest req, std::size_t cap = 1 << 20) {
    return run([](std::shared_ptr<HttpClient> c, HttpRequest req, std::size_t cap) -> Task<Result<Reply>> {
      ZAV_CO_TRY(HttpResponse r, co_await c->send(std::move(req)));
      ZAV_CO_TRY(Bytes body, co_await r.read_all(cap));
      // Taken while `r` is still whole, since the next line moves it into the Reply.
      const std::uint16_t status = r.status();
      co_return Reply{status, as_text(body), std::move(r)};
    }(std::move(c), std::move(req), cap));
  }
  // GETs the url's body into the sink through read_body_chunk.
  Result<std::uint64_t> download(std::shared_ptr<HttpClient> c, std::string url, ByteSink& sink) {
    // Returns the number of bytes the sink was given. The sink is passed by reference through the
    // coroutine, which works because run() blocks until the transfer is over.
    return run(
        [](std::shared_ptr<HttpClient> c, std::string url, ByteSink& sink) -> Task<Result<std::uint64_t>> {
          HttpRequest req;
          req.url = std::move(url);
          ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
          // Nobody cancels this token, so only the end of the body or an error ends the read.
          CancellationToken never;
          co_return co_await read_body_chunk(std::move(resp), sink, never);
        }(std::move(c), std::move(url), sink));
  }
  // The same, with the download cancelled `after` the reply's head has come.
  Result<std::uint64_t> download_cancelled_after(std::shared_ptr<HttpClient> c, std::string url,
                                                 ByteSink& sink, std::chrono::milliseconds after) {
    return run([](std::shared_ptr<HttpClient> c, std::string url, ByteSink& sink,
                  std::chrono::milliseconds after) -> Task<Result<std::uint64_t>> {
      HttpRequest req;  // named: g++ 12 frees an aggregate temporary inside co_await twice
      req.url = std::move(url);
      ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
      CancellationToken token;
      // Started after send() has returned, so time spent on connecting and waiting for the head
      // does not count towards `after`.
      asio::steady_timer timer(co_await asio::this_coro::executor, after);
      // The handler ignores its error code, so it also cancels the token when the timer is
      // destroyed on leaving the coroutine; by then the result is already settled. The token is
      // captured by value, so its copies have to share one state for the cancel to reach
      // read_body_chunk.
      timer.async_wait([token](ErrorCode) { token.cancel(); });
      co_return co_await read_body_chunk(std::move(resp), sink, token);
    }(std::move(c), std::move(url), sink, after));
  }
  HttpRequest get(std::string url) {
    HttpRequest r;
    r.url = std::move(url);
    return r;
  }
};

TEST_F(HttpClientTest, GetsOverPlainHttpAndHttpsWithTheTestCa) {
  auto c = client();
  for (const auto& url : {server.http("/hello.txt"), server.https("/hello.txt")}) {
    auto reply = fetch(c, get(url));
    ASSERT_TRUE(reply) << url << ": " << reply.error().message();
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, test::kHelloText);
    // Asked for in lower case, so the lookup must not depend on how the server spells the name.
    EXPECT_EQ(reply->response.header("content-length"), std::to_string(test::kHelloText.size()));
  }
}

TEST_F(HttpClientTest, CertificatesAndHostNamesAreChecked) {
  // Not trusted without the test CA; trusted CA but a certificate for another name.
  auto untrusting = client(site_http_options(5s), false);
  auto unknown = fetch(untrusting, get(server.https("/hello.txt")));
  ASSERT_FALSE(unknown);
  // A failed check is an error of its own kind, with no HTTP status, so callers can tell it from a
  // refused connection (Kind::Connection).
  EXPECT_EQ(unknown.error().kind, CoreError::Kind::Tls) << unknown.error().message();

  auto other = fetch(client(),
                     get("https://127.0.0.1:" + std::to_string(server.https_other_name_port) + "/hello.txt"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind, CoreError::Kind::Tls) << other.error().message();
}

TEST_F(HttpClientTest, SendsTheUserAgentLoginsAndHeaders) {
  auto c = client();
  struct Case {
    HttpAuth auth;
    std::string want_authorization;
  } cases[] = {
      {HttpBearerAuth{"tok-123"}, "Bearer tok-123"},
      {HttpBasicAuth{"me", "pw"}, "Basic bWU6cHc="},
      {std::monostate{}, ""},
  };
  // The /reflect path sends the body back and repeats the request headers it saw as X-Seen-*
  // headers, so each check below is about what really went over the wire.
  for (auto& k : cases) {
    HttpRequest req = get(server.https("/reflect"));
    req.method = "POST";
    req.body = std::string("ping");
    req.auth = k.auth;
    // A tab is the one control byte that a header value may carry in these tests; the others are
    // refused in HeadersWithControlBytesAreRefusedBeforeSending.
    req.headers.push_back({"X-Custom", "value with\ttab"});
    auto reply = fetch(c, req);
    ASSERT_TRUE(reply) << reply.error().message();
    EXPECT_EQ(reply->body, "ping");
    EXPECT_EQ(reply->response.header("X-Seen-Agent"), "ZAV-Courier/0.3.7");
    EXPECT_EQ(reply->response.header("X-Seen-Custom"), "value with\ttab");
    // With no login the header may be missing or empty; value_or makes both equal to the empty
    // string in the table.
    EXPECT_EQ(reply->response.header("X-Seen-Authorization").value_or(""), k.want_authorization);
  }
}

TEST_F(HttpClientTest, AReplyCanBeReadWhileABodyInMemoryStillGoesOut) {
  // The reflector answers while it reads: more than the sockets buffer in both directions.
  std::string body(24 << 20, '\0');
  // A position-dependent pattern shows lost, repeated or swapped pieces, which a body of equal
  // bytes would hide.
  for (std::size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(test::pattern_byte(i));
  HttpRequest req = get(server.http("/reflect"));
  req.method = "POST";
  req.body = body;
  // The cap equals the size of the reply, so a body of exactly `cap` bytes has to pass.
  auto reply = fetch(client(), req, body.size());
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(reply->status, 200);
  // Compared inside EXPECT_TRUE so that a mismatch does not print two 24 MiB strings.
  EXPECT_TRUE(reply->body == body);
}

TEST_F(HttpClientTest, BasicLoginToAProtectedPath) {
  auto c = client();
  // The same client sends the path without and then with a login: the login belongs to the
  // request, not to the client, and a 401 must not spoil the next request.
  auto refused = fetch(c, get(server.https("/private/hello.txt")));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);
  HttpRequest req = get(server.https("/private/hello.txt"));
  req.auth = HttpBasicAuth{std::string(test::kHttpUser), std::string(test::kHttpPassword)};
  auto ok = fetch(c, req);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(ok->body, test::kHelloText);
}

TEST_F(HttpClientTest, HeadersWithControlBytesAreRefusedBeforeSending) {
  // std::string fields together with the s suffix keep what follows the \0 in "nul\0byte"s. A
  // plain literal would end at "nul", a valid value, and the case would no longer test anything.
  struct Case {
    std::string name, value;
  } cases[] = {
      {"X-A", "line\r\nInjected: yes"},
      {"X-A", "nul\0byte"s},
      {"X-A", "bell\x07"},
      {"X-A", "del\x7f"},
      {"X A", "v"},
      {"X-A:", "v"},
      {"", "v"},
      {"X-\xc3\xa9", "v"},
  };
  auto c = client();
  for (const auto& k : cases) {
    HttpRequest req = get(server.http("/hello.txt"));
    req.headers.push_back({k.name, k.value});
    auto r = fetch(c, req);
    ASSERT_FALSE(r) << k.name;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Invalid) << k.name;
  }
  // The token ends up in a header line, so it has to pass the same check as headers that the
  // caller adds.
  HttpRequest bad_token = get(server.http("/hello.txt"));
  bad_token.auth = HttpBearerAuth{"tok\r\nX: y"};
  EXPECT_EQ(fetch(c, bad_token).error().kind, CoreError::Kind::Invalid);
  // Nothing has to listen on these addresses: the URL itself is rejected, for a space, a line
  // break or a scheme the client does not take. Kind::Invalid is what tells this from a failed
  // connection.
  for (const auto& url :
       {"http://127.0.0.1/a b"s, "http://127.0.0.1/a\r\n"s, "ftp://127.0.0.1/"s, "file:///etc/passwd"s})
    EXPECT_EQ(fetch(c, get(url)).error().kind, CoreError::Kind::Invalid) << url;
}

TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAsked) {
  auto c = client();
  // Left at its default, follow_redirects hands the 302 to the caller as an ordinary reply, with
  // its Location still readable.
  auto not_followed = fetch(c, get(server.http("/old")));
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->status, 302);
  EXPECT_TRUE(not_followed->response.header("Location"));
  HttpRequest follow = get(server.http("/old"));
  follow.follow_redirects = true;
  auto followed = fetch(c, follow);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, test::kHelloText);
}

// A redirect never takes a request begun on https to plain http, and what is marked sensitive (and
// the login) stays with the origin it was meant for.
TEST_F(HttpClientTest, RedirectsKeepHttpsAndSensitiveHeaders) {
  auto c = client();
  HttpRequest downgrade = get(server.https("/to-plain"));
  downgrade.follow_redirects = true;
  auto refused = fetch(c, downgrade);
  ASSERT_FALSE(refused);
  // The whole error is compared, text included, so a change of the wording in the client has to be
  // made here too.
  EXPECT_EQ(refused.error(), CoreError::protocol("refused a redirect from https to a plain http address"));
  HttpRequest plain = get(server.http("/to-plain"));  // begun on http: no downgrade to refuse
  plain.follow_redirects = true;
  auto followed = fetch(c, plain);
  ASSERT_TRUE(followed) << followed.error().message();
  EXPECT_EQ(followed->body, test::kHelloText);

  struct Case {
    std::string path;
    bool sensitive;
    bool custom_seen;
  };
  const Case cases[] = {
      {"/to-reflect", true, true},      // same origin: everything goes along
      {"/to-other-host", false, true},  // another origin: ordinary headers go along
      {"/to-other-host", true, false},  // but not a sensitive one
  };
  // Every case also sends a login. For "/to-other-host" with an ordinary header, X-Custom arrives
  // but Authorization does not; marking the header sensitive holds back both. That is why the
  // login check looks at the path alone and the header check at custom_seen.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.path + (k.sensitive ? " sensitive" : ""));
    HttpRequest req = get(server.http(k.path));
    req.method = "POST";  // 307 repeats it, body and all, for the reflector
    req.body = std::string("ping");
    req.follow_redirects = true;
    req.headers.push_back({"X-Custom", "key-1", k.sensitive});
    req.auth = HttpBasicAuth{"bob", "pw"};
    auto r = fetch(c, req);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "ping");
    EXPECT_EQ(r->response.header("X-Seen-Custom").has_value(), k.custom_seen);
    EXPECT_EQ(r->response.header("X-Seen-Authorization").has_value(), k.path == "/to-reflect");
  }
}

TEST_F(HttpClientTest, ReplySizeCaps) {
  auto c = client();
  HttpRequest capped = get(server.http("/hello.txt"));
  // This limit belongs to the request and is separate from the cap given to read_all. Both report
  // the same message with their own number, 5 here and 4 below.
  capped.max_response_bytes = 5;
  auto r = run(c->send(capped));
  // The cap may strike while the head is read or with the first piece of the body.
  if (r) {
    // The 1 MiB given here is far above the size of the file, so only the request's limit of 5
    // bytes can stop the read.
    auto body = run(r->read_all(1 << 20));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error(), CoreError::protocol("the reply is larger than 5 bytes"));
  } else {
    EXPECT_EQ(r.error(), CoreError::protocol("the reply is larger than 5 bytes"));
  }
  auto small_cap = fetch(c, get(server.http("/hello.txt")), 4);
  ASSERT_FALSE(small_cap);
  EXPECT_EQ(small_cap.error(), CoreError::protocol("the reply is larger than 4 bytes"));
  // The client goes on working.
  EXPECT_TRUE(fetch(c, get(server.http("/hello.txt"))));
}

TEST_F(HttpClientTest, TextIsDecodedFromTheNamedCharset) {
  auto c = client();
  auto resp = run(c->send(get(server.http("/latin1.txt"))));
  ASSERT_TRUE(resp);
  auto r = run(resp->read_text(1024));
  ASSERT_TRUE(r);
  // The expected text is UTF-8, where the é takes two bytes; Latin-1 has it as one. Passing the
  // body through undecoded would therefore fail.
  EXPECT_EQ(*r, "caf\xc3\xa9");
}

TEST_F(HttpClientTest, StreamedUploadsChunkedAndWithALength) {
  auto c = client();
  // Three full pieces and a remainder, so the last read of the source and the last write to the
  // sink are partial ones.
  constexpr std::uint64_t kSize = 3 * kHttpPiece + 12345;
  for (bool with_length : {false, true}) {
    const std::string name = with_length ? "sized.bin" : "chunked.bin";
    // A source is used up by its upload, so each round needs a new one. The request holds only a
    // pointer to it: the source must live until fetch() has returned.
    test::PatternSource source(kSize);
    HttpRequest put = get(server.https("/dav/" + name));
    put.method = "PUT";
    put.body = HttpStreamBody{&source, with_length ? std::optional<std::uint64_t>(kSize) : std::nullopt};
    auto r = fetch(c, put);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(r->status == 201 || r->status == 204) << r->status << " " << r->body;  // made or replaced

    test::CountingSink sink;
    auto got = download(c, server.https("/dav/" + name), sink);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, kSize);
    EXPECT_TRUE(sink.intact());
    // One flush at the end of the body, not one for each piece; an empty body gets its flush as
    // well, as ReadBodyChunkEndsAtTheBodysEndOrAtACancel checks.
    EXPECT_EQ(sink.flushes(), 1u);
    // Bounds what is held in memory at once: a body may not be collected and handed over whole.
    EXPECT_LE(sink.largest_write(), kHttpPiece + 64 * 1024);
  }
}

TEST_F(HttpClientTest, AFailingSourceLeavesTheRequestUnfinished) {
  auto c = client();
  for (bool with_length : {false, true}) {
    const std::string name = with_length ? "broken-sized.bin" : "broken-chunked.bin";
    // The source offers four pieces but breaks 7 bytes into its third, so the failure comes in the
    // middle of a piece and after data has already gone out.
    test::PatternSource source(4 * kHttpPiece, 2 * kHttpPiece + 7);
    HttpRequest put = get(server.http("/dav/" + name));
    put.method = "PUT";
    put.body =
        HttpStreamBody{&source, with_length ? std::optional<std::uint64_t>(4 * kHttpPiece) : std::nullopt};
    auto r = fetch(c, put);
    ASSERT_FALSE(r);
    // The source's own error has to come through unchanged, not as a general failure of the
    // transfer.
    EXPECT_EQ(r.error(), CoreError::io_error({IoKind::Other, "the test source broke"}));
    const auto path = server.dav_dir / name;
    // Whether a partial file is left is up to the server. If there is one it must be shorter than
    // the full size, or the server took the broken upload for a complete one.
    if (std::filesystem::exists(path)) {
      EXPECT_LT(std::filesystem::file_size(path), 4 * kHttpPiece);
    }
  }
  // A source that ends before the length it announced.
  test::PatternSource short_source(100);
  HttpRequest put = get(server.http("/dav/short.bin"));
  put.method = "PUT";
  // Announces 200 bytes where the source ends after 100. The client has to fail the request
  // instead of waiting for the rest or treating it as sent.
  put.body = HttpStreamBody{&short_source, 200};
  auto r = fetch(c, put);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
  EXPECT_TRUE(fetch(c, get(server.http("/hello.txt"))));
}

TEST_F(HttpClientTest, ARefusedStreamedUploadAnswersTheRefusal) {
  auto c = client();
  // At 64 MiB the upload is most likely still going out when the 401 arrives, so the client has to
  // prefer the server's answer to an error from its own sending.
  test::PatternSource source(64ull << 20);
  HttpRequest put = get(server.http("/private/upload.bin"));
  put.method = "PUT";
  put.body = HttpStreamBody{&source, std::nullopt};
  auto r = fetch(c, put);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status, 401);  // whether the server read the rest of the body or not
  EXPECT_TRUE(fetch(c, get(server.http("/hello.txt"))));
}

TEST_F(HttpClientTest, LargeBodiesStreamBothWays) {
  auto c = client(site_http_options(5s));
  constexpr std::uint64_t kSize = 64ull << 20;
  test::PatternSource source(kSize);
  HttpRequest put = get(server.http("/dav/large.bin"));
  put.method = "PUT";
  put.body = HttpStreamBody{&source, std::nullopt};
  auto r = fetch(c, put);
  ASSERT_TRUE(r) << r.error().message();
  // Checked on the server's disk, so an upload cut short is not blamed on the download that
  // follows.
  EXPECT_EQ(std::filesystem::file_size(server.dav_dir / "large.bin"), kSize);

  test::CountingSink sink;
  auto got = download(c, server.http("/dav/large.bin"), sink);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, kSize);
  EXPECT_TRUE(sink.intact());
}

TEST_F(HttpClientTest, HostNamesAreResolvedForEveryNewClient) {
  // Each client resolves on its own (libcurl's resolver hands its own descriptors to our loop).
  for (int i = 0; i < 20; ++i) {
    // A new client on each round means that no earlier resolution or open connection can be used
    // again.
    auto reply = fetch(client(), get("http://localhost:" + std::to_string(server.http_port) + "/hello.txt"));
    ASSERT_TRUE(reply) << i << ": " << reply.error().message();
    EXPECT_EQ(reply->body, test::kHelloText);
  }
  auto c = client();
  for (int i = 0; i < 20; ++i) {
    HttpRequest req = get("https://localhost:" + std::to_string(server.https_port) + "/hello.txt");
    req.headers.push_back({"Connection", "close"});  // a new connection, so a new resolution, each time
    auto reply = fetch(c, req);
    ASSERT_TRUE(reply) << i << ": " << reply.error().message();
  }
}

TEST_F(HttpClientTest, ManyRequestsAtOnceShareOneClient) {
  auto c = client();
  constexpr int kRequests = 24;
  std::vector<std::future<Result<std::uint64_t>>> running;
  // Held through pointers because the running tasks keep references to the sinks: growing the
  // vector moves the pointers but leaves the sinks where they are.
  std::vector<std::unique_ptr<test::CountingSink>> sinks;
  for (int i = 0; i < kRequests; ++i) {
    sinks.push_back(std::make_unique<test::CountingSink>());
    // `one` is destroyed at the end of each round while its coroutine may still be running. It
    // must therefore capture nothing; all it needs is passed as parameters, which live in the
    // coroutine's frame.
    auto one = [](std::shared_ptr<HttpClient> c, std::string url,
                  ByteSink& sink) -> Task<Result<std::uint64_t>> {
      HttpRequest req;
      req.url = std::move(url);
      ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
      CancellationToken never;
      co_return co_await read_body_chunk(std::move(resp), sink, never);
    };
    const std::string url = i % 2 == 0 ? server.https("/hello.txt") : server.http("/hello.txt");
    // co_spawn returns at once with a future, while the fixture's run() would block and send the
    // requests one after another. Even rounds use https and odd ones http, 12 of each.
    running.push_back(asio::co_spawn(rt.executor(), one(c, url, *sinks.back()), asio::use_future));
  }
  for (int i = 0; i < kRequests; ++i) {
    auto got = running[i].get();
    ASSERT_TRUE(got) << i << ": " << got.error().message();
    EXPECT_EQ(*got, test::kHelloText.size());
  }
}

TEST_F(HttpClientTest, ADroppedResponseAbortsItsBodyAndTheClientGoesOn) {
  auto c = client();
  {
    // The inner block ends the life of `resp` with the body only begun; its destruction is what
    // aborts the transfer, before the next request goes out.
    auto resp = run(c->send(get(server.http("/big.bin"))));
    ASSERT_TRUE(resp);
    auto piece = run(resp->next_chunk());
    // Two things are checked: the read did not fail, and it gave a piece, since an empty value
    // stands for the end of the body.
    ASSERT_TRUE(piece && *piece);
    EXPECT_GT((*piece)->size(), 0u);
    EXPECT_LE((*piece)->size(), kHttpPiece + 64 * 1024);
  }
  auto after = fetch(c, get(server.http("/hello.txt")));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, test::kHelloText);
}

TEST_F(HttpClientTest, ConnectionFailures) {
  auto c = client(site_http_options(3s));
  // A port that nobody listens on: loopback refuses the connection at once, so this takes the path
  // of a refusal and not that of a time-out.
  const std::uint16_t closed = test::free_port();
  auto refused = fetch(c, get("http://127.0.0.1:" + std::to_string(closed) + "/"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreError::Kind::Connection);
  EXPECT_TRUE(refused.error().retryable());
}

TEST_F(HttpClientTest, AServerThatStopsAnsweringTimesOut) {
  HttpClientOptions o = site_http_options(3s);
  // Shorter than the 3 s of the other options, so the read time-out is the limit that ends the
  // wait.
  o.read_timeout = 1s;
  auto c = client(o);
  // The peer takes the first byte of the request and then holds the connection open without a
  // word, so connecting succeeds and only the answer is missing.
  ScriptedPeer silent({ScriptedPeer::read(1), ScriptedPeer::hold()});
  auto r = fetch(c, get("http://127.0.0.1:" + std::to_string(silent.port()) + "/"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::connection("the server did not answer in time"));
}

// A listening socket whose accept queue is full: the kernel drops further connection attempts,
// so a connect to it hangs until the client gives up.
class FullBacklog {
 public:
  FullBacklog() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Even with a backlog of 0 Linux queues one connection, so the queue has to be filled before
    // further attempts are dropped.
    listen(listener_, 0);
    // The address was bound with port 0, which lets the kernel choose. Reading it back gives the
    // real port, both for port() and for the fillers' connects below, so it has to come before
    // them.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    for (int& f : fillers_) {
      // Non-blocking, because the fillers that no longer fit would otherwise hang in connect() and
      // the constructor with them. Their connects are expected to stay in progress, so the result
      // is not looked at.
      f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(f, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
  }
  ~FullBacklog() {
    for (int f : fillers_)
      close(f);
    close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[4] = {-1, -1, -1, -1};
  std::uint16_t port_ = 0;
};

TEST_F(HttpClientTest, TheConnectTimeOutBoundsTheConnection) {
  FullBacklog full;
  // The 1 s given here limits the connecting. Nothing is ever accepted, so no other event ends the
  // attempt sooner, and the error reads the same as for a silent server.
  auto c = client(site_http_options(1s));
  auto r = fetch(c, get("http://127.0.0.1:" + std::to_string(full.port()) + "/"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::connection("the server did not answer in time"));
}

TEST_F(HttpClientTest, ReadBodyChunkEndsAtTheBodysEndOrAtACancel) {
  auto c = client();
  test::CountingSink empty_sink;
  EXPECT_EQ(download(c, server.http("/empty.txt"), empty_sink), Result<std::uint64_t>(0));
  EXPECT_EQ(empty_sink.flushes(), 1u);

  // A server that stops in the middle of a body, never sending the rest.
  ScriptedPeer stalls({ScriptedPeer::read(1),
                       ScriptedPeer::send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc"),
                       ScriptedPeer::hold()});
  BufferSink sink;
  // The head promises 100 bytes but only "abc" follows, so 97 stay missing. The 200 ms leave time
  // for those three to reach the sink before the cancel.
  auto r =
      download_cancelled_after(c, "http://127.0.0.1:" + std::to_string(stalls.port()) + "/", sink, 200ms);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  EXPECT_EQ(as_text(sink.bytes()), "abc");  // what was written stays written
}

TEST_F(HttpClientTest, ABodyReachesASinkThatKeepsItsPiecesWholeAndInOrder) {
  auto c = client();
  constexpr std::uint64_t kSize = 5 * kHttpPiece + 4321;
  test::PatternSource source(kSize);
  HttpRequest put = get(server.http("/dav/kept.bin"));
  put.method = "PUT";
  put.body = HttpStreamBody{&source, kSize};
  ASSERT_TRUE(fetch(c, put));
  // From the start, and resumed at an offset inside a piece (the reply is a 206 from there).
  for (std::uint64_t offset : {std::uint64_t{0}, kHttpPiece + 12345}) {
    // The sink compares with the pattern from `offset` on, so bytes of a resumed reply that start
    // at the wrong place make intact() false even if their number is right.
    test::CountingSink sink(test::CountingSink::Expect::Pattern, offset, true);
    auto got = run([](std::shared_ptr<HttpClient> c, std::string url, std::uint64_t offset,
                      ByteSink& sink) -> Task<Result<std::uint64_t>> {
      HttpRequest req;
      req.url = std::move(url);
      if (offset > 0) req.headers.push_back(HttpHeader{"Range", fmt::format("bytes={}-", offset)});
      ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
      // Only a resumed request needs this: a server that ignored Range would send the file from
      // byte 0, and its bytes would be stored at the wrong place. At offset 0 no Range is sent and
      // the plain reply is right.
      if (!range_starts_at(resp, offset) && offset > 0) co_return fail(CoreError::protocol("not resumed"));
      CancellationToken never;
      co_return co_await read_body_chunk(std::move(resp), sink, never);
    }(c, server.http("/dav/kept.bin"), offset, sink));
    ASSERT_TRUE(got) << offset << ": " << got.error().message();
    // For the second offset that is 5 pieces + 4321 less 1 piece + 12345, or 4 pieces less 8024
    // bytes.
    EXPECT_EQ(*got, kSize - offset) << offset;
    EXPECT_EQ(sink.count(), kSize - offset) << offset;
    EXPECT_TRUE(sink.intact()) << offset;
    EXPECT_LE(sink.largest_write(), kHttpPiece);
  }
}

// Bytes that do not fill a piece still reach the reader when the server stops sending: at the end
// of a body cut short (the failure comes after them), and while a server waits.
TEST_F(HttpClientTest, BytesThatDoNotFillAPieceReachTheReaderWhenTheServerStops) {
  auto c = client();
  // One full piece and 100 bytes more. The head below announces two pieces, so the body is always
  // unfinished and the 100 bytes can never be completed to a piece.
  const std::uint64_t sent = kHttpPiece + 100;
  std::string body(sent, '\0');
  for (std::uint64_t i = 0; i < sent; ++i)
    body[i] = static_cast<char>(test::pattern_byte(i));
  const std::string head = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n", 2 * kHttpPiece);
  for (bool cut : {true, false}) {
    std::vector<ScriptedPeer::Step> script{ScriptedPeer::read_head(), ScriptedPeer::send(head + body)};
    if (!cut) script.push_back(ScriptedPeer::hold());  // else the peer closes after sending
    ScriptedPeer peer(std::move(script));
    test::CountingSink sink(test::CountingSink::Expect::Pattern, 0, true);
    auto r = download_cancelled_after(c, "http://127.0.0.1:" + std::to_string(peer.port()) + "/", sink, 1s);
    ASSERT_FALSE(r) << cut;
    // A held connection has to end through the cancel after 1 s; a cut one has to report a failure
    // of its own instead. In both cases the sink must already have every byte sent.
    EXPECT_EQ(r.error().kind == CoreError::Kind::Cancelled, !cut) << r.error().message();
    EXPECT_EQ(sink.count(), sent) << cut << " " << r.error().message();
    EXPECT_TRUE(sink.intact()) << cut;
  }
}

// A body source that gives one piece, then waits for ever (until its read is cancelled).
class StallingSource final : public ByteSource {
 public:
  // The first read fills the whole buffer so that the upload really starts. The second one can end
  // early only by being cancelled, as the hour it waits is far longer than the test.
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    if (!gave_) {
      gave_ = true;
      std::fill(buf.begin(), buf.end(), std::uint8_t{'x'});
      co_return buf.size();
    }
    asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(1));
    // as_tuple gives the cancelled wait back as an error code. Without it the wait would throw,
    // and the line that records the cancel would be skipped.
    auto waited = co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
    (void)waited;
    cancelled_ = true;
    co_return fail(CoreError::cancelled());
  }
  bool cancelled() const { return cancelled_; }

 private:
  bool gave_ = false, cancelled_ = false;
};

TEST_F(HttpClientTest, CancellingAStreamedUploadStopsItsSource) {
  auto c = client();
  StallingSource source;
  CancellationToken token;
  auto r = run([](std::shared_ptr<HttpClient> c, std::string url, CancellationToken token,
                  ByteSource& source) -> Task<Result<HttpResponse>> {
    // Set before the request is sent, unlike in download_cancelled_after: no reply head ever comes
    // here, as the upload does not finish.
    asio::steady_timer timer(co_await asio::this_coro::executor, 300ms);
    timer.async_wait([token](ErrorCode) { token.cancel(); });
    HttpRequest req;
    req.method = "PUT";
    req.url = url;
    req.body = HttpStreamBody{&source, std::nullopt};
    co_return co_await with_cancel(token, c->send(req));
  }(c, server.http("/dav/stalled.bin"), token, source));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  // The source is a local of this test, so send() may return only once the source's read has
  // ended; otherwise the read would go on using an object that is gone.
  EXPECT_TRUE(source.cancelled());
  EXPECT_TRUE(fetch(c, get(server.http("/hello.txt"))));
}

TEST_F(HttpClientTest, ASlowReaderIsNotTakenForAStalledServer) {
  HttpClientOptions o = site_http_options(3s);
  o.read_timeout = 1s;
  auto c = client(o);
  auto got = run([](std::shared_ptr<HttpClient> c, std::string url) -> Task<Result<std::uint64_t>> {
    HttpRequest req;
    req.url = std::move(url);
    ZAV_CO_TRY(HttpResponse resp, co_await c->send(req));
    ZAV_CO_TRY(auto first, co_await resp.next_chunk());
    // Reception is paused meanwhile: the server is not the one that is slow.
    asio::steady_timer pause(co_await asio::this_coro::executor, 2500ms);
    co_await pause.async_wait(asio::use_awaitable);
    test::CountingSink rest(test::CountingSink::Expect::Zeros);
    CancellationToken never;
    ZAV_CO_TRY(std::uint64_t more, co_await read_body_chunk(std::move(resp), rest, never));
    // The piece taken before the pause has to be added: read_body_chunk counts only what it passed
    // on itself.
    co_return (first ? first->size() : 0) + more;
  }(c, server.http("/medium.bin")));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, server.medium_size);
}

// A body source that waits a while before each of its two pieces.
class SlowSource final : public ByteSource {
 public:
  // Waits 2.5 s before each piece, longer than the test's 1 s read time-out, and fills whatever
  // buffer it is given. The 0 after the second piece marks the end of the source.
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    if (pieces_ == 2) co_return 0;
    asio::steady_timer wait(co_await asio::this_coro::executor, 2500ms);
    co_await wait.async_wait(asio::use_awaitable);
    ++pieces_;
    std::fill(buf.begin(), buf.end(), std::uint8_t{'s'});
    co_return buf.size();
  }

 private:
  int pieces_ = 0;
};

TEST_F(HttpClientTest, ASlowSourceIsNotTakenForAStalledServer) {
  HttpClientOptions o = site_http_options(3s);
  o.read_timeout = 1s;
  auto c = client(o);
  SlowSource source;
  HttpRequest put = get(server.http("/dav/slow.bin"));
  put.method = "PUT";
  put.body = HttpStreamBody{&source, std::nullopt};
  auto r = fetch(c, put);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->status == 201 || r->status == 204) << r->status;
  // Holds only while the client reads its source with buffers of exactly kHttpPiece, because
  // SlowSource fills each buffer to the end.
  EXPECT_EQ(std::filesystem::file_size(server.dav_dir / "slow.bin"), 2 * kHttpPiece);
}

// A body source whose pieces are small: one of libcurl's reads takes several of them.
class SmallPieceSource final : public ByteSource {
 public:
  explicit SmallPieceSource(std::uint64_t size) : left_(size) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    // The type is spelled out because the three values differ in type and std::min needs one. Once
    // left_ is 0 the result is 0, which ends the body.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>({left_, buf.size(), 3000}));
    std::fill_n(buf.begin(), n, std::uint8_t{'p'});
    left_ -= n;
    co_return n;
  }

 private:
  std::uint64_t left_;
};

TEST_F(HttpClientTest, AnUploadOfSmallPiecesGoesOutWhole) {
  // A stall here would wait on our own side, where the read time-out does not apply: the
  // request's overall limit ends it as a failure instead of a hang.
  HttpClientOptions o = site_http_options(5s);
  o.total_timeout = 20s;
  auto c = client(o);
  // 4 MiB is 1398 pieces of 3000 bytes and a last one of 304, given buffers with room for them.
  constexpr std::uint64_t kSize = 4 << 20;
  for (bool with_length : {false, true}) {
    const std::string name = with_length ? "pieces-sized.bin" : "pieces-chunked.bin";
    SmallPieceSource source(kSize);
    HttpRequest put = get(server.http("/dav/" + name));
    put.method = "PUT";
    put.body = HttpStreamBody{&source, with_length ? std::optional<std::uint64_t>(kSize) : std::nullopt};
    auto r = fetch(c, put);
    ASSERT_TRUE(r) << name << ": " << r.error().message();
    EXPECT_TRUE(r->status == 201 || r->status == 204) << r->status;
    EXPECT_EQ(std::filesystem::file_size(server.dav_dir / name), kSize);
  }
}

TEST_F(HttpClientTest, CancellingARequestAbortsIt) {
  auto c = client();
  ScriptedPeer silent({ScriptedPeer::read(1), ScriptedPeer::hold()});
  CancellationToken token;
  auto r = run([](std::shared_ptr<HttpClient> c, std::string url,
                  CancellationToken token) -> Task<Result<HttpResponse>> {
    asio::steady_timer timer(co_await asio::this_coro::executor, 200ms);
    timer.async_wait([token](ErrorCode) { token.cancel(); });
    HttpRequest req;
    req.url = url;
    co_return co_await with_cancel(token, c->send(req));
  }(c, "http://127.0.0.1:" + std::to_string(silent.port()) + "/", token));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  silent.received();
  // It is not enough that the caller gets Cancelled: the peer must see its connection closed, or
  // the request would live on in the background.
  EXPECT_TRUE(silent.client_closed());
}

}  // namespace
}  // namespace zav

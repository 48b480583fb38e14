// DeviceFs against our stand-in for the organisation server: chunked transfers, the replies that
// become errors, the wait for an offline computer, the 401 that ends a connection, and the
// connect probe.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "core/async/timeout.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/device/device_env.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::test {
namespace {

using device::DeviceFs;

class DeviceTest : public ::testing::Test, public TaskRunner {
 protected:
  std::shared_ptr<DeviceFs> fs(std::string_view machine, std::string_view token = kDeviceToken,
                               device::OfflineWait wait = {}) {
    return std::make_shared<DeviceFs>(device_args(runtime().executor(), machine, token), wait);
  }
  // The request objects the machine received so far.
  std::vector<std::string> calls(std::string_view machine) {
    // A plain client asks the server directly, not through DeviceFs, so fetching the log adds
    // nothing to it.
    auto client = build_http_client(runtime().executor(), std::chrono::seconds(5));
    HttpRequest req;
    req.url = "http://127.0.0.1:" + std::to_string(fake_org_server().port) + "/calls/" + std::string(machine);
    // Client and request are passed as parameters, which a coroutine keeps in its own frame.
    // Captures would stay in the lambda object, and the task would depend on how long that lives.
    auto text = run([](HttpClientPtr c, HttpRequest r) -> Task<Result<std::string>> {
      ZAV_CO_TRY(HttpResponse reply, co_await c->send(std::move(r)));
      co_return co_await reply.read_text(1 << 24);
    }(*client, std::move(req)));
    auto list = json::read<std::vector<std::string>>(*text);
    return list ? *list : std::vector<std::string>{};
  }
  void write_file(std::string_view machine, const std::string& name, std::string_view content) {
    // An ofstream does not create folders, and a fresh machine may have none yet.
    std::filesystem::create_directories(fake_org_server().disk(machine));
    std::ofstream(fake_org_server().disk(machine) / name, std::ios::binary) << content;
  }
  std::string read_file(std::string_view machine, const std::string& name) {
    std::ifstream in(fake_org_server().disk(machine) / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  CancellationToken token_;
};

// Repeats every 251 bytes, which does not divide the chunk size, so a chunk that is lost, doubled
// or swapped changes the content. Byte 0 is 0, while byte 1048576, the start of the second chunk,
// is 180.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(i * 13 % 251);
  return s;
}

TEST_F(DeviceTest, DownloadsAndPreviewsReadInMegabyteChunks) {
  const std::string m = fresh_machine("pc");
  const std::string mib = pattern(1048576), half = pattern(1572864);
  write_file(m, "mib", mib);
  write_file(m, "half", half);
  auto d = fs(m);
  BufferSink sink;
  // The file is exactly one chunk long. A full chunk does not tell that the end is reached, so a
  // second read at 1048576 follows and comes back empty.
  auto got = run(d->download("/mib", 0, sink, token_));
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, mib.size());
  EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), mib);
  BufferSink at_end;
  auto nothing = run(d->download("/mib", mib.size(), at_end, token_));
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, 0u);
  // The sink is flushed even though no byte was written to it.
  EXPECT_EQ(at_end.flushes(), 1u);
  // Asks for 3 MiB of a 1.5 MiB file. The second read brings 524288 bytes, short of a chunk, which
  // marks the end, so there is no third call.
  auto peek = run(d->preview("/half", 0, 3 * 1048576));
  ASSERT_TRUE(peek);
  EXPECT_EQ(std::string(peek->begin(), peek->end()), half);
  // A length of zero is answered without a call, which is why the list below has no entry for
  // offset 5.
  EXPECT_TRUE(run(d->preview("/half", 5, 0))->empty());
  const std::vector<std::string> want = {
      R"({"len":1048576,"offset":0,"op":"read","path":"/mib"})",
      R"({"len":1048576,"offset":1048576,"op":"read","path":"/mib"})",
      R"({"len":1048576,"offset":1048576,"op":"read","path":"/mib"})",
      R"({"len":1048576,"offset":0,"op":"read","path":"/half"})",
      R"({"len":1048576,"offset":1048576,"op":"read","path":"/half"})",
  };
  EXPECT_EQ(calls(m), want);
  // A computer that sends more than asked: reading stops at the length.
  auto capped = run(fs(fresh_machine("oversize"))->preview("/f", 0, 10));
  ASSERT_TRUE(capped);
  EXPECT_EQ(capped->size(), 10u);
}

TEST_F(DeviceTest, UploadsWriteChunksAndTruncateOnlyAFreshStart) {
  struct Case {
    std::size_t size;
    std::uint64_t offset;
    std::vector<std::pair<std::uint64_t, bool>> writes;  // offset, truncate
  };
  // Truncate is set on the first write of an upload from offset 0 and on no other. 2621440 bytes
  // make three writes, the last of 524288 bytes. An empty source still sends one write: without it
  // an empty upload would leave the old content in place.
  const Case cases[] = {
      {0, 0, {{0, true}}},
      {1048576, 0, {{0, true}}},
      {2621440, 0, {{0, true}, {1048576, false}, {2097152, false}}},
      {0, 4, {{4, false}}},
      {3, 4, {{4, false}}},
  };
  for (const Case& c : cases) {
    const std::string m = fresh_machine("pc");
    write_file(m, "f", "0123456789");
    const std::string data = pattern(c.size);
    SpanSource source(data);
    auto sent = run(fs(m)->upload("/f", c.offset, source, token_));
    ASSERT_TRUE(sent) << c.size << "@" << c.offset << ": " << sent.error().message();
    EXPECT_EQ(*sent, c.size);
    // The old file has ten bytes. Resuming at 4 with three bytes must leave "0123" plus those
    // three, so nothing of the old tail may remain, although truncate is false.
    EXPECT_EQ(read_file(m, "f"), (c.offset ? std::string("0123456789").substr(0, c.offset) : "") + data);
    std::vector<std::pair<std::uint64_t, bool>> seen;
    for (const std::string& call : calls(m)) {
      auto v = json::parse(call);
      ASSERT_TRUE(v);
      EXPECT_EQ(v->find("op")->as_string(), "write");
      seen.emplace_back(v->find("offset")->as_uint(), v->find("truncate")->as_bool());
    }
    EXPECT_EQ(seen, c.writes) << c.size << "@" << c.offset;
  }
}

TEST_F(DeviceTest, RepliesOutsideSuccessBecomeErrorsWithTheComputersMessage) {
  struct Case {
    std::string mode;
    CoreError::Kind kind;
    std::string detail;
  };
  const Case cases[] = {
      {"gone", CoreError::Kind::NotFound, "/x/y"},
      {"bare404", CoreError::Kind::NotFound, ""},
      {"forbidden", CoreError::Kind::Permission, "sharing is off"},
      {"html", CoreError::Kind::Protocol, "the request failed"},
      {"number", CoreError::Kind::Protocol, "the request failed"},
      {"teapot", CoreError::Kind::Protocol, "odd"},
      {"gateway", CoreError::Kind::Connection, "bad gateway"},
      {"Offline", CoreError::Kind::Connection, "The computer is Offline"},
      {"listobj", CoreError::Kind::Database, ""},
      {"badentry", CoreError::Kind::Database, ""},
      {"empty", CoreError::Kind::Database, ""},
  };
  for (const Case& c : cases) {
    const std::string m = fresh_machine(c.mode);
    auto listed = run(fs(m)->list("/"));
    ASSERT_FALSE(listed) << c.mode;
    EXPECT_EQ(listed.error().kind, c.kind) << c.mode;
    // For replies whose body cannot be read, the kind is checked and the wording of the detail is
    // left open.
    if (c.kind != CoreError::Kind::Database) {
      EXPECT_EQ(listed.error().detail, c.detail) << c.mode;
    }
    EXPECT_EQ(calls(m).size(), 1u) << c.mode;  // only "offline" in lower case is waited for
  }
  // Answers that are no entry, and success without a body where no JSON is wanted.
  EXPECT_EQ(run(fs(fresh_machine("gone"))->stat("/a")).value(), std::nullopt);
  // For stat, a missing path is a value, not a failure. Other refusals stay errors, as the
  // forbidden case below shows.
  EXPECT_EQ(run(fs(fresh_machine("nullreply"))->stat("/a")).value(), std::nullopt);
  EXPECT_EQ(run(fs(fresh_machine("homenum"))->home()).value(), "/");
  EXPECT_EQ(run(fs(fresh_machine("forbidden"))->stat("/a")).error().kind, CoreError::Kind::Permission);
  BufferSink sink;
  // The same empty reply that fails a list is a valid download of zero bytes, since file content
  // is not parsed as JSON.
  EXPECT_EQ(run(fs(fresh_machine("empty"))->download("/f", 0, sink, token_)).value(), 0u);
}

TEST_F(DeviceTest, AnOfflineComputerIsAskedElevenTimesThenTheLastErrorStands) {
  const std::string m = fresh_machine("offline");
  auto d =
      fs(m, kDeviceToken, device::OfflineWait{std::chrono::milliseconds(20), std::chrono::milliseconds(190)});
  auto r = run(d->mkdir("/x"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Connection);
  EXPECT_EQ(r.error().detail, "the computer is offline");
  EXPECT_EQ(calls(m).size(), 11u);
  // A download's wait ends at a cancel.
  CancellationToken token;
  auto slow = fs(fresh_machine("offline"));
  BufferSink sink;
  // Takes the token by value. Cancelling this copy stops the download holding the other one, so
  // copies share one state.
  auto cancelling = [](CancellationToken t) -> Task<Status> {
    co_await sleep_for(std::chrono::milliseconds(200));
    t.cancel();
    co_return Status{};
  };
  const auto started = std::chrono::steady_clock::now();
  Task<Status> canceller = cancelling(token);
  asio::co_spawn(runtime().executor(), std::move(canceller), boost::asio::detached);
  auto stopped = run(slow->download("/f", 0, sink, token));
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, CoreError::Kind::Cancelled);
  // A generous bound over the 200 ms before the cancel: it leaves room for a slow machine and
  // still shows that the cancel ended the wait.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(DeviceTest, A401EndsTheConnectionAndNeverShowsTheToken) {
  const std::string m = fresh_machine("pc");
  auto d = fs(m, "stale-token");
  // True before any call has been made: the flag says that no 401 has arrived, not that the
  // computer was reached.
  EXPECT_TRUE(d->is_connected());
  EXPECT_EQ(d->label(), "My laptop");
  auto r = run(d->home());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Auth);
  EXPECT_EQ(r.error().message(), "authentication failed: session expired");
  EXPECT_FALSE(d->is_connected());
  // A call after the 401 must still return an error. Its text is searched because the token could
  // slip into it there as well.
  auto again = run(d->list("/"));
  EXPECT_FALSE(d->is_connected());
  EXPECT_EQ(again.error().message().find("stale-token"), std::string::npos);
}

TEST_F(DeviceTest, ConnectSendsOneHomeProbeAndRefusesEveryFailure) {
  // The probe belongs to the factory; a DeviceFs built directly, as in the other tests, sends
  // nothing at first.
  auto factory = builtin_backend_factories().device;
  ASSERT_TRUE(factory);
  struct Case {
    std::string mode;
    std::string token;
    std::optional<CoreError::Kind> error;
  };
  const Case cases[] = {
      {"pc", std::string(kDeviceToken), std::nullopt},
      {"empty", std::string(kDeviceToken), std::nullopt},  // the probe reads no body
      {"offline", std::string(kDeviceToken), CoreError::Kind::Connection},
      {"forbidden", std::string(kDeviceToken), CoreError::Kind::Permission},
      {"pc", "wrong", CoreError::Kind::Auth},
  };
  for (const Case& c : cases) {
    const std::string m = fresh_machine(c.mode);
    auto made = run(factory(device_args(runtime().executor(), m, c.token)));
    if (c.error) {
      ASSERT_FALSE(made) << c.mode;
      EXPECT_EQ(made.error().kind, *c.error) << c.mode;
    } else {
      ASSERT_TRUE(made) << c.mode << ": " << made.error().message();
      EXPECT_EQ((*made)->label(), "My laptop");
      EXPECT_FALSE((*made)->features().whole_file_uploads);
    }
    // Holds for the failures too. The offline case shows one call, so the probe does not wait and
    // ask again as later operations do, and the wrong token is recorded before it is refused.
    EXPECT_EQ(calls(m), std::vector<std::string>{R"({"op":"home"})"}) << c.mode;
  }
}

TEST_F(DeviceTest, CallsGoOverHttpsUnlessLoopbackAndNeverFollowARedirect) {
  auto factory = builtin_backend_factories().device;
  // The second host merely begins with "localhost", so comparing the start of the name would let
  // it through. The third is a loopback address with a scheme that is not HTTP.
  for (const char* endpoint :
       {"http://example.invalid/api/v1/remote/pc/call",
        "http://localhost.example.invalid/api/v1/remote/pc/call", "ftp://127.0.0.1/x"}) {
    // Built with a valid endpoint that is then replaced, so the endpoint is the one thing left to
    // refuse.
    DeviceConnectArgs args = device_args(runtime().executor(), "pc");
    args.endpoint = endpoint;
    auto made = run(factory(std::move(args)));
    ASSERT_FALSE(made) << endpoint;
    // Invalid, not Connection, tells a refused address from a failed attempt to reach it.
    EXPECT_TRUE(made.error().is(CoreError::Kind::Invalid)) << endpoint;
  }
  // The loopback server here answers 302 to another machine's endpoint: not followed.
  const std::string m = fresh_machine("redirect");
  auto made = run(factory(device_args(runtime().executor(), m)));
  ASSERT_FALSE(made);
  EXPECT_EQ(calls(m).size(), 1u);
  // Had the redirect been followed, the second machine would have a call in its log.
  EXPECT_TRUE(calls("elsewhere").empty());
}

}  // namespace
}  // namespace zav::test

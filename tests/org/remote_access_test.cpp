// Remote access to this computer against the fake organisation server's relay: the host announces
// its shared folders, answers list/read/write through the relay, refuses every path that would
// leave a share, keeps its limits on frames and calls in flight, follows the settings and the
// sign-in (status texts, the farewell), and reconnects after the link ends.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "core/async/cancel.hpp"
#include "core/fs/device/device_fs.hpp"
#include "core/io/memory_stream.hpp"
#include "core/json/store_records.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "desktop/remote/remote_access.hpp"
#include "tests/org/org_env.hpp"

namespace zav::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// comparison in the test and not as an exception.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
// The temporary stream is destroyed at the end of the statement, so the text is flushed and the
// file closed before the caller goes on. An existing file is replaced; the parent folder must
// already exist.
void write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Each test gets a share folder holding docs and pics, and a separate folder outside it that links
// inside docs point to. A test that needs another pace changes pace_ before start() or
// start_sharing(), because the host is constructed from it there.
class RemoteAccess : public OrgFixture {
 protected:
  // The fake server lives as long as the test binary and lists hosts by machine id, so each test
  // takes its own: the process id keeps parallel binaries apart, the counter keeps tests in one
  // process apart. The third test of process 4242 is "machine-4242-3".
  RemoteAccess() {
    static int counter = 0;
    machine_ = "machine-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
    // The padding is deliberate: the tests look the host up under the bare machine_, so they find
    // it when the program trims what it reads.
    write_file(dir_.path() / "machine-id", "  " + machine_ + "\n");
    fs::create_directories(share_dir_.path() / "docs" / "sub");
    write_file(share_dir_.path() / "docs" / "a.txt", "hello from a");
    fs::create_directories(share_dir_.path() / "pics");
    write_file(share_dir_.path() / "pics" / "p.jpg", "jpeg");
    fs::create_directories(outside_.path());
    write_file(outside_.path() / "secret", "the secret");
    // One link to a folder and one to a file, both leading out of the share: the refusal tests
    // read and write through each of them.
    fs::create_symlink(outside_.path(), share_dir_.path() / "docs" / "out");
    fs::create_symlink(outside_.path() / "secret", share_dir_.path() / "docs" / "secret-link");
    // Short waits let a reconnect fit well inside the 15 s that eventually() allows. The wait
    // after an admin's refusal stays long, so that a retry during that test would stand out.
    pace_.pass_wait = 1s;
    pace_.first_backoff = 200ms;
    pace_.backoff_cap = 1s;
    pace_.network_wait = 100ms;
    pace_.switched_off_wait = 30s;
  }
  // Runs before the base destructor ends the run, so the settings command and the fake can still
  // be used here. Tests that never called start() have no host and skip the wait.
  ~RemoteAccess() override {
    // Off, so that the fake sees this host go before the next test.
    if (host_) {
      share({}, false);
      // "off" is set once the farewell has been answered.
      eventually(
          [&] { return status() == R"({"state":"off","reason":"Remote access is off."})" && !connected(); },
          10s);
    }
  }

  // Starts the manager with the test's pace.
  void start() {
    // The host is handed to the application before the task starts, since the task is given
    // nothing but the application.
    host_ = std::make_shared<desktop::RemoteAccessHost>(pace_);
    run().app.manage(host_);
    desktop::start_remote_access_task(run().app);
  }

  std::vector<SharedFolder> two_folders(bool pics_read_only = true) const {
    return {{"docs", (share_dir_.path() / "docs").string(), false},
            {"pics", (share_dir_.path() / "pics").string(), pics_read_only}};
  }

  // Saves the remote-access settings through the page's command (which wakes the task).
  void share(std::vector<SharedFolder> folders, bool enabled = true) {
    // Starts from the saved settings and changes just the remote-access part, so the rest survives
    // the save. A direct write to the store would skip the wake-up that tests with a 60 s
    // pass_wait depend on.
    Settings s = run().state->store->load_settings().value();
    s.remoteAccess.enabled = enabled;
    s.remoteAccess.folders = std::move(folders);
    auto r = run().call("save_settings", R"({"settings":)" + json::write(s) + "}");
    ASSERT_TRUE(r.ok) << r.json;
  }

  // Every call asks the fake afresh, so two calls in one expression may see different moments of
  // the link.
  json::Value relay() { return fake_org().control("GET", "relay"); }
  bool connected() {
    // The answer is kept in a local because find() returns a pointer into it.
    const json::Value now = relay();
    const json::Value* hosts = now.find("hosts");
    return hosts && hosts->find(machine_) != nullptr;
  }
  // The hello of this test's host, or null.
  json::Value hello() {
    // Returned as a copy, because the answer that h points into ends with this function.
    const json::Value now = relay();
    const json::Value* h = now.find("hosts") ? now.find("hosts")->find(machine_) : nullptr;
    return h ? *h : json::Value();
  }
  // Taken before an action and compared afterwards, this count tells a new link from the old one,
  // which connected() alone cannot do.
  std::uint64_t opened() { return relay().find("opened")->as_uint(); }
  std::string status() { return run().call("remote_access_status").json; }

  // The replies of `calls` (a JSON array), sent through the relay at once.
  std::vector<json::Value> calls(const std::string& array) {
    // The tests match replies to calls by position, so the array's order matters even though the
    // calls are sent together.
    return fake_org().control("POST", "relay/" + machine_ + "/calls", array).items();
  }
  // at(0) throws if no reply came back, which fails the test at once.
  json::Value call(const std::string& object) { return calls("[" + object + "]").at(0); }

  // Joins kind and message into one comparable string. Messages carry their own prefix, hence
  // texts such as "permission: permission denied: ...". A reply without an error yields a text
  // holding the whole reply, so a failed comparison shows what was served.
  static std::string error_of(const json::Value& reply) {
    const json::Value* e = reply.find("error");
    if (!e) return "no error: " + json::write(reply);
    return e->find("kind")->as_string() + ": " + e->find("message")->as_string();
  }
  // Binary results arrive as base64 under "binary". Any other reply becomes a text that matches no
  // expected content and shows the reply.
  static std::string bytes_of(const json::Value& reply) {
    const json::Value* b = reply.find("binary");
    if (!b) return "not binary: " + json::write(reply);
    auto bytes = base64_decode(b->as_string());
    return std::string(bytes->begin(), bytes->end());
  }

  // Returns once both ends agree: the relay lists the host and the program reports itself on.
  // These are waited for separately, as one may become true before the other.
  void start_sharing(std::vector<SharedFolder> folders) {
    // Built before the folders are moved into share() below; two folders give
    // {"state":"on","folders":2}.
    const std::string on = R"({"state":"on","folders":)" + std::to_string(folders.size()) + "}";
    sign_in();
    start();
    share(std::move(folders));
    ASSERT_TRUE(eventually([&] { return connected(); })) << status() << " " << json::write(relay());
    ASSERT_TRUE(eventually([&] { return status() == on; })) << status();
  }

  std::string machine_;
  TempDir share_dir_, outside_;
  desktop::RemoteAccessPace pace_;
  // Null until start(); the destructor uses that to tell whether there is a host to turn off.
  std::shared_ptr<desktop::RemoteAccessHost> host_;
};

// Follows one file through its life: written in two pieces, checked on disk, measured and renamed,
// with the listings checked first.
TEST_F(RemoteAccess, AnnouncesItsFoldersAndServesListReadAndWrite) {
  start_sharing(two_folders());
  const json::Value said = hello();
  EXPECT_EQ(said.find("name")->as_string(), desktop::local_device_name());
  EXPECT_EQ(json::write(*said.find("folders")),
            R"([{"name":"docs","read_only":false},{"name":"pics","read_only":true}])");
  // The hello may name the shares but must not reveal where they lie on this computer's disk.
  EXPECT_EQ(json::write(said).find(share_dir_.path().string()), std::string::npos) << "no paths leave";

  EXPECT_EQ(json::write(*call(R"({"type":"call","op":"home"})").find("result")), R"("/")");
  const json::Value root = call(R"({"type":"call","op":"list","path":"/"})");
  // The root is no real folder but a list of the shares, which is why size, time, permissions and
  // owner are all null.
  EXPECT_EQ(
      json::write(*root.find("result")),
      R"([{"name":"docs","path":"/docs","kind":"dir","size":null,"modified":null,"permissions":null,)"
      R"("hidden":false,"owner":null,"group":null},{"name":"pics","path":"/pics","kind":"dir","size":null,)"
      R"("modified":null,"permissions":null,"hidden":false,"owner":null,"group":null}])");
  const json::Value docs = call(R"({"type":"call","op":"list","path":"/docs"})");
  std::vector<std::string> paths;
  for (const json::Value& e : docs.find("result")->items())
    paths.push_back(e.find("path")->as_string());
  // Sorted because the order of a folder listing is not part of what is tested. The two outward
  // links do appear in it; it is following them that is refused.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/docs/a.txt", "/docs/out", "/docs/secret-link", "/docs/sub"}));

  // In "hello from a" the bytes 6 to 9 are "from".
  EXPECT_EQ(bytes_of(call(R"({"type":"call","op":"read","path":"/docs/a.txt","offset":6,"len":4})")), "from");
  // With truncate the offset of 99 is not applied: the six bytes land at the start, so the next
  // write at offset 6 joins on to give "first second", 12 bytes.
  const json::Value written =
      call(R"({"type":"call","op":"write","path":"/docs/sub/new.txt","truncate":true,)"
           R"("offset":99,"data":")" +
           base64_encode("first ") + R"("})");
  // A successful write answers with a result that is null, so the key's presence is checked before
  // its value.
  EXPECT_TRUE(written.find("result") && written.find("result")->is_null()) << json::write(written);
  call(R"({"type":"call","op":"write","path":"/docs/sub/new.txt","offset":6,"data":")" +
       base64_encode("second") + R"("})");
  EXPECT_EQ(read_file(share_dir_.path() / "docs" / "sub" / "new.txt"), "first second");
  const json::Value st = call(R"({"type":"call","op":"stat","path":"/docs/sub/new.txt"})");
  EXPECT_EQ(st.find("result")->find("path")->as_string(), "/docs/sub/new.txt");
  EXPECT_EQ(st.find("result")->find("size")->as_uint(), 12u);
  EXPECT_TRUE(call(R"({"type":"call","op":"rename","path":"/docs/sub/new.txt","to":"/docs/renamed.txt"})")
                  .find("result"));
  EXPECT_TRUE(fs::exists(share_dir_.path() / "docs" / "renamed.txt"));
}

// The same relay seen from the other side: the program's own device file system is the caller, so
// its splitting of large files and its mapping of errors are tested against a real host.
TEST_F(RemoteAccess, ADeviceSiteOfAnotherComputerWorksThroughTheRelay) {
  start_sharing(two_folders());
  device::DeviceFs site(DeviceConnectArgs{fake_org().url() + "/api/v1/remote/" + machine_ + "/call",
                                          std::string(kOrgToken), "my laptop", fake_org().client});
  auto& ex = fake_org().runtime;
  auto listed = block_on(ex.executor(), site.list("/docs"));
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 4u);
  auto read = block_on(ex.executor(), site.preview("/docs/a.txt", 0, 100));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(std::string(read->begin(), read->end()), "hello from a");
  // The size is 3145733 bytes, an odd number, so pieces of any even size leave a shorter last one.
  const std::string big(3 * 1024 * 1024 + 5, 'q');  // several writes and several reads
  SpanSource source(big);
  CancellationToken never;
  auto up = block_on(ex.executor(), site.upload("/docs/sub/big.bin", 0, source, never));
  ASSERT_TRUE(up) << up.error().message();
  EXPECT_EQ(read_file(share_dir_.path() / "docs" / "sub" / "big.bin"), big);
  BufferSink sink;
  auto down = block_on(ex.executor(), site.download("/docs/sub/big.bin", 0, sink, never));
  ASSERT_TRUE(down) << down.error().message();
  EXPECT_EQ(sink.bytes().size(), big.size());
  auto refused = block_on(ex.executor(), site.preview("/docs/out/secret", 0, 100));
  ASSERT_FALSE(refused);
  // The kind is checked as well as the failure: it has to survive the trip through the relay for
  // the caller to tell a refusal from a broken link.
  EXPECT_TRUE(refused.error().is(CoreError::Kind::Permission)) << refused.error().debug();
  auto readonly = block_on(ex.executor(), site.mkdir("/pics/new"));
  ASSERT_FALSE(readonly);
  EXPECT_NE(readonly.error().message().find("pics is shared read-only"), std::string::npos);
}

TEST_F(RemoteAccess, PathsThatLeaveTheSharesAreRefusedAndTouchNothing) {
  start_sharing(two_folders());
  struct Case {
    std::string call;
    std::string error;
  };
  // One text for every way out of a share, whether by dots or by a link.
  const std::string leaves = "permission: permission denied: that path leaves the shared folders";
  // Dots are refused even where the path would end inside another share, as with
  // /docs/../pics/p.jpg. A rename has both its ends checked. An unknown first name is reported as
  // not found, also for mkdir.
  const std::vector<Case> cases = {
      {R"({"op":"read","path":"/docs/../pics/p.jpg","len":10})", leaves},
      {R"({"op":"read","path":"/docs/sub/../../../etc/passwd","len":10})", leaves},
      {R"({"op":"list","path":"/docs/.."})", leaves},
      {R"({"op":"read","path":"/docs/out/secret","len":10})", leaves},
      {R"({"op":"read","path":"/docs/secret-link","len":10})", leaves},
      {R"({"op":"list","path":"/docs/out"})", leaves},
      {R"({"op":"write","path":"/docs/out/new","truncate":true,"data":"eA=="})", leaves},
      {R"({"op":"write","path":"/docs/secret-link","truncate":true,"data":"eA=="})", leaves},
      {R"({"op":"rename","path":"/docs/a.txt","to":"/docs/out/a.txt"})", leaves},
      {R"({"op":"read","path":"docs/a.txt","len":10})", "other: invalid path: paths start with /"},
      {R"({"op":"read","path":"/etc/passwd","len":10})", "not_found: not found: no shared folder called etc"},
      {R"({"op":"list","path":"/other"})", "not_found: not found: no shared folder called other"},
      {R"({"op":"read","path":"/","len":10})",
       "permission: permission denied: choose a file inside a shared folder"},
      {R"({"op":"write","path":"/pics/new.jpg","truncate":true,"data":"eA=="})",
       "permission: permission denied: pics is shared read-only"},
      {R"({"op":"remove_file","path":"/pics/p.jpg"})",
       "permission: permission denied: pics is shared read-only"},
      {R"({"op":"rename","path":"/docs/a.txt","to":"/pics/a.txt"})",
       "permission: permission denied: pics is shared read-only"},
      {R"({"op":"remove_dir","path":"/docs"})",
       "permission: permission denied: a shared folder itself cannot be changed from here; work inside it"},
      {R"({"op":"mkdir","path":"/new"})", "not_found: not found: no shared folder called new"},
      {R"({"op":"write","path":"/docs/b.txt","data":"not base64!"})",
       "other: invalid input: unreadable file data"},
      {R"({"op":"copy","path":"/docs/a.txt"})", "other: invalid input: unknown request copy"},
  };
  std::string array = "[";
  for (const Case& c : cases)
    array += (array.size() > 1 ? "," : "") + c.call;
  array += "]";
  const std::vector<json::Value> replies = calls(array);
  // Must hold before the loop, which indexes the replies by case number.
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(error_of(replies[i]), cases[i].error) << cases[i].call;
  // An error reply alone does not prove that nothing happened, so the disk is checked too: no file
  // written or moved outside, none removed from the read-only share, none created by the
  // unreadable data.
  EXPECT_EQ(read_file(outside_.path() / "secret"), "the secret");
  EXPECT_FALSE(fs::exists(outside_.path() / "new"));
  EXPECT_FALSE(fs::exists(outside_.path() / "a.txt"));
  EXPECT_TRUE(fs::exists(share_dir_.path() / "pics" / "p.jpg"));
  EXPECT_FALSE(fs::exists(share_dir_.path() / "docs" / "b.txt"));
  EXPECT_TRUE(fs::exists(share_dir_.path() / "docs" / "a.txt"));
}

TEST_F(RemoteAccess, AHundredCallsAtOnceStayWithinTheCapAndAllAnswer) {
  pace_.max_calls = 4;
  start_sharing(two_folders());
  std::string array = "[";
  // Even numbers list and odd ones read, 50 of each, so a reply given to the wrong call would
  // show.
  for (int i = 0; i < 100; ++i)
    array +=
        std::string(i ? "," : "") + (i % 2 ? R"({"type":"call","op":"read","path":"/docs/a.txt","len":5})"
                                           : R"({"type":"call","op":"list","path":"/docs"})");
  array += "]";
  const std::vector<json::Value> replies = calls(array);
  ASSERT_EQ(replies.size(), 100u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (i % 2)
      EXPECT_EQ(bytes_of(replies[i]), "hello") << i;
    else
      EXPECT_TRUE(replies[i].find("result")) << i << " " << json::write(replies[i]);
  }
  EXPECT_LE(host_->counters.peak.load(), 4u);
  // Without this lower bound, a counter that never moved would pass the check of the cap.
  EXPECT_GE(host_->counters.peak.load(), 1u);
  // Polled, because a reply can reach the test before its call has been counted out.
  EXPECT_TRUE(eventually([&] { return host_->counters.in_flight.load() == 0; }));
}

TEST_F(RemoteAccess, AnOversizedFrameEndsTheLinkUnservedAndTheHostComesBack) {
  pace_.max_frame = 64 * 1024;
  start_sharing(two_folders());
  const std::uint64_t before = opened();
  // 61440 bytes become 81920 characters in base64, above the limit of 65536, although the raw data
  // would have fitted.
  const std::string big = base64_encode(std::string(60 * 1024, 'x'));
  // The frame is JSON text inside a JSON string, hence the escaped quotes; base64 has no character
  // that needs escaping.
  fake_org().control(
      "POST", "relay/" + machine_ + "/send",
      R"({"text":"{\"type\":\"call\",\"id\":900,\"op\":\"write\",\"path\":\"/docs/big\",\"truncate\":true,\"data\":\")" +
          big + R"(\"}"})");
  // Both conditions are needed: connected() may still be true of the old link just after the frame
  // was sent.
  EXPECT_TRUE(eventually([&] { return opened() > before && connected(); })) << status();
  EXPECT_FALSE(fs::exists(share_dir_.path() / "docs" / "big"));
  EXPECT_EQ(bytes_of(call(R"({"type":"call","op":"read","path":"/docs/a.txt","len":5})")), "hello");
}

TEST_F(RemoteAccess, PingsAreAnsweredAndADroppedLinkReconnects) {
  start_sharing(two_folders());
  // The pong count is compared with an earlier reading, so the test does not depend on the count
  // starting at zero.
  const std::uint64_t pongs = relay().find("pongs")->as_uint();
  fake_org().control("POST", "relay/" + machine_ + "/send", R"({"text":"{\"type\":\"ping\"}"})");
  EXPECT_TRUE(eventually([&] { return relay().find("pongs")->as_uint() == pongs + 1; }));
  const std::uint64_t before = opened();
  fake_org().control("POST", "relay/" + machine_ + "/close");
  EXPECT_TRUE(eventually([&] { return opened() > before && connected(); })) << status();
  // The status may already be "on" again by now, so the passing problem is looked for among the
  // recorded events.
  const auto events = run().sink->events();
  EXPECT_NE(
      std::find(events.begin(), events.end(),
                R"(remote-access {"state":"problem","message":"The connection to the server closed."})"),
      events.end());
}

TEST_F(RemoteAccess, TheSettingsAndTheSignInDecideAndTurningOffSaysGoodbyeOnce) {
  pace_.pass_wait = 60s;  // every change below is seen through a wake-up
  start();
  // Not signed in yet.
  share(two_folders());
  // Folders are chosen and sharing is enabled, yet the missing sign-in is the reason given.
  EXPECT_TRUE(eventually([&] {
    return status() == R"({"state":"off","reason":"Sign in to your organisation to use remote access."})";
  })) << status();
  sign_in();  // the "session" event wakes the task
  EXPECT_TRUE(eventually([&] { return connected(); })) << status();
  // Still enabled, but with no folder: this has a reason of its own, different from being switched
  // off.
  share({});
  EXPECT_TRUE(eventually([&] {
    return status() == R"({"state":"off","reason":"Choose at least one folder to share."})";
  })) << status();
  EXPECT_FALSE(connected());
  share(two_folders());
  ASSERT_TRUE(eventually([&] { return connected(); })) << status();
  const std::uint64_t once = opened();
  share(two_folders());  // the same again keeps the link
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(opened(), once);
  share(two_folders(false));  // a read-only flag changed: a new link with the new hello
  // Between the two links there may be no host at all, so the hello is checked to be an object
  // before its folders are read.
  ASSERT_TRUE(eventually([&] {
    const json::Value h = hello();
    return h.is_object() && json::write(*h.find("folders")).find(R"("read_only":true)") == std::string::npos;
  }));
  EXPECT_GT(opened(), once);
  auto farewells = [&] {
    int n = 0;
    for (const json::Value& r : fake_org().requests())
      if (r.find("method")->as_string() == "DELETE" && r.find("path")->as_string() == "/api/v1/remote/host") {
        ++n;
        EXPECT_EQ(r.find("headers")->find("Authorization")->as_string(), "Bearer " + std::string(kOrgToken));
      }
    return n;
  };
  // The steps above may have sent farewells of their own, so just the difference counts.
  const int before = farewells();
  share(two_folders(), false);
  EXPECT_TRUE(eventually([&] { return status() == R"({"state":"off","reason":"Remote access is off."})"; }));
  EXPECT_TRUE(eventually([&] { return !connected(); }));
  std::this_thread::sleep_for(1500ms);  // a further pass sends no second farewell
  EXPECT_EQ(farewells(), before + 1);
}

TEST_F(RemoteAccess, ALockOutStopsRemoteAccessAtOnce) {
  pace_.pass_wait = 60s;
  start_sharing(two_folders());
  fake_org().script(R"({"path":"/api/v1/messages","status":403,"body":{"code":"BLOCKED"}})");
  (void)run().call("org_messages", "{}");  // the server blocks the user: the "blocked" event
  // With a 60 s pass_wait a timed pass cannot come within the 15 s allowed, so the event must be
  // what stops the host. The reason is the sign-in text, as the settings still allow sharing.
  EXPECT_TRUE(eventually([&] {
    return status() == R"({"state":"off","reason":"Sign in to your organisation to use remote access."})";
  })) << status();
  EXPECT_TRUE(eventually([&] { return !connected(); }));
}

TEST_F(RemoteAccess, TheAdminsRefusalIsShownAndWaitedOut) {
  // Set before the host starts, so that its very first attempt is refused.
  fake_org().state(R"({"relay_status":403})");
  sign_in();
  start();
  share(two_folders());
  EXPECT_TRUE(eventually([&] {
    return status() ==
           R"({"state":"problem","message":"Your admin has switched off remote access for you."})";
  })) << status();
  const std::uint64_t tries = opened();
  std::this_thread::sleep_for(1500ms);  // longer than the back-off: no new attempt
  // The attempts are counted from the request log. The question mark in the prefix keeps out the
  // farewell, which uses the same path without a query.
  std::size_t upgrades = 0;
  for (const json::Value& r : fake_org().requests())
    if (r.find("path")->as_string().starts_with("/api/v1/remote/host?")) ++upgrades;
  EXPECT_EQ(upgrades, 1u);
  EXPECT_EQ(opened(), tries);
}

TEST_F(RemoteAccess, ANetworkChangeReconnects) {
  // Shared with the probe, which the host may still call after this test's body has ended and its
  // locals are gone. Atomic, because the probe can run on a runtime thread while the test changes
  // the value.
  auto turn = std::make_shared<std::atomic<int>>(0);
  pace_.probe_every = 100ms;
  pace_.probe = [turn]() -> std::optional<asio::ip::address> {
    return asio::ip::make_address(turn->load() ? "10.0.0.2" : "10.0.0.1");
  };
  start_sharing(two_folders());
  // Read before the address changes; otherwise a quick reconnect could already be included and the
  // wait would never end well.
  const std::uint64_t before = opened();
  *turn = 1;
  EXPECT_TRUE(eventually([&] { return opened() > before && connected(); })) << status();
  const auto events = run().sink->events();
  EXPECT_NE(
      std::find(
          events.begin(), events.end(),
          R"(remote-access {"state":"problem","message":"This computer's network changed; reconnecting."})"),
      events.end());
}

TEST(RemoteMachineId, KeptTrimmedOrMadeAnew) {
  TempDir dir;
  write_file(dir.path() / "machine-id", "  abc \n");
  EXPECT_EQ(desktop::remote_machine_id(dir.path()), "abc");
  // A file holding nothing but white space counts as having no id.
  write_file(dir.path() / "machine-id", " \n\t");
  const std::string made = desktop::remote_machine_id(dir.path());
  // The made id has the form of a random UUID: 36 characters in groups of 8-4-4-4-12, where index
  // 14 (8+1+4+1) is the version digit, 4.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(made[14], '4');
  EXPECT_EQ(read_file(dir.path() / "machine-id"), made);
  // A second call must return the stored id; a new one each time would make this computer look
  // like another machine after every start.
  EXPECT_EQ(desktop::remote_machine_id(dir.path()), made);
  // Without a data folder there is nowhere to keep an id, and the answer is an empty string, not
  // an error.
  EXPECT_EQ(desktop::remote_machine_id(fail(CoreError::not_found("no data folder"))), "");
}

}  // namespace
}  // namespace zav::test

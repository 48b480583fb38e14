// FtpFs operations beyond the shared suite: MLSD listings, REST and odd transfer replies, previews
// cut short, active mode, proxies, SITE CHMOD, the idle time-out and the lost-connection flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include "core/io/memory_stream.hpp"
#include "tests/ftp/ftp_env.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/proxy_servers.hpp"
#include "tests/support/scripted_peer.hpp"

namespace zav::test {
namespace {

class FtpOps : public testing::Test, public TaskRunner {
 protected:
  std::shared_ptr<ftp::FtpFs> open(FtpConnectArgs args, ftp::FtpClientOptions options = trusting_options()) {
    auto fs = connect_ftp(*this, std::move(args), std::move(options));
    EXPECT_TRUE(fs) << fs.error().message();
    return fs ? *fs : nullptr;
  }
  static void write_local(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  Result<std::string> fetch(ftp::FtpFs& fs, const std::string& path, std::uint64_t offset = 0) {
    BufferSink sink;
    CancellationToken token;
    auto r = run(fs.download(path, offset, sink, token));
    if (!r) return fail(r.error());
    return std::string(sink.bytes().begin(), sink.bytes().end());
  }
  CancellationToken token_;
};

TEST_F(FtpOps, MlsdListingsCarryTimesModesAndHiddenNames) {
  for (bool tls : {false, true}) {
    SCOPED_TRACE(tls);
    const FtpPeer& peer = pyftpd({}, tls);
    auto fs = open(ftp_args(peer, tls ? "ftps" : "ftp"));
    ASSERT_TRUE(fs);
    ASSERT_TRUE(fs->uses_mlsd());
    PeerTemp temp(peer);
    write_local(temp.local + "/.profile", "p");
    write_local(temp.local + "/with space.txt", "12345");
    std::filesystem::create_directory(temp.local + "/sub");
    auto listed = run(fs->list(temp.path + "/"));
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 3u);
    for (const Entry& e : *listed) {
      EXPECT_EQ(e.path, temp.path + "/" + e.name);
      EXPECT_TRUE(e.modified.has_value());
      EXPECT_EQ(e.hidden, e.name == ".profile");
      if (e.name == "with space.txt") {
        EXPECT_EQ(e.size, 5u);
      }
      if (e.name == "sub") {
        EXPECT_TRUE(e.is_dir());
      }
    }
    auto st = run(fs->stat(temp.path + "/with space.txt"));
    ASSERT_TRUE(st && *st);
    EXPECT_EQ((*st)->size, 5u);
    EXPECT_FALSE(*run(fs->stat(temp.path + "/WITH SPACE.TXT")));
    EXPECT_FALSE(*run(fs->stat(temp.path + "/missing/x")));
    auto root = run(fs->stat("/"));
    ASSERT_TRUE(root && *root);
    EXPECT_EQ((*root)->path, "/");
  }
}

// Listings are read as they arrive and bounded: more entries, or more bytes, than the limits is a
// clear error rather than memory spent without end; within them every entry is kept.
TEST_F(FtpOps, ListingsAreBoundedInEntriesAndBytes) {
  for (std::vector<std::string> quirks :
       {std::vector<std::string>{"many_names"}, std::vector<std::string>{"many_names", "mlsd500"}}) {
    SCOPED_TRACE(quirks.size() == 1 ? "MLSD" : "LIST");
    const FtpPeer& peer = pyftpd(quirks);
    auto whole = open(ftp_args(peer));
    ASSERT_TRUE(whole);
    auto all = run(whole->list("/"));
    ASSERT_TRUE(all) << all.error().message();
    EXPECT_EQ(all->size(), 5000u);
    EXPECT_EQ(all->back().name, "f04999");

    ftp::FtpClientOptions few = trusting_options();
    few.listing_entry_limit = 1000;
    auto capped = open(ftp_args(peer), few);
    ASSERT_TRUE(capped);
    auto r = run(capped->list("/"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "protocol error: / lists more than 1000 entries");
    EXPECT_TRUE(run(capped->list("/")).error().message().find("more than 1000") != std::string::npos);

    ftp::FtpClientOptions small = trusting_options();
    small.listing_byte_limit = 64 * 1024;
    auto short_of_bytes = open(ftp_args(peer), small);
    ASSERT_TRUE(short_of_bytes);
    auto b = run(short_of_bytes->list("/"));
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().message(), "protocol error: the listing of / is larger than 65536 bytes");
  }
}

TEST_F(FtpOps, ListFallsBackWhenMlsdIsRefusedAndReadsDosListings) {
  for (auto quirks : {std::vector<std::string>{"mlsd500"}, std::vector<std::string>{"feat500", "dos_list"}}) {
    SCOPED_TRACE(quirks.back());
    const FtpPeer& peer = pyftpd(quirks);
    auto fs = open(ftp_args(peer));
    ASSERT_TRUE(fs);
    PeerTemp temp(peer);
    write_local(temp.local + "/a.bin", std::string(1234, 'x'));
    std::filesystem::create_directory(temp.local + "/Docs");
    auto listed = run(fs->list(temp.path));
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 2u);
    for (const Entry& e : *listed)
      EXPECT_EQ(e.size, e.is_dir() ? 0u : 1234u) << e.name;
  }
}

TEST_F(FtpOps, RestartOffsetsAndRefusedTransfers) {
  PeerTemp plain_temp(pyftpd());
  {
    auto fs = open(ftp_args(pyftpd()));
    write_local(plain_temp.local + "/f", "0123456789");
    EXPECT_EQ(*fetch(*fs, plain_temp.path + "/f", 4), "456789");
  }
  {
    const FtpPeer& peer = pyftpd({"rest502"});
    auto fs = open(ftp_args(peer));
    PeerTemp temp(peer);
    write_local(temp.local + "/f", std::string(10000, 'r'));
    auto got = fetch(*fs, temp.path + "/f", 5000);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "storage error: 502 REST not implemented.");
    EXPECT_EQ(fetch(*fs, temp.path + "/f")->size(), 10000u);
  }
  {
    const FtpPeer& peer = pyftpd({"retr_abort"});
    auto fs = open(ftp_args(peer));
    PeerTemp temp(peer);
    write_local(temp.local + "/f", std::string(100000, 'a'));
    auto got = fetch(*fs, temp.path + "/f");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Transfer) << got.error().message();
    EXPECT_TRUE(run(fs->list(temp.path)));
  }
  {
    auto fs = open(ftp_args(vsftpd(VsftpdMode::Plain)));
    EXPECT_TRUE(is_not_found(fetch(*fs, "/tmp/zav-no-such-file").error()));
    auto renamed = run(fs->rename("/tmp/zav-no-such-file", "/tmp/zav-other"));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().kind, CoreError::Kind::NotFound);
  }
}

TEST_F(FtpOps, PreviewsStopAtTheirLengthAndLeaveTheConnectionInStep) {
  for (VsftpdMode mode : {VsftpdMode::Plain, VsftpdMode::ExplicitTls}) {
    const FtpPeer& peer = vsftpd(mode);
    auto fs = open(ftp_args(peer, mode == VsftpdMode::Plain ? "ftp" : "ftps"));
    ASSERT_TRUE(fs);
    PeerTemp temp(peer);
    write_local(temp.local + "/big", std::string(1 << 20, 'b'));
    write_local(temp.local + "/small", std::string(100, 's'));
    auto head = run(fs->preview(temp.path + "/big", 0, 4096));
    ASSERT_TRUE(head) << head.error().message();
    EXPECT_EQ(head->size(), 4096u);
    auto listed = run(fs->list(temp.path));
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(listed->size(), 2u);
    auto whole = run(fs->preview(temp.path + "/small", 10, 4096));
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_EQ(whole->size(), 90u);
    EXPECT_EQ(fetch(*fs, temp.path + "/small")->size(), 100u);
  }
}

TEST_F(FtpOps, CancelledDownloadLeavesTheConnectionUsable) {
  const FtpPeer& peer = vsftpd(VsftpdMode::Plain);
  auto fs = open(ftp_args(peer));
  PeerTemp temp(peer);
  write_local(temp.local + "/big", std::string(64 << 20, 'c'));
  CancellingSink sink;
  auto r = run(fs->download(temp.path + "/big", 0, sink, sink.token));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  auto listed = run(fs->list(temp.path));
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_TRUE(fs->is_connected());
}

// A source and a sink that note every thread they are used on.
struct NotingSource final : ByteSource {
  explicit NotingSource(std::string bytes) : data(std::move(bytes)) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    threads.insert(std::this_thread::get_id());
    const std::size_t n = std::min(buf.size(), data.size() - at);
    std::copy_n(data.data() + at, n, buf.data());
    at += n;
    if (cancel_after && at >= cancel_after) token.cancel();
    co_return n;
  }
  std::string data;
  std::size_t at = 0;
  std::size_t cancel_after = 0;
  CancellationToken token;
  std::set<std::thread::id> threads;
};

struct NotingSink final : ByteSink {
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    threads.insert(std::this_thread::get_id());
    bytes.append(data.begin(), data.end());
    if (cancel_after && bytes.size() >= cancel_after) token.cancel();
    co_return data.size();
  }
  Task<Status> flush() override {
    threads.insert(std::this_thread::get_id());
    co_return Status{};
  }
  std::string bytes;
  std::size_t cancel_after = 0;
  CancellationToken token;
  std::set<std::thread::id> threads;
};

// A session made on another worker (as the application makes them): its exchanges run there, but
// the caller's source and sink are only ever used on the caller's own threads, for small and large
// uploads, downloads, and an upload and a download cancelled mid-way.
TEST_F(FtpOps, ACallersSourceAndSinkStayOnTheCallersThreads) {
  const FtpPeer& peer = vsftpd(VsftpdMode::Plain);
  asio::thread_pool beside(1);
  const std::thread::id beside_thread =
      asio::post(beside, asio::use_future([] { return std::this_thread::get_id(); })).get();
  auto connecting = ftp::FtpFs::connect(ftp_args(peer), trusting_options());
  auto made = run(asio::co_spawn(beside, std::move(connecting), asio::use_awaitable));
  ASSERT_TRUE(made) << made.error().message();
  auto fs = *made;
  PeerTemp temp(peer);
  std::string big(3 << 20, 'b');
  for (std::size_t i = 0; i < big.size(); i += 4099)
    big[i] = static_cast<char>('a' + i % 26);

  for (const std::string& bytes : {std::string("small"), big}) {
    SCOPED_TRACE(bytes.size());
    NotingSource source(bytes);
    auto up = run(fs->upload(temp.path + "/up.bin", 0, source, token_));
    ASSERT_TRUE(up) << up.error().message();
    EXPECT_EQ(*up, bytes.size());
    EXPECT_FALSE(source.threads.empty());
    EXPECT_FALSE(source.threads.contains(beside_thread));
    NotingSink sink;
    auto down = run(fs->download(temp.path + "/up.bin", 0, sink, token_));
    ASSERT_TRUE(down) << down.error().message();
    EXPECT_TRUE(sink.bytes == bytes);
    EXPECT_FALSE(sink.threads.empty());
    EXPECT_FALSE(sink.threads.contains(beside_thread));
  }
  NotingSource stopped(big);
  stopped.cancel_after = 1 << 20;
  auto up = run(fs->upload(temp.path + "/stopped.bin", 0, stopped, stopped.token));
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().kind, CoreError::Kind::Cancelled);
  NotingSink cut;
  cut.cancel_after = 1;
  auto r = run(fs->download(temp.path + "/up.bin", 0, cut, cut.token));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  EXPECT_FALSE(cut.threads.contains(beside_thread));
  auto listed = run(fs->list(temp.path));
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 2u);
  EXPECT_TRUE(run(fs->close()));
}

// Active mode over IPv4 (PORT) and IPv6 (EPRT), and passive data through proxies. The proxied site
// listens on 127.0.0.2 while the proxies are on 127.0.0.1: a data connection dialled to the
// control connection's peer (the proxy) instead of the site's host would find nothing there.
TEST_F(FtpOps, ActiveModeAndProxiesCarryData) {
  const auto& proxies = proxy_servers();
  struct Case {
    std::string name;
    const FtpPeer* peer;
    bool passive;
    std::optional<ResolvedProxy> proxy;
    ftp::FtpDataMode mode;
    std::string verb;  // the data command the server must have seen
  };
  const FtpPeer& elsewhere = pyftpd({}, false, "127.0.0.2");
  for (const Case& c : {
           Case{"active PORT", &vsftpd(VsftpdMode::Plain), false, std::nullopt, ftp::FtpDataMode::Active, ""},
           Case{"active EPRT", &pyftpd({}, false, "::1"), false, std::nullopt, ftp::FtpDataMode::Active,
                "EPRT"},
           Case{"socks5", &elsewhere, false,
                ResolvedProxy{ProxyKind::Socks5, "127.0.0.1", proxies.socks_open, std::nullopt, std::nullopt},
                ftp::FtpDataMode::ExtendedPassive, "EPSV"},
           Case{"socks5 login", &elsewhere, true,
                ResolvedProxy{ProxyKind::Socks5, "127.0.0.1", proxies.socks_login, std::string(kProxyUser),
                              std::string(kProxyPassword)},
                ftp::FtpDataMode::ExtendedPassive, "EPSV"},
       }) {
    SCOPED_TRACE(c.name);
    auto args = ftp_args(*c.peer, "ftp", c.passive);
    args.proxy = c.proxy;
    LogCapture logs;
    log::set_filter(*log::Filter::parse("zav_core::fs::ftp=debug"));
    auto fs = open(args);
    ASSERT_TRUE(fs);
    EXPECT_EQ(fs->data_mode(), c.mode);
    PeerTemp temp(*c.peer);
    SpanSource src(std::string_view("through"));
    ASSERT_TRUE(run(fs->upload(temp.path + "/f", 0, src, token_)));
    EXPECT_EQ(*fetch(*fs, temp.path + "/f"), "through");
    if (!c.verb.empty()) {
      bool sent = false;
      for (const auto& m : logs.messages(log::Level::Debug))
        sent = sent || m.starts_with("ftp> " + c.verb);
      EXPECT_TRUE(sent) << c.verb;
    }
  }
}

TEST_F(FtpOps, ChmodSendsSiteChmodAndRefusesLineBreaks) {
  const FtpPeer& peer = vsftpd(VsftpdMode::Plain);
  auto fs = open(ftp_args(peer));
  PeerTemp temp(peer);
  write_local(temp.local + "/run.sh", "#!/bin/sh\n");
  ASSERT_TRUE(run(fs->chmod(temp.path + "/run.sh", 0755)));
  EXPECT_EQ((*run(fs->stat(temp.path + "/run.sh")))->permissions, "rwxr-xr-x");
  auto bad = run(fs->chmod(temp.path + "/a\nb", 0644));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid path: line breaks are not allowed in names");
  auto smuggled = run(fs->remove_file(temp.path + "/x\r\nDELE /etc/passwd"));
  ASSERT_FALSE(smuggled);
  EXPECT_EQ(smuggled.error().kind, CoreError::Kind::Path);
  EXPECT_TRUE(fs->is_connected());
}

// stat asks about the path itself (MLST, else SIZE and LIST of the file, or CWD), never listing a
// whole folder to find one file; a folder is still found in its parent's listing.
TEST_F(FtpOps, StatAsksAboutThePathItself) {
  for (bool mlst : {false, true}) {
    SCOPED_TRACE(mlst);
    const FtpPeer& peer = mlst ? pyftpd() : vsftpd(VsftpdMode::Plain);
    auto fs = open(ftp_args(peer));
    ASSERT_TRUE(fs);
    PeerTemp temp(peer);
    write_local(temp.local + "/f.txt", "12345");
    std::filesystem::create_directory(temp.local + "/sub");
    LogCapture logs;
    log::set_filter(*log::Filter::parse("debug"));
    auto file = run(fs->stat(temp.path + "/f.txt"));
    ASSERT_TRUE(file && *file) << (file ? "none" : file.error().message());
    EXPECT_EQ((*file)->path, temp.path + "/f.txt");
    EXPECT_EQ((*file)->name, "f.txt");
    EXPECT_EQ((*file)->size, 5u);
    // pyftpdlib's default facts leave out unix.mode.
    EXPECT_EQ((*file)->permissions, mlst ? "rwxrwxrwx" : "rw-r--r--");
    EXPECT_TRUE((*file)->modified);
    auto missing = run(fs->stat(temp.path + "/nothing"));
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    for (const auto& m : logs.messages(log::Level::Debug)) {
      EXPECT_NE(m, "ftp> LIST " + temp.path);
      EXPECT_NE(m, "ftp> MLSD " + temp.path);
    }
    auto folder = run(fs->stat(temp.path + "/sub"));
    ASSERT_TRUE(folder && *folder);
    EXPECT_TRUE((*folder)->is_dir());
    EXPECT_EQ(*run(fs->home()), mlst ? "/" : "/root");
    EXPECT_TRUE(run(fs->list(temp.path)));
  }
}

// The commands sent from the first "ftp> " line starting with `from` on, without their prefix.
std::vector<std::string> sent_from(const std::vector<std::string>& debug, const std::string& from) {
  std::vector<std::string> out;
  for (const auto& m : debug) {
    if (out.empty() && m != "ftp> " + from) continue;
    if (m.starts_with("ftp> ")) out.push_back(m.substr(5));
  }
  return out;
}

// The look before an upload asks for the passive port in the same write (MLST on pyftpdlib, SIZE
// and CWD on vsftpd, with TLS too), so the upload sends its STOR at once; a port no upload takes
// is given up with ABOR once its time is out, and the session goes on in step.
TEST_F(FtpOps, TheLookBeforeAnUploadAsksForItsPassivePort) {
  struct Case {
    const char* name;
    const FtpPeer& peer;
    const char* protocol;
    const char* look;
  };
  const Case cases[] = {{"pyftpdlib", pyftpd(), "ftp", "MLST "},
                        {"vsftpd", vsftpd(VsftpdMode::Plain), "ftp", "SIZE "},
                        {"vsftpd tls", vsftpd(VsftpdMode::ExplicitTls), "ftps", "SIZE "}};
  LogCapture logs;
  log::set_filter(*log::Filter::parse("debug"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fs = open(ftp_args(c.peer, c.protocol));
    ASSERT_TRUE(fs);
    auto temp = std::make_unique<PeerTemp>(c.peer);  // one per case, kept to the case's end
    const std::string path = temp->path + "/new.bin";
    const std::string look = c.look + path;
    auto none = run(fs->stat_before_write(path, true));
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_FALSE(*none);
    SpanSource bytes("ahead");
    auto up = run(fs->upload(path, 0, bytes, token_));
    ASSERT_TRUE(up) << up.error().message();
    std::ifstream in(temp->local + "/new.bin");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "ahead");
    auto sent = sent_from(logs.messages(log::Level::Debug), look);
    ASSERT_FALSE(sent.empty());
    // The passive command goes with the look's own (before any reply is read), none with the upload.
    EXPECT_EQ(sent.back(), "STOR " + path);
    EXPECT_EQ(sent[sent.size() - 2], "EPSV");
    const auto debug = logs.messages(log::Level::Debug);
    const auto look_at = std::find(debug.begin(), debug.end(), "ftp> " + look);
    const auto epsv_at = std::find(look_at, debug.end(), "ftp> EPSV");
    const auto reply_at =
        std::find_if(look_at, debug.end(), [](const std::string& m) { return m.starts_with("ftp< "); });
    EXPECT_LT(epsv_at, reply_at);

    // A look that finds the file, and no upload behind it: once the port's time is out, the only
    // command sent is the ABOR that gives it up.
    auto there = run(fs->stat_before_write(path, false));
    ASSERT_TRUE(there && *there);
    std::this_thread::sleep_for(ftp::kPassiveHeldFor + std::chrono::milliseconds(700));
    EXPECT_EQ(sent_from(logs.messages(log::Level::Debug), look).back(), "ABOR");
    auto listed = run(fs->list(temp->path));
    ASSERT_TRUE(listed) << listed.error().message();
    EXPECT_EQ(listed->size(), 1u);
    SpanSource again("again");
    auto second = run(fs->upload(temp->path + "/second.bin", 0, again, token_));
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(fs->is_connected());
  }
}

// A server that logs the client in and then never answers: the idle time-out frees the session and
// marks it lost; a 421 marks it lost too.
TEST_F(FtpOps, SilentOrClosingServersLoseTheConnection) {
  auto login = [](std::vector<ScriptedPeer::Step> tail) {
    std::vector<ScriptedPeer::Step> s = {
        ScriptedPeer::send("220 hi\r\n"),    ScriptedPeer::read(8),  // USER u
        ScriptedPeer::send("230 in\r\n"),    ScriptedPeer::read(8),  // TYPE I
        ScriptedPeer::send("200 ok\r\n"),    ScriptedPeer::read(6),  // FEAT
        ScriptedPeer::send("500 no\r\n"),    ScriptedPeer::read(5),  // PWD
        ScriptedPeer::send("257 \"/\"\r\n"),
    };
    s.insert(s.end(), tail.begin(), tail.end());
    return s;
  };
  ftp::FtpClientOptions quick;
  quick.idle_timeout = std::chrono::milliseconds(500);
  {
    ScriptedPeer peer(login({ScriptedPeer::read(6), ScriptedPeer::hold()}));  // MKD /a
    FtpConnectArgs args;
    args.host = "127.0.0.1";
    args.port = peer.port();
    args.user = "u";
    args.passive = false;
    args.protocol = Protocol::Ftp;
    auto fs = open(args, quick);
    ASSERT_TRUE(fs);
    auto r = run(fs->mkdir("/a"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "connection error: the server did not answer in time");
    EXPECT_FALSE(fs->is_connected());
    EXPECT_TRUE(run(fs->close()));
  }
  {
    ScriptedPeer peer(login({ScriptedPeer::read(6), ScriptedPeer::send("421 bye\r\n")}));
    FtpConnectArgs args;
    args.host = "127.0.0.1";
    args.port = peer.port();
    args.user = "u";
    args.passive = false;
    args.protocol = Protocol::Ftp;
    auto fs = open(args, quick);
    ASSERT_TRUE(fs);
    auto r = run(fs->mkdir("/a"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Transfer);
    EXPECT_FALSE(fs->is_connected());
  }
}

// A server answering a command with preliminary replies only: the client stops after a bounded
// number of them with a clear error instead of reading for ever, and the session counts as lost.
TEST_F(FtpOps, EndlessPreliminaryRepliesEndTheStep) {
  std::string many;
  for (int i = 0; i < 5000; ++i)
    many += "150 still working\r\n";
  ScriptedPeer peer({
      ScriptedPeer::send("220 hi\r\n"),
      ScriptedPeer::read(8),  // USER u
      ScriptedPeer::send("230 in\r\n"),
      ScriptedPeer::read(8),  // TYPE I
      ScriptedPeer::send("200 ok\r\n"),
      ScriptedPeer::read(6),  // FEAT
      ScriptedPeer::send("500 no\r\n"),
      ScriptedPeer::read(5),  // PWD
      ScriptedPeer::send("257 \"/\"\r\n"),
      ScriptedPeer::read(8),  // MKD /a
      ScriptedPeer::send(many),
      ScriptedPeer::hold(),
  });
  ftp::FtpClientOptions slow;
  slow.idle_timeout = std::chrono::seconds(20);
  FtpConnectArgs args;
  args.host = "127.0.0.1";
  args.port = peer.port();
  args.user = "u";
  args.passive = false;
  args.protocol = Protocol::Ftp;
  auto fs = open(args, slow);
  ASSERT_TRUE(fs);
  const auto started = std::chrono::steady_clock::now();
  auto r = run(fs->mkdir("/a"));
  ASSERT_FALSE(r);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(r.error().message(), "protocol error: the server sent more than 100 preliminary replies");
  EXPECT_FALSE(fs->is_connected());
}

// A name holding a line break is refused before anything of its operation goes out: no PORT,
// EPSV or REST for a transfer, no RNFR for a rename whose target could not be sent.
TEST_F(FtpOps, ANameWithALineBreakSendsNothing) {
  struct Case {
    std::string name;
    std::function<Task<Status>(ftp::FtpFs&)> op;
  };
  const Case cases[] = {
      {"upload",
       [](ftp::FtpFs& fs) -> Task<Status> {
         SpanSource src(std::string_view("x"));
         CancellationToken token;
         auto r = co_await fs.upload("/a\r\nDELE b", 0, src, token);
         if (!r) co_return fail(r.error());
         co_return Status{};
       }},
      {"resumed download",
       [](ftp::FtpFs& fs) -> Task<Status> {
         BufferSink sink;
         CancellationToken token;
         auto r = co_await fs.download("/a\nb", 5, sink, token);
         if (!r) co_return fail(r.error());
         co_return Status{};
       }},
      {"rename", [](ftp::FtpFs& fs) -> Task<Status> { co_return co_await fs.rename("/ok", "/x\r\nDELE y"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer({
        ScriptedPeer::send("220 hi\r\n"),
        ScriptedPeer::read(8),  // USER u
        ScriptedPeer::send("230 in\r\n"),
        ScriptedPeer::read(8),  // TYPE I
        ScriptedPeer::send("200 ok\r\n"),
        ScriptedPeer::read(6),  // FEAT
        ScriptedPeer::send("500 no\r\n"),
        ScriptedPeer::read(5),  // PWD
        ScriptedPeer::send("257 \"/\"\r\n"),
        ScriptedPeer::hold(),
    });
    ftp::FtpClientOptions quick;
    quick.idle_timeout = std::chrono::milliseconds(500);
    FtpConnectArgs args;
    args.host = "127.0.0.1";
    args.port = peer.port();
    args.user = "u";
    args.passive = false;
    args.protocol = Protocol::Ftp;
    auto fs = open(args, quick);
    ASSERT_TRUE(fs);
    auto r = run(c.op(*fs));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid path: line breaks are not allowed in names");
    EXPECT_TRUE(fs->is_connected());
    EXPECT_TRUE(run(fs->close()));
    fs.reset();
    const std::string sent = peer.received();
    for (const char* verb : {"PORT", "EPRT", "EPSV", "PASV", "REST", "RNFR", "STOR", "RETR"})
      EXPECT_EQ(sent.find(verb), std::string::npos) << verb << " in " << sent;
  }
}

}  // namespace
}  // namespace zav::test

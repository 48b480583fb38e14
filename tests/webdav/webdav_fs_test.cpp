// WebDavFs against real servers: addresses and logins, listing rules, the error texts of refused
// changes, resumed downloads, bounded previews and streamed uploads that never leave a short file.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/connector/backend_factories.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/support/server_process.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/webdav/webdav_env.hpp"

namespace zav::test {
namespace {

using webdav::WebDavFs;

// A file that cannot be opened reads as an empty string, so tests that expect an empty file or
// none at all ask the file system instead.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string text_of(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Gives each test its own folder on the Apache location that needs a login. The folder is known
// twice, as root_ on the site and as disk_ on the local disk, so a test can change it through
// WebDAV and check the result without trusting WebDavFs to report it.
class WebDavTest : public ::testing::Test, public TaskRunner {
 protected:
  void SetUp() override {
    peer_ = apache_peer("/davlogin");
    fs_ = dav_fs(peer_, runtime().executor());
    root_ = fresh_folder(peer_, "dav");
    // Only the last part of root_ exists under the peer's disk folder; the "/davlogin" before it
    // is the site's prefix.
    disk_ = peer_.disk / std::filesystem::path(root_).filename();
  }
  // A failed ASSERT in here returns from put() only: the calling test is marked as failed but runs
  // on.
  void put(const std::string& path, std::string_view content) {
    SpanSource source(content);
    auto r = run(fs_->upload(path, 0, source, token_));
    ASSERT_TRUE(r) << r.error().message();
  }
  std::shared_ptr<WebDavFs> fs_;
  DavPeer peer_;
  std::string root_;
  std::filesystem::path disk_;
  // Stays uncancelled in every test; those that cancel make a token of their own.
  CancellationToken token_;
};

TEST_F(WebDavTest, LabelsAndUrlsEncodeEveryByteButTheSafeOnes) {
  const DavPeer tls = apache_peer("/davlogin", true);
  auto secure = dav_fs(tls, runtime().executor());
  EXPECT_EQ(secure->label(), "davs://127.0.0.1:" + std::to_string(apache_server().https_port));
  EXPECT_EQ(fs_->label(), "dav://127.0.0.1:" + std::to_string(apache_server().http_port));
  // A path without a leading slash is given one.
  EXPECT_EQ(fs_->url_of("docs"), peer_.base_url + "/docs");
  // Slashes remain separators, a space becomes %20, and each byte of a UTF-8 character is escaped
  // on its own, so the two bytes of one letter become %C3%BC.
  EXPECT_EQ(fs_->url_of("/a b/\xc3\xbc.txt"), peer_.base_url + "/a%20b/%C3%BC.txt");
  // A name that would open a query or a fragment reaches the server whole, over TLS too.
  const std::string name = "q?x#y%z \xc3\xa9.txt";
  auto tls_root = fresh_folder(tls, "tls");
  SpanSource source(std::string_view("abc"));
  auto sent = run(secure->upload(tls_root + "/" + name, 0, source, token_));
  ASSERT_TRUE(sent) << sent.error().message();
  // The name on disk is the decoded one: had the "?" or "#" gone out bare, the server would have
  // stored a shorter name.
  EXPECT_EQ(slurp(tls.disk / std::filesystem::path(tls_root).filename() / name), "abc");
  auto listed = run(secure->list(tls_root));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  // The listing must decode the name back to exactly what was uploaded, so that its path can be
  // used for the next call.
  EXPECT_EQ((*listed)[0].name, name);
  EXPECT_EQ((*listed)[0].path, tls_root + "/" + name);
}

TEST_F(WebDavTest, HomeIsTheLoginTest) {
  struct Case {
    DavPeer peer;
    // None means the peer's own password; a set value replaces it in dav_fs.
    std::optional<std::string> password;
    bool refused;
  };
  // Apache answers PROPFIND on its plain root with 405: home is still "/".
  const Case cases[] = {{rclone_peer(), std::nullopt, false},
                        {rclone_peer(), std::string("wrong"), true},
                        {rclone_peer(), std::string(""), true},
                        {apache_peer("/davlogin"), std::string("wrong"), false}};
  // A wrong password shows only where the login guards the root, as on rclone. Apache asks for it
  // under /davlogin, so in the last case home succeeds and the bad password goes unnoticed until a
  // path in there is used.
  for (const Case& c : cases) {
    auto fs = dav_fs(c.peer, runtime().executor(), c.password);
    auto home = run(fs->home());
    if (c.refused) {
      ASSERT_FALSE(home) << c.peer.name;
      EXPECT_EQ(home.error().message(),
                "authentication failed: the server rejected the user name or password");
    } else {
      ASSERT_TRUE(home) << c.peer.name << ": " << home.error().message();
      EXPECT_EQ(*home, "/");
    }
  }
  // Without a user name no credentials go out: the protected folder refuses.
  auto open = dav_fs(apache_peer("/dav"), runtime().executor());
  // root_ lies under /davlogin on the same server, so this client reaches the right folder and
  // lacks only the login.
  auto refused = run(open->list(root_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreError::Kind::Auth);
  // Nothing listens: the client's classified error.
  DavPeer gone = apache_peer("/dav");
  gone.base_url = "http://127.0.0.1:" + std::to_string(free_port());
  auto unreachable = run(dav_fs(gone, runtime().executor())->home());
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error().kind, CoreError::Kind::Connection);
}

TEST_F(WebDavTest, ListAndStatFollowTheServersPaths) {
  put(root_ + "/a.txt", "hello");
  put(root_ + "/.hidden", "");
  ASSERT_TRUE(run(fs_->mkdir(root_ + "/sub")));
  // None, one or two trailing slashes must give the same listing, with no doubled slash in the
  // entries' paths.
  for (const std::string& folder : {root_, root_ + "/", root_ + "//"}) {
    auto listed = run(fs_->list(folder));
    ASSERT_TRUE(listed) << listed.error().message();
    ASSERT_EQ(listed->size(), 3u) << folder;
    for (const Entry& e : *listed) {
      EXPECT_EQ(e.path, root_ + "/" + e.name);
      EXPECT_EQ(e.hidden, e.name == ".hidden");
      EXPECT_EQ(e.kind, e.name == "sub" ? EntryKind::Dir : EntryKind::File);
      EXPECT_EQ(e.size, e.name == "a.txt" ? 5u : 0u);
      EXPECT_TRUE(e.modified);
      EXPECT_FALSE(e.permissions);
    }
  }
  auto sub = run(fs_->stat(root_ + "/sub/"));
  // Two layers are checked: the call succeeded, and it found an entry.
  ASSERT_TRUE(sub && *sub);
  // stat keeps the trailing slash in the path, while list gives the same folder without one. Code
  // that compares the two has to allow for that; the name is the same in both.
  EXPECT_EQ((*sub)->path, root_ + "/sub/");
  EXPECT_EQ((*sub)->name, "sub");
  EXPECT_EQ((*sub)->kind, EntryKind::Dir);
  auto missing = run(fs_->stat(root_ + "/nothing/here"));
  // For stat, a missing path is a successful answer holding no entry. For list, below, it is a
  // NotFound error.
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  auto nothing = run(fs_->list(root_ + "/nothing"));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, CoreError::Kind::NotFound);
  auto file = run(fs_->list(root_ + "/a.txt"));
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().message(), "invalid path: " + root_ + "/a.txt is not a folder");
}

TEST_F(WebDavTest, RefusedChangesNameTheRequestsPath) {
  put(root_ + "/a", "new");
  put(root_ + "/b", "old");
  ASSERT_TRUE(run(fs_->mkdir(root_ + "/d")));
  const std::string r = root_;
  auto again = run(fs_->mkdir(r + "/d"));
  EXPECT_EQ(again.error().message(), "storage error: " + r + "/d: not allowed here (does it already exist?)");
  auto orphan = run(fs_->mkdir(r + "/x/y"));
  EXPECT_EQ(orphan.error().message(), "not found: " + r + "/x/y: the folder it goes in does not exist");
  // The message drops one trailing slash from the path: "y//" is reported as "y/".
  auto gone_dir = run(fs_->remove_dir(r + "/x/y//"));
  EXPECT_EQ(gone_dir.error().message(), "not found: " + r + "/x/y/");
  // rename must not replace an existing target. The message names the source, a, although it is b
  // that is taken, and b's old content is checked on disk.
  auto taken = run(fs_->rename(r + "/a", r + "/b"));
  EXPECT_EQ(taken.error().message(), "storage error: " + r + "/a: already exists");
  EXPECT_EQ(slurp(disk_ / "b"), "old");
  // The target's folder is missing. The refused move must leave a in place, since the next rename
  // moves it.
  EXPECT_FALSE(run(fs_->rename(r + "/a", r + "/x/c")));
  ASSERT_TRUE(run(fs_->rename(r + "/a", r + "/d/moved \xc3\xbc")));
  EXPECT_EQ(slurp(disk_ / "d" / "moved \xc3\xbc"), "new");
  ASSERT_TRUE(run(fs_->remove_file(r + "/b")));
  // The folder still holds the moved file, so this also shows that remove_dir takes the contents
  // along.
  ASSERT_TRUE(run(fs_->remove_dir(r + "/d")));
  EXPECT_FALSE(std::filesystem::exists(disk_ / "d"));
}

TEST_F(WebDavTest, ResumedDownloadNeedsARangeReplyFromTheOffset) {
  put(root_ + "/f", "0123456789");
  put(root_ + "/empty", "");
  // /davwhole serves the same disk folder as /davlogin, so the file uploaded above is also found
  // under this prefix.
  const std::string whole_path = "/davwhole/" + std::filesystem::path(root_).filename().string() + "/f";
  auto whole = dav_fs(apache_peer("/davwhole"), runtime().executor());
  struct Case {
    // Borrowed: fs_ and whole both outlive the loop that uses the table.
    WebDavFs* fs;
    std::string path;
    std::uint64_t offset;
    std::optional<std::string> want;  // none: refused
    std::string error;
  };
  const Case cases[] = {
      {fs_.get(), root_ + "/f", 0, "0123456789", ""},
      {fs_.get(), root_ + "/f", 4, "456789", ""},
      {fs_.get(), root_ + "/empty", 0, "", ""},
      {whole.get(), whole_path, 0, "0123456789", ""},
      // The server ignores the range and sends the whole file: appending it would corrupt ours.
      {whole.get(), whole_path, 4, std::nullopt,
       "protocol error: the server cannot continue from the middle of a file"},
      // Resuming a file held whole already: nothing is left (the server's 416 names that size).
      {fs_.get(), root_ + "/f", 10, "", ""},
      // Holding more than the file has: the range cannot be met.
      {fs_.get(), root_ + "/f", 11, std::nullopt, "storage error: " + root_ + "/f: HTTP 416"},
      {fs_.get(), root_ + "/none", 0, std::nullopt, "not found: " + root_ + "/none"},
  };
  for (const Case& c : cases) {
    BufferSink sink;
    auto got = run(c.fs->download(c.path, c.offset, sink, token_));
    if (c.want) {
      ASSERT_TRUE(got) << c.path << "@" << c.offset << ": " << got.error().message();
      // The result counts the bytes delivered by this call, not the size of the file: from offset
      // 4 of 10 bytes it is 6.
      EXPECT_EQ(*got, c.want->size());
      EXPECT_EQ(text_of(sink.bytes()), *c.want);
      // Exactly one flush is due, even when no bytes arrive, as for the empty file or the resume
      // at offset 10.
      EXPECT_EQ(sink.flushes(), 1u);
    } else {
      ASSERT_FALSE(got) << c.path << "@" << c.offset;
      EXPECT_EQ(got.error().message(), c.error);
      // The body of an error reply must not reach the sink, where it would end up in the user's
      // file.
      EXPECT_TRUE(sink.bytes().empty());
    }
  }
}

// Cancels its token once the first piece has arrived.
class CancellingSink final : public ByteSink {
 public:
  // Copies of a token share their state, so cancelling this one also cancels the copy that the
  // test gives to download().
  explicit CancellingSink(CancellationToken t) : token_(std::move(t)) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    got_ += data.size();
    token_.cancel();
    // Reports the whole piece as written, so the download cannot stop because of a short write; it
    // has to notice the token.
    co_return data.size();
  }
  Task<Status> flush() override { co_return Status{}; }
  std::uint64_t got_ = 0;

 private:
  CancellationToken token_;
};

TEST_F(WebDavTest, DownloadStopsAtACancelAndKeepsWhatArrived) {
  // 4 MiB is meant to be far more than one piece, which leaves the cancel after the first piece
  // something to cut short.
  std::string big(4 * 1024 * 1024, 'z');
  put(root_ + "/big", big);
  CancellationToken token;
  CancellingSink sink(token);
  auto got = run(fs_->download(root_ + "/big", 0, sink, token));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, CoreError::Kind::Cancelled);
  EXPECT_GT(sink.got_, 0u);
  // Together with the check above: some bytes arrived, yet the transfer did not run to its end.
  EXPECT_LT(sink.got_, big.size());
}

TEST_F(WebDavTest, PreviewStopsAtTheLengthWhateverTheServerSends) {
  put(root_ + "/f", "0123456789");
  put(root_ + "/empty", "");
  auto whole = dav_fs(apache_peer("/davwhole"), runtime().executor());
  const std::string whole_root = "/davwhole/" + std::filesystem::path(root_).filename().string();
  struct Case {
    bool ranges;  // false: the server answers 200 with the whole file
    std::string name;
    std::uint64_t offset, length;
    std::string want;
  };
  // Offset 3 with length 4 gives bytes 3 to 6, "3456", and 8 with 10 is clipped to "89". A zero
  // length or an offset at or past the end is an empty success, unlike download, which refuses an
  // offset beyond the size. The results must match with and without range support.
  const Case cases[] = {
      {true, "f", 0, 4096, "0123456789"},
      {false, "f", 0, 4096, "0123456789"},
      {true, "f", 3, 4, "3456"},
      {false, "f", 3, 4, "3456"},
      {false, "f", 8, 10, "89"},
      {false, "f", 50, 5, ""},
      {true, "f", 2, 0, ""},
      {true, "f", 50, 5, ""},
      {true, "empty", 0, 5, ""},
      {true, "f", 10, 5, ""},
  };
  for (const Case& c : cases) {
    WebDavFs& fs = c.ranges ? *fs_ : *whole;
    const std::string path = (c.ranges ? root_ : whole_root) + "/" + c.name;
    auto got = run(fs.preview(path, c.offset, c.length));
    ASSERT_TRUE(got) << path << " " << c.offset << "+" << c.length << ": " << got.error().message();
    EXPECT_EQ(text_of(*got), c.want) << path << " " << c.offset << "+" << c.length;
  }
}

// Gives `good` bytes, then fails (or cancels `token` and keeps giving bytes).
class BreakingSource final : public ByteSource {
 public:
  BreakingSource(std::size_t good, std::optional<CancellationToken> token) : good_(good), token_(token) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    // Checked before giving, so the read that finds the quota used up is the one that breaks. With
    // 3 MiB and full 64 KiB pieces, 48 reads succeed and the 49th fails.
    if (given_ >= good_) {
      if (!token_) co_return fail(CoreError::from_errno(EIO));
      // Carries on giving bytes after the cancel and never reports an end, so an upload that
      // ignored its token would not finish.
      token_->cancel();
    }
    const std::size_t n = std::min<std::size_t>(buf.size(), 64 * 1024);
    std::fill_n(buf.begin(), n, std::uint8_t{'b'});
    given_ += n;
    co_return n;
  }

 private:
  std::size_t good_, given_ = 0;
  std::optional<CancellationToken> token_;
};

TEST_F(WebDavTest, UploadsStreamAndABrokenSourceLeavesNoShortFile) {
  // One byte is available, but the offset of 1 alone must cause the refusal. The position check
  // below shows that nothing was read from the source first.
  SpanSource none(std::string_view("x"));
  auto resumed = run(fs_->upload(root_ + "/r", 1, none, token_));
  ASSERT_FALSE(resumed);
  EXPECT_EQ(resumed.error().message(), "protocol error: WebDAV cannot continue a partial upload");
  EXPECT_EQ(none.position(), 0u);
  EXPECT_FALSE(std::filesystem::exists(disk_ / "r"));

  SpanSource empty(std::string_view(""));
  auto zero = run(fs_->upload(root_ + "/empty", 0, empty, token_));
  // An empty source is a valid upload: it must create a file of zero bytes, not skip the request.
  ASSERT_TRUE(zero) << zero.error().message();
  EXPECT_EQ(*zero, 0u);
  EXPECT_EQ(std::filesystem::file_size(disk_ / "empty"), 0u);

  std::string mib(1048576, '\0');
  // The pattern repeats every 251 bytes (0, 7, 14 and so on), which does not divide the usual
  // power-of-two buffer sizes. A block that was lost, doubled or swapped therefore changes the
  // content.
  for (std::size_t i = 0; i < mib.size(); ++i)
    mib[i] = static_cast<char>(i * 7 % 251);
  SpanSource one(mib);
  auto sent = run(fs_->upload(root_ + "/mib", 0, one, token_));
  ASSERT_TRUE(sent) << sent.error().message();
  EXPECT_EQ(*sent, mib.size());
  EXPECT_EQ(slurp(disk_ / "mib"), mib);

  // Breaks only after 3 MiB, so the request is meant to be well under way, with part of the body
  // already sent.
  BreakingSource failing(3 * 1024 * 1024, std::nullopt);
  auto broken = run(fs_->upload(root_ + "/broken", 0, failing, token_));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, CoreError::Kind::Io);
  CancellationToken token;
  BreakingSource cancelling(3 * 1024 * 1024, token);
  // The source cancels the very token this upload watches, which is why it is not the fixture's
  // token_.
  auto cancelled = run(fs_->upload(root_ + "/cancelled", 0, cancelling, token));
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, CoreError::Kind::Cancelled);
  // Looks at the disk itself. This depends on the server as well: Apache drops a broken PUT,
  // whereas rclone keeps what had arrived.
  for (const char* name : {"broken", "cancelled"})
    EXPECT_FALSE(std::filesystem::exists(disk_ / name)) << name;
}

// Apache logs a request after its reply has gone: wait a little for the line that is due.
std::size_t log_lines_naming(const std::filesystem::path& log, std::string_view path, std::size_t due) {
  std::size_t n = 0;
  // Waits at most 50 times 100 ms, about 5 seconds, then returns the last count even if it is too
  // low, and the caller's comparison fails.
  for (int tries = 0; tries < 50; ++tries) {
    std::ifstream in(log);
    // Each try reads the log from its start, so the count starts again too; otherwise one line
    // seen in two tries would count as two.
    n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.find(path) != std::string::npos;
    // due is a minimum to wait for, not a limit: extra lines already in the log are counted, so a
    // request too many shows up.
    if (n >= due) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return n;
}

// The refusing upload on each peer: a free name is written, a taken one (a file or a folder) is
// refused with AlreadyExists and keeps what it holds, and the probe leaves nothing behind. Apache
// refuses "If-None-Match: *" over a file, so there a free name costs its PUT alone; nginx and
// rclone write over the file regardless, so there the upload looks first.
TEST(WebDavRefusingUpload, RefusesATakenNameOnEveryPeer) {
  // The plus turns the lambda into a plain function pointer, the type the other two list elements
  // have.
  for (DavPeer (*make)() : {+[] { return apache_peer("/davlogin"); }, &nginx_peer, &rclone_peer}) {
    TaskRunner tasks;
    const DavPeer peer = make();
    SCOPED_TRACE(peer.name);
    const std::string root = fresh_folder(peer, "refusing");
    const std::filesystem::path disk = peer.disk / std::filesystem::path(root).filename();
    // Written straight to disk, so the set-up does not rely on the upload under test. The
    // temporary stream closes at the end of the statement, before any request is made.
    std::ofstream(disk / "taken") << "someone's";
    std::filesystem::create_directory(disk / "folder");
    auto fs = dav_fs(peer, tasks.runtime().executor());
    EXPECT_TRUE(fs->features().refusing_upload);
    // Gives a second file system that refuses taken names; fs itself keeps overwriting, which the
    // end of the loop relies on.
    RemoteFsPtr refusing = fs->with_refusing_upload();
    ASSERT_TRUE(refusing);
    CancellationToken token;
    // Two free names, because the log check below counts only the requests for b: whatever the
    // first upload may need to find out about the server is left out of that count.
    for (const char* name : {"a", "b"}) {
      SpanSource source(std::string_view("mine"));
      auto sent = tasks.run(refusing->upload(root + "/" + name, 0, source, token));
      ASSERT_TRUE(sent) << sent.error().message();
      EXPECT_EQ(*sent, 4u);
      EXPECT_EQ(slurp(disk / name), "mine");
    }
    // Refused whatever the length of the body.
    const std::string long_body(3 * 1024 * 1024, 'x');
    // A server may refuse while 3 MiB are still on their way. The caller must still get
    // AlreadyExists then, not a connection error from the interrupted body.
    for (const char* name : {"taken", "folder"}) {
      SpanSource source(long_body);
      auto sent = tasks.run(refusing->upload(root + "/" + name, 0, source, token));
      ASSERT_FALSE(sent) << name;
      EXPECT_EQ(sent.error().kind, CoreError::Kind::Io) << sent.error().message();
      // Callers tell a taken name from other I/O failures by this inner kind, so checking the
      // outer kind alone would not be enough.
      EXPECT_EQ(sent.error().io.kind, IoKind::AlreadyExists) << name;
    }
    EXPECT_EQ(slurp(disk / "taken"), "someone's");
    EXPECT_TRUE(std::filesystem::is_directory(disk / "folder"));
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk))
      names.push_back(e.path().filename().string());
    // Directory order is unspecified, hence the sort before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "folder", "taken"})) << "no probe file is left";
    // The plain upload still writes over a file.
    SpanSource over(std::string_view("over"));
    ASSERT_TRUE(tasks.run(fs->upload(root + "/taken", 0, over, token)));
    EXPECT_EQ(slurp(disk / "taken"), "over");
    if (peer.name == "Apache") {
      const auto& log = apache_server().access_log;
      // The space after the name matches the one that follows the path in a logged request line,
      // so a longer name starting the same way is not counted.
      EXPECT_EQ(log_lines_naming(log, root + "/taken ", 2), 2u) << "the refused PUT, then the plain one";
      // One line for b proves that no separate look at the name went before its PUT.
      EXPECT_EQ(log_lines_naming(log, root + "/b ", 1), 1u) << "its PUT alone";
    }
  }
}

TEST(WebDavBackend, IsInTheBuildsBackendList) {
  // The other tests build WebDavFs directly through dav_fs and would still pass if the list of
  // backends had no WebDAV entry.
  EXPECT_TRUE(builtin_backend_factories().webdav);
}

}  // namespace
}  // namespace zav::test

// The local backend on real temporary folders: what only this computer's disk shows (hidden names,
// links, read-only files, times, the home folder, the POSIX path rules, offset uploads).
#include "core/fs/local/local_fs.hpp"
#include "core/async/cancel.hpp"
#include "core/fs/attributes.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/fs/local_fixture.hpp"

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zav::test {
namespace {

namespace stdfs = std::filesystem;

class Local : public LocalFixture {
 protected:
  Result<std::uint64_t> upload(std::string_view name, std::uint64_t offset, std::string_view data) {
    SpanSource source(data);
    return run(fs_->upload(at(name), offset, source, token_));
  }
  Entry listed(std::string_view name) {
    auto r = run(fs_->list(dir_.str()));
    EXPECT_TRUE(r) << r.error().message();
    for (const Entry& e : *r)
      if (e.name == name) return e;
    ADD_FAILURE() << name << " not listed";
    return {};
  }
};

TEST_F(Local, FlagsAndLabelStayTheSameAfterClose) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(fs_->label(), "local");
    EXPECT_TRUE(fs_->is_connected());
    EXPECT_FALSE(fs_->features().exec);
    EXPECT_FALSE(fs_->features().whole_file_uploads);
    ASSERT_TRUE(run(fs_->close()));
  }
}

TEST_F(Local, ListingFieldsForEachKind) {
  write(".profile", "abc");
  write("plain", "12345");
  write("readonly", "r");
  ::chmod(at("readonly").c_str(), 0444);
  stdfs::create_directory(at("folder"));
  stdfs::create_symlink(at("folder"), at("link"));
  stdfs::create_symlink(at("gone"), at("dangling"));

  auto r = run(fs_->list(dir_.str()));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->size(), 6u);
  for (const Entry& e : *r) {
    EXPECT_NE(e.name, ".");
    EXPECT_NE(e.name, "..");
    EXPECT_EQ(e.path, at(e.name));
    EXPECT_FALSE(e.owner);
    EXPECT_FALSE(e.group);
    EXPECT_NE(e.kind, EntryKind::Other);
  }
  struct Case {
    std::string name;
    EntryKind kind;
    std::uint64_t size;
    std::string permissions;
    bool hidden;
  };
  for (const Case& c :
       {Case{".profile", EntryKind::File, 3, "rw-", true}, Case{"plain", EntryKind::File, 5, "rw-", false},
        Case{"readonly", EntryKind::File, 1, "r--", false}, Case{"folder", EntryKind::Dir, 0, "rw-", false},
        Case{"link", EntryKind::Symlink, 0, "rw-", false},
        Case{"dangling", EntryKind::Symlink, 0, "rw-", false}}) {
    SCOPED_TRACE(c.name);
    Entry e = listed(c.name);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.permissions, c.permissions);
    EXPECT_EQ(e.hidden, c.hidden);
  }
}

TEST_F(Local, ListOfAnEmptyFolderAFileAndNothing) {
  stdfs::create_directory(at("empty"));
  write("file", "x");
  auto empty = run(fs_->list(at("empty")));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  for (std::string bad : {at("file"), at("missing")}) {
    auto r = run(fs_->list(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
  }
}

TEST_F(Local, ModifiedTimesAtAndBeforeTheEpoch) {
  write("epoch", "");
  write("before", "");
  struct timeval at_epoch[2] = {{0, 0}, {0, 0}};
  struct timeval earlier[2] = {{-10, 0}, {-10, 0}};
  ASSERT_EQ(::utimes(at("epoch").c_str(), at_epoch), 0);
  ASSERT_EQ(::utimes(at("before").c_str(), earlier), 0);
  EXPECT_EQ(listed("epoch").modified, std::optional<std::int64_t>(0));
  EXPECT_FALSE(listed("before").modified);
}

TEST_F(Local, StatOfMissingDanglingAndRoot) {
  EXPECT_FALSE(*run(fs_->stat(at("missing"))));
  EXPECT_FALSE(*run(fs_->stat(at("missing/deeper"))));
  write("file", "x");
  EXPECT_FALSE(*run(fs_->stat(at("file") + "/below")));  // a file in the way: nothing there
  stdfs::create_symlink(at("gone"), at("dangling"));
  auto link = run(fs_->stat(at("dangling")));
  ASSERT_TRUE(link && *link);
  EXPECT_EQ((*link)->kind, EntryKind::Symlink);
  auto root = run(fs_->stat("/"));
  ASSERT_TRUE(root && *root);
  EXPECT_EQ((*root)->kind, EntryKind::Dir);
  EXPECT_EQ((*root)->name, "/");
  EXPECT_EQ((*root)->path, "/");
}

TEST_F(Local, StatOfAnUnreadablePlaceIsAnErrorNotNone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  stdfs::create_directory(at("locked"));
  write("locked/inner", "x");
  ::chmod(at("locked").c_str(), 0);
  auto r = run(fs_->stat(at("locked/inner")));
  ::chmod(at("locked").c_str(), 0755);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
  EXPECT_EQ(r.error().io.kind, IoKind::PermissionDenied);
}

TEST_F(Local, UploadOffsetsTable) {
  struct Case {
    std::string before;  // "" with exists=false: no file
    bool exists;
    std::uint64_t offset;
    std::string data;
    bool ok;
    std::string after;
  };
  const Case cases[] = {
      {"a longer old content", true, 0, "new", true, "new"},
      {"0123456789", true, 5, "abc", true, "01234abc"},
      {"0123456789", true, 10, "abc", true, "0123456789abc"},
      {"01", true, 5, "abc", false, "01"},  // past the real end: refused, never padded with zeros
      {"", false, 0, "fresh", true, "fresh"},
      {"", false, 3, "abc", false, ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = fmt::format("f{}", n++);
    SCOPED_TRACE(name);
    if (c.exists) write(name, c.before);
    auto r = upload(name, c.offset, c.data);
    ASSERT_EQ(r.has_value(), c.ok) << (r ? "" : r.error().message());
    if (c.ok) {
      EXPECT_EQ(*r, c.data.size());
    }
    if (c.exists || c.ok) {
      EXPECT_EQ(read(name), c.after);
    } else {
      EXPECT_FALSE(stdfs::exists(at(name)));
    }
  }
  auto missing = upload("nothing", 3, "abc");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(is_not_found(missing.error()));
}

TEST_F(Local, UploadKeepsTheFilesOwnModeAtOffsetZero) {
  write("script", "old");
  ::chmod(at("script").c_str(), 0751);
  ASSERT_TRUE(upload("script", 0, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(at("script").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0751u);
}

// A new file is its owner's alone until the caller widens it; a link at the path (one planted in a
// shared folder) is refused at every offset and what it points to stays untouched.
TEST_F(Local, UploadMakesNewFilesPrivateAndNeverWritesThroughALink) {
  ASSERT_TRUE(upload("fresh", 0, "new"));
  struct stat st {};
  ASSERT_EQ(::stat(at("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  write("victim", "precious");
  stdfs::create_symlink(at("victim"), at("planted"));
  stdfs::create_symlink(at("nowhere"), at("dangling"));
  for (std::uint64_t offset : {0u, 3u}) {
    EXPECT_FALSE(upload("planted", offset, "evil")) << offset;
    EXPECT_FALSE(upload("dangling", offset, "evil")) << offset;
  }
  EXPECT_EQ(read("victim"), "precious");
  EXPECT_FALSE(stdfs::exists(at("nowhere")));

  ASSERT_TRUE(run(fs_->chmod(at("fresh"), 0640)));
  ASSERT_EQ(::stat(at("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(run(fs_->chmod(at("planted"), 0666))) << "a link is never followed";
  ASSERT_EQ(::stat(at("victim").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0777, 0666u);
}

TEST_F(Local, DownloadAtOrPastTheEndWritesNothingButFlushes) {
  write("f", "0123456789");
  for (std::uint64_t offset : {10u, 11u, 1000u}) {
    BufferSink sink;
    auto r = run(fs_->download(at("f"), offset, sink, token_));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    EXPECT_TRUE(sink.bytes().empty());
    EXPECT_EQ(sink.flushes(), 1u);
  }
  BufferSink sink;
  auto folder = run(fs_->download(dir_.str(), 0, sink, token_));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, CoreError::Kind::Io);
}

TEST_F(Local, PipesAndDevicesAreRefusedInsteadOfHanging) {
  ASSERT_EQ(::mkfifo(at("pipe").c_str(), 0600), 0);
  BufferSink sink;
  for (std::string path : {at("pipe"), std::string("/dev/zero")}) {
    auto down = run(fs_->download(path, 0, sink, token_));
    ASSERT_FALSE(down) << path;
    EXPECT_EQ(down.error().io.kind, IoKind::InvalidInput) << path;
    auto peek = run(fs_->preview(path, 0, 10));
    ASSERT_FALSE(peek) << path;
  }
  SpanSource source("x");
  auto up = run(fs_->upload(at("pipe"), 0, source, token_));
  ASSERT_FALSE(up);  // no reader on the pipe: refused at once, never waiting for one
}

// The file is opened once the first chunk is read: an upload cancelled before that neither makes
// a new file nor cuts the one there.
TEST_F(Local, UploadCancelledBeforeItsFirstChunkLeavesTheFileAlone) {
  CancellationToken cancelled;
  cancelled.cancel();
  write("old", "kept");
  for (std::string_view name : {"new", "old"}) {
    SpanSource source("data");
    auto r = run(fs_->upload(at(name), 0, source, cancelled));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  }
  EXPECT_FALSE(stdfs::exists(at("new")));
  EXPECT_EQ(read("old"), "kept");
}

TEST_F(Local, RenameReplacesAndRemoveFileTakesReadOnlyFiles) {
  write("a", "new");
  write("b", "old");
  ASSERT_TRUE(run(fs_->rename(at("a"), at("b"))));
  EXPECT_EQ(read("b"), "new");
  ::chmod(at("b").c_str(), 0444);
  ASSERT_TRUE(run(fs_->remove_file(at("b"))));
  EXPECT_FALSE(stdfs::exists(at("b")));
  stdfs::create_directory(at("d"));
  auto folder = run(fs_->remove_file(at("d")));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().kind, CoreError::Kind::Io);
}

// A walk never acts on a listed name that is not the file's own: a folder holding a Latin-1 name
// (shown as "caf\uFFFD.txt") beside a real "caf\uFFFD.txt" is refused whole, before anything in it
// is removed or changed, since the shown path would reach the other file.
TEST_F(Local, WalksRefuseAFolderHoldingANameThatIsNotUtf8) {
  stdfs::create_directory(at("d"));
  write("d/a.txt", "a");
  write("d/caf\xe9.txt", "latin");
  write("d/caf\xef\xbf\xbd.txt", "genuine");
  auto removed = run(fs_->remove_all(at("d")));
  ASSERT_FALSE(removed);
  EXPECT_NE(removed.error().message().find("not valid UTF-8"), std::string::npos)
      << removed.error().message();
  EXPECT_EQ(read("d/caf\xef\xbf\xbd.txt"), "genuine");
  EXPECT_EQ(read("d/caf\xe9.txt"), "latin");
  EXPECT_EQ(read("d/a.txt"), "a");
  AttributeChange change;
  change.fileMode = 0600;
  auto changed = run(apply_attributes(*fs_, at("d"), ApplyScope::All, change));
  ASSERT_FALSE(changed);
  EXPECT_NE(changed.error().message().find("not valid UTF-8"), std::string::npos)
      << changed.error().message();
}

// The refusing variant never takes a taken name, by rename or by a settle's where-free placement,
// and leaves both files as they were; its `replace`, and a plain placement, still replace.
TEST_F(Local, ARefusingRenameNeverTakesATakenName) {
  auto refusing = fs_->with_refusing_rename();
  ASSERT_TRUE(refusing);
  EXPECT_TRUE(fs_->features().rename_replaces);
  EXPECT_TRUE(fs_->features().refusing_rename);
  EXPECT_FALSE(refusing->features().rename_replaces);
  write("a", "new");
  write("b", "someone's");
  auto taken = run(refusing->rename(at("a"), at("b")));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().io.kind, IoKind::AlreadyExists);
  EXPECT_EQ(read("a"), "new");
  EXPECT_EQ(read("b"), "someone's");
  ASSERT_TRUE(run(refusing->rename(at("a"), at("c"))));
  EXPECT_EQ(read("c"), "new");
  EXPECT_FALSE(stdfs::exists(at("a")));
  ASSERT_TRUE(run(refusing->replace(at("c"), at("b"))));
  EXPECT_EQ(read("b"), "new");

  for (std::string_view name : {"x", "y", "z"})
    write(std::string(name) + ".part", name);
  write("x", "there");
  write("z", "old");
  auto out = run(refusing->with_deferred_sync()->settle(
      {{at("x.part"), at("x"), true}, {at("y.part"), at("y"), true}, {at("z.part"), at("z"), false}}));
  ASSERT_EQ(out.size(), 3u);
  ASSERT_FALSE(out[0]);
  EXPECT_EQ(out[0].error().io.kind, IoKind::AlreadyExists);
  EXPECT_TRUE(out[1]);
  EXPECT_TRUE(out[2]);
  EXPECT_EQ(read("x"), "there");
  EXPECT_EQ(read("x.part"), "x");
  EXPECT_EQ(read("y"), "y");
  EXPECT_EQ(read("z"), "z");
}

// An upload through `with_upload_mode` ends with that mode less the umask, whether it was written
// in one go or streamed, new or cut at zero; without one a new file stays its owner's alone.
TEST_F(Local, AnUploadModeIsGivenWhenTheUploadEnds) {
  const mode_t before = ::umask(027);
  const std::shared_ptr<void> restored(nullptr, [&](void*) { ::umask(before); });
  struct Case {
    const char* name;
    std::size_t size;
    bool existing;
    std::uint32_t mode;
    mode_t want;
  };
  const Case cases[] = {{"small", 100, false, 0666, 0640},
                        {"streamed", 3 * kChunkSize + 5, false, 0755, 0750},
                        {"cut at zero", 100, true, 0600, 0600}};
  for (const Case& c : cases) {
    if (c.existing) {
      write(c.name, "older content");
      ::chmod(at(c.name).c_str(), 0644);
    }
    const std::string data(c.size, 'm');
    SpanSource source(data);
    auto wrote = run(fs_->with_upload_mode(c.mode)->upload(at(c.name), 0, source, token_));
    ASSERT_TRUE(wrote) << c.name << ": " << wrote.error().message();
    EXPECT_EQ(*wrote, c.size) << c.name;
    EXPECT_EQ(read(c.name), data) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(at(c.name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.want) << c.name;
  }
}

// One look answers the entry as `stat` does and, for a regular file within the limit, its bytes;
// a longer file, a folder, a link (never followed) and nothing there answer without bytes.
TEST_F(Local, StatAndReadGivesTheBytesOfASmallFileOnly) {
  EXPECT_TRUE(fs_->features().stat_reads_small_files);
  write("small", "0123456789");
  write("long", std::string(11, 'x'));
  stdfs::create_directory(at("folder"));
  stdfs::create_symlink(at("small"), at("link"));
  struct Case {
    const char* name;
    bool entry;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {{"small", true, "0123456789"},
                        {"long", true, std::nullopt},
                        {"folder", true, std::nullopt},
                        {"link", true, std::nullopt},
                        {"missing", false, std::nullopt}};
  for (const Case& c : cases) {
    auto r = run(fs_->stat_and_read(at(c.name), 10, token_));
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->entry, run(fs_->stat(at(c.name))).value()) << c.name;
    EXPECT_EQ(r->entry.has_value(), c.entry) << c.name;
    std::optional<std::string> got;
    if (r->bytes) got = std::string(r->bytes->begin(), r->bytes->end());
    EXPECT_EQ(got, c.bytes) << c.name;
  }
}

// A small new file uploaded through `with_held_writes` is written by the settle it is handed to:
// nothing is on the disk before, its placement takes the bytes once, and the settle writes and
// places it (a stale staged file there cut first). A longer one is written at once.
TEST_F(Local, HeldWritesAreWrittenByTheSettle) {
  auto held = fs_->with_held_writes()->with_upload_mode(0640);
  ASSERT_TRUE(held);
  write("f.part", "a stale staged file, longer than the new one");
  SpanSource small("small");
  ASSERT_EQ(run(held->upload(at("f.part"), 0, small, token_)), Result<std::uint64_t>(5u));
  EXPECT_EQ(read("f.part"), "a stale staged file, longer than the new one");
  const std::string big(kChunkSize + 1, 'b');
  SpanSource large(big);
  ASSERT_TRUE(run(held->upload(at("g.part"), 0, large, token_)));
  EXPECT_EQ(read("g.part"), big);

  Placement f = held->placement_of(at("f.part"), at("f"));
  ASSERT_TRUE(f.contents);
  EXPECT_EQ(std::string(f.contents->begin(), f.contents->end()), "small");
  EXPECT_FALSE(f.where_free);
  EXPECT_FALSE(held->placement_of(at("f.part"), at("f")).contents) << "handed over once";
  EXPECT_FALSE(held->placement_of(at("g.part"), at("g")).contents);
  auto out = run(fs_->settle({f, {at("g.part"), at("g")}}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(out[0]);
  EXPECT_TRUE(out[1]);
  EXPECT_EQ(read("f"), "small");
  EXPECT_EQ(read("g"), big);
  EXPECT_FALSE(stdfs::exists(at("f.part")));
  struct stat st {};
  ASSERT_EQ(::stat(at("f").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u & ~process_umask());
}

// A batch settles each placement on its own: a missing staged file or a folder in the way fails
// that one and leaves its staged file, the others are in place (a file there replaced).
TEST_F(Local, SettlePlacesEachFileOfABatchOnItsOwn) {
  auto deferred = fs_->with_deferred_sync();
  ASSERT_TRUE(deferred);
  EXPECT_FALSE(deferred->features().fsync);
  EXPECT_TRUE(fs_->features().fsync);
  EXPECT_TRUE(deferred->features().batched_sync);
  for (std::string_view name : {"a", "b"}) {
    SpanSource source(name);
    ASSERT_TRUE(run(deferred->upload(at(std::string(name) + ".part"), 0, source, token_)));
  }
  write("b", "old");
  write("blocked.part", "x");
  stdfs::create_directories(at("blocked/inner"));
  auto out = run(deferred->settle({{at("a.part"), at("a")},
                                   {at("gone.part"), at("gone")},
                                   {at("blocked.part"), at("blocked")},
                                   {at("b.part"), at("b")}}));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_TRUE(out[0]);
  ASSERT_FALSE(out[1]);
  EXPECT_TRUE(is_not_found(out[1].error()));
  EXPECT_FALSE(out[2]);
  EXPECT_TRUE(out[3]);
  EXPECT_EQ(read("a"), "a");
  EXPECT_EQ(read("b"), "b");
  EXPECT_FALSE(stdfs::exists(at("a.part")));
  EXPECT_EQ(read("blocked.part"), "x");
  EXPECT_TRUE(run(fs_->settle({})).empty());
}

// A batch whose files lie on a file system that is not synced whole (tmpfs), or on two file
// systems, is flushed file by file: each placement still settles on its own, a held one too.
TEST_F(Local, SettleOnOtherFileSystemsFlushesEachFile) {
  if (!stdfs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  const stdfs::path shm = stdfs::path("/dev/shm") / dir_.path().filename();
  stdfs::create_directory(shm);
  const std::shared_ptr<void> removed(nullptr, [&](void*) { stdfs::remove_all(shm); });
  auto deferred = fs_->with_deferred_sync();
  auto put = [&](const std::string& path, std::string_view data) {
    SpanSource source(data);
    ASSERT_TRUE(run(deferred->upload(path, 0, source, token_)));
  };
  put((shm / "a.part").string(), "a");
  put((shm / "b.part").string(), "b");
  put(at("c.part"), "c");
  const std::vector<std::vector<Placement>> batches = {
      {{(shm / "a.part").string(), (shm / "a").string()},
       {(shm / "gone.part").string(), (shm / "gone").string()}},
      {{(shm / "b.part").string(), (shm / "b").string()}, {at("c.part"), at("c")}},
  };
  std::vector<std::vector<bool>> placed;
  for (const auto& batch : batches) {
    placed.emplace_back();
    for (const Status& s : run(deferred->settle(batch)))
      placed.back().push_back(static_cast<bool>(s));
  }
  EXPECT_EQ(placed, (std::vector<std::vector<bool>>{{true, false}, {true, true}}));
  std::string got;
  for (const auto& p : {shm / "a", shm / "b", stdfs::path(at("c"))}) {
    std::ifstream in(p, std::ios::binary);
    got.append(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(got, "abc");
  EXPECT_FALSE(stdfs::exists(shm / "a.part"));

  // A file held until its settle is written, flushed and placed there too.
  auto held = fs_->with_held_writes();
  SpanSource small("held");
  ASSERT_TRUE(run(held->upload((shm / "d.part").string(), 0, small, token_)));
  const Placement d = held->placement_of((shm / "d.part").string(), (shm / "d").string());
  ASSERT_TRUE(d.contents);
  const auto out = run(fs_->settle({d}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(out[0]);
  std::ifstream in(shm / "d", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "held");
}

TEST_F(Local, MkdirOfAnExistingFolderFailsButCreateDirAllSucceeds) {
  stdfs::create_directory(at("d"));
  auto again = run(fs_->mkdir(at("d")));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().io.kind, IoKind::AlreadyExists);
  EXPECT_TRUE(run(fs_->create_dir_all(at("d"))));
  EXPECT_TRUE(run(fs_->create_dir_all(at("d/e/f"))));
  EXPECT_TRUE(stdfs::is_directory(at("d/e/f")));
}

TEST_F(Local, RemoveAllLeavesTheTargetOfALinkAlone) {
  stdfs::create_directories(at("keep/inner"));
  write("keep/inner/file", "x");
  stdfs::create_directory(at("tree"));
  stdfs::create_directory_symlink(at("keep"), at("tree/link"));
  ASSERT_TRUE(run(fs_->remove_all(at("tree"))));
  EXPECT_FALSE(stdfs::exists(at("tree")));
  EXPECT_EQ(read("keep/inner/file"), "x");
}

class Home : public Local {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "USERPROFILE"})
      if (const char* v = std::getenv(name)) saved_.emplace_back(name, v);
  }
  void TearDown() override {
    ::unsetenv("HOME");
    ::unsetenv("USERPROFILE");
    for (auto& [k, v] : saved_)
      ::setenv(k.c_str(), v.c_str(), 1);
  }
  std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(Home, HomeThenUserProfileThenAnError) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("USERPROFILE", "/profile", 1);
  EXPECT_EQ(*run(fs_->home()), "/home/someone");
  ::setenv("HOME", "", 1);
  EXPECT_EQ(*run(fs_->home()), "");  // set but empty is still the answer
  ::unsetenv("HOME");
  EXPECT_EQ(*run(fs_->home()), "/profile");
  ::unsetenv("USERPROFILE");
  auto none = run(fs_->home());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, CoreError::Kind::Path);
  EXPECT_NE(none.error().message().find("cannot determine home directory"), std::string::npos);
}

TEST(LocalPaths, JoinTable) {
  LocalFs fs;
  struct Case {
    std::string folder, name, want;
  };
  for (const Case& c : {Case{"/data", "a.txt", "/data/a.txt"}, Case{"/data/", "a.txt", "/data/a.txt"},
                        Case{"/data", "/etc/x", "/etc/x"}, Case{"", "a", "a"}, Case{"/", "a", "/a"},
                        Case{"rel", "b", "rel/b"}})
    EXPECT_EQ(fs.join_path(c.folder, c.name), c.want) << c.folder << " + " << c.name;
}

TEST(LocalPaths, ParentTable) {
  LocalFs fs;
  struct Case {
    std::string path, want;
  };
  for (const Case& c :
       {Case{"/home/a", "/home"}, Case{"/home/a/", "/home"}, Case{"/home", "/"}, Case{"/", "/"},
        Case{"//", "//"}, Case{"", ""}, Case{"a", ""}, Case{"a/b", "a"}, Case{"/x//y", "/x"}})
    EXPECT_EQ(fs.parent_path(c.path), c.want) << c.path;
}

TEST(LocalPaths, InvalidUtf8BecomesReplacementCharacters) {
  struct stat st {};
  ASSERT_EQ(::lstat("/", &st), 0);
  Entry e = local_entry("/tmp/bad\xff", st);
  EXPECT_EQ(e.name, "bad\xEF\xBF\xBD");
  EXPECT_EQ(e.path, "/tmp/bad\xEF\xBF\xBD");
}

}  // namespace
}  // namespace zav::test

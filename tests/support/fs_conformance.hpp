// One conformance suite for every RemoteFs backend: the behaviours callers rely on (list, stat,
// mkdir, rename, remove, create_dir_all, remove_all, download from and upload at an offset,
// preview, awkward names, missing paths, failing and cancelled uploads, times, big folders) written
// once. A backend's hook is a factory that hands over a connected backend and a fresh empty folder
// on it. What differs between backends is the backend's own `features()`; the case adds only what
// differs between servers of one protocol. A test a backend cannot run is skipped with
// GTEST_SKIP naming the feature, never silently passed.
//
// Use: include this header from exactly ONE .cpp of a test binary, then
//   INSTANTIATE_TEST_SUITE_P(Local, FsConformance, ::testing::Values(my_backend()),
//                            [](const auto& info) { return info.param.name; });
// The factory runs once per test, on the test thread (not a runtime worker).
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/timeout.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/support/pattern_stream.hpp"
#include "tests/support/task_runner.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace zav::test {

struct FsUnderTest {
  std::shared_ptr<RemoteFs> fs;
  std::string root;               // an empty folder on the backend, for this test only
  std::function<void()> cleanup;  // run after the test (may be empty)
};

struct FsConformanceCase {
  std::string name;  // a GoogleTest-safe name: letters and digits
  std::function<FsUnderTest(Runtime&)> make;
  // What the server does where servers of the protocol differ:
  bool mkdir_refuses_taken = true;  // mkdir of an existing folder fails (rclone's WebDAV accepts it)
  // The server moves names holding URI-reserved marks such as ";", "+", "?" (s3rver reads a copy
  // source with decodeURI, which leaves their escapes in place, so it looks for another key).
  bool renames_reserved_marks = true;
  std::size_t name_max = 255;             // the longest name the server keeps, in bytes
  bool missing_move_is_not_found = true;  // rclone's WebDAV answers a MOVE of nothing with 403
  bool drops_broken_uploads = true;       // rclone's WebDAV keeps what a broken PUT delivered
  bool ranges_empty_files = true;  // s3rver breaks off a ranged GET of an empty object (S3 answers 416)
  unsigned list_page = 0;          // entries in one page of the server's listings; 0: a folder comes whole
  // Two operations of one connection run side by side (the in-memory backend's end before another
  // begins, so a file it holds never changes between a look and a read).
  bool overlaps_operations = true;
};

// Test names print as the case's name.
inline void PrintTo(const FsConformanceCase& c, std::ostream* os) {
  *os << c.name;
}

class FsConformance : public ::testing::TestWithParam<FsConformanceCase>, public TaskRunner {
 protected:
  void SetUp() override {
    under_ = GetParam().make(runtime());
    fs_ = under_.fs;
  }
  void TearDown() override {
    if (under_.cleanup) under_.cleanup();
  }

  std::string at(std::string_view name) const { return fs_->join_path(under_.root, name); }
  FsFeatures features() const { return fs_->features(); }

  void put(const std::string& path, std::string_view content, std::uint64_t offset = 0) {
    SpanSource source(content);
    auto r = run(fs_->upload(path, offset, source, token_));
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(*r, content.size());
  }
  std::string get(const std::string& path, std::uint64_t offset = 0) {
    BufferSink sink;
    auto r = run(fs_->download(path, offset, sink, token_));
    EXPECT_TRUE(r) << r.error().message();
    return std::string(sink.bytes().begin(), sink.bytes().end());
  }
  std::vector<std::string> names(const std::string& folder) {
    auto r = run(fs_->list(folder));
    EXPECT_TRUE(r) << r.error().message();
    std::vector<std::string> out;
    if (r)
      for (const Entry& e : *r)
        out.push_back(e.name);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::optional<Entry> stat(const std::string& path) {
    auto r = run(fs_->stat(path));
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : std::nullopt;
  }
  // Upload, download, stat, list, rename and remove of one name in the test's folder.
  void name_survives(const std::string& name) {
    std::string p = at(name);
    put(p, name);
    EXPECT_EQ(get(p), name);
    auto e = stat(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, name);
    auto listed = names(under_.root);
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
    // The moved name stays within 255 bytes.
    std::string moved = at(name.size() > 240 ? std::string(255, 'm') : name + " moved");
    if (!GetParam().renames_reserved_marks && name.find_first_of(";/?:@&=+$,#") != std::string::npos)
      moved = p;
    else
      ASSERT_TRUE(run(fs_->rename(p, moved)));
    ASSERT_TRUE(run(fs_->remove_all(moved)));
    EXPECT_FALSE(stat(moved));
  }

  FsUnderTest under_;
  std::shared_ptr<RemoteFs> fs_;
  CancellationToken token_;
};

TEST_P(FsConformance, ListsChildrenWithFullPathsAndNoDotEntries) {
  put(at("a.txt"), "hello");
  ASSERT_TRUE(run(fs_->mkdir(at("sub"))));
  auto listed = run(fs_->list(under_.root));
  ASSERT_TRUE(listed) << listed.error().message();
  ASSERT_EQ(listed->size(), 2u);
  for (const Entry& e : *listed) {
    EXPECT_NE(e.name, ".");
    EXPECT_NE(e.name, "..");
    EXPECT_EQ(e.path, at(e.name));
    if (e.name == "a.txt") {
      EXPECT_EQ(e.kind, EntryKind::File);
      EXPECT_EQ(e.size, 5u);
    } else {
      EXPECT_EQ(e.kind, EntryKind::Dir);
    }
  }
  EXPECT_TRUE(names(at("sub")).empty());
}

TEST_P(FsConformance, ListOfAMissingFolderOrAFileFails) {
  if (features().folders_are_prefixes) GTEST_SKIP() << "feature: folders are prefixes (any prefix lists)";
  EXPECT_FALSE(run(fs_->list(at("missing"))));
  put(at("f"), "x");
  EXPECT_FALSE(run(fs_->list(at("f"))));
}

TEST_P(FsConformance, StatAnswersNoneForMissingAndTheEntryOtherwise) {
  EXPECT_FALSE(stat(at("missing")).has_value());
  put(at("f"), "12345678");
  auto e = stat(at("f"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->name, "f");
  EXPECT_EQ(e->kind, EntryKind::File);
  EXPECT_EQ(e->size, 8u);
  ASSERT_TRUE(run(fs_->mkdir(at("d"))));
  auto d = stat(at("d"));
  ASSERT_TRUE(d);
  EXPECT_EQ(d->kind, EntryKind::Dir);
}

// One look answers the entry as `stat` does and, for a file within the limit, its bytes; a longer
// file, a folder and nothing there answer without bytes.
TEST_P(FsConformance, StatAndReadGivesTheBytesOfASmallFileOnly) {
  put(at("small"), "0123456789");
  put(at("empty"), "");
  put(at("long"), std::string(11, 'x'));
  ASSERT_TRUE(run(fs_->mkdir(at("folder"))));
  struct Case {
    const char* name;
    bool entry;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {{"small", true, "0123456789"},
                        {"empty", true, ""},
                        {"long", true, std::nullopt},
                        {"folder", true, std::nullopt},
                        {"missing", false, std::nullopt}};
  for (const Case& c : cases) {
    auto r = run(fs_->stat_and_read(at(c.name), 10, token_));
    ASSERT_TRUE(r) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->entry, stat(at(c.name))) << c.name;
    EXPECT_EQ(r->entry.has_value(), c.entry) << c.name;
    std::optional<std::string> got;
    if (r->bytes) got = std::string(r->bytes->begin(), r->bytes->end());
    EXPECT_EQ(got, c.bytes) << c.name;
  }
}

// A file that grows while it is looked at and read (appended to, or on a backend of whole files
// written again longer) is never read short of what the look saw (where it is appended to), and
// growth after the look shows in the bytes (one more byte than the look saw is enough), so a caller
// comparing sizes sees it rather than keep a file cut short as whole.
TEST_P(FsConformance, StatAndReadShowsAFileThatGrewAfterTheLook) {
  const std::string p = at("growing");
  constexpr std::size_t kMost = 1'000'000;
  std::string content(kMost, '\0');
  for (std::size_t i = 0; i < kMost; ++i)
    content[i] = static_cast<char>(pattern_byte(i));
  put(p, content.substr(0, 1));
  auto stop = std::make_shared<std::atomic<bool>>(false);
  auto ended = std::make_shared<std::atomic<bool>>(false);
  const bool whole = features().whole_file_uploads;
  auto grow = [](RemoteFsPtr fs, std::string path, std::string all, bool whole,
                 std::shared_ptr<std::atomic<bool>> stop,
                 std::shared_ptr<std::atomic<bool>> ended) -> Task<void> {
    CancellationToken token;
    const std::size_t step = whole ? 9973 : 1;
    for (std::size_t have = 1; !stop->load();) {
      // A whole file starts again short at the end; a failed write of one (a server that refuses a
      // write while the file is read) is tried again.
      if (have + step > all.size()) {
        if (!whole) break;
        have = 1;
      }
      const std::string_view add =
          whole ? std::string_view(all).substr(0, have + step) : std::string_view(all).substr(have, step);
      SpanSource source(add);
      auto wrote = co_await fs->upload(path, whole ? 0 : have, source, token);
      if (wrote)
        have += step;
      else if (!whole)
        break;
    }
    ended->store(true);
  };
  asio::co_spawn(runtime().executor(), grow(fs_, p, content, whole, stop, ended), asio::detached);
  // The writer stops before the backend goes, on every way out of the test.
  struct Joined {
    std::shared_ptr<std::atomic<bool>> stop, ended;
    ~Joined() {
      stop->store(true);
      while (!ended->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  } joined{stop, ended};
  // Growth between a look and its read is a matter of timing (on a local disk the two are
  // microseconds apart): looks go on until it shows, for up to a minute. On a loaded machine a
  // one-process S3 server, busy with the writer's uploads, answered 27 looks in 20 s, none of them
  // with an upload between its two requests.
  int grew = 0, rounds = 0;
  const bool overlaps = GetParam().overlaps_operations;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(overlaps ? 60 : 0);
  for (; (rounds < 20 || std::chrono::steady_clock::now() < until) && grew == 0 && !ended->load(); ++rounds) {
    auto r = run(fs_->stat_and_read(p, kMost, token_));
    // A server that writes a whole file in place may fail a read meanwhile, or show it shorter.
    if (!r && whole && r.error().retryable()) continue;
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(r->entry && r->bytes) << "round " << rounds;
    const std::size_t looked = r->entry->size, got = r->bytes->size();
    if (!whole) {
      ASSERT_GE(got, looked) << "read short of the look, round " << rounds;
    }
    ASSERT_LE(got, kMost + 1);
    EXPECT_EQ(std::string(r->bytes->begin(), r->bytes->end()), content.substr(0, got)) << "round " << rounds;
    if (got > looked) ++grew;
  }
  if (!overlaps) GTEST_SKIP() << "one operation at a time: nothing grows between a look and a read";
  EXPECT_GT(grew, 0) << "growth never showed in " << rounds << " looks";
}

TEST_P(FsConformance, MkdirMakesOneFolderAndRefusesATakenPath) {
  ASSERT_TRUE(run(fs_->mkdir(at("d"))));
  if (!features().folders_are_prefixes && GetParam().mkdir_refuses_taken) {
    EXPECT_FALSE(run(fs_->mkdir(at("d"))));
  }
  if (!features().folders_are_prefixes) {
    EXPECT_FALSE(run(fs_->mkdir(fs_->join_path(at("x"), "y"))));
  }
}

TEST_P(FsConformance, CreateDirAllMakesTheChainAndAcceptsAnExistingFolder) {
  std::string deep = fs_->join_path(fs_->join_path(at("a"), "b"), "c");
  ASSERT_TRUE(run(fs_->create_dir_all(deep)));
  EXPECT_EQ(stat(deep)->kind, EntryKind::Dir);
  EXPECT_TRUE(run(fs_->create_dir_all(deep)));
  put(at("file"), "x");
  auto over = run(fs_->create_dir_all(at("file")));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, CoreError::Kind::Path);
}

TEST_P(FsConformance, RemoveFileAndRemoveDir) {
  put(at("f"), "x");
  ASSERT_TRUE(run(fs_->mkdir(at("d"))));
  ASSERT_TRUE(run(fs_->remove_file(at("f"))));
  ASSERT_TRUE(run(fs_->remove_dir(at("d"))));
  EXPECT_TRUE(names(under_.root).empty());
  if (!features().folders_are_prefixes) {
    EXPECT_FALSE(run(fs_->remove_file(at("f"))));
  }
}

TEST_P(FsConformance, RemoveDirRefusesAFolderWithContent) {
  if (features().folders_are_prefixes || features().remove_dir_takes_content)
    GTEST_SKIP() << "feature: remove_dir takes the content (or folders are prefixes)";
  ASSERT_TRUE(run(fs_->mkdir(at("d"))));
  put(fs_->join_path(at("d"), "f"), "x");
  EXPECT_FALSE(run(fs_->remove_dir(at("d"))));
  EXPECT_TRUE(stat(at("d")));
}

TEST_P(FsConformance, RemoveAllRemovesATreeAndAcceptsNothing) {
  std::string d = at("tree");
  ASSERT_TRUE(run(fs_->create_dir_all(fs_->join_path(d, "inner"))));
  put(fs_->join_path(d, "a"), "1");
  put(fs_->join_path(fs_->join_path(d, "inner"), "b"), "2");
  ASSERT_TRUE(run(fs_->remove_all(d)));
  EXPECT_FALSE(stat(d));
  EXPECT_TRUE(run(fs_->remove_all(d)));
}

TEST_P(FsConformance, RenameMovesAnEntry) {
  put(at("from"), "data");
  ASSERT_TRUE(run(fs_->mkdir(at("d"))));
  std::string to = fs_->join_path(at("d"), "to");
  ASSERT_TRUE(run(fs_->rename(at("from"), to)));
  EXPECT_FALSE(stat(at("from")));
  EXPECT_EQ(get(to), "data");
}

TEST_P(FsConformance, RenameMovesAFolderWithItsContent) {
  ASSERT_TRUE(run(fs_->mkdir(at("old"))));
  put(fs_->join_path(at("old"), "inside"), "kept");
  ASSERT_TRUE(run(fs_->rename(at("old"), at("new"))));
  EXPECT_FALSE(stat(at("old")));
  auto moved = stat(at("new"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->kind, EntryKind::Dir);
  EXPECT_EQ(get(fs_->join_path(at("new"), "inside")), "kept");
}

// Where offered, replacing puts one file in place of another in one step; elsewhere it is refused
// and nothing moves.
TEST_P(FsConformance, ReplaceIsOneStepWhereOffered) {
  put(at("a"), "new");
  put(at("b"), "old content");
  auto replaced = run(fs_->replace(at("a"), at("b")));
  const bool atomic = features().atomic_replace;
  ASSERT_EQ(replaced.has_value(), atomic) << (replaced ? "" : replaced.error().message());
  EXPECT_EQ(get(at("b")), atomic ? "new" : "old content");
  EXPECT_EQ(stat(at("a")).has_value(), !atomic);
}

// The upload and the rename in one call; where a rename never replaces, a file at the name stays
// and the staged one holds every byte.
TEST_P(FsConformance, UploadAndRenameMakesTheFileUnderItsName) {
  SpanSource data("fresh bytes");
  auto n = run(fs_->upload_and_rename(at("f.part"), at("f"), data, token_));
  ASSERT_TRUE(n) << n.error().message();
  EXPECT_EQ(*n, 11u);
  EXPECT_EQ(get(at("f")), "fresh bytes");
  EXPECT_FALSE(stat(at("f.part")));
  if (features().whole_file_uploads || features().rename_replaces) return;
  put(at("g"), "someone's");
  SpanSource mine("mine");
  EXPECT_FALSE(run(fs_->upload_and_rename(at("g.part"), at("g"), mine, token_)));
  EXPECT_EQ(get(at("g")), "someone's");
  EXPECT_EQ(get(at("g.part")), "mine");
}

TEST_P(FsConformance, RenameOntoAnExistingFile) {
  if (!features().rename_replaces) GTEST_SKIP() << "no feature: rename replaces the target";
  put(at("a"), "new");
  put(at("b"), "old content");
  ASSERT_TRUE(run(fs_->rename(at("a"), at("b"))));
  EXPECT_EQ(get(at("b")), "new");
}

TEST_P(FsConformance, UploadAtZeroReplacesTheWholeFile) {
  put(at("f"), "a much longer first content");
  put(at("f"), "short");
  EXPECT_EQ(get(at("f")), "short");
  EXPECT_EQ(stat(at("f"))->size, 5u);
}

TEST_P(FsConformance, UploadAtAnOffsetContinuesAndNeverPads) {
  if (features().whole_file_uploads) {
    put(at("f"), "0123456789");
    SpanSource more("abc");
    EXPECT_FALSE(run(fs_->upload(at("f"), 5, more, token_)));
    GTEST_SKIP() << "feature: whole-file uploads (offsets refused)";
  }
  put(at("f"), "0123456789");
  if (features().upload_offset_cuts) {
    put(at("f"), "abc", 5);
    EXPECT_EQ(get(at("f")), "01234abc");
  } else {
    SpanSource inside("abc");
    EXPECT_FALSE(run(fs_->upload(at("f"), 5, inside, token_)));
    EXPECT_EQ(get(at("f")), "0123456789");
    put(at("f"), "abc", 10);
    EXPECT_EQ(get(at("f")), "0123456789abc");
  }
  // Past the real end: refused, the partial file stays as it was.
  put(at("short"), "xy");
  SpanSource tail("zzz");
  auto past = run(fs_->upload(at("short"), 5, tail, token_));
  ASSERT_FALSE(past);
  EXPECT_FALSE(past.error().retryable()) << "another attempt cannot make the file longer";
  EXPECT_EQ(get(at("short")), "xy");
  SpanSource none("q");
  EXPECT_FALSE(run(fs_->upload(at("missing"), 3, none, token_)));
}

TEST_P(FsConformance, UploadOfManyChunksArrivesWhole) {
  // Longer than one read of a backend that reads four chunks at a time.
  std::string big(5 * kChunkSize + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + i % 23);
  put(at("big"), big);
  EXPECT_EQ(get(at("big")), big);
  EXPECT_EQ(stat(at("big"))->size, big.size());
}

TEST_P(FsConformance, DownloadFromAnOffset) {
  put(at("f"), "0123456789");
  EXPECT_EQ(get(at("f"), 4), "456789");
  BufferSink sink;
  auto past = run(fs_->download(at("f"), 10, sink, token_));
  ASSERT_TRUE(past);
  EXPECT_EQ(*past, 0u);
  EXPECT_EQ(sink.flushes(), 1u);
}

TEST_P(FsConformance, DownloadOfAMissingFileFails) {
  BufferSink sink;
  EXPECT_FALSE(run(fs_->download(at("missing"), 0, sink, token_)));
}

TEST_P(FsConformance, DownloadStopsWhenTheTokenIsCancelled) {
  put(at("f"), std::string(2 * kChunkSize, 'x'));
  CancellationToken cancelled;
  cancelled.cancel();
  BufferSink sink;
  auto r = run(fs_->download(at("f"), 0, sink, cancelled));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
}

TEST_P(FsConformance, UploadStopsWhenTheTokenIsCancelled) {
  CancellationToken cancelled;
  cancelled.cancel();
  std::string data(2 * kChunkSize, 'y');
  SpanSource source(data);
  auto r = run(fs_->upload(at("f"), 0, source, cancelled));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  EXPECT_LT(source.position(), data.size());
}

TEST_P(FsConformance, HomeAnswersAPath) {
  auto home = run(fs_->home());
  ASSERT_TRUE(home) << home.error().message();
}

TEST_P(FsConformance, PreviewAnswersAtMostTheLength) {
  put(at("f"), "0123456789");
  struct Case {
    std::uint64_t offset, length;
    std::string want;
  };
  for (const Case& c : {Case{0, 4, "0123"}, Case{3, 4, "3456"}, Case{8, 10, "89"}, Case{0, 100, "0123456789"},
                        Case{10, 5, ""}, Case{50, 5, ""}, Case{2, 0, ""}}) {
    auto r = run(fs_->preview(at("f"), c.offset, c.length));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(std::string(r->begin(), r->end()), c.want) << c.offset << "+" << c.length;
  }
  // A huge length is never allocated up front.
  auto huge = run(fs_->preview(at("f"), 0, std::uint64_t{1} << 62));
  ASSERT_TRUE(huge);
  EXPECT_EQ(huge->size(), 10u);
}

TEST_P(FsConformance, AwkwardNamesSurviveEveryOperation) {
  for (std::string name :
       {"with space", "it's \"quoted\"", "ünïcødé ✓", "-leading-dash", "semi;colon$HOME"}) {
    SCOPED_TRACE(name);
    name_survives(name);
  }
}

TEST_P(FsConformance, NamesThatNeedEscapingSurviveEveryOperation) {
  const std::string longest = std::string(GetParam().name_max - 4, 'n') + ".txt";
  for (const std::string& name :
       {std::string(" leading space"), std::string("trailing space "), std::string("%41"), std::string("a+b"),
        std::string("?#"), std::string("back\\slash"), longest, std::string("日本語のファイル")}) {
    SCOPED_TRACE(name.size() > 40 ? std::string("the longest name") : name);
    name_survives(name);
  }
}

// ---- the contract's edges -----------------------------------------------------------------------

// A source that cancels `token` once it has handed out its first chunk; later reads take a
// moment, as a disk or a network would, so the backend's own reaction to the cancel can show.
class CancelAfterFirstChunk final : public ByteSource {
 public:
  CancelAfterFirstChunk(std::uint64_t size, CancellationToken& token) : inner_(size), token_(token) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    if (inner_.position() >= kChunkSize) {
      token_.cancel();
      ZAV_CO_TRY_VOID(co_await sleep_for(std::chrono::milliseconds(2)));
    }
    const std::span<std::uint8_t> part = buf.first(std::min<std::size_t>(buf.size(), kChunkSize));
    co_return co_await inner_.read(part);
  }
  std::uint64_t position() const { return inner_.position(); }

 private:
  PatternSource inner_;
  CancellationToken& token_;
};

// Every operation on a path that is not there fails as not found (`is_not_found`), so callers can
// tell a missing file from a refusal. Backends whose folders are prefixes list any prefix and
// remove nothing without complaint.
TEST_P(FsConformance, MissingPathsAreNotFoundEverywhere) {
  const std::string missing = at("missing");
  const bool prefixes = features().folders_are_prefixes;
  BufferSink sink;
  struct Case {
    const char* what;
    bool applies;
    std::function<Status()> op;
  };
  auto status = [](const auto& r) -> Status {
    if (r) return {};
    return fail(r.error());
  };
  const Case cases[] = {
      {"list", !prefixes, [&] { return status(run(fs_->list(missing))); }},
      {"download", true, [&] { return status(run(fs_->download(missing, 0, sink, token_))); }},
      {"preview", true, [&] { return status(run(fs_->preview(missing, 0, 10))); }},
      {"remove_file", !prefixes, [&] { return run(fs_->remove_file(missing)); }},
      {"remove_dir", !prefixes, [&] { return run(fs_->remove_dir(missing)); }},
      {"rename", GetParam().missing_move_is_not_found, [&] { return run(fs_->rename(missing, at("to"))); }},
      {"download below a missing folder", true,
       [&] { return status(run(fs_->download(fs_->join_path(missing, "child"), 0, sink, token_))); }},
  };
  for (const Case& c : cases) {
    if (!c.applies) continue;
    SCOPED_TRACE(c.what);
    Status r = c.op();
    ASSERT_FALSE(r);
    EXPECT_TRUE(is_not_found(r.error())) << r.error().message();
  }
}

TEST_P(FsConformance, AZeroLengthFileIsAFile) {
  put(at("empty"), "");
  auto e = stat(at("empty"));
  ASSERT_TRUE(e);
  EXPECT_EQ(e->kind, EntryKind::File);
  EXPECT_EQ(e->size, 0u);
  EXPECT_EQ(get(at("empty")), "");
  EXPECT_EQ(names(under_.root), std::vector<std::string>{"empty"});
  if (!GetParam().ranges_empty_files) return;
  auto r = run(fs_->preview(at("empty"), 0, 10));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->empty());
}

TEST_P(FsConformance, ASourceFailingPartwayLeavesNothingOrTheBytesBefore) {
  const std::uint64_t before = kChunkSize + 1000;
  PatternSource source(3 * kChunkSize, before);
  auto r = run(fs_->upload(at("f"), 0, source, token_));
  ASSERT_FALSE(r);
  auto e = stat(at("f"));
  if (features().whole_file_uploads) {
    if (GetParam().drops_broken_uploads) {
      EXPECT_FALSE(e) << "a whole-file upload that failed left " << e->size << " bytes";
    }
    return;
  }
  ASSERT_TRUE(e);
  EXPECT_EQ(e->size, before);
}

TEST_P(FsConformance, ACancelAfterTheFirstChunkStopsTheUpload) {
  CancellationToken token;
  // Below the size where object stores switch to parts; far above what a request reads ahead.
  const std::uint64_t size = 40 * kChunkSize;
  CancelAfterFirstChunk source(size, token);
  auto r = run(fs_->upload(at("f"), 0, source, token));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled) << r.error().message();
  EXPECT_LT(source.position(), size);
  // A server that keeps broken uploads may still be tidying this one up (rclone answers 500 for a
  // while), so the name is looked at only where the outcome is defined.
  if (features().whole_file_uploads) {
    if (GetParam().drops_broken_uploads) {
      EXPECT_FALSE(stat(at("f"))) << "a cancelled whole-file upload left a file";
    }
  } else if (auto e = stat(at("f"))) {
    EXPECT_LE(e->size, source.position());
  }
}

TEST_P(FsConformance, AnUploadedFileHasAModificationTimeOfNow) {
  if (!features().modification_times) GTEST_SKIP() << "no feature: modification times";
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  put(at("f"), "x");
  auto e = stat(at("f"));
  ASSERT_TRUE(e);
  ASSERT_TRUE(e->modified);
  EXPECT_NEAR(static_cast<double>(*e->modified), static_cast<double>(now), 120.0);
  auto listed = run(fs_->list(under_.root));
  ASSERT_TRUE(listed) << listed.error().message();
  for (const Entry& entry : *listed) {
    ASSERT_TRUE(entry.modified);
    EXPECT_NEAR(static_cast<double>(*entry.modified), static_cast<double>(now), 120.0);
  }
}

TEST_P(FsConformance, AFolderLargerThanOneServerPageListsWhole) {
  const unsigned page = GetParam().list_page;
  if (page == 0) GTEST_SKIP() << "no feature: paged listings (the server sends a folder whole)";
  const std::string d = at("many");
  ASSERT_TRUE(run(fs_->mkdir(d)));
  std::vector<std::string> want;
  for (unsigned i = 0; i <= page; ++i) {
    want.push_back(fmt::format("f{:05}", i));
    put(fs_->join_path(d, want.back()), "");
  }
  EXPECT_EQ(names(d), want);
}

TEST_P(FsConformance, JoinAndParentRoundTrip) {
  std::string child = at("x");
  EXPECT_EQ(fs_->parent_path(child), under_.root);
  EXPECT_EQ(fs_->join_path(fs_->parent_path(child), "x"), child);
  EXPECT_FALSE(fs_->label().empty());
}

}  // namespace zav::test

// One conformance suite for every RemoteFs backend: the behaviours callers rely on (list, stat,
// mkdir, rename, remove, create_dir_all, remove_all, download from and upload at an offset,
// preview, awkward names) written once. A backend's hook is a factory that hands over a connected
// backend and a fresh empty folder on it; differences are explicit flags, and a test a backend
// cannot run is skipped with GTEST_SKIP, never silently passed.
//
// Use: include this header from exactly ONE .cpp of a test binary, then
//   INSTANTIATE_TEST_SUITE_P(Local, FsConformance, ::testing::Values(my_backend()),
//                            [](const auto& info) { return info.param.name; });
// The factory runs once per test, on the test thread (not a runtime worker).
#pragma once

#include "core/async/cancel.hpp"
#include "core/fs/memory_stream.hpp"
#include "core/fs/remote_fs.hpp"
#include "tests/support/task_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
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
  bool rename_replaces_files = true;   // rename onto an existing file replaces it
  bool download_offsets = true;        // download may start mid-file
  bool mkdir_needs_parent = true;      // mkdir of a/b with a missing fails
  bool mkdir_refuses_taken = true;     // mkdir of an existing folder fails (some servers accept it)
  bool remove_dir_needs_empty = true;  // remove_dir of a folder with content fails (WebDAV: recursive)
  // upload at an offset inside the file cuts it there first; false: it is refused (appending
  // protocols continue only a file exactly that long)
  bool upload_offset_cuts = true;
  bool list_refuses_missing = true;    // listing a missing folder or a file fails (S3: an empty prefix)
  bool remove_refuses_missing = true;  // remove_file of nothing fails (S3: a DELETE of no key succeeds)
  // The server moves names holding ";" and "$" (s3rver reads a copy source with decodeURI, which
  // leaves their escapes in place, so it looks for another key).
  bool renames_reserved_marks = true;
};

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
  if (!GetParam().list_refuses_missing) GTEST_SKIP() << "this backend lists any prefix, empty or not";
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

TEST_P(FsConformance, MkdirMakesOneFolderAndRefusesATakenPath) {
  ASSERT_TRUE(run(fs_->mkdir(at("d"))));
  if (GetParam().mkdir_refuses_taken) {
    EXPECT_FALSE(run(fs_->mkdir(at("d"))));
  }
  if (GetParam().mkdir_needs_parent) {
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
  if (GetParam().remove_refuses_missing) {
    EXPECT_FALSE(run(fs_->remove_file(at("f"))));
  }
}

TEST_P(FsConformance, RemoveDirRefusesAFolderWithContent) {
  if (!GetParam().remove_dir_needs_empty) GTEST_SKIP() << "this backend removes a folder with its content";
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

// Where offered, replacing puts one file in place of another in one step; elsewhere it is refused
// and nothing moves.
TEST_P(FsConformance, ReplaceIsOneStepWhereOffered) {
  put(at("a"), "new");
  put(at("b"), "old content");
  auto replaced = run(fs_->replace(at("a"), at("b")));
  ASSERT_EQ(replaced.has_value(), fs_->replaces_atomically()) << (replaced ? "" : replaced.error().message());
  EXPECT_EQ(get(at("b")), fs_->replaces_atomically() ? "new" : "old content");
  EXPECT_EQ(stat(at("a")).has_value(), !fs_->replaces_atomically());
}

TEST_P(FsConformance, RenameOntoAnExistingFile) {
  if (!GetParam().rename_replaces_files) GTEST_SKIP() << "this backend does not replace on rename";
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
  if (fs_->uploads_whole_files()) {
    put(at("f"), "0123456789");
    SpanSource more("abc");
    EXPECT_FALSE(run(fs_->upload(at("f"), 5, more, token_)));
    GTEST_SKIP() << "whole-file uploads refuse offsets";
  }
  put(at("f"), "0123456789");
  if (GetParam().upload_offset_cuts) {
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
  std::string big(3 * kChunkSize + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>('a' + i % 23);
  put(at("big"), big);
  EXPECT_EQ(get(at("big")), big);
  EXPECT_EQ(stat(at("big"))->size, big.size());
}

TEST_P(FsConformance, DownloadFromAnOffset) {
  if (!GetParam().download_offsets) GTEST_SKIP() << "this backend cannot start mid-file";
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
    std::string p = at(name);
    put(p, name);
    EXPECT_EQ(get(p), name);
    auto e = stat(p);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->name, name);
    auto listed = names(under_.root);
    EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end());
    std::string moved = at(name + " moved");
    if (!GetParam().renames_reserved_marks && name.find_first_of(";$") != std::string::npos)
      moved = p;
    else
      ASSERT_TRUE(run(fs_->rename(p, moved)));
    ASSERT_TRUE(run(fs_->remove_all(moved)));
    EXPECT_FALSE(stat(moved));
  }
}

TEST_P(FsConformance, JoinAndParentRoundTrip) {
  std::string child = at("x");
  EXPECT_EQ(fs_->parent_path(child), under_.root);
  EXPECT_EQ(fs_->join_path(fs_->parent_path(child), "x"), child);
  EXPECT_FALSE(fs_->label().empty());
}

}  // namespace zav::test

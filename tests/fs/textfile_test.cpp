// Text files for the editor: what loads, what is refused, and the save's change check.
#include "core/fs/ops/textfile.hpp"
#include "tests/fs/fs_test.hpp"

#include <atomic>

namespace zav::test {
namespace {

using TextFiles = MemoryFsTest;

// Each row is stored as /t/ plus its name and then loaded, so the name also shows up in the
// expected error text. The refusals in this table name only the last part of the path, not the
// whole path.
TEST_F(TextFiles, LoadTable) {
  // Exactly kEditLimit bytes must still load; the "over" row adds one byte and is refused, so the
  // limit is inclusive.
  const std::string at_limit(kEditLimit, 'a');
  struct Case {
    std::string name;
    std::string content;
    std::string error;  // empty: loads
  };
  // The two rows with a NUL pass the length 5 explicitly, because building a std::string from a
  // plain literal would stop at the NUL and the row would test ordinary text. In "latin1" the byte
  // E9 would begin a three-byte UTF-8 sequence, but nothing follows it.
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "hello\nworld", ""},
      {"bom", "\xEF\xBB\xBFtext", ""},
      {"at-limit", at_limit, ""},
      {"over", at_limit + "b",
       "invalid input: over is too large to edit here (5 MB limit). Download it instead."},
      {"nul", std::string("ab\0cd", 5),
       "invalid input: nul looks like a binary file and can't be edited as text"},
      {"nul-last", std::string("abcd\0", 5),
       "invalid input: nul-last looks like a binary file and can't be edited as text"},
      {"latin1", "caf\xE9", "invalid input: latin1 is not UTF-8 text and can't be edited safely"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs_->add_file("/t/" + c.name, c.content, 1700000000);
    auto r = run(load_text_file(*fs_, "/t/" + c.name));
    if (c.error.empty()) {
      // ASSERT and not EXPECT, because the lines below read through r, which holds no file when
      // the load failed. It also ends the whole test, so later rows do not run after such a
      // failure.
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->path, "/t/" + c.name);
      // The content comes back byte for byte. For "bom" this means the three mark bytes are kept,
      // so the size is 7 for "text" with its mark.
      EXPECT_EQ(r->content, c.content);
      EXPECT_EQ(r->size, c.content.size());
      EXPECT_EQ(r->modified, 1700000000);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CoreError::Kind::Invalid);
      EXPECT_EQ(r.error().message(), c.error);
    }
  }
}

TEST_F(TextFiles, OnlyPlainFilesLoad) {
  fs_->add_dir("/t/folder");
  fs_->add_symlink("/t/link", "/t/folder");
  // A link is judged as a link and not by its target, so it gets the same refusal as the folder.
  // This message carries the full path, unlike the ones in LoadTable.
  for (std::string p : {"/t/folder", "/t/link"}) {
    auto r = run(load_text_file(*fs_, p));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "invalid input: " + p + " is not a file");
  }
  auto missing = run(load_text_file(*fs_, "/t/missing"));
  ASSERT_FALSE(missing);
  // A missing path keeps its own error kind, so a caller can tell it from a file that exists but
  // is refused as Invalid.
  EXPECT_EQ(missing.error().kind, CoreError::Kind::NotFound);
  EXPECT_NE(missing.error().message().find("/t/missing"), std::string::npos);
}

TEST_F(TextFiles, AFileThatGrewIsRefusedWithoutReadingItAll) {
  // The listing said small; the file is far larger by the time it is read.
  fs_->add_file("/t/grows", std::string(3 * kEditLimit, 'g'));
  // The hook alters only what stat reports; the stored content keeps its 3 * kEditLimit bytes. The
  // size check therefore passes with 10, and only the limit applied during the read can stop the
  // load.
  fs_->on_stat([](Entry& e) { e.size = 10; });
  auto r = run(load_text_file(*fs_, "/t/grows"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "invalid input: grows grew past the edit limit while reading");
}

// A sink with a cap of 5 gets 4 bytes three times: it takes 4, then 1, then fails. A writer must
// look at the returned count, because a short write is a success.
TEST(BufferSinkCap, TakesUpToTheCapThenRefuses) {
  BufferSink sink(5);
  Bytes data(4, 'x');
  TaskRunner t;
  EXPECT_EQ(*t.run(sink.write(data)), 4u);
  EXPECT_EQ(*t.run(sink.write(data)), 1u);  // only the room left
  // Being exactly full is not an overflow. The flag is set only by a write that finds no room at
  // all, which is how content of exactly the cap's size stays acceptable.
  EXPECT_FALSE(sink.overflowed());
  EXPECT_FALSE(t.run(sink.write(data)));
  EXPECT_TRUE(sink.overflowed());
  // The refused write adds nothing, so the sink still holds the first 5 bytes.
  EXPECT_EQ(sink.bytes().size(), 5u);
}

// Time and size are each compared only when both the caller and the server have a value. With a
// server time of 100 and an expected 99 the save is refused; with no server time the 99 is ignored
// and the size alone decides, so 3 passes and 5 is refused.
TEST_F(TextFiles, SaveChecksTable) {
  struct Case {
    std::string name;
    // Without a value here the backend reports no modification time for the file.
    std::optional<std::int64_t> server_time;
    std::optional<std::int64_t> expected_time;
    std::optional<std::uint64_t> expected_size;
    bool refused;
  };
  // The server's file holds "abc" (3 bytes).
  const Case cases[] = {
      {"same", 100, 100, 3, false},
      {"both-absent", 100, std::nullopt, std::nullopt, false},
      {"time-differs", 100, 99, 3, true},
      {"size-differs", 100, 100, 4, true},
      {"size-only", 100, std::nullopt, 4, true},
      {"server-has-no-time", std::nullopt, 99, 3, false},
      {"server-has-no-time-size-differs", std::nullopt, 99, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = "/t/" + c.name;
    fs_->add_file(p, "abc", c.server_time);
    auto r = run(save_text_file(*fs_, p, "new text", c.expected_time, c.expected_size));
    if (c.refused) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, CoreError::Kind::Invalid);
      // The check is a warning that can be overridden: saving with neither an expected time nor an
      // expected size passes it, as the "both-absent" row shows.
      EXPECT_EQ(r.error().message(), "invalid input: " + c.name +
                                         " was changed on the server after you opened it. Reload it, or save "
                                         "again to overwrite.");
      // The comparison comes before the first byte is written, so a refused save leaves the old
      // content whole.
      EXPECT_EQ(fs_->content(p), "abc");
    } else {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(fs_->content(p), "new text");
      // The result describes the file after the save: 8 is the length of "new text". Its content
      // stays empty, so a caller has to keep its own copy of the text.
      EXPECT_EQ(r->size, 8u);
      EXPECT_TRUE(r->content.empty());
      EXPECT_EQ(r->path, p);
    }
  }
}

TEST_F(TextFiles, SavingWhatWasLoadedSucceedsAndAMissingFileIsCreated) {
  fs_->add_file("/t/a", "one", 1700000000);
  auto loaded = run(load_text_file(*fs_, "/t/a"));
  ASSERT_TRUE(loaded);
  // The time and size from the load go straight back in as the expected values. This is the round
  // trip an editor makes, and it must not be taken for a change by someone else.
  auto saved = run(save_text_file(*fs_, "/t/a", "two!", loaded->modified, loaded->size));
  ASSERT_TRUE(saved) << saved.error().message();
  EXPECT_EQ(saved->size, 4u);
  EXPECT_TRUE(saved->modified);
  // There is no file at this path to compare with, so the expected time 5 and size 999 cannot
  // cause a refusal and the file is simply created.
  auto created = run(save_text_file(*fs_, "/t/new", "fresh", 5, 999));
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_EQ(fs_->content("/t/new"), "fresh");
  fs_->add_dir("/t/d");
  // Leaving out both expected values skips the change check but not the check of what the path is:
  // a folder is still refused.
  auto folder = run(save_text_file(*fs_, "/t/d", "x", std::nullopt, std::nullopt));
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "invalid input: /t/d is not a file");
}

TEST_F(TextFiles, AServerReportingAnotherSizeAfterTheSaveIsAnIntegrityFailure) {
  fs_->add_file("/t/a", "one");
  std::atomic<int> stats{0};
  // The save stats twice here, first for the change check and then after the upload. Only the
  // second answer is altered, so 5 bytes were sent while the server claims 2. An added stat in the
  // save would shift this count.
  fs_->on_stat([&](Entry& e) {
    if (++stats == 2) e.size = 2;
  });
  auto r = run(save_text_file(*fs_, "/t/a", "12345", std::nullopt, std::nullopt));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Integrity);
  EXPECT_NE(r.error().message().find("saved 5 bytes but the server reports 2; the file may be incomplete"),
            std::string::npos)
      << r.error().message();
}

TEST_F(TextFiles, AFileGoneAfterTheSaveIsATransferFailure) {
  fs_->add_file("/t/a", "one");
  // The last argument is how many calls pass before the failure strikes. With 1, the stat before
  // the upload succeeds and the next one reports the file as missing.
  fs_->fail_next(FsOp::Stat, CoreError::not_found("/t/a"), 1);  // the stat after the upload
  auto r = run(save_text_file(*fs_, "/t/a", "x", std::nullopt, std::nullopt));
  ASSERT_FALSE(r);
  // The NotFound from that stat is turned into a Transfer error, so a file lost during the save
  // does not look like a path that never existed.
  EXPECT_EQ(r.error().kind, CoreError::Kind::Transfer);
  EXPECT_NE(r.error().message().find("/t/a disappeared after saving"), std::string::npos);
}

// A backend with modes whose rename never replaces a file (as SFTP version 3 servers do).
struct StagedSave : MemoryFsTest {
  // The fixture's backend is swapped for one with the needed features. The chmod gives /t/a a mode
  // to preserve, and the call log is cleared last so that the tests see only the calls made by the
  // save.
  StagedSave() {
    fs_ = MemoryFs::make({.attributes = true, .rename_replaces = false});
    fs_->add_file("/t/a", "old text", 5);
    EXPECT_TRUE(run(fs_->chmod("/t/a", 0600)));
    fs_->clear_calls();
  }
  // No expected time or size is passed, so the change check never interferes and these tests
  // exercise only the way the bytes reach the file.
  Result<TextFile> save(std::string content, std::optional<std::uint32_t> known_mode = std::nullopt,
                        std::string path = "/t/a") {
    return run(save_text_file(*fs_, path, std::move(content), std::nullopt, std::nullopt, known_mode));
  }
};

TEST_F(StagedSave, WrittenBesideTheFileThenRenamedIntoPlaceWithItsMode) {
  auto r = save("new text!");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(fs_->content("/t/a"), "new text!");
  EXPECT_EQ(fs_->mode("/t/a"), 0600u);
  // The listing holds only the folder and the file, so no staged copy is left behind after the
  // rename.
  EXPECT_EQ(fs_->paths(), (std::vector<std::string>{"/t", "/t/a"}));
  auto uploads = paths_of(FsOp::Upload);
  ASSERT_EQ(uploads.size(), 1u);
  // The staged copy lies in the same folder as the target under a hidden name. The middle of the
  // name is not fixed, so only its beginning and end are compared.
  EXPECT_TRUE(uploads[0].starts_with("/t/.a.") && uploads[0].ends_with(".zavpart")) << uploads[0];
  // The backend refuses a rename onto an existing file, so the save removes /t/a and renames
  // again. The staged copy must be complete by then, because for a moment it is the only one.
  EXPECT_EQ(paths_of(FsOp::RemoveFile), std::vector<std::string>{"/t/a"});  // the refused rename's way
  // A new file is staged too.
  ASSERT_TRUE(save("fresh", std::nullopt, "/t/new"));
  EXPECT_EQ(fs_->content("/t/new"), "fresh");
}

TEST_F(StagedSave, AWriteCutShortLeavesTheFileAsItWas) {
  // Three ways to fail before the swap follow: the upload breaks after 3 bytes, the stat of the
  // staged copy fails, and that stat reports a wrong size. The checks at the end cover all three
  // at once.
  fs_->fail_after_bytes(FsOp::Upload, 3, CoreError::connection("link dropped"));
  EXPECT_FALSE(save("a much longer text than before"));
  fs_->fail_next(FsOp::Stat, CoreError::connection("link dropped"), 1);  // the staged copy's stat
  EXPECT_FALSE(save("another text"));
  // Only entries with the staged suffix are altered, so the stat of /t/a itself stays true. The
  // staged copy claims 1 byte where "third text" has 10.
  fs_->on_stat([](Entry& e) {
    if (e.name.ends_with(".zavpart")) e.size = 1;
  });
  auto short_write = save("third text");
  ASSERT_FALSE(short_write);
  EXPECT_EQ(short_write.error().kind, CoreError::Kind::Integrity);
  EXPECT_EQ(fs_->content("/t/a"), "old text");
  EXPECT_EQ(fs_->paths(), (std::vector<std::string>{"/t", "/t/a"}));
}

TEST_F(StagedSave, AFolderThatTakesNoNewFileIsWrittenInPlaceAndAFailedSwapLeavesTheFile) {
  // Only the first upload is refused, which is the one to the staged name. The save then falls
  // back to writing straight to /t/a, the last upload in the log.
  fs_->fail_next(FsOp::Upload, CoreError::permission("no new files here"));
  ASSERT_TRUE(save("in place"));
  EXPECT_EQ(fs_->content("/t/a"), "in place");
  EXPECT_EQ(paths_of(FsOp::Upload).back(), "/t/a");
  // The old file cannot be taken away: the staged copy goes, the file stays as it was.
  fs_->add_file("/t/b", "old b");
  ASSERT_TRUE(run(fs_->chmod("/t/b", 0644)));
  // The failure is tied to /t/b, so removing the staged copy, which goes through a different path,
  // still works and the clean-up can succeed.
  fs_->fail_path(FsOp::RemoveFile, "/t/b", CoreError::permission("not yours"));
  EXPECT_FALSE(save("new b", std::nullopt, "/t/b"));
  EXPECT_EQ(fs_->content("/t/b"), "old b");
  EXPECT_EQ(fs_->paths(), (std::vector<std::string>{"/t", "/t/a", "/t/b"}));
  // Taken away but the copy not put in its place: the text is kept, and the message says where.
  fs_->clear_failures();
  // The first rename is let through to the backend, which refuses it because /t/b exists. The file
  // is then removed, and the second rename is the one that meets this failure.
  fs_->fail_next(FsOp::Rename, CoreError::connection("link dropped"), 1);
  auto lost = save("newest b", std::nullopt, "/t/b");
  ASSERT_FALSE(lost);
  const auto staged = paths_of(FsOp::Upload).back();
  // With /t/b already gone, the staged copy is the only place the text exists. It must be kept
  // here, although the earlier failures delete it.
  EXPECT_EQ(lost.error().message(),
            "storage error: /t/b could not be replaced; the saved text is in " + staged);
  EXPECT_EQ(fs_->content(staged), "newest b");
}

TEST_F(StagedSave, WithoutAModeToKeepTheFileIsWrittenInPlace) {
  // No chmod follows, so the entry tells no mode. Swapping in a new file could then change the
  // permissions unnoticed; writing in place keeps the file and whatever mode it has.
  fs_->add_file("/t/b", "no mode");
  ASSERT_TRUE(save("in place", std::nullopt, "/t/b"));
  EXPECT_EQ(paths_of(FsOp::Upload), std::vector<std::string>{"/t/b"});
  // The caller may know the mode when the entry does not tell it.
  fs_->clear_calls();
  ASSERT_TRUE(save("staged", 0640, "/t/b"));
  EXPECT_EQ(fs_->mode("/t/b"), 0640u);
  EXPECT_NE(paths_of(FsOp::Upload).front(), "/t/b");
  // A staged copy that cannot be given the mode is dropped and the file written in place.
  fs_->clear_calls();
  // /t/a does have a mode, so the save starts out staged and fails only when it sets the mode on
  // the copy. The log then ends with an upload to the file itself.
  fs_->fail_next(FsOp::Chmod, CoreError::protocol("this connection cannot change permissions"));
  ASSERT_TRUE(save("kept mode"));
  EXPECT_EQ(fs_->content("/t/a"), "kept mode");
  EXPECT_EQ(paths_of(FsOp::Upload).back(), "/t/a");
  EXPECT_EQ(fs_->paths(), (std::vector<std::string>{"/t", "/t/a", "/t/b"}));
}

// The expected texts are raw strings, so the \n in them is a backslash and an n, the escaped form
// of the real line break passed in. A missing time is written as null and the key is not left out.
TEST(TextFileJson, FourKeysInOrder) {
  EXPECT_EQ(text_file_to_json({"/a \"b\"", "x\ny", 3, 17}),
            R"({"path":"/a \"b\"","content":"x\ny","size":3,"modified":17})");
  EXPECT_EQ(text_file_to_json({"/a", "", 0, std::nullopt}),
            R"({"path":"/a","content":"","size":0,"modified":null})");
}

}  // namespace
}  // namespace zav::test

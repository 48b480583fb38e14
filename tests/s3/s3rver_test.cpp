// S3Fs against a real S3 server (s3rver): the probe, buckets, folders made of prefixes, stat,
// multipart uploads, resumed downloads, folder renames and the refusals that protect data.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/connector/backend_factories.hpp"
#include "core/fs/s3/s3_ranges.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/s3/s3_env.hpp"
#include "tests/support/pattern_stream.hpp"

namespace zav::test {
namespace {

using s3::kS3PartSize;
using s3::kS3RangeSize;

// Each test starts with its own connection and an empty bucket, so keys such as "dir" can be used
// again in every test. The server is shared, though: a test must expect foreign buckets in the
// listing of "/".
class S3rver : public ::testing::Test, public TaskRunner {
 protected:
  void SetUp() override {
    fs_ = s3rver_fs(runtime());
    bucket_ = fresh_bucket(runtime(), *fs_);
  }
  std::string at(std::string_view key) const { return bucket_ + "/" + std::string(key); }
  // A failed ASSERT leaves only this helper, not the test that called it; the test is marked as
  // failed and runs on.
  void put(const std::string& path, std::string_view content) {
    SpanSource source(content);
    auto r = run(fs_->upload(path, 0, source, token_));
    ASSERT_TRUE(r) << r.error().message();
  }
  // ASSERT cannot be used in a function that returns a value, so a failed download is recorded and
  // whatever bytes arrived are returned.
  std::string get(const std::string& path, std::uint64_t offset = 0) {
    BufferSink sink;
    auto r = run(fs_->download(path, offset, sink, token_));
    EXPECT_TRUE(r) << r.error().message();
    return std::string(sink.bytes().begin(), sink.bytes().end());
  }
  // Sorted by name, so that expected lists do not depend on the backend's order, which puts
  // folders first.
  std::vector<std::pair<std::string, std::string>> listed(const std::string& path) {
    auto r = run(fs_->list(path));
    EXPECT_TRUE(r) << r.error().message();
    std::vector<std::pair<std::string, std::string>> out;
    if (r)
      for (const Entry& e : *r)
        out.emplace_back(e.name, e.path + (e.is_dir() ? " dir" : " file"));
    std::sort(out.begin(), out.end());
    return out;
  }

  std::shared_ptr<S3Fs> fs_;
  std::string bucket_;
  CancellationToken token_;
};

TEST_F(S3rver, ConnectsWithTheProbeAndAnswersItsFixedFacts) {
  EXPECT_EQ(fs_->label(), "s3://" + s3rver_server().endpoint());
  EXPECT_EQ(*run(fs_->home()), "/");
  EXPECT_TRUE(fs_->features().whole_file_uploads);
  EXPECT_TRUE(fs_->is_connected());
  EXPECT_FALSE(fs_->features().exec);
  // The connector's list of this build has the S3 factory.
  auto factories = builtin_backend_factories();
  ASSERT_TRUE(factories.s3);
  auto via_factory = run(factories.s3(s3rver_args(runtime())));
  ASSERT_TRUE(via_factory) << via_factory.error().message();
  EXPECT_EQ((*via_factory)->label(), fs_->label());
}

TEST_F(S3rver, ListsBucketsAtTheTopAndStatsThem) {
  auto buckets = run(fs_->list("/"));
  ASSERT_TRUE(buckets) << buckets.error().message();
  // Entry names have no leading slash, bucket paths do.
  const std::string name = bucket_.substr(1);
  // Searched by name, since buckets of other tests may be listed beside this one.
  auto it = std::find_if(buckets->begin(), buckets->end(), [&](const Entry& e) { return e.name == name; });
  ASSERT_NE(it, buckets->end());
  EXPECT_EQ(it->path, bucket_);
  EXPECT_TRUE(it->is_dir());
  EXPECT_TRUE(it->modified.has_value());
  // The empty path means the top as well.
  EXPECT_EQ(run(fs_->list(""))->size(), buckets->size());

  EXPECT_EQ(run(fs_->stat("/"))->value().path, "/");
  EXPECT_TRUE(run(fs_->stat(bucket_))->value().is_dir());
  // For something absent, `stat` succeeds with no entry inside, while `list` fails with NotFound.
  // The outer result therefore says whether the question could be answered, the inner value
  // whether the thing exists.
  EXPECT_FALSE(run(fs_->stat("/zav-no-such-bucket"))->has_value());
  auto missing = run(fs_->list("/zav-no-such-bucket"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CoreError::Kind::NotFound);
  EXPECT_EQ(missing.error().message(), "not found: /zav-no-such-bucket/");
}

TEST_F(S3rver, FoldersAreKeyPrefixesWithTheirMarkerHidden) {
  // This folder has a marker object of its own; "only-subfolders" below gets none and exists only
  // through the key beneath it.
  ASSERT_TRUE(run(fs_->mkdir(at("dir"))));
  put(at("dir/x.txt"), "x");
  put(at("dir/sub/y"), "y");
  put(at("only-subfolders/deeper/z"), "z");
  // The marker "dir/" must not show up as an entry of its own folder, so just these two are
  // listed.
  const std::vector<std::pair<std::string, std::string>> want = {{"sub", at("dir/sub") + " dir"},
                                                                 {"x.txt", at("dir/x.txt") + " file"}};
  EXPECT_EQ(listed(at("dir")), want);
  EXPECT_EQ(listed(at("dir/")), want);
  // (s3rver leaves out "only-subfolders" here: see s3rver_server.hpp.)
  EXPECT_EQ(listed(bucket_)[0], std::make_pair(std::string("dir"), at("dir") + " dir"));
  EXPECT_EQ(listed(bucket_ + "/"), listed(bucket_));

  // `stat_file` looks for an object alone: a prefix of that name is no file.
  struct StatCase {
    std::string key;
    // No kind means that `stat` must find nothing; `file` says whether `stat_file` must find an
    // object.
    std::optional<EntryKind> kind;
    bool file = false;
  };
  // "dir/x" is the beginning of the key "dir/x.txt" but neither an object nor a folder. A lookup
  // by prefix without the closing slash would wrongly find it.
  for (const StatCase& c : {StatCase{"dir", EntryKind::Dir}, StatCase{"only-subfolders", EntryKind::Dir},
                            StatCase{"dir/x.txt", EntryKind::File, true}, StatCase{"nothing", std::nullopt},
                            StatCase{"dir/x", std::nullopt}}) {
    auto e = run(fs_->stat(at(c.key)));
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(e->has_value(), c.kind.has_value()) << c.key;
    if (*e && c.kind) {
      EXPECT_EQ((*e)->kind, *c.kind) << c.key;
      EXPECT_EQ((*e)->path, at(c.key));
    }
    auto f = run(fs_->stat_file(at(c.key)));
    ASSERT_TRUE(f) << f.error().message();
    EXPECT_EQ(f->has_value(), c.file) << c.key;
    // Where both calls find something, they must agree on every field compared, not just on the
    // path.
    if (*f && *e) {
      EXPECT_EQ(**f, **e) << c.key;
    }
  }
  auto file = run(fs_->stat(at("dir/x.txt")));
  EXPECT_EQ((*file)->size, 1u);
  EXPECT_TRUE((*file)->modified.has_value());

  // The marker goes; the folder stays while it holds objects.
  ASSERT_TRUE(run(fs_->remove_dir(at("dir"))));
  EXPECT_TRUE(run(fs_->stat(at("dir")))->has_value());
  // Removing a folder that was never there succeeds, as S3 does not report the deletion of an
  // absent key as an error.
  ASSERT_TRUE(run(fs_->remove_dir(at("never-made"))));
}

TEST_F(S3rver, MultipartUploadsArriveWholeAtTheirPartBoundaries) {
  // One byte less than a part, exactly one part, and five parts with 3 bytes over: the sizes where
  // a wrong boundary would lose a byte or send an empty last part.
  for (std::uint64_t size :
       {std::uint64_t{kS3PartSize} - 1, std::uint64_t{kS3PartSize}, std::uint64_t{kS3PartSize} * 5 + 3}) {
    SCOPED_TRACE(size);
    const std::string path = at("big-" + std::to_string(size));
    // Content is generated from a pattern that the sink checks as it arrives, which shows bytes
    // that are missing, doubled or out of order as well as a wrong total.
    PatternSource source(size);
    auto sent = run(fs_->upload(path, 0, source, token_));
    ASSERT_TRUE(sent) << sent.error().message();
    EXPECT_EQ(*sent, size);
    EXPECT_EQ(run(fs_->stat(path))->value().size, size);
    CountingSink sink;
    auto got = run(fs_->download(path, 0, sink, token_));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, size);
    EXPECT_TRUE(sink.intact());
    EXPECT_EQ(sink.flushes(), 1u);
  }
}

// A sink that puts another object under the download's name once it has taken `after` bytes.
class ReplacingSink final : public ByteSink {
 public:
  ReplacingSink(S3Fs& fs, std::string path, std::uint64_t after)
      : fs_(fs), path_(std::move(path)), after_(after) {}
  // The chunk goes to the inner sink first, so the count includes it when it is compared with
  // `after_`.
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    ZAV_CO_TRY(std::size_t n, co_await inner.write(data));
    if (inner.count() > after_ && !replaced) {
      // Set before the upload is awaited, so that the object is replaced once and not again on
      // each later write.
      replaced = true;
      SpanSource other(std::string_view("another object"));
      CancellationToken token;
      // Awaited inside the write, so the new object is stored by the time the write returns. The
      // upload has a token of its own and does not share the download's.
      ZAV_CO_TRY_VOID(co_await fs_.upload(path_, 0, other, token));
    }
    co_return n;
  }
  Task<Status> flush() override { return inner.flush(); }
  CountingSink inner;
  bool replaced = false;

 private:
  S3Fs& fs_;
  std::string path_;
  std::uint64_t after_;
};

// A sink that cancels its token once it has taken `after` bytes.
struct CancellingSink final : ByteSink {
  explicit CancellingSink(std::uint64_t after) : after(after) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    ZAV_CO_TRY(std::size_t n, co_await inner.write(data));
    // The write that cancels still reports its bytes as taken. The Cancelled error must therefore
    // come from the download noticing the token, not from the sink.
    if (inner.count() > after) token.cancel();
    co_return n;
  }
  Task<Status> flush() override { return inner.flush(); }
  CountingSink inner;
  // Belongs to the sink, and has to be handed to the download along with it for the cancelling to
  // have an effect.
  CancellationToken token;
  std::uint64_t after;
};

// A large object comes in ranges beside its first reply: whole and in order, from byte 0 and from
// offsets in and at the edges of its pieces, into sinks that copy or keep chunks, flushed once.
// Replaced on the service while it comes, the download fails with only the first object's bytes;
// cancelled, it ends at once.
TEST_F(S3rver, LargeDownloadsComeInRangesWholeAndOfOneObject) {
  // Five ranges and 3 bytes, so the last piece is a short one.
  const std::uint64_t size = kS3RangeSize * 5 + 3;
  const std::string path = at("ranged");
  PatternSource source(size);
  ASSERT_TRUE(run(fs_->upload(path, 0, source, token_)));
  // In order: the start, one byte in, the last byte of the first range, 5 bytes into the third,
  // then with 2 ranges and one byte left, with exactly 2 ranges left, and with only 10 bytes left.
  for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1}, kS3RangeSize - 1, kS3RangeSize * 2 + 5,
                               size - 2 * kS3RangeSize - 1, size - 2 * kS3RangeSize, size - 10}) {
    for (bool whole : {false, true}) {
      SCOPED_TRACE(testing::Message() << offset << (whole ? " chunks" : " copies"));
      // The sink gets the offset too, since its pattern has to be compared from that position and
      // not from byte 0.
      CountingSink sink(CountingSink::Expect::Pattern, offset, whole);
      auto got = run(fs_->download(path, offset, sink, token_));
      ASSERT_TRUE(got) << got.error().message();
      // The result counts the bytes of this download alone, not those skipped by the offset.
      EXPECT_EQ(*got, size - offset);
      EXPECT_EQ(sink.count(), size - offset);
      EXPECT_TRUE(sink.intact());
      EXPECT_EQ(sink.flushes(), 1u);
    }
  }
  // Cancels once in the middle of the first range and once in the middle of the second.
  for (std::uint64_t after : {kS3RangeSize / 2, kS3RangeSize * 3 / 2}) {
    SCOPED_TRACE(after);
    // A new sink for each round, because the token of the previous one is already cancelled.
    CancellingSink cancelling(after);
    auto cut = run(fs_->download(path, 0, cancelling, cancelling.token));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, CoreError::Kind::Cancelled);
    EXPECT_TRUE(cancelling.inner.intact());
  }
  ReplacingSink replacing(*fs_, path, kS3RangeSize + 1);
  auto got = run(fs_->download(path, 0, replacing, token_));
  // Checked before the failure: a download that broke off before the replacement would prove
  // nothing about it.
  EXPECT_TRUE(replacing.replaced);
  ASSERT_FALSE(got);
  EXPECT_LT(replacing.inner.count(), size);
  // The sink still matches the pattern, so no byte of "another object" was written to it.
  EXPECT_TRUE(replacing.inner.intact());
}

TEST_F(S3rver, UploadRefusalsComeBeforeAnythingIsRead) {
  // Shared by both refused uploads, so the position checked afterwards covers the two of them.
  SpanSource source("data");
  auto offset = run(fs_->upload(at("f"), 1, source, token_));
  ASSERT_FALSE(offset);
  EXPECT_EQ(offset.error().message(), "protocol error: object storage cannot continue a partial upload");
  auto no_key = run(fs_->upload(bucket_, 0, source, token_));
  ASSERT_FALSE(no_key);
  EXPECT_EQ(no_key.error().message(), "invalid path: files go inside a bucket");
  EXPECT_EQ(source.position(), 0u);
  // An upload without any bytes must still create an object, and reading it back is a success with
  // no content.
  put(at("empty"), "");
  EXPECT_EQ(run(fs_->stat(at("empty")))->value().size, 0u);
  EXPECT_EQ(get(at("empty")), "");
}

TEST_F(S3rver, ResumedDownloadsStartAtTheOffset) {
  put(at("f"), "0123456789");
  EXPECT_EQ(get(at("f"), 3), "3456789");
  // Offset 9 of 10 bytes is the last one that still has something to send.
  EXPECT_EQ(get(at("f"), 9), "9");
  BufferSink past;
  // Offset 20 lies beyond the 10 bytes, where HTTP has no range to satisfy. The download must
  // still end as a success with 0 bytes.
  auto r = run(fs_->download(at("f"), 20, past, token_));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, 0u);
}

TEST_F(S3rver, RenameMovesObjectsAndFolders) {
  const std::string other = fresh_bucket(runtime(), *fs_);
  put(at("a.txt"), "A");
  // Goes to another bucket and into a folder "c" that nobody made, since a key needs no existing
  // parent.
  ASSERT_TRUE(run(fs_->rename(at("a.txt"), other + "/c/a.txt")));
  EXPECT_FALSE(run(fs_->stat(at("a.txt")))->has_value());
  EXPECT_EQ(get(other + "/c/a.txt"), "A");

  ASSERT_TRUE(run(fs_->mkdir(at("dir"))));
  put(at("dir/x"), "x");
  put(at("dir/sub/y"), "y");
  // The space and the accented letter must survive the encoding of keys in requests. The name also
  // begins with "dir", which matters for the next rename.
  put(at("dir with space/é"), "s");
  // Must move keys under "dir/" only. Matching on "dir" without the slash would take "dir with
  // space/é" along, and the rename of that folder further down would fail.
  ASSERT_TRUE(run(fs_->rename(at("dir"), at("new"))));
  EXPECT_EQ(listed(at("new")), (std::vector<std::pair<std::string, std::string>>{
                                   {"sub", at("new/sub") + " dir"}, {"x", at("new/x") + " file"}}));
  EXPECT_EQ(get(at("new/sub/y")), "y");
  // A folder exists as long as any key lies under its prefix, so finding nothing shows that the
  // marker and all the objects have left.
  EXPECT_FALSE(run(fs_->stat(at("dir")))->has_value());
  EXPECT_TRUE(run(fs_->stat(at("new/")))->has_value());  // the marker moved too
  ASSERT_TRUE(run(fs_->rename(at("dir with space"), at("moved"))));
  EXPECT_EQ(get(at("moved/é")), "s");

  struct Refusal {
    std::string from, to, message;
  };
  // "new" and "new/" are one folder in two spellings. S3 has no rename request, so a move is a
  // copy and a deletion; done onto itself, it would delete the only copy.
  for (const Refusal& c :
       {Refusal{at("missing"), at("x"), "not found: " + at("missing")},
        Refusal{bucket_, "/elsewhere", "invalid input: buckets cannot be renamed"},
        Refusal{at("new"), at("new/"), "invalid input: " + at("new") + " cannot be renamed onto itself"},
        Refusal{at("moved/é"), at("moved/é"),
                "invalid input: " + at("moved/é") + " cannot be renamed onto itself"}}) {
    auto r = run(fs_->rename(c.from, c.to));
    ASSERT_FALSE(r) << c.from;
    EXPECT_EQ(r.error().message(), c.message);
  }
  // The refused renames must have left the data where it was.
  EXPECT_EQ(get(at("moved/é")), "s");
  EXPECT_EQ(get(at("new/x")), "x");
}

TEST_F(S3rver, BucketsAreMadeAndRemovedButNeverAsFiles) {
  // The object keeps the bucket from being empty, which the refusal of `remove_dir` below depends
  // on.
  put(at("k"), "v");
  auto as_file = run(fs_->remove_file(bucket_));
  ASSERT_FALSE(as_file);
  // Refused as a bad path, because a bucket has no key that could name a file.
  EXPECT_EQ(as_file.error().kind, CoreError::Kind::Path);
  EXPECT_TRUE(run(fs_->stat(bucket_))->has_value());

  auto not_empty = run(fs_->remove_dir(bucket_));
  ASSERT_FALSE(not_empty);
  EXPECT_EQ(not_empty.error().message(), "storage error: the bucket is not empty");
  auto taken = run(fs_->mkdir(bucket_));
  ASSERT_FALSE(taken);
  // Only the beginning is compared, as the rest is the service's own wording.
  EXPECT_TRUE(taken.error().message().starts_with("storage error: bucket name is taken: "))
      << taken.error().message();

  // Order matters: the bucket can be removed only after its last object is gone.
  ASSERT_TRUE(run(fs_->remove_file(at("k"))));
  ASSERT_TRUE(run(fs_->remove_dir(bucket_)));
  EXPECT_FALSE(run(fs_->stat(bucket_))->has_value());
}

}  // namespace
}  // namespace zav::test

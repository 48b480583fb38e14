// Behaviours of servers users have that the plain peers do not show, played by pyftpdlib's quirks:
// a transfer abandoned on a server that ends it only when told ABOR (or never), a server refusing
// APPE, a taken name at MKD and a missing folder answered with 450.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "core/engine/transfer_step.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/ftp/ftp_env.hpp"
#include "tests/support/fake_step_host.hpp"
#include "tests/support/memory_fs.hpp"

namespace zav::test {
namespace {

using Clock = std::chrono::steady_clock;

class FtpInterop : public testing::Test, public TaskRunner {
 protected:
  std::shared_ptr<ftp::FtpFs> open(const FtpPeer& peer, ftp::FtpClientOptions options = trusting_options()) {
    auto fs = connect_ftp(*this, ftp_args(peer), std::move(options));
    EXPECT_TRUE(fs) << fs.error().message();
    return fs ? *fs : nullptr;
  }
  static void write_local(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // A connection to `peer` (with the idle time-out long enough to tell a stall from an answer) and
  // a download of a big file on it cancelled after its first chunk.
  std::shared_ptr<ftp::FtpFs> cancel_a_download(const FtpPeer& peer, const PeerTemp& temp,
                                                ftp::FtpClientOptions options = trusting_options()) {
    options.idle_timeout = std::chrono::seconds(30);
    auto fs = open(peer, options);
    if (!fs) return nullptr;
    write_local(temp.local + "/big", std::string(64 << 20, 'b'));
    CancellingSink sink;
    auto r = run(fs->download(temp.path + "/big", 0, sink, sink.token));
    EXPECT_FALSE(r);
    if (!r) {
      EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
    }
    return fs;
  }
  // A job uploading `local` over whatever is at `remote`, started and untried.
  static TransferJob upload_job(std::string local, std::string remote) {
    TransferJob job;
    job.id = "job-1";
    job.profile_id = "site-1";
    job.direction = Direction::Upload;
    job.local_path = std::move(local);
    job.remote_path = std::move(remote);
    job.state = JobState::Preparing;
    job.conflict_policy = ConflictPolicy::Overwrite;
    return job;
  }
  static std::string read_local(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

// The server sends a cut-off transfer's final reply only once ABOR comes: a cancelled download and a
// preview that read enough leave the session ready at once, not frozen until the idle time-out.
TEST_F(FtpInterop, AnAbandonedTransferIsAbortedAndTheSessionGoesOn) {
  const FtpPeer& peer = pyftpd({"abor_only"});
  PeerTemp temp(peer);
  const auto started = Clock::now();
  auto fs = cancel_a_download(peer, temp);
  ASSERT_TRUE(fs);
  auto listed = run(fs->list(temp.path));
  ASSERT_TRUE(listed) << listed.error().message();
  EXPECT_EQ(listed->size(), 1u);

  auto head = run(fs->preview(temp.path + "/big", 0, 4096));
  ASSERT_TRUE(head) << head.error().message();
  EXPECT_EQ(head->size(), 4096u);
  auto again = run(fs->list(temp.path));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(fs->is_connected());
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
}

// A server that answers neither the cut-off transfer nor ABOR: the wait is bounded and the session
// is given up, never handed to the next operation still owing a reply.
TEST_F(FtpInterop, AnUnansweredAbortGivesTheSessionUp) {
  const FtpPeer& peer = pyftpd({"abor_silent"});
  PeerTemp temp(peer);
  ftp::FtpClientOptions options = trusting_options();
  options.abort_wait = std::chrono::milliseconds(500);
  const auto started = Clock::now();
  auto fs = cancel_a_download(peer, temp, options);
  ASSERT_TRUE(fs);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
  EXPECT_FALSE(fs->is_connected());
  auto listed = run(fs->list(temp.path));
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, CoreError::Kind::Connection);
}

// A server refusing APPE: the continuation fails and keeps the partial file as it was; through the
// transfer step the staged file goes, so the next attempt writes it from zero with STOR.
TEST_F(FtpInterop, ARefusedAppendStartsTheUploadAgainFromZero) {
  const FtpPeer& peer = pyftpd({"appe451"});
  auto fs = open(peer);
  ASSERT_TRUE(fs);
  PeerTemp temp(peer);
  const std::string data(300 * 1024, 'u');
  write_local(temp.local + "/f", data.substr(0, 1000));
  SpanSource rest(std::string_view(data).substr(1000));
  CancellationToken token;
  auto refused = run(fs->upload(temp.path + "/f", 1000, rest, token));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "transfer error: 451 Append/Restart not permitted");
  EXPECT_EQ(read_local(temp.local + "/f"), data.substr(0, 1000));

  // An upload interrupted earlier: its staged file holds the first 100 KiB.
  const std::string staged = temp.local + "/g" + std::string(kPartSuffix);
  write_local(staged, data.substr(0, 100 * 1024));
  auto local = MemoryFs::make();
  local->add_dir("/l");
  local->add_file("/l/g", data);
  TransferJob job = upload_job("/l/g", temp.path + "/g");
  job.attempts = 1;
  job.bytes_total = data.size();
  FakeStepHost host(job, local);
  auto first = run(transfer_step(host, job, fs, nullptr, CancellationToken{}));
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().message(), "transfer error: 451 Append/Restart not permitted");
  EXPECT_FALSE(std::filesystem::exists(staged));

  job.attempts = 2;
  host.set_row(job);
  auto second = run(transfer_step(host, job, fs, nullptr, CancellationToken{}));
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(read_local(temp.local + "/g"), data);
  EXPECT_FALSE(std::filesystem::exists(staged));
}

// A server that stops answering EPSV after it has once (so the passive command and STOR go out in
// one write), and one whose STOR ends "451" after the data: the upload fails with the server's own
// reply as before, the session stays in step, and the engine's step never puts the staged file in
// place of the file there.
TEST_F(FtpInterop, ARefusedPassivePortOrStoreNeverPutsAFileInPlace) {
  struct Case {
    const char* quirk;
    const char* error;
  };
  for (const Case& c : {Case{"epsv_once", "storage error: 500 EPSV not understood."},
                        Case{"stor451", "transfer error: 451 Local error: disk full."}}) {
    SCOPED_TRACE(c.quirk);
    const FtpPeer& peer = pyftpd({c.quirk});
    PeerTemp temp(peer);
    write_local(temp.local + "/f", "old");
    auto local = MemoryFs::make();
    local->add_dir("/l");
    local->add_file("/l/f", "new bytes");
    const TransferJob job = upload_job("/l/f", temp.path + "/f");
    FakeStepHost host(job, local);
    auto fs = open(peer);
    ASSERT_TRUE(fs);
    auto step = run(transfer_step(host, job, fs, nullptr, CancellationToken{}));
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().message(), c.error);
    EXPECT_EQ(read_local(temp.local + "/f"), "old");
    // In step: the next exchange reads its own reply (a listing would need the refused EPSV).
    auto after = run(fs->stat(temp.path + "/f"));
    ASSERT_TRUE(after && *after);
    EXPECT_EQ((*after)->size, 3u);

    // A plain upload on a fresh session: the passive command and STOR in one write.
    auto other = open(peer);
    ASSERT_TRUE(other);
    SpanSource bytes("some bytes");
    CancellationToken token;
    auto up = run(other->upload(temp.path + "/g", 0, bytes, token));
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message(), c.error);
    auto again = run(other->stat(temp.path + "/f"));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ((*again)->size, 3u);
    EXPECT_TRUE(other->is_connected());
  }
}

// MKD of a taken name says it is taken, whatever the server's words; a listing of a missing
// folder is not found (never retried as a failed transfer) even where the server answers 450; an
// upload into it is refused and leaves the session as it was.
TEST_F(FtpInterop, TakenNamesAndMissingFoldersReadAsTheyAre) {
  struct Case {
    std::string name;
    const FtpPeer* peer;
  };
  const Case cases[] = {
      {"pyftpdlib", &pyftpd()},
      {"pyftpdlib 450", &pyftpd({"list450"})},
      {"vsftpd", &vsftpd(VsftpdMode::Plain)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fs = open(*c.peer);
    ASSERT_TRUE(fs);
    PeerTemp temp(*c.peer);
    std::filesystem::create_directories(temp.local + "/d");
    write_local(temp.local + "/file", "x");
    for (const char* taken : {"/d", "/file"}) {
      auto made = run(fs->mkdir(temp.path + taken));
      ASSERT_FALSE(made);
      EXPECT_EQ(made.error().message(), "storage error: " + temp.path + taken + ": already exists");
    }
    auto deeper = run(fs->mkdir(temp.path + "/none/x"));
    ASSERT_FALSE(deeper);
    EXPECT_EQ(deeper.error().message().find("already exists"), std::string::npos) << deeper.error().message();

    auto listed = run(fs->list(temp.path + "/none"));
    ASSERT_FALSE(listed);
    EXPECT_TRUE(is_not_found(listed.error())) << listed.error().message();
    EXPECT_FALSE(listed.error().retryable());
    // A small upload's bytes go out before the server's answer: a refusal still ends it at once.
    SpanSource small(std::string_view("tiny"));
    CancellationToken token;
    const auto started = Clock::now();
    auto refused = run(fs->upload(temp.path + "/none/f", 0, small, token));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().kind, CoreError::Kind::Connection) << refused.error().message();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    auto there = run(fs->list(temp.path));
    ASSERT_TRUE(there) << there.error().message();
    EXPECT_EQ(there->size(), 2u);
    EXPECT_TRUE(fs->is_connected());
  }
}

}  // namespace
}  // namespace zav::test

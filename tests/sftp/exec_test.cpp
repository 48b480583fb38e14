// Remote commands and interactive shells on the main sshd.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/timeout.hpp"
#include "core/net/ssh/ssh_channels.hpp"
#include "core/net/ssh/ssh_exec.hpp"
#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

class SftpExec : public ::testing::Test, public TaskRunner {
 protected:
  void SetUp() override {
    auto fs = run(sftp::SftpFs::connect(password_args(main_sshd())));
    ASSERT_TRUE(fs) << fs.error().message();
    fs_ = *fs;
  }
  std::shared_ptr<sftp::SftpFs> fs_;
};

TEST_F(SftpExec, CommandsAnswerTheirOutputAndStatus) {
  struct Case {
    const char* command;
    std::string out, err;
    std::optional<std::uint32_t> status;
  };
  const Case cases[] = {
      {"true", "", "", 0u},
      {"cat; echo after", "after\n", "", 0u},
      {"echo hello; echo oops >&2; exit 3", "hello\n", "oops\n", 3u},
      {"printf 'a\\377b'",
       "a\xEF\xBF\xBD"
       "b",
       "", 0u},
      {"kill -9 $$", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    auto r = run(fs_->exec(c.command));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->stdout_text, c.out);
    EXPECT_EQ(r->stderr_text, c.err);
    EXPECT_EQ(r->status, c.status);
  }
}

TEST_F(SftpExec, OutputIsKeptToAboutOneMebibyte) {
  auto r = run(fs_->exec("head -c 3145728 /dev/zero | tr '\\0' x; echo done >&2; exit 7"));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_GE(r->stdout_text.size(), ssh::kExecOutputLimit);
  EXPECT_LT(r->stdout_text.size(), ssh::kExecOutputLimit + 256 * 1024);
  EXPECT_EQ(r->stderr_text, "done\n");
  EXPECT_EQ(r->status, 7u);
}

TEST_F(SftpExec, CommandsRunBesideTransfersAndEachOther) {
  auto a = run(fs_->exec("sleep 1; echo a"));
  auto home = run(fs_->home());
  ASSERT_TRUE(a && home);
  EXPECT_EQ(a->stdout_text, "a\n");
}

TEST_F(SftpExec, AHungCommandCanBeAbandoned) {
  auto r = run(with_timeout(std::chrono::milliseconds(500), fs_->exec("sleep 600")));
  ASSERT_FALSE(r);
  // The connection stays usable.
  auto after = run(fs_->exec("echo still"));
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->stdout_text, "still\n");
  // A silent command past the idle limit ends with a connection error.
  auto conn_result = run(ssh::run_exec(fs_->ssh(), "sleep 600", std::chrono::milliseconds(300)));
  ASSERT_FALSE(conn_result);
  EXPECT_EQ(conn_result.error().kind, CoreError::Kind::Connection);
}

// A command ended from our side (idle limit, cancel at any step of its set-up) leaves nothing that
// the server's late answers could reach: sshd sends the exit status when the command ends, after
// our close. Under the address sanitizer a freed callback would be caught here.
TEST_F(SftpExec, EndedCommandsOutliveTheirLateAnswers) {
  const char* command = "sleep 1; exit 3";
  auto idle_ended = run(ssh::run_exec(fs_->ssh(), command, std::chrono::milliseconds(200)));
  ASSERT_FALSE(idle_ended);
  EXPECT_EQ(idle_ended.error().kind, CoreError::Kind::Connection);
  for (int ms : {0, 1, 2, 4, 8, 16, 32, 64, 128}) {
    auto cut = run(with_timeout(std::chrono::milliseconds(ms), fs_->exec(command)));
    if (cut) {
      EXPECT_EQ(cut->status, 3u);  // a slow machine may still finish it
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  auto after = run(fs_->exec("echo still"));
  ASSERT_TRUE(after) << after.error().message();
  EXPECT_EQ(after->stdout_text, "still\n");
}

// The server's SFTP process ending closes the channel although the SSH connection lives on: the
// backend then says it is not connected, so that it is replaced instead of failing every request.
TEST_F(SftpExec, AClosedSftpChannelIsNotConnected) {
  ASSERT_TRUE(fs_->is_connected());
  // sshd's process for this connection is the parent of both this command and its sftp-server.
  auto killed =
      run(fs_->exec("kill $(ps -o pid= -o comm= --ppid $PPID | awk '$2 == \"sftp-server\" {print $1}')"));
  ASSERT_TRUE(killed) << killed.error().message();
  ASSERT_EQ(killed->status, 0u) << killed->stderr_text;
  for (int i = 0; i < 100 && fs_->is_connected(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(fs_->is_connected());
  auto home = run(fs_->home());
  EXPECT_FALSE(home);
}

// Once armed, in its own turn of the loop (after the connection's, as a command's service reads on
// every round), waits for the server's next packet and takes it in through its channel's read: the
// packet then sits in libssh's buffers, where the loop's poll of the socket cannot see it.
class LateReader : public ssh::LoopSource {
 public:
  explicit LateReader(ssh_channel channel) : channel_(channel) {}
  int poll_fd() const override { return -1; }
  short poll_events() const override { return 0; }
  void turn(short) override {
    if (!armed) return;
    armed = false;
    pollfd p{ssh_get_fd(ssh_channel_get_session(channel_)), POLLIN, 0};
    took_one = ::poll(&p, 1, 5000) == 1;
    ssh_channel_poll(channel_, 0);
  }
  bool armed = false;
  bool took_one = false;

 private:
  ssh_channel channel_;
};

// A step waiting on the loop finds an answer that another channel's read took in after the step had
// its look: the loop must not sleep on packets nobody has seen (it slept until the next keepalive).
// Both commands then wait for input, so nothing else comes that would wake the loop.
TEST_F(SftpExec, AStepFindsAnAnswerAnotherReadTookIn) {
  auto conn = fs_->ssh();
  auto answering = run(ssh::open_session_channel(*conn));
  ASSERT_TRUE(answering) << answering.error().message();
  // The answer is the end of its output (data would make libssh widen the window, and that write
  // woke the loop), late enough that the step has had its first look and armed the reader.
  ASSERT_TRUE(run(ssh::request_exec(*conn, answering->get(), "sleep 1; exec >/dev/null 2>&1; cat")));
  auto other = run(ssh::open_session_channel(*conn));
  ASSERT_TRUE(other) << other.error().message();
  ASSERT_TRUE(run(ssh::request_exec(*conn, other->get(), "cat")));
  LateReader reader(other->get());
  auto on_loop = [&](std::function<void()> fn) {
    ASSERT_TRUE(run(conn->calls().run<void>([fn] {
      fn();
      return Status{};
    })));
  };
  on_loop([&] { conn->loop().add_source(&reader); });

  ssh_channel ch = answering->get();
  bool armed = false;
  std::function<std::optional<Status>()> answered = [ch, &reader, &armed]() -> std::optional<Status> {
    if (ssh_channel_poll(ch, 0) == SSH_EOF) return Status{};
    if (!armed) reader.armed = armed = true;
    return std::nullopt;
  };
  auto r = run(with_timeout(std::chrono::seconds(10), conn->calls().call<void>(std::move(answered))));
  on_loop([&] { conn->loop().remove_source(&reader); });
  EXPECT_TRUE(reader.took_one);
  EXPECT_TRUE(r) << r.error().message();
}

// Collects the terminal's output until its exit message.
Task<std::pair<std::string, std::optional<TerminalExit>>> drain(TerminalOutputReceiver& out) {
  std::string text;
  for (;;) {
    auto m = co_await out.receive();
    if (!m) co_return std::pair{text, std::optional<TerminalExit>{}};
    if (auto* bytes = std::get_if<std::vector<std::uint8_t>>(&*m)) {
      text.append(bytes->begin(), bytes->end());
      continue;
    }
    auto exit = std::get<TerminalExit>(*m);
    auto after = co_await out.receive();
    EXPECT_FALSE(after.has_value());
    co_return std::pair{text, std::optional<TerminalExit>{exit}};
  }
}

TEST_F(SftpExec, AShellRunsInATerminal) {
  auto t = run(fs_->open_terminal(120, 40));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_TRUE(t->input->send(std::vector<std::uint8_t>{}));
  t->input->send(TerminalResize{100, 30});
  std::string typed = "stty size; echo err >&2; exit 5\n";
  t->input->send(std::vector<std::uint8_t>(typed.begin(), typed.end()));
  auto [text, exit] = run(drain(*t->output));
  ASSERT_TRUE(exit);
  EXPECT_EQ(exit->status, 5u);
  EXPECT_NE(text.find("30 100"), std::string::npos) << text;
  EXPECT_NE(text.find("err"), std::string::npos);
}

TEST_F(SftpExec, DroppingTheInputEndsTheShell) {
  auto t = run(fs_->open_terminal(80, 24));
  ASSERT_TRUE(t) << t.error().message();
  t->input.reset();
  auto [text, exit] = run(drain(*t->output));
  ASSERT_TRUE(exit);
  EXPECT_FALSE(exit->status.has_value());
}

}  // namespace
}  // namespace zav::test

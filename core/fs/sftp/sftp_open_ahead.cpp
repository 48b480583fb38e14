/*
 * Sends an SFTP OPEN from the constructor and lets its handle be claimed later, through a State
 * shared by the calling task and the jobs on the loop. A reply that arrives first is stored until
 * it is asked for; a request that arrives first is parked in the state and run by the reply. The
 * destructor posts a last job, so an unclaimed handle gets closed whichever of the two comes
 * first.
 */
#include "core/fs/sftp/sftp_open_ahead.hpp"

#include <optional>

#include "core/net/ssh/ssh_loop.hpp"

namespace zav::sftp {

// Loop thread only, once constructed.
struct OpenAhead::State : std::enable_shared_from_this<OpenAhead::State> {
  std::shared_ptr<SftpCore> core;
  bool answered = false;  // the OPEN's reply came
  std::optional<std::string> handle;
  std::optional<CoreError> failure;
  bool taken = false;      // the handle is the task's (asked for, or used for the end)
  bool abandoned = false;  // the task let go before taking it
  ssh::CompletionPtr<std::string> waiting;
  std::function<void()> deferred;  // the end, waiting for the handle

  // The order matters: the result is stored before the parked work that reads it runs, and the
  // abandoned check comes last, so a handle just claimed is not closed as well. std::exchange
  // empties each slot before the call, which also breaks the reference cycle of a deferred job
  // that holds this state.
  void opened(ReplyResult r) {
    answered = true;
    if (!r) {
      failure = sftp_error_to_core(r.error());
    } else if (r->type != Op::Handle) {
      failure = reply_failure(*r);
    } else {
      PacketReader in(r->body.data(), r->body.size());
      handle = in.str();
      if (!handle) failure = sftp_error_to_core(SftpFailure::protocol("malformed SFTP handle reply"));
    }
    if (waiting) give(std::exchange(waiting, nullptr));
    if (deferred) std::exchange(deferred, nullptr)();
    if (abandoned) close_untaken();
  }

  void give(const ssh::CompletionPtr<std::string>& c) {
    if (failure) return c->complete(std::unexpected(*failure));
    taken = true;
    c->complete(*handle);
  }

  // Reached from the destructor's job and from the OPEN's reply. While the reply is still out
  // there is no handle, so the first call does nothing and opened() calls again; taken keeps a
  // second CLOSE from going out.
  void close_untaken() {
    if (!handle || taken) return;
    taken = true;
    core->close_unanswered(*handle);
  }
};

OpenAhead::OpenAhead(SftpSessionPtr session, std::string path, std::uint32_t flags)
    : session_(std::move(session)), state_(std::make_shared<State>()) {
  state_->core = session_->core();
  auto s = state_;
  const bool posted = session_->gate()->post([s, path = std::move(path), flags] {
    auto id = s->core->next_id();
    s->core->submit(id, PacketWriter(Op::Open).u32(id).str(path).u32(flags).attrs({}).finish(),
                    [s](ReplyResult r) { s->opened(std::move(r)); });
  });
  // With the job refused no reply will come, so the outcome is filled in here; nothing on the loop
  // shares the state yet.
  if (!posted) {
    state_->answered = true;
    state_->failure = CoreError::connection("the connection is closed");
  }
}

OpenAhead::~OpenAhead() {
  session_->gate()->post([s = state_] {
    s->abandoned = true;
    s->close_untaken();
  });
}

Task<Result<std::string>> OpenAhead::handle() {
  auto s = state_;
  std::function<void(ssh::CompletionPtr<std::string>)> begin = [s](ssh::CompletionPtr<std::string> c) {
    if (s->answered) return s->give(c);
    s->waiting = c;
    // A cancelled wait leaves taken false, so the destructor's path still closes the handle.
    c->on_cancel = [s] { s->waiting = nullptr; };
  };
  return ssh::loop_operation<std::string>(session_->gate(), std::move(begin));
}

Task<Result<OpenAhead::Ended>> OpenAhead::write_and_end(
    std::vector<std::uint8_t> data, std::function<std::vector<RequestBuilder>(const std::string&)> ending) {
  auto s = state_;
  std::function<void(ssh::CompletionPtr<Ended>)> begin =
      [s, data = std::move(data), ending = std::move(ending)](ssh::CompletionPtr<Ended> c) {
        auto send = [s, c, data = std::move(data), ending = std::move(ending)]() mutable {
          if (c->done()) return;
          if (s->failure) return c->complete(std::unexpected(*s->failure));
          s->taken = true;
          // The WRITE (none for no bytes) and the ending, back to back; the WRITE's reply comes first.
          std::vector<RequestBuilder> builds;
          // The builders may hold references to h and data because submit_all calls them before it
          // returns.
          const std::string& h = *s->handle;
          if (!data.empty())
            builds.push_back([&h, &data](std::uint32_t id) {
              return PacketWriter(Op::Write).u32(id).str(h).u64(0).bytes(data.data(), data.size()).finish();
            });
          for (auto& b : ending(h))
            builds.push_back(std::move(b));
          const bool wrote = !data.empty();
          s->core->submit_all(builds, [c, wrote](std::vector<Result<Reply>> replies) {
            Ended out;
            if (wrote) {
              // With a WRITE and two ending requests three replies arrive: the first becomes
              // written, and erasing it leaves the two that belong to the ending.
              out.written =
                  replies.front() ? expect_ok(*replies.front()) : Status(fail(replies.front().error()));
              replies.erase(replies.begin());
            }
            out.replies = std::move(replies);
            c->complete(std::move(out));
          });
        };
        c->on_cancel = [s] { s->deferred = nullptr; };
        if (s->answered)
          send();
        else
          s->deferred = std::move(send);
      };
  return ssh::loop_operation<Ended>(session_->gate(), std::move(begin));
}

}  // namespace zav::sftp

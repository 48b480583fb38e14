/*
 * Lists a folder by keeping several READDIR requests in flight, with a shared Reads object
 * collecting the names on the loop thread. Each answer passes through got(), which stores it and
 * sends a replacement until an EOF or a failure. The result is handed over once the outstanding
 * count is back to zero.
 */
#include "core/fs/sftp/sftp_readdir.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>

#include "core/net/ssh/ssh_loop.hpp"

namespace zav::sftp {
namespace {

using Names = std::vector<NameItem>;

// The chain's state, on the loop thread only.
struct Reads : std::enable_shared_from_this<Reads> {
  std::shared_ptr<SftpCore> core;
  std::string path, handle;
  std::size_t limit = 0;
  ssh::CompletionPtr<Names> done;
  Names names;
  std::size_t outstanding = 0;
  bool ended = false;
  std::optional<CoreError> failure;

  void send() {
    auto id = core->next_id();
    // Counted before submit, because a closed core calls got() from inside submit and the count
    // would otherwise drop below zero.
    ++outstanding;
    core->submit(id, PacketWriter(Op::Readdir).u32(id).str(handle).finish(),
                 [self = shared_from_this()](ReplyResult r) { self->got(std::move(r)); });
  }

  void got(ReplyResult r) {
    --outstanding;
    if (done->done()) return;
    if (!ended && !failure) take(std::move(r));
    // The next READDIR goes out before this answer's names are read.
    if (!ended && !failure) send();
    // With a window of 3, a NAME answer takes the count to 2 and its replacement back to 3; after
    // an EOF nothing is sent, so the count runs down 2, 1, 0 and the last answer completes the
    // call.
    if (outstanding > 0 || done->done()) return;
    if (failure) return done->complete(std::unexpected(std::move(*failure)));
    done->complete(std::move(names));
  }

  void take(ReplyResult r) {
    if (!r) {
      failure = sftp_error_to_core(r.error());
      return;
    }
    // Tested before the type, since EOF is itself a status reply and would be turned into a
    // failure below.
    if (status_code(*r) == kFxEof) {
      ended = true;
      return;
    }
    if (r->type != Op::Name) {
      failure = reply_failure(*r);
      return;
    }
    auto chunk = decode_names(r->body.data(), r->body.size());
    if (!chunk) {
      failure = sftp_error_to_core(SftpFailure::protocol("malformed SFTP name reply"));
      return;
    }
    std::move(chunk->begin(), chunk->end(), std::back_inserter(names));
    // Exactly limit names pass. The check follows the append, so the list can exceed the limit by
    // part of one chunk before it fails.
    if (names.size() > limit)
      failure = CoreError::protocol(fmt::format("{} lists more than {} entries", path, limit));
  }
};

}  // namespace

Task<Result<std::vector<NameItem>>> read_dir_names(const SftpSessionPtr& session, std::string path,
                                                   std::string handle, std::size_t in_flight,
                                                   std::size_t limit) {
  auto reads = std::make_shared<Reads>();
  reads->core = session->core();
  reads->handle = std::move(handle);
  reads->limit = limit;
  reads->path = std::move(path);
  std::function<void(ssh::CompletionPtr<Names>)> begin = [reads, in_flight](ssh::CompletionPtr<Names> c) {
    reads->done = std::move(c);
    // A window of 0 is raised to 1: with no request sent, no answer would ever complete the call.
    for (std::size_t i = 0; i < std::max<std::size_t>(in_flight, 1); ++i)
      reads->send();
  };
  return ssh::loop_operation<Names>(session->gate(), std::move(begin));
}

}  // namespace zav::sftp

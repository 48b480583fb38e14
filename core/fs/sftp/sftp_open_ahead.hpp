// An upload's OPEN sent before the task has its bytes: the task reads its source while the request
// travels. A small file's bytes then go with the end of the upload (WRITE, then the requests that end
// it), which the loop sends as soon as the handle is there, so the task waits once, for their
// replies, and not first for the handle. A longer upload takes the handle and goes on as usual.
// A handle nobody took (the source failed, the task was cancelled) is closed without waiting.
// Threads: the members from the uploading task; the chain runs on the session's loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/sftp/sftp_session.hpp"

namespace zav::sftp {

using RequestBuilder = std::function<std::vector<std::uint8_t>(std::uint32_t)>;

class OpenAhead {
 public:
  // Posts the OPEN of `path` with `flags`.
  OpenAhead(SftpSessionPtr session, std::string path, std::uint32_t flags);
  ~OpenAhead();
  OpenAhead(const OpenAhead&) = delete;
  OpenAhead& operator=(const OpenAhead&) = delete;

  // The handle; the OPEN's failure as any request's (a status reply mapped by reply_failure).
  Task<Result<std::string>> handle();

  struct Ended {
    Status written;                      // the WRITE's answer (none sent for no bytes)
    std::vector<Result<Reply>> replies;  // those of `ending`, in its order
  };
  // WRITE of `data` at offset 0, then the requests `ending` makes for the handle, sent together once
  // the handle is there; the OPEN's failure instead when it failed.
  Task<Result<Ended>> write_and_end(std::vector<std::uint8_t> data,
                                    std::function<std::vector<RequestBuilder>(const std::string&)> ending);

  struct State;

 private:
  SftpSessionPtr session_;
  std::shared_ptr<State> state_;
};

}  // namespace zav::sftp

// `DeviceFs`: the backend of a device site, one of the user's own computers reached through the
// organisation server. Every operation is one or more HTTPS POSTs of a JSON request object to the
// call endpoint with the session's bearer token; file bytes move in 1 MiB "read" replies (raw
// bytes) and "write" requests (Base64).
//
// State: read-only but for `connected`, which turns false at the first 401 reply and never back
// (the session layer then connects anew with a fresh token). Any number of operations may run at
// once over the shared client. A computer that is offline (a 502-504 reply whose message says
// "offline") is asked again every 2 s for up to 20 s; nothing else is retried.
// Errors: no reply gives the client's classified error; other statuses as device_status_error;
// a JSON reply that does not read gives CoreError::Database. The token is a secret: it goes only
// into the Authorization of each request, never into a log or an error text.
// Memory: a download holds one reply (at most 1 MiB), an upload one chunk and its Base64 text.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "core/fs/connect_args.hpp"
#include "core/fs/device/device_protocol.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/net/http_client.hpp"

namespace zav::device {

// How long an offline computer is waited for: asked again every `interval` while at most `limit`
// has been waited.
struct OfflineWait {
  std::chrono::milliseconds interval{2000};
  std::chrono::milliseconds limit{19000};
};

class DeviceFs final : public RemoteFs {
 public:
  explicit DeviceFs(DeviceConnectArgs args, OfflineWait wait = {});

  // One call, no retry: the reply of a 2xx status (its body unread), else the mapped error.
  Task<Result<HttpResponse>> request(DeviceRequest request);
  // `request`, waiting for a computer that is offline.
  Task<Result<HttpResponse>> call_retrying(DeviceRequest request);
  // `call_retrying`, then the whole reply body (at most kDeviceReplyCap bytes).
  Task<Result<std::string>> call(DeviceRequest request);

  std::string label() const override { return label_; }
  Task<Result<std::string>> home() override;
  Task<Result<std::vector<Entry>>> list(std::string path) override;
  Task<Result<std::optional<Entry>>> stat(std::string path) override;
  Task<Status> mkdir(std::string path) override;
  Task<Status> remove_file(std::string path) override;
  Task<Status> remove_dir(std::string path) override;
  Task<Status> rename(std::string from, std::string to) override;
  Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                       const CancellationToken& cancel) override;
  Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) override;
  Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                     const CancellationToken& cancel) override;
  FsFeatures features() const override { return {.rename_replaces = true, .modification_times = true}; }
  bool is_connected() const override { return connected_.load(); }

 private:
  // A call whose JSON answer is only checked to be JSON.
  Task<Status> change(DeviceRequest request);
  // The bytes of a "read" reply, at most `len` of them.
  Task<Result<Bytes>> read_chunk(std::string path, std::uint64_t offset, std::uint64_t len);

  const std::string endpoint_;
  const std::string token_;
  const std::string label_;
  const HttpClientPtr client_;
  const OfflineWait wait_;
  std::atomic<bool> connected_{true};
};

}  // namespace zav::device

// `WebDavFs`: the backend of "webdav" and "webdavs" sites over the one HTTP client. Each operation
// is one request (PROPFIND, MKCOL, DELETE, MOVE, GET, PUT) on `base_url` plus the percent-encoded
// path, with Basic credentials sent up front when the site has a user name. Building the record
// sends nothing; `home` is the first request and serves as the login test.
//
// State: none after construction (read-only record, shared by every holder); any number of
// operations may run at once, the client pools the connections. `is_connected` is always true.
// Errors: no reply gives the client's classified error; a status outside 200-299 gives
// http_status_error of the status and the path the caller passed (remove_dir: the folder path with
// its "/"; rename: the source). Secrets: the password stays in memory, never in a log or message.
// Memory: downloads and uploads stream in the client's pieces; a PROPFIND reply is read whole up to
// kPropfindReplyCap; a preview holds at most the bytes asked for.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fs/connect_args.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/webdav/multistatus.hpp"
#include "core/net/http_client.hpp"

namespace zav::webdav {

// A PROPFIND reply larger than this fails with CoreError::Protocol (a listing of about 200,000
// entries fits).
inline constexpr std::size_t kPropfindReplyCap = 64u * 1024 * 1024;

class WebDavFs final : public RemoteFs {
 public:
  explicit WebDavFs(WebDavConnectArgs args);

  // The request URL of a path: base_url, then the path with "/" in front, encoded by uri_encode
  // with slashes kept (so a name never opens a query or a fragment).
  std::string url_of(std::string_view path) const;

  std::string label() const override;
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
  // PUT is whole; MOVE is sent with "Overwrite: F"; DELETE of a collection takes its members.
  FsFeatures features() const override {
    return {.whole_file_uploads = true,
            .refusing_upload = true,
            .modification_times = true,
            .remove_dir_takes_content = true};
  }
  bool is_connected() const override { return true; }
  // Its PUT carries "If-None-Match: *" where this connection found the server refusing such a PUT
  // over a file (a 412 is the taken name); until then, and on servers that write over the file
  // regardless (nginx, rclone), a PROPFIND looks first. The finding comes from a probe file of its
  // own, made and removed in the folder of the first such upload.
  std::shared_ptr<RemoteFs> with_refusing_upload() override;

 private:
  // A request with the method on the path's URL and the site's login.
  HttpRequest request_for(std::string method, std::string_view path) const;
  // Sends it; answers the reply of a 2xx status, else the mapped error about `path`.
  Task<Result<HttpResponse>> send(HttpRequest request, std::string path);
  HttpRequest move_request(std::string_view from, std::string_view to) const;
  // The same, but a 416 (range not satisfiable) comes back as a reply for the caller to judge.
  Task<Result<HttpResponse>> send_ranged(HttpRequest request, std::string path);
  Task<Result<std::vector<DavResponse>>> propfind(std::string path, std::string depth);
  // Whether a conditional PUT is known to refuse a taken name here, probing in `folder` once.
  Task<bool> refuses_conditional_puts(std::string folder);
  // Two PUTs of a new empty file with "If-None-Match: *": true where the second gets 412, false
  // where it writes over the first; none where the server refused the first or did not answer.
  Task<std::optional<bool>> probe_conditional_puts(std::string folder);

  const std::string base_url_;
  const std::string user_;
  const std::string password_;
  const HttpClientPtr client_;
  // What this connection knows of conditional PUTs (ConditionalPuts), shared with its variants.
  std::shared_ptr<std::atomic<int>> conditional_puts_ = std::make_shared<std::atomic<int>>(0);
  bool refuse_taken_ = false;  // the `with_refusing_upload` variant
};

}  // namespace zav::webdav

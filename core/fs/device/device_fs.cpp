/*
 * Carries out file operations on a device by sending one JSON request per call to a single
 * endpoint. Calls build up in layers: one request, then the same with waiting for an offline
 * computer, then reading the reply as text, then checking or parsing it as JSON. Downloads and
 * previews skip the text layer and take raw bytes from the reply, while uploads send their chunks
 * as ordinary change calls. File transfers track their own position, and a chunk shorter than
 * asked for marks the end of the data.
 */
#include "core/fs/device/device_fs.hpp"

#include <algorithm>

#include "core/async/timeout.hpp"
#include "core/async/with_cancel.hpp"
#include "core/fs/copy.hpp"

namespace zav::device {
namespace {

// Both tests must hold: a connection error whose detail lacks the lower-case word "offline" is
// returned without waiting. The retry therefore depends on the wording of the message.
bool is_offline(const CoreError& e) {
  return e.is(CoreError::Kind::Connection) && e.detail.find("offline") != std::string::npos;
}

// Up to `cap` bytes of the rest of the body; reading stops there, whatever the server still sends.
Task<Result<Bytes>> read_at_most(HttpResponse& reply, std::uint64_t cap) {
  Bytes out;
  while (out.size() < cap) {
    ZAV_CO_TRY(std::optional<Bytes> piece, co_await reply.next_chunk());
    if (!piece) break;
    // The last piece may overshoot: with a cap of 10 and pieces of 6 and 7 bytes, 6 and then 4 are
    // kept.
    const std::size_t take =
        static_cast<std::size_t>(std::min<std::uint64_t>(piece->size(), cap - out.size()));
    out.insert(out.end(), piece->begin(), piece->begin() + static_cast<std::ptrdiff_t>(take));
  }
  co_return out;
}

}  // namespace

DeviceFs::DeviceFs(DeviceConnectArgs args, OfflineWait wait)
    : endpoint_(std::move(args.endpoint)),
      token_(std::move(args.token)),
      label_(std::move(args.label)),
      client_(std::move(args.client)),
      wait_(wait) {}

Task<Result<HttpResponse>> DeviceFs::request(DeviceRequest call) {
  HttpRequest req;
  req.method = "POST";
  req.url = endpoint_;
  req.auth = HttpBearerAuth{token_};
  req.headers.push_back(HttpHeader{"Content-Type", "application/json"});
  req.body = device_request_text(call);
  ZAV_CO_TRY(HttpResponse reply, co_await client_->send(std::move(req)));
  const std::uint16_t status = reply.status();
  if (status >= 200 && status <= 299) co_return reply;
  auto body = co_await read_at_most(reply, kDeviceErrorCap);
  // If the error body cannot be read, the text stays empty and the status alone still yields an
  // error.
  const std::string text = body ? std::string(body->begin(), body->end()) : std::string();
  // Cleared before the error is returned, so a caller that sees the failure already finds
  // is_connected() false.
  if (status == 401) connected_.store(false);
  co_return fail(device_status_error(status, device_error_message(text)));
}

Task<Result<HttpResponse>> DeviceFs::call_retrying(DeviceRequest call) {
  std::chrono::milliseconds waited{0};
  for (;;) {
    // The request is passed by copy, because a later round may need to send it again.
    auto reply = co_await request(call);
    // waited counts only the pauses, not the time the requests take. With the default 2000 ms
    // interval and 19000 ms limit, the tenth pause starts at 18000 and the eleventh request, at
    // 20000, is the last.
    if (reply || !is_offline(reply.error()) || waited > wait_.limit) co_return reply;
    ZAV_CO_TRY_VOID(co_await sleep_for(wait_.interval));
    waited += wait_.interval;
  }
}

Task<Result<std::string>> DeviceFs::call(DeviceRequest call) {
  ZAV_CO_TRY(HttpResponse reply, co_await call_retrying(std::move(call)));
  ZAV_CO_TRY(std::string text, co_await reply.read_text(kDeviceReplyCap));
  co_return text;
}

Task<Status> DeviceFs::change(DeviceRequest call) {
  // this-> is needed because the parameter hides the method of the same name. A 2xx reply whose
  // body is not JSON still fails the change.
  ZAV_CO_TRY(std::string body, co_await this->call(std::move(call)));
  co_return check_device_json(body);
}

Task<Result<std::string>> DeviceFs::home() {
  ZAV_CO_TRY(std::string body, co_await call(DeviceRequest::home()));
  co_return read_device_home(body);
}

Task<Result<std::vector<Entry>>> DeviceFs::list(std::string path) {
  ZAV_CO_TRY(std::string body, co_await call(DeviceRequest::on("list", std::move(path))));
  co_return read_device_list(body);
}

Task<Result<std::optional<Entry>>> DeviceFs::stat(std::string path) {
  auto body = co_await call(DeviceRequest::on("stat", std::move(path)));
  if (!body) {
    // A missing path is a successful answer with no entry, so callers can tell it from a failed
    // call.
    if (body.error().is(CoreError::Kind::NotFound)) co_return std::optional<Entry>();
    co_return fail(body.error());
  }
  co_return read_device_stat(*body);
}

Task<Status> DeviceFs::mkdir(std::string path) {
  co_return co_await change(DeviceRequest::on("mkdir", std::move(path)));
}

Task<Status> DeviceFs::remove_file(std::string path) {
  co_return co_await change(DeviceRequest::on("remove_file", std::move(path)));
}

Task<Status> DeviceFs::remove_dir(std::string path) {
  co_return co_await change(DeviceRequest::on("remove_dir", std::move(path)));
}

Task<Status> DeviceFs::rename(std::string from, std::string to) {
  co_return co_await change(DeviceRequest::rename(std::move(from), std::move(to)));
}

Task<Result<Bytes>> DeviceFs::read_chunk(std::string path, std::uint64_t offset, std::uint64_t len) {
  // Only getting the reply is retried; a failure while its body is read is returned as it is.
  ZAV_CO_TRY(HttpResponse reply, co_await call_retrying(DeviceRequest::read(std::move(path), offset, len)));
  co_return co_await read_at_most(reply, len);
}

Task<Result<std::uint64_t>> DeviceFs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                               const CancellationToken& cancel) {
  std::uint64_t position = offset;
  for (;;) {
    if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
    Task<Result<HttpResponse>> asking = call_retrying(DeviceRequest::read(path, position, kDeviceChunk));
    // The race covers the whole retrying call, so a cancel also ends the pauses for an offline
    // computer.
    ZAV_CO_TRY(HttpResponse reply, co_await with_cancel(cancel, std::move(asking)));
    ZAV_CO_TRY(Bytes body, co_await read_at_most(reply, kDeviceChunk));
    // The sink takes at most a copy chunk at a time.
    for (std::size_t at = 0; at < body.size(); at += kChunkSize) {
      // A body of 600 KiB goes out as pieces of 256, 256 and 88 KiB.
      const std::span<const std::uint8_t> piece =
          std::span<const std::uint8_t>(body).subspan(at, std::min(kChunkSize, body.size() - at));
      ZAV_CO_TRY_VOID(co_await write_all(sink, piece));
    }
    position += body.size();
    // With 1 MiB chunks, a 2.5 MiB file ends on its third reply. A file of exactly 2 MiB also
    // needs a third, empty one, since a full chunk cannot show that it was the last.
    if (body.size() < kDeviceChunk) break;
  }
  ZAV_CO_TRY_VOID(co_await sink.flush());
  // Counts the bytes moved by this call, not the file's size: a resumed transfer leaves out what
  // lay before offset.
  co_return position - offset;
}

Task<Result<Bytes>> DeviceFs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  // After this cut, a length of 0 gives an empty result without any request.
  length = std::min(length, kPreviewLimit);
  Bytes out;
  while (out.size() < length) {
    const std::uint64_t n = std::min<std::uint64_t>(length - out.size(), kDeviceChunk);
    ZAV_CO_TRY(Bytes body, co_await read_chunk(path, offset + out.size(), n));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() < n) break;
  }
  co_return out;
}

Task<Result<std::uint64_t>> DeviceFs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                             const CancellationToken& cancel) {
  std::uint64_t position = offset;
  Bytes buffer(kDeviceChunk);
  for (bool first = true;; first = false) {
    if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
    std::size_t filled = 0;
    std::optional<CoreError> broke;  // the source failed after `filled` bytes
    // A source may answer fewer bytes than asked, so reads are gathered until the chunk is full,
    // the data ends or the source fails. Without this, a short read would pass for the end of the
    // file below.
    while (filled < buffer.size()) {
      auto got = co_await source.read(std::span<std::uint8_t>(buffer).subspan(filled));
      if (!got) {
        broke = std::move(got.error());
        break;
      }
      if (*got == 0) break;
      filled += *got;
    }
    // What a broken source gave is still written, so a resume continues after it.
    if (broke && filled == 0) co_return fail(std::move(*broke));
    // An empty first chunk still goes out: it creates or empties the file.
    if (filled == 0 && !first) break;
    const std::span<const std::uint8_t> chunk(buffer.data(), filled);
    // The flag is set only for the first chunk of an upload from offset 0. Setting it on a resume
    // or a later chunk would discard bytes already written.
    Task<Status> writing = change(DeviceRequest::write(path, position, first && offset == 0, chunk));
    ZAV_CO_TRY_VOID(co_await with_cancel(cancel, std::move(writing)));
    position += filled;
    // If the source gives 300 KiB and then fails, those bytes are written first and its error is
    // returned here. Should that write fail too, the write's error is the one returned.
    if (broke) co_return fail(std::move(*broke));
    if (filled < buffer.size()) break;
  }
  co_return position - offset;
}

}  // namespace zav::device

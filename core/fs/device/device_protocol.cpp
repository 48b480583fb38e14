/*
 * Builds the device protocol's request values, writes them as JSON and turns reply bodies into
 * values or errors. The factories fill only the fields their operation uses, and the writer emits
 * a key for each field that is set. Reply readers take the whole body as text and keep no state
 * between calls. A body that fails to read comes back as a Database error, while error replies go
 * through the message and status helpers instead.
 */
#include "core/fs/device/device_protocol.hpp"

#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"

namespace zav::device {
namespace {

// The JSON reader's failures are Invalid; a device reply that does not read is Database.
CoreError as_reply_error(CoreError e) {
  // Only the detail text is carried over; the reader's own error kind is dropped.
  return CoreError::database(std::move(e.detail));
}

template <class T>
Result<T> read_reply(std::string_view body) {
  auto r = json::read<T>(body);
  if (!r) return fail(as_reply_error(std::move(r.error())));
  return std::move(*r);
}

}  // namespace

DeviceRequest DeviceRequest::home() {
  DeviceRequest r;
  r.op = "home";
  return r;
}

DeviceRequest DeviceRequest::on(std::string op, std::string path) {
  DeviceRequest r;
  r.op = std::move(op);
  r.path = std::move(path);
  return r;
}

DeviceRequest DeviceRequest::rename(std::string from, std::string to) {
  DeviceRequest r = on("rename", std::move(from));
  r.to = std::move(to);
  return r;
}

DeviceRequest DeviceRequest::read(std::string path, std::uint64_t offset, std::uint64_t len) {
  DeviceRequest r = on("read", std::move(path));
  r.offset = offset;
  r.len = len;
  return r;
}

DeviceRequest DeviceRequest::write(std::string path, std::uint64_t offset, bool truncate,
                                   std::span<const std::uint8_t> bytes) {
  DeviceRequest r = on("write", std::move(path));
  r.offset = offset;
  r.truncate = truncate;
  // Encoded here because the body is JSON text, which cannot carry raw bytes.
  r.data = base64_encode(bytes);
  return r;
}

std::string device_request_text(const DeviceRequest& r) {
  std::string out;
  json::ObjectWriter w(out);
  // The order of these lines is the key order on the wire, so a new field must go in at its sorted
  // place. Each test asks whether a value is present, not whether it is non-zero: read("/a", 0,
  // 10) gives {"len":10,"offset":0,"op":"read","path":"/a"}.
  if (r.data) w.member("data", *r.data);
  if (r.len) w.member("len", *r.len);
  if (r.offset) w.member("offset", *r.offset);
  w.member("op", r.op);
  if (r.path) w.member("path", *r.path);
  if (r.to) w.member("to", *r.to);
  if (r.truncate) w.member("truncate", *r.truncate);
  w.close();
  return out;
}

std::string device_error_message(std::string_view body) {
  constexpr std::string_view kPrefix = "not found: ";
  auto value = json::parse(body);
  std::string message = "the request failed";
  if (value && value->is_object())
    if (const json::Value* m = value->find("message"); m && m->is_string()) message = m->as_string();
  // Removed once, from the front only: "not found: /a" becomes "/a", and a message that is just
  // the prefix becomes empty.
  if (message.starts_with(kPrefix)) message.erase(0, kPrefix.size());
  return message;
}

CoreError device_status_error(std::uint16_t status, std::string message) {
  switch (status) {
    case 401:
      return CoreError::auth(std::move(message));
    case 403:
      return CoreError::permission(std::move(message));
    case 404:
      return CoreError::not_found(std::move(message));
    case 502:
    case 503:
    case 504:
      return CoreError::connection(std::move(message));
    default:
      return CoreError::protocol(std::move(message));
  }
}

Status check_device_json(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return fail(as_reply_error(std::move(value.error())));
  return Status{};
}

Result<std::string> read_device_home(std::string_view body) {
  auto value = json::parse(body);
  if (!value) return fail(as_reply_error(std::move(value.error())));
  // Valid JSON of another type, such as null or an object, falls through to "/"; only a body that
  // does not parse is an error.
  if (value->is_string()) return std::string(value->as_string());
  return std::string("/");
}

Result<std::vector<Entry>> read_device_list(std::string_view body) {
  ZAV_TRY(std::vector<Entry> entries, read_reply<std::vector<Entry>>(body));
  // A name that cannot be one component of a path ("", ".", "..", a "/" or NUL inside) is no
  // child of the folder: callers would join it into paths outside it.
  std::erase_if(entries, [](const Entry& e) {
    // A refused name drops that entry alone, so the call still succeeds with a shorter list.
    if (check_entry_name(e.name)) return false;
    ZAV_LOG_DEBUG("zav_core::device", "device: skipping listed name {}", e.path);
    return true;
  });
  return entries;
}

Result<std::optional<Entry>> read_device_stat(std::string_view body) {
  // A null reply is a success holding nullopt, which callers must tell apart from a failed read.
  return read_reply<std::optional<Entry>>(body);
}

}  // namespace zav::device

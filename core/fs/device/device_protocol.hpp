// The device protocol's texts: the request object each operation posts to the organisation
// server's call endpoint, and the reading of the replies (entries, the start folder, error
// messages). Pure functions over bytes, no I/O, any thread, so bad replies can be fed to them
// directly.
//
// Request objects are compact JSON with their keys in ascending byte order ("data", "len",
// "offset", "op", "path", "to", "truncate"), only the operation's own. Replies are read by the
// strict JSON reader: a reply that is not JSON, or an entry that does not read, fails with
// CoreError::Database and the reader's message, never a partial answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/fs/entry.hpp"

namespace zav::device {

// The bytes one "read" asks for and one "write" carries.
inline constexpr std::uint64_t kDeviceChunk = 1048576;
// A JSON reply longer than this fails (CoreError::Protocol): a listing of about 200,000 entries fits.
inline constexpr std::size_t kDeviceReplyCap = 64u * 1024 * 1024;
// Of an error reply only this much is read for its message.
inline constexpr std::size_t kDeviceErrorCap = 64u * 1024;

struct DeviceRequest {
  std::string op;
  std::optional<std::string> path;
  std::optional<std::string> to;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> len;
  std::optional<bool> truncate;
  std::optional<std::string> data;  // Base64 already

  static DeviceRequest home();
  static DeviceRequest on(std::string op, std::string path);
  static DeviceRequest rename(std::string from, std::string to);
  static DeviceRequest read(std::string path, std::uint64_t offset, std::uint64_t len);
  static DeviceRequest write(std::string path, std::uint64_t offset, bool truncate,
                             std::span<const std::uint8_t> bytes);
};

// {"data":…,"len":…,"offset":…,"op":…,"path":…,"to":…,"truncate":…} with the keys the request has.
std::string device_request_text(const DeviceRequest& request);

// The message of an error reply: the text under a top-level "message" key, without a leading
// "not found: "; "the request failed" when the body is not JSON, not an object or has no text there.
std::string device_error_message(std::string_view body);

// The error of a status outside 200-299: 401 Auth, 403 Permission, 404 NotFound, 502-504
// Connection, any other Protocol; each with the message.
CoreError device_status_error(std::uint16_t status, std::string message);

// Replies with a JSON answer.
Status check_device_json(std::string_view body);                       // any JSON value
Result<std::string> read_device_home(std::string_view body);           // a text, else "/"
Result<std::vector<Entry>> read_device_list(std::string_view body);    // an array of entries
Result<std::optional<Entry>> read_device_stat(std::string_view body);  // an entry or null

}  // namespace zav::device

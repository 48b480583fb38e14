// SFTP protocol version 3 on the wire: packet types, status codes, attribute flags, and the
// encoder and decoder of packets. Pure bytes, no I/O, so it is tested with byte strings.
// Errors: a packet that does not decode answers none from the Reader (the caller reports a
// protocol failure); nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zav::sftp {

enum class Op : std::uint8_t {
  Init = 1,
  Version = 2,
  Open = 3,
  Close = 4,
  Read = 5,
  Write = 6,
  Lstat = 7,
  Fstat = 8,
  Setstat = 9,
  Fsetstat = 10,
  Opendir = 11,
  Readdir = 12,
  Remove = 13,
  Mkdir = 14,
  Rmdir = 15,
  Realpath = 16,
  Stat = 17,
  Rename = 18,
  Status = 101,
  Handle = 102,
  Data = 103,
  Name = 104,
  Attrs = 105,
  Extended = 200,
  ExtendedReply = 201,
};

enum StatusCode : std::uint32_t {
  kFxOk = 0,
  kFxEof = 1,
  kFxNoSuchFile = 2,
  kFxPermissionDenied = 3,
  kFxFailure = 4,
  kFxBadMessage = 5,
  kFxNoConnection = 6,
  kFxConnectionLost = 7,
  kFxOpUnsupported = 8,
};

inline constexpr std::uint32_t kOpenRead = 0x01, kOpenWrite = 0x02, kOpenCreat = 0x08, kOpenTrunc = 0x10;

// Attributes as version 3 carries them; each part optional.
struct Attrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid, gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime, mtime;
  bool operator==(const Attrs&) const = default;
};

struct NameItem {
  std::string filename;
  std::string longname;
  Attrs attrs;
};

// Builds one packet: length prefix, type, then the fields in order.
class PacketWriter {
 public:
  explicit PacketWriter(Op type);
  PacketWriter& u8(std::uint8_t v);
  PacketWriter& u32(std::uint32_t v);
  PacketWriter& u64(std::uint64_t v);
  PacketWriter& str(std::string_view s);
  PacketWriter& bytes(const std::uint8_t* data, std::size_t len);  // as an SSH string
  PacketWriter& attrs(const Attrs& a);
  // The whole packet with its length filled in.
  std::vector<std::uint8_t> finish();  // hands the bytes over; the writer is spent

 private:
  std::vector<std::uint8_t> out_;
};

// Reads fields of one packet body (after the length); every getter answers none past the end.
class PacketReader {
 public:
  PacketReader(const std::uint8_t* data, std::size_t len) : p_(data), end_(data + len) {}
  std::optional<std::uint8_t> u8();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  std::optional<std::string> str();
  // A string's position without copying it.
  std::optional<std::pair<const std::uint8_t*, std::size_t>> str_view();
  std::optional<Attrs> attrs();
  std::size_t left() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// One packet cut from the front of the bytes received so far. Partial: more bytes are needed.
// Bad: the length is 0 or over `max_len`, or a reply other than VERSION has no request id.
struct Frame {
  enum class Kind { Partial, Bad, Packet };
  Kind kind = Kind::Partial;
  std::size_t length = 0;  // the length field (Bad and Packet)
  Op type = Op::Init;
  std::uint32_t id = 0;                // 0 for VERSION
  const std::uint8_t* body = nullptr;  // after the type (VERSION) or the id (every other reply)
  std::size_t body_len = 0;
  std::size_t consumed = 0;  // bytes of the whole packet, length prefix included
};
Frame next_frame(const std::uint8_t* data, std::size_t avail, std::size_t max_len);

// The entries of a NAME reply body (count, then name, long name and attributes each); none when
// the body is cut short. Entries are only taken as far as the body holds them.
// The extensions a server's VERSION reply offers (each with data "1").
struct SftpExtensions {
  bool limits = false, hardlink = false, fsync = false, statvfs = false, expand_path = false,
       posix_rename = false;
  bool operator==(const SftpExtensions&) const = default;
};
// A VERSION reply's body: the version (below 3: CoreError::Protocol "the server speaks SFTP
// version {}"; none: "the server's SFTP version reply is malformed"), then name/data pairs up to
// the first that does not read.
Result<SftpExtensions> parse_version_reply(const std::uint8_t* data, std::size_t len);

std::optional<std::vector<NameItem>> decode_names(const std::uint8_t* data, std::size_t len);

// The status names used in messages ("NoSuchFile"), by code; "Unknown" past the table.
std::string_view status_name(std::uint32_t code);

}  // namespace zav::sftp

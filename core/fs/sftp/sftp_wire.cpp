/*
 * Turns SFTP requests into bytes and received bytes back into values, all in memory. A request is
 * built by chaining PacketWriter calls, with finish last because it fills in the length the
 * constructor left room for. On the way in, next_frame marks out one packet in a buffer, and
 * PacketReader walks a body with a single forward cursor, so fields must be read in wire order. A
 * field that does not fit gives nullopt, which the decoders turn into a failure or the end of
 * their loop.
 */
#include "core/fs/sftp/sftp_wire.hpp"

#include <fmt/format.h>

#include <array>

namespace zav::sftp {
namespace {

// Each bit announces a field group after the flags word; the groups follow in the order listed
// here.
constexpr std::uint32_t kAttrSize = 0x1, kAttrUidGid = 0x2, kAttrPermissions = 0x4, kAttrAcModTime = 0x8,
                        kAttrExtended = 0x80000000;

}  // namespace

PacketWriter::PacketWriter(Op type) {
  out_.resize(4);
  out_.push_back(static_cast<std::uint8_t>(type));
}

PacketWriter& PacketWriter::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}

PacketWriter& PacketWriter::u32(std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8)
    out_.push_back(static_cast<std::uint8_t>(v >> s));
  return *this;
}

PacketWriter& PacketWriter::u64(std::uint64_t v) {
  u32(static_cast<std::uint32_t>(v >> 32));
  return u32(static_cast<std::uint32_t>(v));
}

PacketWriter& PacketWriter::str(std::string_view s) {
  return bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// The length prefix is 32 bits wide, so `len` must fit in it.
PacketWriter& PacketWriter::bytes(const std::uint8_t* data, std::size_t len) {
  u32(static_cast<std::uint32_t>(len));
  out_.insert(out_.end(), data, data + len);
  return *this;
}

// uid and gid share one flag, as do atime and mtime, so half a pair is left out. Empty attributes
// still write a zero flags word.
PacketWriter& PacketWriter::attrs(const Attrs& a) {
  std::uint32_t flags = 0;
  if (a.size) flags |= kAttrSize;
  if (a.uid && a.gid) flags |= kAttrUidGid;
  if (a.permissions) flags |= kAttrPermissions;
  if (a.atime && a.mtime) flags |= kAttrAcModTime;
  u32(flags);
  if (a.size) u64(*a.size);
  if (flags & kAttrUidGid) u32(*a.uid).u32(*a.gid);
  if (a.permissions) u32(*a.permissions);
  if (flags & kAttrAcModTime) u32(*a.atime).u32(*a.mtime);
  return *this;
}

// The length leaves out its own four bytes: an LSTAT for "/a" holds 1 + 4 + 4 + 2 = 11 in a
// 15-byte packet. The buffer is moved out, so the writer is spent afterwards.
std::vector<std::uint8_t> PacketWriter::finish() {
  auto n = static_cast<std::uint32_t>(out_.size() - 4);
  for (int i = 0; i < 4; ++i)
    out_[i] = static_cast<std::uint8_t>(n >> (24 - 8 * i));
  return std::move(out_);
}

std::optional<std::uint8_t> PacketReader::u8() {
  if (left() < 1) return std::nullopt;
  return *p_++;
}

std::optional<std::uint32_t> PacketReader::u32() {
  if (left() < 4) return std::nullopt;
  std::uint32_t v =
      (std::uint32_t(p_[0]) << 24) | (std::uint32_t(p_[1]) << 16) | (std::uint32_t(p_[2]) << 8) | p_[3];
  p_ += 4;
  return v;
}

// With four to seven bytes left the high half is consumed before the low one fails, so a reader is
// not usable for a retry after nullopt.
std::optional<std::uint64_t> PacketReader::u64() {
  auto hi = u32();
  auto lo = u32();
  if (!hi || !lo) return std::nullopt;
  return (std::uint64_t(*hi) << 32) | *lo;
}

// The pointer refers to the reader's input and lives only as long as that buffer. An empty string
// is a valid pair of length 0, distinct from nullopt.
std::optional<std::pair<const std::uint8_t*, std::size_t>> PacketReader::str_view() {
  auto n = u32();
  if (!n || left() < *n) return std::nullopt;
  auto at = p_;
  p_ += *n;
  return std::pair{at, static_cast<std::size_t>(*n)};
}

std::optional<std::string> PacketReader::str() {
  auto v = str_view();
  if (!v) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(v->first), v->second);
}

std::optional<Attrs> PacketReader::attrs() {
  auto flags = u32();
  if (!flags) return std::nullopt;
  Attrs a;
  if (*flags & kAttrSize) {
    a.size = u64();
    if (!a.size) return std::nullopt;
  }
  if (*flags & kAttrUidGid) {
    a.uid = u32();
    a.gid = u32();
    if (!a.uid || !a.gid) return std::nullopt;
  }
  if (*flags & kAttrPermissions) {
    a.permissions = u32();
    if (!a.permissions) return std::nullopt;
  }
  if (*flags & kAttrAcModTime) {
    a.atime = u32();
    a.mtime = u32();
    if (!a.atime || !a.mtime) return std::nullopt;
  }
  // The extended pairs are dropped but must be stepped over, or the next entry of a name list
  // would be read from the wrong place. An inflated count fails once the input runs out.
  if (*flags & kAttrExtended) {
    auto count = u32();
    if (!count) return std::nullopt;
    for (std::uint32_t i = 0; i < *count; ++i)
      if (!str_view() || !str_view()) return std::nullopt;
  }
  return a;
}

// The code is the array index, so the order matters: 2 gives "NoSuchFile", 9 and above "Unknown".
std::string_view status_name(std::uint32_t code) {
  static constexpr std::array<std::string_view, 9> kNames = {
      "Ok",         "Eof",          "NoSuchFile",     "PermissionDenied", "Failure",
      "BadMessage", "NoConnection", "ConnectionLost", "OpUnsupported"};
  return code < kNames.size() ? kNames[code] : "Unknown";
}

Frame next_frame(const std::uint8_t* p, std::size_t avail, std::size_t max_len) {
  Frame f;
  if (avail < 4) return f;
  f.length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
  // Checked before waiting for the rest, so an oversized length is refused from its first four
  // bytes.
  if (f.length < 1 || f.length > max_len) {
    f.kind = Frame::Kind::Bad;
    return f;
  }
  if (avail < 4 + f.length) return f;
  f.type = static_cast<Op>(p[4]);
  std::size_t head = 5;
  // A version reply carries no request id: its body starts at byte 5, others at byte 9.
  if (f.type != Op::Version) {
    if (f.length < 5) {
      f.kind = Frame::Kind::Bad;
      return f;
    }
    f.id = (std::uint32_t(p[5]) << 24) | (std::uint32_t(p[6]) << 16) | (std::uint32_t(p[7]) << 8) | p[8];
    head = 9;
  }
  f.kind = Frame::Kind::Packet;
  f.body = p + head;
  // For a length of 9 with an id, the body is 4 + 9 - 9 = 4 bytes and 13 are consumed.
  f.body_len = 4 + f.length - head;
  f.consumed = 4 + f.length;
  return f;
}

Result<SftpExtensions> parse_version_reply(const std::uint8_t* data, std::size_t len) {
  PacketReader in(data, len);
  auto version = in.u32();
  if (!version) return fail(CoreError::protocol("the server's SFTP version reply is malformed"));
  if (*version < 3)
    return fail(CoreError::protocol(fmt::format("the server speaks SFTP version {}", *version)));
  SftpExtensions ext;
  while (in.left() > 0) {
    auto name = in.str();
    auto value = in.str();
    // A cut-off pair ends the list without an error; extensions found before it stand.
    if (!name || !value) break;
    const bool v1 = *value == "1";
    if (*name == "limits@openssh.com") ext.limits = v1;
    if (*name == "hardlink@openssh.com") ext.hardlink = v1;
    if (*name == "fsync@openssh.com") ext.fsync = v1;
    if (*name == "statvfs@openssh.com") ext.statvfs = v1;
    if (*name == "expand-path@openssh.com") ext.expand_path = v1;
    if (*name == "posix-rename@openssh.com") ext.posix_rename = v1;
  }
  return ext;
}

// All or nothing: one malformed entry discards the whole list, while a count of zero gives an
// empty one.
std::optional<std::vector<NameItem>> decode_names(const std::uint8_t* data, std::size_t len) {
  PacketReader in(data, len);
  auto count = in.u32();
  if (!count) return std::nullopt;
  std::vector<NameItem> items;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto name = in.str();
    auto longname = in.str();
    auto attrs = in.attrs();
    if (!name || !longname || !attrs) return std::nullopt;
    items.push_back({std::move(*name), std::move(*longname), *attrs});
  }
  return items;
}

}  // namespace zav::sftp

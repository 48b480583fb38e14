// The SFTP codec, the entry builder and both error mappings, on byte strings and values.
#include <gtest/gtest.h>

#include <vector>

#include "core/fs/sftp/sftp_entry.hpp"
#include "core/fs/sftp/sftp_error.hpp"
#include "core/fs/sftp/sftp_wire.hpp"
#include "core/net/ssh/ssh_error.hpp"

namespace zav::sftp {
namespace {

// Fixes the bytes and values at each stage of the SFTP codec, without a connection. PacketWriter
// builds packets, next_frame cuts them out of a byte stream, and PacketReader and decode_names
// take their bodies apart. The resulting attributes become entries through sftp_entry_from_attrs,
// with listable_name deciding which names may appear. Failures go another way: sftp_error_to_core
// and classify_ssh_error turn them into a CoreError kind that tells a lost connection from a
// protocol error.
TEST(SftpWire, PacketsCarryTheirLengthTypeAndFields) {
  Attrs a;
  a.size = 5;
  a.permissions = 0644;
  auto p =
      PacketWriter(Op::Open).u32(7).str("/a b").u32(kOpenWrite | kOpenCreat | kOpenTrunc).attrs(a).finish();
  // The length 33 leaves out its own four bytes: 1 for the type, 4 for the id, 8 for the path with
  // its length, 4 for the open flags and 16 for the attributes. Attribute flags 5 are size (1)
  // plus permissions (4), and octal 0644 is 0x1A4, the last two bytes.
  const std::vector<std::uint8_t> want = {0,   0,   0,   33,  3, 0, 0, 0,    7, 0, 0,   0, 4,
                                          '/', 'a', ' ', 'b', 0, 0, 0, 0x1A, 0, 0, 0,   5, 0,
                                          0,   0,   0,   0,   0, 0, 5, 0,    0, 1, 0xA4};
  EXPECT_EQ(p, want);
  // Skips the four length bytes and the type, since the reader works on the body alone.
  PacketReader in(p.data() + 5, p.size() - 5);
  EXPECT_EQ(in.u32(), 7u);
  EXPECT_EQ(in.str(), "/a b");
  EXPECT_EQ(in.u32(), 0x1Au);
  EXPECT_EQ(in.attrs(), a);
  EXPECT_EQ(in.left(), 0u);
  // Reading past the end gives an empty result, not a zero that could pass for data.
  EXPECT_FALSE(in.u8());
}

TEST(SftpWire, TruncatedFieldsAnswerNone) {
  // The string claims nine bytes and only one follows.
  const std::uint8_t short_string[] = {0, 0, 0, 9, 'a'};
  PacketReader a(short_string, sizeof short_string);
  EXPECT_FALSE(a.str());
  // Flag 1 promises an eight-byte size, but two bytes are left.
  const std::uint8_t attrs_without_size[] = {0, 0, 0, 1, 0, 0};
  PacketReader b(attrs_without_size, sizeof attrs_without_size);
  EXPECT_FALSE(b.attrs());
}

TEST(SftpWire, FramesAreCutFromTheByteStream) {
  auto status = PacketWriter(Op::Status).u32(7).u32(kFxEof).str("eof").str("").finish();
  auto version = PacketWriter(Op::Version).u32(3).finish();
  std::vector<std::uint8_t> stream = version;
  stream.insert(stream.end(), status.begin(), status.end());

  auto v = next_frame(stream.data(), stream.size(), 1024);
  ASSERT_EQ(v.kind, Frame::Kind::Packet);
  EXPECT_EQ(v.type, Op::Version);
  // A version packet has no request id: its four body bytes are the version number itself.
  EXPECT_EQ(v.body_len, 4u);
  auto r = next_frame(stream.data() + v.consumed, stream.size() - v.consumed, 1024);
  ASSERT_EQ(r.kind, Frame::Kind::Packet);
  EXPECT_EQ(r.id, 7u);
  // The consumed count includes the length prefix, so adding it to the offset lands on the next
  // packet.
  EXPECT_EQ(r.consumed, status.size());

  struct Case {
    std::vector<std::uint8_t> bytes;
    Frame::Kind kind;
  };
  // Partial means wait for more bytes, Bad means no further bytes can help. Length 0 has no room
  // for a type. 0x0401 is 1025, one above the 1024 allowed, and is refused from the length alone,
  // before any payload arrives. Type 101 with length 2 has one byte after the type, where an id
  // needs four.
  for (const auto& c : std::vector<Case>{{{0, 0, 0}, Frame::Kind::Partial},
                                         {{0, 0, 0, 9, 101, 0}, Frame::Kind::Partial},
                                         {{0, 0, 0, 0}, Frame::Kind::Bad},
                                         {{0, 0, 4, 1}, Frame::Kind::Bad},  // over the limit
                                         {{0, 0, 0, 2, 101, 0}, Frame::Kind::Bad}})  // no request id
    EXPECT_EQ(next_frame(c.bytes.data(), c.bytes.size(), 1024).kind, c.kind);
}

TEST(SftpWire, NameRepliesCutShortAnswerNone) {
  Attrs three;
  three.size = 3;
  // The count says two, but the second entry stops after its file name. The first entry is
  // complete and is still not returned.
  auto body = PacketWriter(Op::Name).u32(2).str("a").str("-rw a").attrs(three).str("b").finish();
  auto whole = PacketWriter(Op::Name).u32(1).str("a").str("-rw a").attrs(three).finish();
  EXPECT_FALSE(decode_names(body.data() + 5, body.size() - 5));
  auto names = decode_names(whole.data() + 5, whole.size() - 5);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 1u);
  EXPECT_EQ((*names)[0].filename, "a");
  EXPECT_EQ((*names)[0].attrs.size, 3u);
}

TEST(SftpEntry, AttributesBecomeEntries) {
  struct Case {
    const char* what;
    Attrs attrs;
    EntryKind kind;
    std::uint64_t size;
    std::optional<std::string> permissions;
  };
  auto with = [](std::optional<std::uint32_t> mode, std::optional<std::uint64_t> size) {
    Attrs a;
    a.permissions = mode;
    a.size = size;
    return a;
  };
  // The high bits of the mode give the kind: 0100000 file, 040000 folder, 0120000 link. Without a
  // mode the kind is unknown and becomes Other. A size is kept for files only, so the folder's
  // 4096 turns into 0. The setuid bit does not show in the text: 04755 reads the same as 0755.
  const Case cases[] = {
      {"file 755", with(0100755, 12), EntryKind::File, 12, "rwxr-xr-x"},
      {"dir 700", with(040700, 4096), EntryKind::Dir, 0, "rwx------"},
      {"setuid file", with(0104755, 1), EntryKind::File, 1, "rwxr-xr-x"},
      {"link", with(0120777, 9), EntryKind::Symlink, 0, "rwxrwxrwx"},
      {"no permissions", with(std::nullopt, 9), EntryKind::Other, 0, std::nullopt},
      {"socket", with(0140600, 0), EntryKind::Other, 0, "rw-------"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto e = sftp_entry_from_attrs("n", "/d/n", c.attrs);
    EXPECT_EQ(e.kind, c.kind);
    EXPECT_EQ(e.size, c.size);
    EXPECT_EQ(e.permissions, c.permissions);
  }
  Attrs ids;
  ids.uid = 1000;
  // Group 0 is a real id and must come out as "0", not as a missing value.
  ids.gid = 0;
  ids.mtime = 1700000000;
  auto e = sftp_entry_from_attrs(".profile", "/root/.profile", ids);
  EXPECT_TRUE(e.hidden);
  EXPECT_EQ(e.owner, "1000");
  EXPECT_EQ(e.group, "0");
  EXPECT_EQ(e.modified, 1700000000);
  // The root has an empty name, so the test for a leading dot has to cope with having no first
  // character.
  EXPECT_FALSE(sftp_entry_from_attrs("", "/", {}).hidden);
}

TEST(SftpEntry, NamesThatCouldLeaveTheFolderAreDropped) {
  // The explicit length 3 keeps the zero byte in the last name; without it the string would end at
  // "a". In the list of good names, "..." is an ordinary name and a backslash is no separator.
  for (const std::string& bad :
       std::vector<std::string>{"", ".", "..", "a/b", "/etc", std::string("a\0b", 3)})
    EXPECT_FALSE(listable_name(bad)) << bad;
  for (const char* good : {"a", "...", ".hidden", "a b", "ü", "a\\b"})
    EXPECT_TRUE(listable_name(good)) << good;
}

TEST(SftpError, FailuresMapToTheirKinds) {
  struct Case {
    SftpFailure failure;
    CoreError::Kind kind;
    std::string message;
  };
  // For the general codes the message names the code and then gives the server's text, hence
  // "Failure: Failure". A protocol failure counts as a lost connection when its text is "closed";
  // "channel closed early" merely contains that word and stays a protocol error.
  const Case cases[] = {
      {SftpFailure::status(kFxNoSuchFile, "No such file"), CoreError::Kind::NotFound,
       "not found: No such file"},
      {SftpFailure::status(kFxPermissionDenied, "Permission denied"), CoreError::Kind::Permission,
       "permission denied: Permission denied"},
      {SftpFailure::status(kFxConnectionLost, "lost"), CoreError::Kind::Connection, "connection error: lost"},
      {SftpFailure::status(kFxOpUnsupported, "no"), CoreError::Kind::Protocol,
       "protocol error: operation not supported: no"},
      {SftpFailure::status(kFxFailure, "Failure"), CoreError::Kind::Storage,
       "storage error: Failure: Failure"},
      {SftpFailure::status(kFxEof, "end"), CoreError::Kind::Storage, "storage error: Eof: end"},
      {SftpFailure::timeout(), CoreError::Kind::Connection, "connection error: SFTP request timed out"},
      {SftpFailure::protocol("closed"), CoreError::Kind::Connection,
       "connection error: the connection to the site was lost (closed)"},
      {SftpFailure::protocol("channel closed early"), CoreError::Kind::Protocol,
       "protocol error: channel closed early"},
      {SftpFailure::channel("Socket error: reset"), CoreError::Kind::Connection,
       "connection error: Socket error: reset"},
      {SftpFailure::limit("too big"), CoreError::Kind::Protocol, "protocol error: too big"},
  };
  for (const auto& c : cases) {
    auto e = sftp_error_to_core(c.failure);
    EXPECT_EQ(e.kind, c.kind) << c.message;
    EXPECT_EQ(e.message(), c.message);
  }
}

TEST(SshError, LostConnectionsAreRetryableAndTheRestIsProtocol) {
  struct Case {
    const char* text;
    CoreError::Kind kind;
    const char* detail;
  };
  // The "Socket error: " prefix is cut from the detail here, whereas the SFTP mapping above keeps
  // it.
  const Case cases[] = {
      {"Socket error: Connection reset by peer", CoreError::Kind::Connection, "Connection reset by peer"},
      {"Disconnected", CoreError::Kind::Connection, "Disconnected"},
      {"Connection closed by the remote side", CoreError::Kind::Connection,
       "Connection closed by the remote side"},
      {"kex error : no match for method encryption client->server: server [aes128-cbc], client [aes256-gcm]",
       CoreError::Kind::Protocol, nullptr},
      {"Channel open failure: administratively prohibited", CoreError::Kind::Protocol, nullptr},
  };
  for (const auto& c : cases) {
    auto e = ssh::classify_ssh_error(c.text, false);
    EXPECT_EQ(e.kind, c.kind) << c.text;
    // A null detail marks the cases where only the kind is checked.
    if (c.detail) {
      EXPECT_EQ(e.detail, c.detail);
    }
  }
}

}  // namespace
}  // namespace zav::sftp

// Codes, messages, retry flags and the page's failure value of every error kind.
#include <cerrno>

#include <gtest/gtest.h>
#include <boost/asio/error.hpp>

#include "core/error.hpp"
#include "core/json/command_error_json.hpp"

namespace zav {
namespace {

// `message` is the full text with the kind's prefix, while `error` is built from the bare detail:
// "bad" becomes "authentication failed: bad".
struct KindCase {
  CoreError error;
  std::string_view message;
  std::string_view code;
  bool retryable;
};

// The codes and texts are what callers see, so a change in this table is a change for them.
// Connection, integrity, transfer and storage errors may be tried again; wrong logins, paths, keys
// or input would fail the same way twice.
TEST(CoreError, EveryKindHasItsMessageCodeAndRetryFlag) {
  const KindCase cases[] = {
      {CoreError::auth("bad"), "authentication failed: bad", "AUTH_FAILED", false},
      {CoreError::permission("/x"), "permission denied: /x", "PERMISSION_DENIED", false},
      {CoreError::path("p"), "invalid path: p", "PATH_INVALID", false},
      {CoreError::not_found("/a"), "not found: /a", "PATH_NOT_FOUND", false},
      {CoreError::host_key_unknown("h", "a", "F"), "unknown host key for h: a F", "AUTH_HOSTKEY_UNKNOWN",
       false},
      {CoreError::host_key_mismatch("h", "A", "B"),
       "HOST KEY CHANGED for h: expected A, got B. Possible man-in-the-middle attack.",
       "AUTH_HOSTKEY_MISMATCH", false},
      {CoreError::tls("t"), "TLS error: t", "AUTH_TLS", false},
      {CoreError::connection("c"), "connection error: c", "CONNECTION", true},
      {CoreError::protocol("p"), "protocol error: p", "PROTOCOL_ERROR", false},
      {CoreError::integrity("i"), "integrity check failed: i", "TRANSFER_INTEGRITY", true},
      {CoreError::transfer("t"), "transfer error: t", "TRANSFER_ERROR", true},
      {CoreError::storage("s"), "storage error: s", "STORAGE_ERROR", true},
      {CoreError::secret("s"), "secret store error: s", "SECRET_STORE", false},
      {CoreError::database("d"), "database error: d", "INTERNAL_DB", false},
      {CoreError::invalid("v"), "invalid input: v", "INVALID_INPUT", false},
      {CoreError::password_required("bob@h"), "a password is required for bob@h", "AUTH_PASSWORD_REQUIRED",
       false},
      {CoreError::cancelled(), "operation cancelled", "CANCELLED", false},
      {CoreError::auth(""), "authentication failed: ", "AUTH_FAILED", false},
  };
  for (const auto& c : cases) {
    // Names the row in a failure report, since all rows share the same checks.
    SCOPED_TRACE(c.message);
    EXPECT_EQ(error_display(c.error), c.message);
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.retryable(), c.retryable);
    // Only I/O errors carry a cause, so each kind in this table must answer null.
    EXPECT_EQ(c.error.cause(), nullptr);
  }
}

struct IoCase {
  int err;
  IoKind kind;
  std::string_view code;
  bool retryable;
};

// An I/O error has no fixed code. A missing file and a denied access take the same codes as the
// not_found and permission kinds, and the rest share STORAGE_IO. The retry flag follows the kind
// as well: a reset connection may be retried, a refused one may not. EACCES and EPERM fall
// together, and EXDEV stands for numbers without a kind of their own.
TEST(CoreError, IoErrorsTakeCodeAndRetryFromTheirKind) {
  const IoCase cases[] = {
      {ENOENT, IoKind::NotFound, "PATH_NOT_FOUND", false},
      {EACCES, IoKind::PermissionDenied, "PERMISSION_DENIED", false},
      {EPERM, IoKind::PermissionDenied, "PERMISSION_DENIED", false},
      {ETIMEDOUT, IoKind::TimedOut, "STORAGE_IO", true},
      {ECONNREFUSED, IoKind::ConnectionRefused, "STORAGE_IO", false},
      {ECONNRESET, IoKind::ConnectionReset, "STORAGE_IO", true},
      {ECONNABORTED, IoKind::ConnectionAborted, "STORAGE_IO", true},
      {ENOTCONN, IoKind::NotConnected, "STORAGE_IO", true},
      {EPIPE, IoKind::BrokenPipe, "STORAGE_IO", true},
      {EINTR, IoKind::Interrupted, "STORAGE_IO", true},
      {EHOSTUNREACH, IoKind::HostUnreachable, "STORAGE_IO", false},
      {ENETUNREACH, IoKind::NetworkUnreachable, "STORAGE_IO", false},
      {ENETDOWN, IoKind::NetworkDown, "STORAGE_IO", false},
      {EAGAIN, IoKind::WouldBlock, "STORAGE_IO", false},
      {EEXIST, IoKind::AlreadyExists, "STORAGE_IO", false},
      {ENOSPC, IoKind::StorageFull, "STORAGE_IO", false},
      {EISDIR, IoKind::IsADirectory, "STORAGE_IO", false},
      {ENOTEMPTY, IoKind::DirectoryNotEmpty, "STORAGE_IO", false},
      {EXDEV, IoKind::Other, "STORAGE_IO", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const CoreError e = CoreError::from_errno(c.err);
    EXPECT_EQ(e.kind, CoreError::Kind::Io);
    EXPECT_EQ(e.io.kind, c.kind);
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.retryable(), c.retryable);
    // Must stop the test here, because the next line reads through the pointer.
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->kind, c.kind);
  }
}

// The text is the system's own message plus the number, so ENOENT gives "(os error 2)". These
// expectations hold for Linux wording and numbers.
TEST(CoreError, IoTextIsTheSystemTextWithTheErrorNumber) {
  EXPECT_EQ(IoError::from_errno(ENOENT).text, "No such file or directory (os error 2)");
  EXPECT_EQ(error_display(CoreError::from_errno(ENOENT)),
            "I/O error: No such file or directory (os error 2)");
  // Starts from a portable std::errc value instead of errno; it must give the same text and number
  // as EACCES, which is 13.
  const IoError from_code = IoError::from_error_code(std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(from_code, (IoError{IoKind::PermissionDenied, "Permission denied (os error 13)"}));
}

// End of file is Asio's own code and not an errno value, so it needs its own mapping, and it can
// be retried like a lost connection. An aborted operation gets no kind of its own and ends as
// Other.
TEST(CoreError, AsioErrorCodesMapToIoKinds) {
  EXPECT_EQ(IoError::from_error_code(boost::system::error_code(boost::asio::error::eof)).kind,
            IoKind::UnexpectedEof);
  EXPECT_TRUE(CoreError::from_error_code(boost::system::error_code(boost::asio::error::eof)).retryable());
  EXPECT_EQ(IoError::from_error_code(boost::system::error_code(boost::asio::error::connection_reset)).kind,
            IoKind::ConnectionReset);
  EXPECT_EQ(IoError::from_error_code(boost::system::error_code(boost::asio::error::operation_aborted)).kind,
            IoKind::Other);
}

TEST(CommandError, HostKeyMismatchCarriesTheNewFingerprintOnly) {
  const CommandError c = command_error_from(CoreError::host_key_mismatch("h", "A", "B"));
  EXPECT_EQ(c.code, "AUTH_HOSTKEY_MISMATCH");
  EXPECT_EQ(c.message, "HOST KEY CHANGED for h: expected A, got B. Possible man-in-the-middle attack.");
  EXPECT_FALSE(c.retryable);
  // "B" is the fingerprint the server showed now. The expected one, "A", appears in the message
  // alone.
  EXPECT_EQ(c.fingerprint, "B");
  EXPECT_EQ(c.algorithm, std::nullopt);
  // A field without a value is left out of the JSON and not written as null, so there is no
  // "algorithm" key here. The text is compared as a whole, which fixes the order of the keys too.
  EXPECT_EQ(command_error_to_json(c),
            R"({"code":"AUTH_HOSTKEY_MISMATCH","message":"HOST KEY CHANGED for h: expected A, got B. )"
            R"(Possible man-in-the-middle attack.","retryable":false,"fingerprint":"B"})");
}

TEST(CommandError, HostKeyUnknownCarriesFingerprintAndAlgorithm) {
  const CommandError c = command_error_from(CoreError::host_key_unknown("h", "ssh-ed25519", "SHA256:xyz"));
  EXPECT_EQ(c.message, "unknown host key for h: ssh-ed25519 SHA256:xyz");
  // Both fields are present here: the user needs the key type and the fingerprint to decide
  // whether to trust a host seen for the first time.
  EXPECT_EQ(command_error_to_json(c),
            R"({"code":"AUTH_HOSTKEY_UNKNOWN","message":"unknown host key for h: ssh-ed25519 SHA256:xyz",)"
            R"("retryable":false,"fingerprint":"SHA256:xyz","algorithm":"ssh-ed25519"})");
}

TEST(CommandError, PlainKindsHaveThreeKeysAndEscapedText) {
  EXPECT_EQ(command_error_to_json(command_error_from(CoreError::cancelled())),
            R"({"code":"CANCELLED","message":"operation cancelled","retryable":false})");
  // The input holds a real line break and real quotes. In the raw string the backslashes are
  // literal, so the JSON must contain the escaped forms.
  EXPECT_EQ(command_error_to_json(command_error_from(CoreError::connection("line\n\"q\""))),
            R"({"code":"CONNECTION","message":"connection error: line\n\"q\"","retryable":true})");
}

TEST(CommandError, SecretsInTheDetailAreMaskedButCodeAndRetryStay) {
  const CommandError c = command_error_from(CoreError::connection("login with password=hunter2 failed"));
  // Only the value after "password=" is replaced, by a fixed row of eight asterisks, although
  // "hunter2" has seven characters; the length of the secret does not show.
  EXPECT_EQ(c.message, "connection error: login with password=******** failed");
  EXPECT_EQ(c.code, "CONNECTION");
  EXPECT_TRUE(c.retryable);
  // The fingerprint is copied, never masked, even when it looks like a secret.
  const CommandError k = command_error_from(CoreError::host_key_unknown("h", "a", "token=abc"));
  EXPECT_EQ(k.fingerprint, "token=abc");
  // The same value is masked in the message, which is free text, but kept in its own field, where
  // it must match the server's key exactly.
  EXPECT_EQ(k.message, "unknown host key for h: a token=********");
}

// The debug form shows named fields for kinds with several values, a single quoted value for
// simple ones and the bare name for kinds without any. Quotes and line breaks are escaped, so an
// error stays on one line.
TEST(CoreError, DebugNamesTheKindAndQuotesItsFields) {
  EXPECT_EQ(error_debug(CoreError::host_key_mismatch("h", "A", "B\"")),
            R"(HostKeyMismatch { host: "h", expected: "A", actual: "B\"" })");
  EXPECT_EQ(error_debug(CoreError::cancelled()), "Cancelled");
  EXPECT_EQ(error_debug(CoreError::not_found("/a\nb")), R"(NotFound("/a\nb"))");
  // The raw string needs its own delimiter, x, because the text contains a closing bracket
  // followed by a quote, which would end a plain one early.
  EXPECT_EQ(error_debug(CoreError::from_errno(ENOENT)),
            R"x(Io(IoError { kind: NotFound, text: "No such file or directory (os error 2)" }))x");
}

}  // namespace
}  // namespace zav

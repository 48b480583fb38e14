/*
 * Turns system and library failures into error values, and those values into the code, text and
 * retry flag that callers see. Two tables indexed by enum value hold the fixed facts of each kind,
 * while I/O errors choose their code and retry flag from their own finer kind. An errno or
 * error_code becomes an IoError first, is wrapped in a CoreError, and finally becomes a
 * CommandError, the step at which the message is masked.
 */
#include "core/error.hpp"

#include <cerrno>

#include <fmt/format.h>
#include <boost/asio/error.hpp>

#include "core/redact.hpp"
#include "core/text/debug_quote.hpp"

namespace zav {

namespace {

using Kind = CoreError::Kind;

// Kind name, code, message prefix and retry flag of every kind, in the order of the enum.
struct KindInfo {
  std::string_view name;
  std::string_view code;
  // Put in front of the detail or the I/O text by `message`. It is empty for the host-key kinds,
  // whose sentences are built from several fields.
  std::string_view prefix;
  bool retryable;
};

// Rows are found by position, so a new kind needs its row at the same place as in the enum.
constexpr KindInfo kKinds[] = {
    {"Auth", "AUTH_FAILED", "authentication failed: ", false},
    {"Permission", "PERMISSION_DENIED", "permission denied: ", false},
    {"Path", "PATH_INVALID", "invalid path: ", false},
    {"NotFound", "PATH_NOT_FOUND", "not found: ", false},
    {"HostKeyUnknown", "AUTH_HOSTKEY_UNKNOWN", "", false},
    {"HostKeyMismatch", "AUTH_HOSTKEY_MISMATCH", "", false},
    {"Tls", "AUTH_TLS", "TLS error: ", false},
    {"Connection", "CONNECTION", "connection error: ", true},
    {"Protocol", "PROTOCOL_ERROR", "protocol error: ", false},
    {"Integrity", "TRANSFER_INTEGRITY", "integrity check failed: ", true},
    {"Transfer", "TRANSFER_ERROR", "transfer error: ", true},
    {"Storage", "STORAGE_ERROR", "storage error: ", true},
    {"Secret", "SECRET_STORE", "secret store error: ", false},
    {"Database", "INTERNAL_DB", "database error: ", false},
    {"Invalid", "INVALID_INPUT", "invalid input: ", false},
    {"PasswordRequired", "AUTH_PASSWORD_REQUIRED", "a password is required for ", false},
    {"Cancelled", "CANCELLED", "operation cancelled", false},
    {"Io", "STORAGE_IO", "I/O error: ", false},
};
// Checks the number of rows only: two swapped rows would still compile and give each kind the
// other's code and retry flag. Kind::Io has to stay the last enumerator for the count to be right.
static_assert(std::size(kKinds) == static_cast<std::size_t>(Kind::Io) + 1);

const KindInfo& info(Kind k) {
  return kKinds[static_cast<std::size_t>(k)];
}

// Indexed by IoKind in declaration order, with the same limit as above: the assertion notices a
// missing name but not a misplaced one.
constexpr std::string_view kIoKindNames[] = {
    "NotFound",          "PermissionDenied",  "ConnectionRefused",
    "ConnectionReset",   "ConnectionAborted", "NotConnected",
    "AddrInUse",         "AddrNotAvailable",  "BrokenPipe",
    "AlreadyExists",     "WouldBlock",        "InvalidInput",
    "InvalidData",       "TimedOut",          "WriteZero",
    "Interrupted",       "Unsupported",       "UnexpectedEof",
    "OutOfMemory",       "HostUnreachable",   "NetworkUnreachable",
    "NetworkDown",       "IsADirectory",      "NotADirectory",
    "DirectoryNotEmpty", "StorageFull",       "Other",
};
static_assert(std::size(kIoKindNames) == static_cast<std::size_t>(IoKind::Other) + 1);

// Retryable are connections that broke, timeouts and interrupted calls. Refused or unreachable
// hosts, a full disk and kinds added later fall to the default and are not retried.
bool io_retryable(IoKind k) {
  switch (k) {
    case IoKind::ConnectionReset:
    case IoKind::ConnectionAborted:
    case IoKind::NotConnected:
    case IoKind::BrokenPipe:
    case IoKind::TimedOut:
    case IoKind::Interrupted:
    case IoKind::UnexpectedEof:
      return true;
    default:
      return false;
  }
}

// A missing file and a denied access share their codes with Kind::NotFound and Kind::Permission,
// so the page sees the same code whether a backend or the operating system reported them.
std::string_view io_code(IoKind k) {
  switch (k) {
    case IoKind::NotFound:
      return "PATH_NOT_FOUND";
    case IoKind::PermissionDenied:
      return "PERMISSION_DENIED";
    default:
      return "STORAGE_IO";
  }
}

std::string os_error_text(int err) {
  return fmt::format("{} (os error {})", std::system_category().message(err), err);
}

}  // namespace

std::string_view io_kind_name(IoKind k) {
  return kIoKindNames[static_cast<std::size_t>(k)];
}

// Several errno values may fold into one kind, such as EACCES and EPERM, or ENOSPC and EDQUOT; the
// exact number survives only in the text made by `os_error_text`. InvalidData, WriteZero and
// UnexpectedEof are never produced here.
IoKind io_kind_from_errno(int err) {
  switch (err) {
    case ENOENT:
      return IoKind::NotFound;
    case EACCES:
    case EPERM:
      return IoKind::PermissionDenied;
    case ECONNREFUSED:
      return IoKind::ConnectionRefused;
    case ECONNRESET:
      return IoKind::ConnectionReset;
    case ECONNABORTED:
      return IoKind::ConnectionAborted;
    case ENOTCONN:
      return IoKind::NotConnected;
    case EADDRINUSE:
      return IoKind::AddrInUse;
    case EADDRNOTAVAIL:
      return IoKind::AddrNotAvailable;
    case EPIPE:
      return IoKind::BrokenPipe;
    case EEXIST:
      return IoKind::AlreadyExists;
    case EAGAIN:
      return IoKind::WouldBlock;  // EWOULDBLOCK is the same value on Linux
    case EINVAL:
      return IoKind::InvalidInput;
    case ETIMEDOUT:
      return IoKind::TimedOut;
    case EINTR:
      return IoKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoKind::Unsupported;  // ENOTSUP is the same value on Linux
    case ENOMEM:
      return IoKind::OutOfMemory;
    case EHOSTUNREACH:
      return IoKind::HostUnreachable;
    case ENETUNREACH:
      return IoKind::NetworkUnreachable;
    case ENETDOWN:
      return IoKind::NetworkDown;
    case EISDIR:
      return IoKind::IsADirectory;
    case ENOTDIR:
      return IoKind::NotADirectory;
    case ENOTEMPTY:
      return IoKind::DirectoryNotEmpty;
    case ENOSPC:
    case EDQUOT:
      return IoKind::StorageFull;
    default:
      return IoKind::Other;
  }
}

IoError IoError::from_errno(int err) {
  return IoError{io_kind_from_errno(err), os_error_text(err)};
}

IoError IoError::from_error_code(const std::error_code& ec) {
  // On Linux both categories carry errno values, so the number can be mapped directly and the text
  // gets the usual "(os error N)" ending.
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return from_errno(ec.value());
  }
  // Asio reports the peer closing a stream early as its own "eof", not as an errno value.
  if (ec.category().name() == std::string_view("asio.misc") && ec.value() == boost::asio::error::eof)
    return IoError{IoKind::UnexpectedEof, ec.message()};
  // Other libraries' codes have numbers of their own that must not be read as errno. Where the
  // category translates its code to a generic condition, that condition's value is an errno and
  // gives the kind, while the text stays the library's own.
  const std::error_condition cond = ec.default_error_condition();
  if (cond.category() == std::generic_category())
    return IoError{io_kind_from_errno(cond.value()), ec.message()};
  return IoError{IoKind::Other, ec.message()};
}

// Leaves `detail` empty; a caller with a warning about other known keys sets it afterwards, and
// `message` then appends it after a semicolon.
CoreError CoreError::host_key_unknown(std::string host, std::string algorithm, std::string fingerprint) {
  CoreError e;
  e.kind = Kind::HostKeyUnknown;
  e.host = std::move(host);
  e.algorithm = std::move(algorithm);
  e.fingerprint = std::move(fingerprint);
  return e;
}

// The `algorithm` field stays empty here, so a caller that knows it has to set it on the returned
// value.
CoreError CoreError::host_key_mismatch(std::string host, std::string expected, std::string actual) {
  CoreError e;
  e.kind = Kind::HostKeyMismatch;
  e.host = std::move(host);
  e.expected = std::move(expected);
  e.actual = std::move(actual);
  return e;
}

CoreError CoreError::io_error(IoError io) {
  CoreError e;
  e.kind = Kind::Io;
  e.io = std::move(io);
  return e;
}

// For Io the table's flag is not consulted: a timed-out read is retryable although the Io row says
// false.
bool CoreError::retryable() const {
  return kind == Kind::Io ? io_retryable(io.kind) : info(kind).retryable;
}

std::string_view CoreError::code() const {
  return kind == Kind::Io ? io_code(io.kind) : info(kind).code;
}

// The text is unmasked; `command_error_from` masks it for the page. For most kinds it is prefix
// plus detail, so Kind::Path with detail "x" gives "invalid path: x". Cancelled is the fixed
// prefix alone and ignores any detail.
std::string CoreError::message() const {
  switch (kind) {
    case Kind::HostKeyUnknown:
      if (!detail.empty())
        return fmt::format("unknown host key for {}: {} {}; {}", host, algorithm, fingerprint, detail);
      return fmt::format("unknown host key for {}: {} {}", host, algorithm, fingerprint);
    case Kind::HostKeyMismatch:
      return fmt::format("HOST KEY CHANGED for {}: expected {}, got {}. Possible man-in-the-middle attack.",
                         host, expected, actual);
    case Kind::Cancelled:
      return std::string(info(kind).prefix);
    case Kind::Io:
      return std::string(info(kind).prefix) + io.text;
    default:
      return std::string(info(kind).prefix) + detail;
  }
}

// Prints the fields in quoted form and applies no masking. A warning in `detail` of an unknown
// host key and the algorithm of a mismatch are not included.
std::string CoreError::debug() const {
  using text::debug_quoted;
  const std::string_view name = info(kind).name;
  switch (kind) {
    case Kind::HostKeyUnknown:
      return fmt::format("{} {{ host: {}, algorithm: {}, fingerprint: {} }}", name, debug_quoted(host),
                         debug_quoted(algorithm), debug_quoted(fingerprint));
    case Kind::HostKeyMismatch:
      return fmt::format("{} {{ host: {}, expected: {}, actual: {} }}", name, debug_quoted(host),
                         debug_quoted(expected), debug_quoted(actual));
    case Kind::Cancelled:
      return std::string(name);
    case Kind::Io:
      return fmt::format("{}(IoError {{ kind: {}, text: {} }})", name, io_kind_name(io.kind),
                         debug_quoted(io.text));
    default:
      return fmt::format("{}({})", name, debug_quoted(detail));
  }
}

std::string error_display(const CoreError& e) {
  return e.message();
}
std::string error_debug(const CoreError& e) {
  return e.debug();
}

// Code, message and retry flag are read before any field is moved out, because the message is
// itself built from the fingerprint fields.
CommandError command_error_from(CoreError e) {
  CommandError out;
  out.code = std::string(e.code());
  out.message = redact_text(e.message());
  out.retryable = e.retryable();
  if (e.kind == Kind::HostKeyUnknown) {
    out.fingerprint = std::move(e.fingerprint);
    out.algorithm = std::move(e.algorithm);
  } else if (e.kind == Kind::HostKeyMismatch) {
    // The page gets the key the host presented, not the expected one. For kinds other than the two
    // host-key ones both optional fields stay unset.
    out.fingerprint = std::move(e.actual);
  }
  return out;
}

}  // namespace zav

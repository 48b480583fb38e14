// The back end's one error type. Every fallible operation returns Result<T>; CoreError is a value
// with a kind, its fields, a stable code for the page and a fixed retry classification.
// No exception crosses a module boundary: library errors are mapped to CoreError where they arise.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace zav {

// The kind of an operating-system I/O failure; decides the code and whether a retry may help.
enum class IoKind : std::uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  HostUnreachable,
  NetworkUnreachable,
  NetworkDown,
  IsADirectory,
  NotADirectory,
  DirectoryNotEmpty,
  StorageFull,
  Other,
};

struct IoError {
  IoKind kind = IoKind::Other;
  std::string text;  // the error's own text, e.g. "No such file or directory (os error 2)"

  static IoError from_errno(int err);
  static IoError from_error_code(const std::error_code& ec);
  bool operator==(const IoError&) const = default;
};

// Linux errno values mapped to the kinds callers branch on; anything unlisted is Other.
IoKind io_kind_from_errno(int err);
// The kind's name as written in diagnostics ("NotFound").
std::string_view io_kind_name(IoKind k);

class CoreError {
 public:
  enum class Kind : std::uint8_t {
    Auth,
    Permission,
    Path,
    NotFound,
    HostKeyUnknown,
    HostKeyMismatch,
    Tls,
    Connection,
    Protocol,
    Integrity,
    Transfer,
    Storage,
    Secret,
    Database,
    Invalid,
    PasswordRequired,
    Cancelled,
    Io,
  };

  Kind kind = Kind::Invalid;
  // The free text of every kind that has one (all but the host-key kinds, Cancelled and Io).
  std::string detail;
  // HostKeyUnknown: host, algorithm, fingerprint (and a warning in `detail` when keys of other
  // types are known for the host). HostKeyMismatch: host, expected, actual (and the presented key's algorithm
  // when the check knew it).
  std::string host, algorithm, fingerprint, expected, actual;
  // Io only.
  IoError io;

  static CoreError auth(std::string d) { return with(Kind::Auth, std::move(d)); }
  static CoreError permission(std::string d) { return with(Kind::Permission, std::move(d)); }
  static CoreError path(std::string d) { return with(Kind::Path, std::move(d)); }
  static CoreError not_found(std::string d) { return with(Kind::NotFound, std::move(d)); }
  static CoreError host_key_unknown(std::string host, std::string algorithm, std::string fingerprint);
  static CoreError host_key_mismatch(std::string host, std::string expected, std::string actual);
  static CoreError tls(std::string d) { return with(Kind::Tls, std::move(d)); }
  static CoreError connection(std::string d) { return with(Kind::Connection, std::move(d)); }
  static CoreError protocol(std::string d) { return with(Kind::Protocol, std::move(d)); }
  static CoreError integrity(std::string d) { return with(Kind::Integrity, std::move(d)); }
  static CoreError transfer(std::string d) { return with(Kind::Transfer, std::move(d)); }
  static CoreError storage(std::string d) { return with(Kind::Storage, std::move(d)); }
  static CoreError secret(std::string d) { return with(Kind::Secret, std::move(d)); }
  static CoreError database(std::string d) { return with(Kind::Database, std::move(d)); }
  static CoreError invalid(std::string d) { return with(Kind::Invalid, std::move(d)); }
  static CoreError password_required(std::string d) { return with(Kind::PasswordRequired, std::move(d)); }
  static CoreError cancelled() { return with(Kind::Cancelled, {}); }
  static CoreError io_error(IoError e);
  static CoreError from_errno(int err) { return io_error(IoError::from_errno(err)); }
  static CoreError from_error_code(const std::error_code& ec) {
    return io_error(IoError::from_error_code(ec));
  }

  bool is(Kind k) const { return kind == k; }
  bool retryable() const;
  std::string_view code() const;
  // The message text of the kind's message form ("not found: /a"). Never fails.
  std::string message() const;
  // Names the kind and its fields, for reporting a failed start-up only.
  std::string debug() const;
  // The underlying cause: the I/O error for Io, nothing otherwise.
  const IoError* cause() const { return kind == Kind::Io ? &io : nullptr; }

  bool operator==(const CoreError&) const = default;

 private:
  static CoreError with(Kind k, std::string d) {
    CoreError e;
    e.kind = k;
    e.detail = std::move(d);
    return e;
  }
};

std::string error_display(const CoreError& e);
std::string error_debug(const CoreError& e);

// What a failed command answers to the page.
struct CommandError {
  std::string code;
  std::string message;  // masked
  bool retryable = false;
  std::optional<std::string> fingerprint;
  std::optional<std::string> algorithm;
  bool operator==(const CommandError&) const = default;
};

CommandError command_error_from(CoreError e);

template <class T>
using Result = std::expected<T, CoreError>;
using Status = Result<void>;

inline std::unexpected<CoreError> fail(CoreError e) {
  return std::unexpected<CoreError>(std::move(e));
}

}  // namespace zav

// Early return for Result values: ZAV_TRY(auto x, expr); or ZAV_TRY_VOID(expr);
// In coroutines use ZAV_CO_TRY / ZAV_CO_TRY_VOID (co_return instead of return).
#define ZAV_CAT_INNER(a, b) a##b
#define ZAV_CAT(a, b) ZAV_CAT_INNER(a, b)
#define ZAV_TRY_IMPL(tmp, decl, expr, ret)                                   \
  auto tmp = (expr);                                                         \
  if (!tmp) ret ::std::unexpected<::zav::CoreError>(std::move(tmp.error())); \
  decl = std::move(*tmp)
#define ZAV_TRY(decl, expr) ZAV_TRY_IMPL(ZAV_CAT(zav_try_, __LINE__), decl, expr, return )
#define ZAV_CO_TRY(decl, expr) ZAV_TRY_IMPL(ZAV_CAT(zav_try_, __LINE__), decl, expr, co_return )
#define ZAV_TRY_VOID(expr)                                                                    \
  do {                                                                                        \
    auto zav_try_v = (expr);                                                                  \
    if (!zav_try_v) return ::std::unexpected<::zav::CoreError>(std::move(zav_try_v.error())); \
  } while (0)
#define ZAV_CO_TRY_VOID(expr)                                                                    \
  do {                                                                                           \
    auto zav_try_v = (expr);                                                                     \
    if (!zav_try_v) co_return ::std::unexpected<::zav::CoreError>(std::move(zav_try_v.error())); \
  } while (0)

/*
 * Sorts a failure into a CoreError by its kind, and status replies further by code, so callers can
 * branch on the result, as SftpFs::stat does when it turns NotFound into an empty optional.
 */
#include "core/fs/sftp/sftp_error.hpp"

#include <fmt/format.h>

#include "core/fs/sftp/sftp_wire.hpp"

namespace zav::sftp {

CoreError sftp_error_to_core(const SftpFailure& f) {
  switch (f.kind) {
    case SftpFailure::Kind::Status:
      switch (f.code) {
        case kFxNoSuchFile:
          return CoreError::not_found(f.text);
        case kFxPermissionDenied:
          return CoreError::permission(f.text);
        case kFxNoConnection:
        case kFxConnectionLost:
          return CoreError::connection(f.text);
        case kFxOpUnsupported:
          return CoreError::protocol(fmt::format("operation not supported: {}", f.text));
        default:
          // The status name goes in front because differing codes share this kind.
          return CoreError::storage(fmt::format("{}: {}", status_name(f.code), f.text));
      }
    case SftpFailure::Kind::Channel:
      return CoreError::connection(f.text);
    case SftpFailure::Kind::Timeout:
      return CoreError::connection("SFTP request timed out");
    case SftpFailure::Kind::Protocol:
      // Compares the whole text: "channel closed" would stay a protocol error.
      if (f.text == "closed")
        return CoreError::connection(fmt::format("the connection to the site was lost ({})", f.text));
      return CoreError::protocol(f.text);
    case SftpFailure::Kind::Limit:
    case SftpFailure::Kind::Unexpected:
      return CoreError::protocol(f.text);
  }
  // Reached only when kind holds none of the enumerators, since each case returns.
  return CoreError::protocol(f.text);
}

}  // namespace zav::sftp

// The SFTP client's failures and the one mapping of them to CoreError (sftp_error_to_core).
// Kinds: a status reply of the server; the channel underneath failed; no reply within the request
// time-out; a request refused by a limit; an unexpected reply packet; any other protocol
// misbehaviour described by a text. Threads: plain values.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace zav::sftp {

struct SftpFailure {
  enum class Kind { Status, Channel, Timeout, Limit, Unexpected, Protocol };
  Kind kind = Kind::Protocol;
  std::uint32_t code = 0;  // Status only
  std::string text;        // the server's message, or the client's description

  static SftpFailure status(std::uint32_t code, std::string message) {
    return {Kind::Status, code, std::move(message)};
  }
  static SftpFailure channel(std::string text) { return {Kind::Channel, 0, std::move(text)}; }
  static SftpFailure timeout() { return {Kind::Timeout, 0, "request timed out"}; }
  static SftpFailure limit(std::string text) { return {Kind::Limit, 0, std::move(text)}; }
  static SftpFailure unexpected(std::string text) { return {Kind::Unexpected, 0, std::move(text)}; }
  static SftpFailure protocol(std::string text) { return {Kind::Protocol, 0, std::move(text)}; }
};

// no such file: NotFound; permission denied: Permission; no connection / connection lost:
// Connection; unsupported: Protocol "operation not supported: {}"; other codes: Storage
// "{name}: {message}". Channel: Connection; time-out: Connection "SFTP request timed out"; a
// protocol text exactly "closed": Connection "the connection to the site was lost (closed)";
// limit, unexpected packet and other protocol texts: Protocol.
CoreError sftp_error_to_core(const SftpFailure& failure);

}  // namespace zav::sftp

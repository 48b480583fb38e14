// The FTP client's failures and the one mapping of them to CoreError (ftp_error_to_core). Kinds: an
// I/O failure of a connection, a TLS failure, a reply that was not the one wanted, a reply that
// could not be read, a passive address that could not be used, a data connection already open.
// Threads: plain values.
#pragma once

#include <string>
#include <variant>

#include "core/error.hpp"

namespace zav::ftp {

struct FtpFailure {
  struct Io {
    std::string text;  // the system's error text
  };
  struct Tls {
    std::string text;
  };
  struct Reply {
    unsigned code = 0;
    std::string text;  // the reply's bytes as received
  };
  struct Malformed {};
  struct BadPassiveAddress {
    std::string text;  // the parse error
  };
  struct DataConnectionOpen {};
  std::variant<Io, Tls, Reply, Malformed, BadPassiveAddress, DataConnectionOpen> what;
};

// Io: Connection with the text; Tls: Tls. Replies (texts masked, trimmed, lossy UTF-8): 550
// Permission when it speaks of permission or denial, else NotFound; 530 Auth "the server rejected
// the credentials"; other 4xx Transfer "{code} {text}" (retryable); the rest Storage "{code} {text}".
// Malformed: Protocol "malformed server response"; a bad passive address: Connection "invalid
// address: {}"; a data connection already open: Protocol.
CoreError ftp_error_to_core(const FtpFailure& failure);

}  // namespace zav::ftp

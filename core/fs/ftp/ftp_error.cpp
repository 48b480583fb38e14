/*
 * Turns each kind of FTP failure into a CoreError through one visitor over the variant. Only
 * server replies need a decision: their text is cleaned first, then the code, and for 550 the
 * wording too, picks the kind.
 */
#include "core/fs/ftp/ftp_error.hpp"

#include <fmt/format.h>

#include "core/redact.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav::ftp {
namespace {

// Touches only the bytes A to Z, so multi-byte UTF-8 sequences pass through intact.
std::string lower_ascii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

CoreError ftp_error_to_core(const FtpFailure& failure) {
  struct Visit {
    CoreError operator()(const FtpFailure::Io& e) const { return CoreError::connection(e.text); }
    CoreError operator()(const FtpFailure::Tls& e) const { return CoreError::tls(e.text); }
    CoreError operator()(const FtpFailure::Reply& r) const {
      const std::string lossy = text::utf8_lossy(r.text);
      const std::string masked = redact_text(text::trim_unicode_space(lossy));
      if (r.code == 550) {
        // The lowered copy serves the search alone; the error keeps the server's own capitals.
        const std::string lower = lower_ascii(masked);
        if (lower.find("permission") != std::string::npos || lower.find("denied") != std::string::npos)
          return CoreError::permission(masked);
        // "550 File exists" also ends here, which is why mkdir_body looks the path up again.
        return CoreError::not_found(masked);
      }
      if (r.code == 530) return CoreError::auth("the server rejected the credentials");
      if (r.code >= 400 && r.code <= 499) return CoreError::transfer(fmt::format("{} {}", r.code, masked));
      // Takes 552 as well as an unexpected code below 400, such as 226.
      return CoreError::storage(fmt::format("{} {}", r.code, masked));
    }
    CoreError operator()(const FtpFailure::Malformed&) const {
      return CoreError::protocol("malformed server response");
    }
    CoreError operator()(const FtpFailure::BadPassiveAddress& e) const {
      return CoreError::connection(fmt::format("invalid address: {}", e.text));
    }
    CoreError operator()(const FtpFailure::DataConnectionOpen&) const {
      return CoreError::protocol("data connection already open");
    }
  };
  // A new alternative in the variant fails to compile until Visit handles it.
  return std::visit(Visit{}, failure.what);
}

}  // namespace zav::ftp

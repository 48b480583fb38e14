// The FTP reply reader: turns the bytes of a control connection into replies (RFC 959 section 4.2),
// with no I/O of its own, so it runs on byte strings split anywhere. A reply is one line "ddd text"
// or a multi-line block opened by "ddd-" and closed by a line starting with the same code and a
// space; lines end with LF, an optional CR before it is dropped. Bytes after a complete reply stay
// buffered for the next one.
// Errors: a first line that is not three digits followed by " ", "-" or the line end, an over-long
// line, a block of more than kMaxLines lines or kMaxReplyBytes bytes gives CoreError::Protocol
// "malformed server response"; the reader is then
// unusable (the connection has lost step). Plain value, one owner at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zav::ftp {

struct FtpReply {
  unsigned code = 0;
  std::vector<std::string> lines;  // every line without its line end, the code included
  // The text after the code: of the one line, or of every line joined by "\n" for a block (the
  // opening line's text first, inner lines as sent, the closing line's text last).
  std::string text;

  bool preliminary() const { return code >= 100 && code < 200; }
  bool is(unsigned c) const { return code == c; }
};

class FtpReplyReader {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  static constexpr std::size_t kMaxLines = 100000;
  static constexpr std::size_t kMaxReplyBytes = 4 * 1024 * 1024;

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete reply, none while more bytes are needed, or the error above.
  std::optional<Result<FtpReply>> next();
  bool empty() const { return buffer_.size() == consumed_ && open_.lines.empty(); }

 private:
  std::optional<std::string_view> take_line();

  std::string buffer_;
  std::size_t consumed_ = 0;
  FtpReply open_;               // the block being read
  std::size_t open_bytes_ = 0;  // its lines' bytes so far, capped at kMaxReplyBytes
  bool failed_ = false;
};

// Parses one whole reply text (used by tests and by the fuzzing work): the bytes must hold exactly
// one reply, possibly followed by more bytes, which are ignored.
std::optional<Result<FtpReply>> parse_ftp_reply(std::string_view bytes);

}  // namespace zav::ftp

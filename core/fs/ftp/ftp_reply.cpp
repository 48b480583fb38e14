/*
 * Cuts replies out of a growing buffer, one for each successful call of next. Lines are taken by
 * moving consumed_ forward instead of erasing, and the lines of an unfinished block wait in open_
 * between calls, so a reply may arrive in pieces. A caller feeds bytes and calls next until it
 * gives none. After a malformed reply failed_ stays set, and later calls repeat the error.
 */
#include "core/fs/ftp/ftp_reply.hpp"

#include "core/fs/ftp/ftp_error.hpp"

namespace zav::ftp {
namespace {

CoreError malformed() {
  return ftp_error_to_core(FtpFailure{FtpFailure::Malformed{}});
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "ddd" at the start of the line: the code, or none.
std::optional<unsigned> code_of(std::string_view line) {
  if (line.size() < 3 || !is_digit(line[0]) || !is_digit(line[1]) || !is_digit(line[2])) return std::nullopt;
  return static_cast<unsigned>((line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'));
}

std::string_view text_after_code(std::string_view line) {
  return line.size() > 4 ? line.substr(4) : std::string_view{};
}

}  // namespace

std::optional<std::string_view> FtpReplyReader::take_line() {
  const std::size_t end = buffer_.find('\n', consumed_);
  if (end == std::string::npos) return std::nullopt;
  // This view points into buffer_, so it has to be copied before the buffer is cleared or fed
  // again.
  std::string_view line(buffer_.data() + consumed_, end - consumed_);
  consumed_ = end + 1;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

std::optional<Result<FtpReply>> FtpReplyReader::next() {
  if (failed_) return Result<FtpReply>(fail(malformed()));
  for (;;) {
    auto line = take_line();
    if (!line) {
      // A line still without its end is already too long here, so waiting for more would only grow
      // the buffer.
      if (buffer_.size() - consumed_ > kMaxLine) break;
      // Keep the buffer small: drop what was read once nothing of it is still referenced.
      if (consumed_ > 0 && consumed_ == buffer_.size()) {
        buffer_.clear();
        consumed_ = 0;
      }
      return std::nullopt;
    }
    if (line->size() > kMaxLine) break;
    if (open_.lines.empty()) {
      auto code = code_of(*line);
      if (!code || (line->size() > 3 && (*line)[3] != ' ' && (*line)[3] != '-')) break;
      open_.code = *code;
      open_.lines.emplace_back(*line);
      open_.text = std::string(text_after_code(*line));
      if (line->size() > 3 && (*line)[3] == '-') continue;
    } else {
      open_bytes_ += line->size() + 1;
      if (open_.lines.size() >= kMaxLines || open_bytes_ > kMaxReplyBytes) break;
      open_.lines.emplace_back(*line);
      // Inside a block opened by "230-", a line "230-more" or "150 x" is still text; only "230"
      // alone or "230 " closes it.
      const bool closes = code_of(*line) == open_.code && (line->size() == 3 || (*line)[3] == ' ');
      open_.text += '\n';
      open_.text += closes ? text_after_code(*line) : *line;
      if (!closes) continue;
    }
    FtpReply done = std::move(open_);
    open_ = FtpReply{};
    open_bytes_ = 0;
    if (consumed_ == buffer_.size()) {
      buffer_.clear();
      consumed_ = 0;
    }
    return Result<FtpReply>(std::move(done));
  }
  failed_ = true;
  return Result<FtpReply>(fail(malformed()));
}

std::optional<Result<FtpReply>> parse_ftp_reply(std::string_view bytes) {
  FtpReplyReader reader;
  reader.feed(bytes);
  return reader.next();
}

}  // namespace zav::ftp

#include "core/log/console_sink.hpp"

#include <cstdlib>
#include <ctime>
#include <string>

#include <fmt/format.h>

#include "core/redact.hpp"
#include "core/text/utf8.hpp"

namespace zav::log {

namespace {

constexpr std::string_view kUpperNames[] = {"TRACE", "DEBUG", " INFO", " WARN", "ERROR"};
constexpr std::string_view kColours[] = {"\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m"};
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kReset = "\x1b[0m";

}  // namespace

std::string console_line(const Event& event, bool colour) {
  using namespace std::chrono;
  const auto since = event.time.time_since_epoch();
  const std::time_t secs = duration_cast<seconds>(since).count();
  const auto micros = duration_cast<microseconds>(since).count() % 1'000'000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  const auto i = static_cast<std::size_t>(event.level);
  std::string line = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z ", tm.tm_year + 1900,
                                 tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
  if (colour) {
    fmt::format_to(std::back_inserter(line), "{}{}{} {}{}:{} ", kColours[i], kUpperNames[i], kReset, kDim,
                   event.target, kReset);
  } else {
    fmt::format_to(std::back_inserter(line), "{} {}: ", kUpperNames[i], event.target);
  }
  line.append(event.message);
  return line;
}

void ConsoleSink::write(const Event& event) {
  // The whole line is masked, not only the message: a secret can also arrive in the target.
  std::string line = redact_text(console_line(event, colour_));
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

bool console_colour_from_env() {
  const char* v = std::getenv("NO_COLOR");
  return v == nullptr || *v == '\0' || !text::is_valid_utf8(v);
}

}  // namespace zav::log

/*
 * Reads a date by trying three grammars in turn over the same trimmed text. A Cursor walks the
 * text for each attempt, and a mismatch makes that attempt answer nothing, so the next grammar
 * starts afresh from the first character. The parsers collect plain numbers and a zone offset,
 * then leave the checks on date and clock ranges to to_epoch, which turns them into UTC seconds.
 * The form that ignores a wrong weekday comes last.
 */
#include "core/net/http_date.hpp"

#include <date/date.h>
#include <strings.h>

#include <array>
#include <cctype>

#include "core/text/unicode.hpp"

namespace zav {
namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Sunday comes first so that an index here equals the c_encoding of date::weekday, which to_epoch
// compares it with.
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// A cursor over the text with the few steps the three forms need.
struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool end() const { return i >= s.size(); }
  void spaces() {
    while (!end() && (s[i] == ' ' || s[i] == '\t'))
      ++i;
  }
  // A mismatch leaves the cursor where it was, so rfc3339 can try 'T', 't' and a space one after
  // another.
  bool lit(char c) {
    if (end() || s[i] != c) return false;
    ++i;
    return true;
  }
  // Exactly `min`..`max` digits.
  std::optional<int> num(int min, int max) {
    // Digits beyond `max` stay unread for the next step. The callers ask for at most four, so the
    // value stays below 10000 and cannot overflow.
    int v = 0, n = 0;
    while (!end() && n < max && std::isdigit(static_cast<unsigned char>(s[i])))
      v = v * 10 + (s[i++] - '0'), ++n;
    if (n < min) return std::nullopt;
    return v;
  }
  // `min`..`max` digits passed over without their value (a fraction of any length cannot overflow).
  bool digits(int min, int max) {
    int n = 0;
    while (!end() && n < max && std::isdigit(static_cast<unsigned char>(s[i])))
      ++i, ++n;
    return n >= min;
  }
  std::string_view word() {
    const std::size_t start = i;
    while (!end() && std::isalpha(static_cast<unsigned char>(s[i])))
      ++i;
    return s.substr(start, i - start);
  }
};

// Equal sizes bound the read, as a string_view need not end in NUL, and keep "Sept" or an empty
// word from matching "Sep".
bool same_word(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

template <std::size_t N>
std::optional<int> index_of(const std::array<std::string_view, N>& names, std::string_view w) {
  for (std::size_t k = 0; k < N; ++k)
    if (same_word(w, names[k])) return static_cast<int>(k);
  return std::nullopt;
}

struct Civil {
  int year, month, day, hour, minute, second;
};

std::optional<std::int64_t> to_epoch(const Civil& c, int offset_seconds, std::optional<int> weekday = {}) {
  const date::year_month_day ymd{date::year{c.year}, date::month{static_cast<unsigned>(c.month)},
                                 date::day{static_cast<unsigned>(c.day)}};
  // The fields come from digits without a sign, so the clock needs upper bounds only; ok() refuses
  // dates such as 30 February. Second 60 passes and counts as second 0 of the next minute.
  if (!ymd.ok() || c.hour > 23 || c.minute > 59 || c.second > 60) return std::nullopt;
  const date::sys_days days{ymd};
  if (weekday && date::weekday{days}.c_encoding() != static_cast<unsigned>(*weekday)) return std::nullopt;
  // Local time minus its offset is UTC: 1970-01-02 01:00:00 +0100 gives 86400 + 3600 - 3600 =
  // 86400. The day count is widened first because late years would overflow 32 bits.
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * 86400 + c.hour * 3600 + c.minute * 60 +
         c.second - offset_seconds;
}

// [Day ","] D Mon YYYY HH:MM[:SS] (+hhmm | -hhmm | GMT | UT | Z)
std::optional<std::int64_t> rfc2822(std::string_view text) {
  Cursor c{text};
  std::optional<int> weekday;
  if (!c.end() && std::isalpha(static_cast<unsigned char>(c.s[0]))) {
    weekday = index_of(kDays, c.word());
    if (!weekday || !c.lit(',')) return std::nullopt;
    c.spaces();
  }
  // A failed step yields an empty optional and keeps the cursor within the text, so the tests can
  // wait until the hour is read. The blanks between fields may be missing.
  auto day = c.num(1, 2);
  c.spaces();
  auto month = index_of(kMonths, c.word());
  c.spaces();
  auto year = c.num(4, 4);
  c.spaces();
  auto hour = c.num(2, 2);
  if (!day || !month || !year || !hour || !c.lit(':')) return std::nullopt;
  auto minute = c.num(2, 2);
  if (!minute) return std::nullopt;
  int second = 0;
  if (c.lit(':')) {
    auto sec = c.num(2, 2);
    if (!sec) return std::nullopt;
    second = *sec;
  }
  const Civil v{*year, *month + 1, *day, *hour, *minute, second};
  c.spaces();
  int offset = 0;
  if (!c.end() && (c.s[c.i] == '+' || c.s[c.i] == '-')) {
    const bool negative = c.s[c.i++] == '-';
    auto hh = c.num(2, 2);
    auto mm = c.num(2, 2);
    if (!hh || !mm || *hh > 23 || *mm > 59) return std::nullopt;
    // For -0530 this is -(5 * 3600 + 30 * 60) = -19800; to_epoch subtracts it, so 10:00 becomes
    // 15:30 UTC.
    offset = (*hh * 3600 + *mm * 60) * (negative ? -1 : 1);
  } else {
    const std::string_view zone = c.word();
    // A missing zone reads as an empty word and is refused, not taken for UTC.
    if (!same_word(zone, "GMT") && !same_word(zone, "UT") && !same_word(zone, "Z")) return std::nullopt;
  }
  c.spaces();
  if (!c.end()) return std::nullopt;
  return to_epoch(v, offset, weekday);
}

// YYYY-MM-DD (T|t| ) HH:MM:SS[.fraction] (Z|z|+HH:MM|-HH:MM)
std::optional<std::int64_t> rfc3339(std::string_view text) {
  Cursor c{text};
  auto year = c.num(4, 4);
  if (!year || !c.lit('-')) return std::nullopt;
  auto month = c.num(2, 2);
  if (!month || !c.lit('-')) return std::nullopt;
  auto day = c.num(2, 2);
  if (!day || !(c.lit('T') || c.lit('t') || c.lit(' '))) return std::nullopt;
  auto hour = c.num(2, 2);
  if (!hour || !c.lit(':')) return std::nullopt;
  auto minute = c.num(2, 2);
  if (!minute || !c.lit(':')) return std::nullopt;
  auto second = c.num(2, 2);
  if (!second) return std::nullopt;
  if (c.lit('.') && !c.digits(1, 64)) return std::nullopt;
  int offset = 0;
  // The test itself has consumed the letter, and the offset stays 0.
  if (c.lit('Z') || c.lit('z')) {
  } else if (!c.end() && (c.s[c.i] == '+' || c.s[c.i] == '-')) {
    const bool negative = c.s[c.i++] == '-';
    auto hh = c.num(2, 2);
    if (!hh || !c.lit(':')) return std::nullopt;
    auto mm = c.num(2, 2);
    if (!mm || *hh > 23 || *mm > 59) return std::nullopt;
    offset = (*hh * 3600 + *mm * 60) * (negative ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (!c.end()) return std::nullopt;
  return to_epoch({*year, *month, *day, *hour, *minute, *second}, offset);
}

// "%a, %d %b %Y %H:%M:%S GMT", the weekday read but not checked.
std::optional<std::int64_t> fixed_gmt(std::string_view text) {
  Cursor c{text};
  if (!index_of(kDays, c.word()) || !c.lit(',') || !c.lit(' ')) return std::nullopt;
  auto day = c.num(1, 2);
  if (!day || !c.lit(' ')) return std::nullopt;
  auto month = index_of(kMonths, c.word());
  if (!month || !c.lit(' ')) return std::nullopt;
  auto year = c.num(1, 4);
  if (!year || !c.lit(' ')) return std::nullopt;
  auto hour = c.num(1, 2);
  if (!hour || !c.lit(':')) return std::nullopt;
  auto minute = c.num(1, 2);
  if (!minute || !c.lit(':')) return std::nullopt;
  auto second = c.num(1, 2);
  if (!second || c.s.substr(c.i) != " GMT") return std::nullopt;
  return to_epoch({*year, *month + 1, *day, *hour, *minute, *second}, 0);
}

}  // namespace

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  const std::string_view t = text::trim_unicode_space(text);
  if (t.empty()) return std::nullopt;
  if (auto v = rfc2822(t)) return v;
  if (auto v = rfc3339(t)) return v;
  // "Mon, 06 Nov 1994 08:49:37 GMT" gets this far: that day was a Sunday, so rfc2822 refuses it,
  // and this form answers 784111777.
  return fixed_gmt(t);
}

}  // namespace zav

/*
 * Turns the text of a directory listing into entries in three stages. Bytes are cut into lines,
 * either as they arrive through ListingLines or all at once by split_listing_lines;
 * ftp_entry_from_line hands a line to the MLSD or the LIST parser, as its flag says;
 * entry_from_facts then checks the name and fills the Entry. The parsers keep no state and give
 * none for a line they cannot read, so one bad line costs only itself. ListingLines alone
 * remembers something between calls, the unfinished line, so finish has to follow the last feed.
 */
#include "core/fs/ftp/ftp_listing.hpp"

#include <fmt/format.h>

#include <charconv>
#include <ctime>

#include "core/log/logger.hpp"
#include "core/paths.hpp"

namespace zav::ftp {
namespace {

constexpr std::string_view kLog = "zav_core::fs::ftp";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_space(char c) {
  return c == ' ' || c == '\t';
}
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The whole text has to be decimal digits: a sign, a blank or a trailing letter gives none. So
// does a value too large for T, such as 4294967296 for a 32-bit id, instead of wrapping round.
template <class T>
std::optional<T> number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (!is_digit(c)) return std::nullopt;
  T v{};
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the very end of the shifted year.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the year counted from 1 March: 1 March gives 0, and 29 February gives 337 + 28 = 365.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01 to 1970-01-01. For 1970-01-01 itself, era 4 and day
  // 135080 within it make 584388 + 135080 - 719468 = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::optional<std::int64_t> unix_time(std::int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi,
                                      unsigned s) {
  // Second 60 is let through for leap seconds and comes out equal to the first second of the next
  // minute.
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
  return days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// "YYYYMMDDHHMMSS" with an optional ".fraction".
std::optional<std::int64_t> mlsd_time(std::string_view v) {
  if (v.size() < 14) return std::nullopt;
  std::string_view whole = v.substr(0, 14), rest = v.substr(14);
  // A fraction has to be well formed but is then dropped, since times are kept in whole seconds:
  // "20240229120000.5" gives 1709208000.
  if (!rest.empty()) {
    if (rest[0] != '.' || rest.size() < 2) return std::nullopt;
    for (char c : rest.substr(1))
      if (!is_digit(c)) return std::nullopt;
  }
  auto part = [&](std::size_t at, std::size_t n) { return number<unsigned>(whole.substr(at, n)); };
  auto y = part(0, 4), mo = part(4, 2), d = part(6, 2), h = part(8, 2), mi = part(10, 2), s = part(12, 2);
  if (!y || !mo || !d || !h || !mi || !s) return std::nullopt;
  return unix_time(*y, *mo, *d, *h, *mi, *s);
}

std::optional<std::uint32_t> octal_mode(std::string_view v) {
  // Of four digits the first holds the special bits, which ListingFacts does not carry, so it is
  // dropped unread. "0755" and "755" both give 7*64 + 5*8 + 5 = 493.
  if (v.size() == 4) v.remove_prefix(1);
  if (v.size() != 3) return std::nullopt;
  std::uint32_t mode = 0;
  for (char c : v) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
  }
  return mode;
}

std::optional<unsigned> month_of(std::string_view m) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  for (unsigned i = 0; i < 12; ++i)
    if (iequals(m, kMonths[i])) return i + 1;
  return std::nullopt;
}

// A view into the caller's line, valid only as long as that line. The end offset lets a parser
// take the name from the line itself, with its inner spaces intact.
struct Token {
  std::string_view text;
  std::size_t end = 0;  // offset just past the token in the line
};

std::vector<Token> tokens(std::string_view line, std::size_t max) {
  std::vector<Token> out;
  std::size_t i = 0;
  while (i < line.size() && out.size() < max) {
    while (i < line.size() && is_space(line[i]))
      ++i;
    if (i >= line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i]))
      ++i;
    out.push_back({line.substr(start, i - start), i});
  }
  return out;
}

std::optional<ListingFacts> parse_unix(std::string_view line, int current_year) {
  // Ten characters are the type letter and the nine permission letters; the check also covers the
  // read of line[0] for an empty line.
  if (line.size() < 10) return std::nullopt;
  ListingFacts f;
  switch (line[0]) {
    case '-':
      f.kind = EntryKind::File;
      break;
    case 'd':
      f.kind = EntryKind::Dir;
      break;
    case 'l':
      f.kind = EntryKind::Symlink;
      break;
    // Summary lines such as "total 12" and device nodes end here, and so do DOS lines, which begin
    // with a digit.
    default:
      return std::nullopt;
  }
  auto t = tokens(line, 9);
  // perms links owner [group] size month day time|year name…
  if (t.size() < 8 || t[0].text.size() < 10) return std::nullopt;
  f.mode = 0;
  for (std::size_t i = 1; i <= 9; ++i) {
    const char c = t[0].text[i];
    // Capital S and T mean a special bit without execute, so they count as unset, while small s
    // and t include execute. "-rwxr-sr-T" gives 0754.
    if (c != '-' && c != 'S' && c != 'T') f.mode |= 1u << (9 - i);
  }
  if (!number<std::uint64_t>(t[1].text)) return std::nullopt;
  // The month follows the size: at index 5 with a group column, 4 without one.
  std::size_t m = 0;
  // The number tests on both sides keep an owner or group called "may" from passing as the month.
  // In "-rw-r--r-- 1 ftp 1024 Jan 5 2023 a.txt" index 5 holds "5", so index 4 is taken.
  for (std::size_t k : {std::size_t{5}, std::size_t{4}})
    if (k + 2 < t.size() && month_of(t[k].text) && number<std::uint64_t>(t[k - 1].text) &&
        number<unsigned>(t[k + 1].text)) {
      m = k;
      break;
    }
  if (m == 0) return std::nullopt;
  // The name: everything after the date's last field and the one space that follows it.
  const std::size_t date_end = t[m + 2].end;
  // Just one space is skipped, so any further ones belong to the name and are kept. A line that
  // ends at the date or at that space has no name.
  if (date_end + 1 >= line.size()) return std::nullopt;
  std::string_view name = line.substr(date_end + 1);
  if (name.empty()) return std::nullopt;

  auto day = number<unsigned>(t[m + 1].text);
  std::string_view when = t[m + 2].text;
  std::optional<std::int64_t> time;
  // A colon means a clock time in the caller's year; otherwise the field has to be a four-digit
  // year, and the time is midnight of that day.
  if (auto colon = when.find(':'); colon != std::string_view::npos) {
    auto h = number<unsigned>(when.substr(0, colon)), mi = number<unsigned>(when.substr(colon + 1));
    if (!h || !mi) return std::nullopt;
    time = unix_time(current_year, *month_of(t[m].text), *day, *h, *mi, 0);
  } else {
    auto y = number<unsigned>(when);
    if (!y || when.size() != 4) return std::nullopt;
    time = unix_time(*y, *month_of(t[m].text), *day, 0, 0, 0);
  }
  if (!time) return std::nullopt;
  f.modified = *time;
  // The column search has already read this token as a number, so the value is there.
  f.size = *number<std::uint64_t>(t[m - 1].text);
  // A textual owner such as "ftp" leaves the id empty without rejecting the line.
  f.uid = number<std::uint32_t>(t[2].text);
  // Without a group column, index 3 is the size and must not be taken for a group id.
  if (m == 5) f.gid = number<std::uint32_t>(t[3].text);
  if (f.kind == EntryKind::Symlink)
    if (auto arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
  f.name = std::string(name);
  return f;
}

std::optional<ListingFacts> parse_dos(std::string_view line) {
  auto t = tokens(line, 4);
  if (t.size() < 3) return std::nullopt;
  // MM-DD-YY[YY]
  std::string_view date = t[0].text;
  const auto d1 = date.find('-'), d2 = date.rfind('-');
  // Equal positions mean a single dash, which cannot separate three fields.
  if (d1 == std::string_view::npos || d1 == d2) return std::nullopt;
  auto mo = number<unsigned>(date.substr(0, d1)), d = number<unsigned>(date.substr(d1 + 1, d2 - d1 - 1));
  std::string_view ytext = date.substr(d2 + 1);
  auto y = number<unsigned>(ytext);
  if (!mo || !d || !y || (ytext.size() != 2 && ytext.size() != 4)) return std::nullopt;
  // Two-digit years pivot at 70: "69" is 2069 and "70" is 1970.
  unsigned year = ytext.size() == 4 ? *y : (*y < 70 ? 2000 + *y : 1900 + *y);
  // hh:mm followed by AM/PM, joined or as the next token.
  std::string_view clock = t[1].text;
  std::size_t next = 2;
  std::string_view ampm;
  // The length test leaves at least one character for the clock once the suffix is cut off.
  if (clock.size() > 2 &&
      (clock.ends_with("AM") || clock.ends_with("PM") || clock.ends_with("am") || clock.ends_with("pm"))) {
    ampm = clock.substr(clock.size() - 2);
    clock.remove_suffix(2);
  } else if (t.size() >= 4 && (iequals(t[2].text, "AM") || iequals(t[2].text, "PM"))) {
    ampm = t[2].text;
    next = 3;
  } else {
    return std::nullopt;
  }
  const auto colon = clock.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto h = number<unsigned>(clock.substr(0, colon)), mi = number<unsigned>(clock.substr(colon + 1));
  if (!h || !mi || *h < 1 || *h > 12) return std::nullopt;
  // The remainder turns 12 into 0 before the afternoon is added: 12:30AM is hour 0, 12:30PM is
  // hour 12 and 03:07PM is hour 15.
  unsigned hour = *h % 12 + (iequals(ampm, "PM") ? 12 : 0);
  auto time = unix_time(year, *mo, *d, hour, *mi, 0);
  if (!time) return std::nullopt;

  // <DIR> or a size, then the name after the white space that follows.
  auto rest_tokens = tokens(line.substr(t[next - 1].end), 1);
  if (rest_tokens.empty()) return std::nullopt;
  const std::string_view what = rest_tokens[0].text;
  std::size_t name_at = t[next - 1].end + rest_tokens[0].end;
  // All the white space goes, unlike in the Unix form, because this column is padded to a varying
  // width.
  while (name_at < line.size() && is_space(line[name_at]))
    ++name_at;
  if (name_at >= line.size()) return std::nullopt;
  ListingFacts f;
  f.modified = *time;
  if (iequals(what, "<DIR>")) {
    f.kind = EntryKind::Dir;
  } else {
    std::string digits;
    // Thousands separators are removed, so "1,234" reads as 1234; a field of commas alone ends up
    // empty and is refused by number.
    for (char c : what)
      if (c != ',') digits += c;
    auto size = number<std::uint64_t>(digits);
    if (!size) return std::nullopt;
    f.size = *size;
  }
  f.name = std::string(line.substr(name_at));
  return f;
}

// Bit 8 is the owner's read bit and comes first: 0754 gives "rwxr-xr--".
std::string permission_text(std::uint32_t mode) {
  std::string out(9, '-');
  static constexpr char kLetters[] = "rwxrwxrwx";
  for (int i = 0; i < 9; ++i)
    if (mode & (1u << (8 - i))) out[i] = kLetters[i];
  return out;
}

}  // namespace

std::optional<ListingFacts> parse_mlsd_line(std::string_view line) {
  std::string_view facts, name;
  // A leading space means the fact list is empty, so the rest is the name and the facts keep their
  // defaults.
  if (!line.empty() && line.front() == ' ') {
    name = line.substr(1);
  } else if (auto sep = line.find("; "); sep != std::string_view::npos) {
    // Splitting at the first "; " keeps later ones in the name: "type=file;size=3; a; b" names "a;
    // b".
    facts = line.substr(0, sep + 1);
    name = line.substr(sep + 2);
  } else {
    // For lines without the space before the name, the last semicolon is the border. With no
    // semicolon at all the whole line is the name.
    const auto last = line.rfind(';');
    facts = last == std::string_view::npos ? std::string_view{} : line.substr(0, last + 1);
    name = last == std::string_view::npos ? line : line.substr(last + 1);
    while (!name.empty() && is_space(name.front()))
      name.remove_prefix(1);
  }
  ListingFacts f;
  while (!facts.empty()) {
    const auto end = facts.find(';');
    std::string_view fact = facts.substr(0, end);
    facts = end == std::string_view::npos ? std::string_view{} : facts.substr(end + 1);
    const auto eq = fact.find('=');
    // Facts without "=" are passed over, as are unknown keys, so extra facts from a server do no
    // harm.
    if (eq == std::string_view::npos) continue;
    std::string_view key = fact.substr(0, eq), value = fact.substr(eq + 1);
    if (iequals(key, "type")) {
      // The folder itself and its parent count as folders here; under the names "." and ".." they
      // are dropped later by entry_from_facts.
      if (iequals(value, "dir") || iequals(value, "cdir") || iequals(value, "pdir"))
        f.kind = EntryKind::Dir;
      else if (iequals(value, "file"))
        f.kind = EntryKind::File;
      else if (iequals(value, "link"))
        f.kind = EntryKind::Symlink;
      else
        return std::nullopt;
    } else if (iequals(key, "size")) {
      auto size = number<std::uint64_t>(value);
      if (!size) return std::nullopt;
      f.size = *size;
    } else if (iequals(key, "modify")) {
      auto t = mlsd_time(value);
      if (!t) return std::nullopt;
      f.modified = *t;
    } else if (iequals(key, "unix.mode")) {
      auto mode = octal_mode(value);
      if (!mode) return std::nullopt;
      f.mode = *mode;
    } else if (iequals(key, "unix.uid")) {
      // An id that is not a number stays empty and the line survives, unlike the facts above.
      f.uid = number<std::uint32_t>(value);
    } else if (iequals(key, "unix.gid")) {
      f.gid = number<std::uint32_t>(value);
    }
  }
  f.name = std::string(name);
  return f;
}

std::optional<ListingFacts> parse_list_line(std::string_view line, int current_year) {
  // No line fits both forms: the Unix one starts with "-", "d" or "l", the DOS one with a digit.
  if (auto f = parse_unix(line, current_year)) return f;
  return parse_dos(line);
}

Status ListingLines::line(std::string_view text, const Take& take) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return {};
  return take(text);
}

Status ListingLines::feed(std::string_view bytes, const Take& take) {
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    if (end == std::string_view::npos) {
      // Checked before appending, so the held part never grows past kMaxLine however the bytes are
      // split.
      if (partial_.size() + bytes.size() > kMaxLine)
        return fail(CoreError::protocol(fmt::format("a listing line is longer than {} bytes", kMaxLine)));
      partial_.append(bytes);
      return {};
    }
    Status taken;
    if (partial_.empty()) {
      // A line that lies whole in this chunk is passed on as a view, without a copy.
      taken = line(bytes.substr(0, end), take);
    } else {
      if (partial_.size() + end > kMaxLine)
        return fail(CoreError::protocol(fmt::format("a listing line is longer than {} bytes", kMaxLine)));
      partial_.append(bytes.substr(0, end));
      taken = line(partial_, take);
      partial_.clear();
    }
    // A failure from take stops at once; the rest of this chunk is not looked at.
    if (!taken) return taken;
    bytes.remove_prefix(end + 1);
  }
  return {};
}

Status ListingLines::finish(const Take& take) {
  std::string last = std::move(partial_);
  // A moved-from string has no defined content, so it is emptied explicitly; a second finish then
  // passes nothing on.
  partial_.clear();
  return line(last, take);
}

std::vector<std::string> split_listing_lines(std::string_view bytes) {
  std::vector<std::string> out;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    std::string_view line = bytes.substr(0, end);
    bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
  }
  return out;
}

int current_utc_year() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  return parts.tm_year + 1900;
}

std::string ftp_join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<Entry> entry_from_facts(std::string_view folder, ListingFacts facts) {
  if (!check_entry_name(facts.name)) return std::nullopt;
  // A line break in a name could only ever smuggle a second command into the dialogue.
  if (facts.name.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  Entry e;
  e.path = ftp_join(folder, facts.name);
  e.kind = facts.kind;
  // Only files keep their size; folders and links report 0 whatever the server sent.
  e.size = facts.kind == EntryKind::File ? facts.size : 0;
  // Zero stands for no time in the facts, so it leaves the entry's time unset, as do dates before
  // 1970.
  if (facts.modified >= 1) e.modified = facts.modified;
  if ((facts.mode & 0777) != 0) e.permissions = permission_text(facts.mode);
  if (facts.uid) e.owner = std::to_string(*facts.uid);
  if (facts.gid) e.group = std::to_string(*facts.gid);
  e.hidden = !facts.name.empty() && facts.name.front() == '.';
  // Moved only now, because the path and the hidden test above still read it.
  e.name = std::move(facts.name);
  make_name_text(e);
  return e;
}

std::vector<Entry> ftp_entries_from_listing(std::string_view folder, const std::vector<std::string>& lines,
                                            bool mlsd) {
  // The clock is read once per listing, so every line is dated with the same year, even across New
  // Year.
  return ftp_entries_from_listing(folder, lines, mlsd, current_utc_year());
}

std::optional<Entry> ftp_entry_from_line(std::string_view folder, std::string_view line, bool mlsd,
                                         int current_year) {
  auto facts = mlsd ? parse_mlsd_line(line) : parse_list_line(line, current_year);
  if (!facts) {
    ZAV_LOG_DEBUG(kLog, "FTP: unparsed listing line: {}", line);
    return std::nullopt;
  }
  return entry_from_facts(folder, std::move(*facts));
}

std::vector<Entry> ftp_entries_from_listing(std::string_view folder, const std::vector<std::string>& lines,
                                            bool mlsd, int current_year) {
  std::vector<Entry> out;
  out.reserve(lines.size());
  for (const std::string& line : lines)
    if (auto e = ftp_entry_from_line(folder, line, mlsd, current_year)) out.push_back(std::move(*e));
  return out;
}

}  // namespace zav::ftp

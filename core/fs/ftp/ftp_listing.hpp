// FTP listings as entries, with no I/O: the lines of an MLSD reply (RFC 3659 facts) or of a LIST
// reply (the Unix long form, with or without a group column, then the DOS/IIS form) parsed into
// facts, and the facts made into `Entry` records of a folder. Plain functions over bytes, so the
// fuzzing work and the tests call them directly; any thread.
//
// Names that are not UTF-8 are shown lossily and marked (`make_name_text`). Names that could leave
// the folder ("", ".", "..", or holding "/" or NUL) or hold a line break (which no command could
// carry) never become entries. LIST times are read as UTC, the server's zone unknown.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/fs/entry.hpp"

namespace zav::ftp {

struct ListingFacts {
  std::string name;  // for a LIST symbolic link the text before " -> "
  EntryKind kind = EntryKind::File;
  std::uint64_t size = 0;
  std::int64_t modified = 0;  // Unix seconds; 0 when the line gives no time
  std::optional<std::uint32_t> uid, gid;
  std::uint32_t mode = 0777;  // the nine permission bits
};

// One MLSD line; none when a fact the entry needs does not read (type, size, modify, unix.mode).
std::optional<ListingFacts> parse_mlsd_line(std::string_view line);
// One LIST line, Unix form first, then DOS form; none for anything else ("total 12", devices…).
// `current_year` dates Unix lines that give hours:minutes instead of a year.
std::optional<ListingFacts> parse_list_line(std::string_view line, int current_year);

// A listing's lines as its bytes arrive, holding only the line not yet ended: each complete
// non-empty line, without its line end (LF or CR LF), goes to `take` at once, and `take`'s
// failure is the answer. A line longer than kMaxLine fails with CoreError::Protocol "a listing
// line is longer than 65536 bytes".
class ListingLines {
 public:
  static constexpr std::size_t kMaxLine = 64 * 1024;
  using Take = std::function<Status(std::string_view line)>;
  Status feed(std::string_view bytes, const Take& take);
  // The last line when the bytes did not end with a line end.
  Status finish(const Take& take);

 private:
  Status line(std::string_view text, const Take& take);
  std::string partial_;
};

// The non-empty lines of a listing's bytes, without their line ends (LF or CR LF).
std::vector<std::string> split_listing_lines(std::string_view bytes);

// One listing line as an entry of `folder`; none for a line that does not parse (the debug record
// below) or names nothing usable (`entry_from_facts`).
std::optional<Entry> ftp_entry_from_line(std::string_view folder, std::string_view line, bool mlsd,
                                         int current_year);

// The entries of `folder` in line order; lines that do not parse are skipped with the debug record
// "FTP: unparsed listing line: {}", unsafe names skipped silently.
std::vector<Entry> ftp_entries_from_listing(std::string_view folder, const std::vector<std::string>& lines,
                                            bool mlsd);
std::vector<Entry> ftp_entries_from_listing(std::string_view folder, const std::vector<std::string>& lines,
                                            bool mlsd, int current_year);

// One entry of `folder` from a parsed line; none for a name that could leave the folder.
std::optional<Entry> entry_from_facts(std::string_view folder, ListingFacts facts);

// The year of the clock now, in UTC.
int current_utc_year();

// "{folder}{name}" when the folder ends with "/", else "{folder}/{name}".
std::string ftp_join(std::string_view folder, std::string_view name);

}  // namespace zav::ftp

// The scheduled synchronisation job and its parts: two `Endpoint` sides, the `SyncDirection`,
// the `CompareOptions` (shared with folder comparison and search) and the `Timetable`.
// One JSON form per type (snake_case keys); the store keeps each job as that text in
// `schedules.data`. Plain values: no locking, no I/O. No range checks beyond integer widths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

// One side of a comparison, synchronisation or search.
struct Endpoint {
  std::optional<std::string> profile_id;  // none: this computer
  std::string path;
  bool operator==(const Endpoint&) const = default;
};

enum class SyncDirection : std::uint8_t { LeftToRight, RightToLeft, Both };
std::string_view to_text(SyncDirection d);  // "left_to_right", "right_to_left", "both"

enum class CompareBy : std::uint8_t { SizeTime, Size, Checksum };
std::string_view to_text(CompareBy c);  // "size_time", "size", "checksum"

struct CompareOptions {
  CompareBy compare_by = CompareBy::SizeTime;
  std::int64_t tolerance_secs = 2;
  bool include_hidden = false;
  std::vector<std::string> exclude;  // name patterns left out
  bool operator==(const CompareOptions&) const = default;
};

// When a job runs; tagged by "every": "interval", "daily", "weekly".
struct Timetable {
  enum class Every : std::uint8_t { Interval, Daily, Weekly };
  Every every = Every::Interval;
  std::uint32_t minutes = 0;  // Interval
  std::uint8_t weekday = 0;   // Weekly; 0 is Monday
  std::uint8_t hour = 0;      // Daily, Weekly
  std::uint8_t minute = 0;    // Daily, Weekly

  static Timetable interval(std::uint32_t m) { return {Every::Interval, m, 0, 0, 0}; }
  static Timetable daily(std::uint8_t h, std::uint8_t m) { return {Every::Daily, 0, 0, h, m}; }
  static Timetable weekly(std::uint8_t d, std::uint8_t h, std::uint8_t m) {
    return {Every::Weekly, 0, d, h, m};
  }
  // Fields that the variant does not use take no part in equality.
  bool operator==(const Timetable& o) const;
};
std::string_view to_text(Timetable::Every e);

struct ScheduledJob {
  std::string id;
  std::string name;
  bool enabled = false;
  Endpoint left;
  Endpoint right;
  SyncDirection mode = SyncDirection::LeftToRight;
  bool delete_extra = false;
  CompareOptions options;
  Timetable timetable;
  std::optional<std::int64_t> last_run;
  std::optional<std::string> last_result;
  std::int64_t created_at = 0;
  bool operator==(const ScheduledJob&) const = default;
};

}  // namespace zav

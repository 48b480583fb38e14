// The scheduled synchronisation job and its parts: two `Endpoint` sides, the `SyncDirection`,
// the `CompareOptions` (shared with folder comparison and search) and the `Timetable`.
// One JSON form per type (snake_case keys); the store keeps each job as that text in
// `schedules.data`. Plain values: no locking, no I/O. No range checks beyond integer widths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/enum_text.hpp"

namespace zav {

// One side of a comparison, synchronisation or search.
struct Endpoint {
  std::optional<std::string> profile_id;  // none: this computer
  std::string path;
  bool operator==(const Endpoint&) const = default;
};

enum class SyncDirection : std::uint8_t { LeftToRight, RightToLeft, Both };
template <>
struct EnumTexts<SyncDirection> {
  static constexpr std::string_view name = "SyncDirection";
  static constexpr EnumText<SyncDirection> values[] = {{SyncDirection::LeftToRight, "left_to_right"},
                                                       {SyncDirection::RightToLeft, "right_to_left"},
                                                       {SyncDirection::Both, "both"}};
};
static_assert(enum_texts_complete(SyncDirection::Both));

enum class CompareBy : std::uint8_t { SizeTime, Size, Checksum };
template <>
struct EnumTexts<CompareBy> {
  static constexpr std::string_view name = "CompareBy";
  static constexpr EnumText<CompareBy> values[] = {
      {CompareBy::SizeTime, "size_time"}, {CompareBy::Size, "size"}, {CompareBy::Checksum, "checksum"}};
};
static_assert(enum_texts_complete(CompareBy::Checksum));

struct CompareOptions {
  CompareBy compare_by = CompareBy::SizeTime;
  std::int64_t tolerance_secs = 2;
  bool include_hidden = false;
  std::vector<std::string> exclude;  // name patterns left out
  bool operator==(const CompareOptions&) const = default;
};

// When a job runs, tagged by "every": every so many minutes after the last run ("interval"),
// daily at a local time ("daily"), weekly on a weekday (0 is Monday) at a local time ("weekly").
struct TimetableInterval {
  std::uint32_t minutes = 0;
  bool operator==(const TimetableInterval&) const = default;
};
struct TimetableDaily {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool operator==(const TimetableDaily&) const = default;
};
struct TimetableWeekly {
  std::uint8_t weekday = 0;
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool operator==(const TimetableWeekly&) const = default;
};

struct Timetable : std::variant<TimetableInterval, TimetableDaily, TimetableWeekly> {
  using variant::variant;
  using Interval = TimetableInterval;
  using Daily = TimetableDaily;
  using Weekly = TimetableWeekly;
  // In the order of the alternatives.
  enum class Every : std::uint8_t { Interval, Daily, Weekly };
  Every every() const { return static_cast<Every>(index()); }
};
// The tag texts of the alternatives (no page type of its own).
template <>
struct EnumTexts<Timetable::Every> {
  using E = Timetable::Every;
  static constexpr EnumText<E> values[] = {
      {E::Interval, "interval"}, {E::Daily, "daily"}, {E::Weekly, "weekly"}};
};
static_assert(enum_texts_complete(Timetable::Every::Weekly));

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

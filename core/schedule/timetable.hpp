// When a scheduled job runs next: pure computation over its `Timetable`, its reference instant
// (its last run, else its creation) and the local time zone, which is the one `TZ` names when set
// (":Area/City", "Area/City" or a path under the zone database), else the system's.
//
// Local times are resolved as a user of a wall clock expects: a time that names one instant is that
// instant; one that names two (the hour repeated when clocks go back) is the earlier, so a day's
// slot never runs twice; one that names none (the hour skipped when clocks go forward) is the first
// instant after the gap. Out-of-range hours and minutes are clamped (23, 59); "interval" counts at
// least 5 minutes from the reference; "weekly" weekdays above 6 mean Sunday (Monday is 0).
// Thread-safe; no I/O beyond the zone database read once by the date library.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "core/store/scheduled_job.hpp"

namespace zav {

using SysSeconds = std::chrono::sys_seconds;

// The instant at which the local wall clock shows hour:minute:00 on the local date of `day`.
SysSeconds local_at(SysSeconds day, std::uint8_t hour, std::uint8_t minute);

// The first run after `reference` (whole seconds since the Unix epoch). A reference the calendar
// cannot hold (far outside the years the zone database knows) is replaced by `now`.
SysSeconds next_run(const Timetable& timetable, std::int64_t reference, SysSeconds now);

// The same with `now` taken from the system clock.
SysSeconds next_run(const Timetable& timetable, std::int64_t reference);

}  // namespace zav

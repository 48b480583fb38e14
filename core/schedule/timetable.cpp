#include "core/schedule/timetable.hpp"

#include <date/tz.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>

namespace zav {
namespace {

using namespace std::chrono;

constexpr seconds kWeek{604'800};
// Far enough from the ends of the calendar's years that adding a week cannot leave them.
constexpr std::int64_t kEarliest = -62'135'596'800;             // 0001-01-01
constexpr std::int64_t kLatest = 253'402'300'799 - 8 * 86'400;  // a week and a day before 10000

// The zone `TZ` names, else the system's. Looked up once: the zone does not change under a
// running program (a user changing it restarts the session), and the lookup reads files.
const date::time_zone* zone_named_by_env() {
  const char* env = std::getenv("TZ");
  if (env == nullptr || *env == '\0') return date::current_zone();
  std::string name(env);
  if (name.front() == ':') name.erase(0, 1);
  for (std::string_view root : {"/usr/share/zoneinfo/", "/usr/lib/zoneinfo/"})
    if (name.starts_with(root)) name.erase(0, root.size());
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return date::current_zone();
  }
}

// Tests change TZ between cases, so the lookup follows the variable's text.
const date::time_zone* local_zone() {
  static std::mutex mutex;
  static std::string seen = "\x01";
  static const date::time_zone* zone = nullptr;
  const char* env = std::getenv("TZ");
  const std::string now = env ? env : "";
  std::lock_guard lock(mutex);
  if (zone == nullptr || now != seen) {
    zone = zone_named_by_env();
    seen = now;
  }
  return zone;
}

date::local_days local_date(const date::time_zone* zone, SysSeconds at) {
  return floor<date::days>(zone->to_local(at));
}

unsigned weekday_from_monday(date::local_days day) {
  return (date::weekday(day).c_encoding() + 6) % 7;  // c_encoding: Sunday 0
}

}  // namespace

namespace {

SysSeconds local_at_date(const date::time_zone* zone, date::local_days date, std::uint8_t hour,
                         std::uint8_t minute) {
  const date::local_seconds wall =
      date + hours(std::min<unsigned>(hour, 23)) + minutes(std::min<unsigned>(minute, 59));
  const date::local_info info = zone->get_info(wall);
  switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:
      // Of two instants the earlier: the one with the offset in force before the change.
      return SysSeconds{wall.time_since_epoch() - info.first.offset};
    case date::local_info::nonexistent:
    default:
      // Skipped by a jump forward: the first instant after the gap, where the new offset begins.
      return info.second.begin;
  }
}

}  // namespace

SysSeconds local_at(SysSeconds day, std::uint8_t hour, std::uint8_t minute) {
  const date::time_zone* zone = local_zone();
  return local_at_date(zone, local_date(zone, day), hour, minute);
}

SysSeconds next_run(const Timetable& timetable, std::int64_t reference, SysSeconds now) {
  const SysSeconds ref =
      (reference < kEarliest || reference > kLatest) ? floor<seconds>(now) : SysSeconds{seconds{reference}};
  const date::time_zone* zone = local_zone();
  // Days are counted on the local calendar, not in spans of 24 hours: a day of 23 or 25 hours
  // must neither skip a date's slot nor land twice on one date.
  const date::local_days first = local_date(zone, ref);
  switch (timetable.every()) {
    case Timetable::Every::Interval: {
      const auto& t = std::get<Timetable::Interval>(timetable);
      return ref + minutes(std::max<std::uint32_t>(t.minutes, 5));
    }
    case Timetable::Every::Daily: {
      const auto& t = std::get<Timetable::Daily>(timetable);
      const SysSeconds today = local_at_date(zone, first, t.hour, t.minute);
      if (today > ref) return today;
      return local_at_date(zone, first + date::days(1), t.hour, t.minute);
    }
    case Timetable::Every::Weekly:
    default: {
      const auto& t = std::get<Timetable::Weekly>(timetable);
      const unsigned want = std::min<unsigned>(t.weekday, 6);
      for (int k = 0; k <= 7; ++k) {
        const date::local_days d = first + date::days(k);
        if (weekday_from_monday(d) != want) continue;
        const SysSeconds slot = local_at_date(zone, d, t.hour, t.minute);
        if (slot > ref) return slot;
      }
      return ref + kWeek;
    }
  }
}

SysSeconds next_run(const Timetable& timetable, std::int64_t reference) {
  return next_run(timetable, reference, floor<seconds>(system_clock::now()));
}

}  // namespace zav

// next_run and local_at over a table of timetables, references and zones (TZ set per case).
#include "core/schedule/timetable.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zav {
namespace {

using std::chrono::seconds;

// Seconds since the epoch of a UTC date and time.
std::int64_t utc(int y, int mo, int d, int h, int mi, int s = 0) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  return static_cast<std::int64_t>(timegm(&t));
}

class ZoneGuard {
 public:
  explicit ZoneGuard(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
  }
  ~ZoneGuard() {
    if (old_)
      ::setenv("TZ", old_->c_str(), 1);
    else
      ::unsetenv("TZ");
  }

 private:
  std::optional<std::string> old_;
};

struct Case {
  const char* name;
  const char* zone;
  Timetable timetable;
  std::int64_t reference;
  std::int64_t expected;
};

TEST(Timetable, NextRunFollowsTheTable) {
  const Timetable::Interval i0{0}, i3{3}, i5{5}, i6{6}, i60{60};
  const Timetable::Daily at2{2, 0}, at0230{2, 30}, clamped{30, 75};
  // 2027-03-03 is a Wednesday; 2027-03-07 a Sunday.
  const Case cases[] = {
      {"interval 0 counts as 5", "UTC", i0, utc(2027, 3, 3, 10, 0), utc(2027, 3, 3, 10, 5)},
      {"interval 3 counts as 5", "UTC", i3, utc(2027, 3, 3, 10, 0), utc(2027, 3, 3, 10, 5)},
      {"interval 5", "UTC", i5, utc(2027, 3, 3, 10, 0), utc(2027, 3, 3, 10, 5)},
      {"interval 6", "UTC", i6, utc(2027, 3, 3, 10, 0), utc(2027, 3, 3, 10, 6)},
      {"interval counts from the end of the last run", "UTC", i60, utc(2027, 3, 3, 10, 7, 42),
       utc(2027, 3, 3, 11, 7, 42)},
      {"daily before the wall time", "UTC", at2, utc(2027, 3, 3, 1, 0), utc(2027, 3, 3, 2, 0)},
      {"daily after the wall time", "UTC", at2, utc(2027, 3, 3, 3, 0), utc(2027, 3, 4, 2, 0)},
      {"daily exactly at the wall time", "UTC", at2, utc(2027, 3, 3, 2, 0), utc(2027, 3, 4, 2, 0)},
      {"daily clamps hour and minute", "UTC", clamped, utc(2027, 3, 3, 1, 0), utc(2027, 3, 3, 23, 59)},
      {"daily in a zone east of UTC", "Europe/Berlin", at2, utc(2027, 1, 10, 0, 30), utc(2027, 1, 10, 1, 0)},
      {"weekly: coming Sunday from a Wednesday", "UTC", Timetable::Weekly{6, 2, 0}, utc(2027, 3, 3, 12, 0),
       utc(2027, 3, 7, 2, 0)},
      {"weekly: same Sunday before the time", "UTC", Timetable::Weekly{6, 2, 0}, utc(2027, 3, 7, 1, 0),
       utc(2027, 3, 7, 2, 0)},
      {"weekly: next Sunday after the time", "UTC", Timetable::Weekly{6, 2, 0}, utc(2027, 3, 7, 3, 0),
       utc(2027, 3, 14, 2, 0)},
      {"weekly: weekday 9 means Sunday", "UTC", Timetable::Weekly{9, 2, 0}, utc(2027, 3, 3, 12, 0),
       utc(2027, 3, 7, 2, 0)},
      {"weekly: Monday is 0", "UTC", Timetable::Weekly{0, 8, 15}, utc(2027, 3, 3, 12, 0),
       utc(2027, 3, 8, 8, 15)},
      // Berlin jumps from 02:00 to 03:00 local (01:00 UTC) on 2027-03-28: 02:30 does not exist that
      // day and resolves to 03:00 local, the first instant after the gap.
      {"Berlin spring gap", "Europe/Berlin", at0230, utc(2027, 3, 27, 1, 30), utc(2027, 3, 28, 1, 0)},
      {"Berlin after the gap's run: next day", "Europe/Berlin", at0230, utc(2027, 3, 28, 1, 0, 5),
       utc(2027, 3, 29, 0, 30)},
      // Berlin goes back from 03:00 to 02:00 local (01:00 UTC) on 2027-10-31: 02:30 happens twice.
      {"Berlin autumn fold: the earlier 02:30", "Europe/Berlin", at0230, utc(2027, 10, 30, 0, 30, 5),
       utc(2027, 10, 31, 0, 30)},
      {"Berlin autumn fold: never twice", "Europe/Berlin", at0230, utc(2027, 10, 31, 0, 30, 5),
       utc(2027, 11, 1, 1, 30)},
      // New York jumps from 02:00 to 03:00 local (07:00 UTC) on 2027-03-14 and goes back on 2027-11-07.
      {"New York spring gap", "America/New_York", at0230, utc(2027, 3, 13, 7, 30), utc(2027, 3, 14, 7, 0)},
      {"New York autumn fold", "America/New_York", Timetable::Daily{1, 30}, utc(2027, 11, 6, 5, 30, 5),
       utc(2027, 11, 7, 5, 30)},
      {"New York autumn fold: never twice", "America/New_York", Timetable::Daily{1, 30},
       utc(2027, 11, 7, 5, 30, 5), utc(2027, 11, 8, 6, 30)},
      // A 23-hour day must not make a late slot skip the next date.
      {"daily late slot across the short day", "Europe/Berlin", Timetable::Daily{23, 45},
       utc(2027, 3, 27, 22, 50), utc(2027, 3, 28, 21, 45)},
      {"weekly across the gap", "Europe/Berlin", Timetable::Weekly{6, 2, 30}, utc(2027, 3, 24, 12, 0),
       utc(2027, 3, 28, 1, 0)},
  };
  for (const Case& c : cases) {
    ZoneGuard zone(c.zone);
    const SysSeconds got = next_run(c.timetable, c.reference, SysSeconds{seconds{utc(2027, 1, 1, 0, 0)}});
    EXPECT_EQ(got.time_since_epoch().count(), c.expected) << c.name;
  }
}

TEST(Timetable, AReferenceOutsideTheCalendarIsReplacedByNow) {
  ZoneGuard zone("UTC");
  const SysSeconds now{seconds{utc(2027, 5, 1, 12, 0)}};
  for (std::int64_t far : {std::int64_t{-900'000'000'000'000}, std::int64_t{900'000'000'000'000}}) {
    EXPECT_EQ(next_run(Timetable::Interval{60}, far, now), now + std::chrono::minutes(60));
    EXPECT_EQ(next_run(Timetable::Daily{13, 0}, far, now).time_since_epoch().count(), utc(2027, 5, 1, 13, 0));
  }
}

TEST(Timetable, AReferenceDaysInThePastIsDueAtOnce) {
  ZoneGuard zone("UTC");
  const std::int64_t last = utc(2026, 11, 1, 2, 0, 30);
  const SysSeconds due = next_run(Timetable::Daily{2, 0}, last);
  EXPECT_EQ(due.time_since_epoch().count(), utc(2026, 11, 2, 2, 0));
  EXPECT_LT(due, std::chrono::floor<seconds>(std::chrono::system_clock::now()));
}

TEST(Timetable, TzAcceptsAColonAndAZoneFilePath) {
  for (const char* name : {":Europe/Berlin", "/usr/share/zoneinfo/Europe/Berlin"}) {
    ZoneGuard zone(name);
    EXPECT_EQ(local_at(SysSeconds{seconds{utc(2027, 1, 10, 12, 0)}}, 2, 0).time_since_epoch().count(),
              utc(2027, 1, 10, 1, 0))
        << name;
  }
}

}  // namespace
}  // namespace zav

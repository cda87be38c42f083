/*
 * Checks the parsing and formatting of dates and times, the supported date range, and the clock
 * that supplies the current time and local day. Tables pair each text with a verdict, and the
 * clock test replaces both time zone and time source for its scope.
 */
#include "common/dates.hpp"

#include <gtest/gtest.h>

#include "common/clock.hpp"
#include "support/scoped_clock.hpp"
#include "support/time_zone.hpp"

namespace tessoly {
namespace {

TEST(ParseDate, AcceptsOnlyRealCalendarDates) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Leap years follow the Gregorian rule: 2000 has a 29 February because it divides by 400, 1900
  // has none. Field widths are fixed, so "0900-03-04" passes and "826-03-04" does not.
  const Case cases[] = {
      {"2026-12-21", true},   {"2024-02-29", true},  {"2000-02-29", true},   {"2026-1-5", false},
      {"2026-02-29", false},  {"1900-02-29", false}, {"2026-02-30", false},  {"2026-04-31", false},
      {"2026-13-01", false},  {"2026-00-10", false}, {"2026-01-00", false},  {"2026-01-32", false},
      {" 2026-01-01", false}, {"2026-01-01 ", false}, {"2026/01/01", false}, {"", false},
      {"2026-01", false},     {"20260-01-01", false}, {"2026-001-01", false}, {"+2026-01-01", false},
      {"0900-03-04", true},   {"2026-03-5", false},  {"826-03-04", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_date(c.text).has_value(), c.valid) << c.text;
}

TEST(ParseTime, AcceptsOnlyClockTimes) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"00:00", true}, {"23:59", true}, {"9:05", false},   {"09:5", false}, {"23:60", false}, {"24:00", false},
      {"12", false},   {"12:", false},  {"12:5a", false}, {" 12:00", false}, {"12:00:00", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time(c.text).has_value(), c.valid) << c.text;
}

TEST(FormatDate, WritesCanonicalForm) {
  EXPECT_EQ(format_date(*parse_date("2026-01-05")), "2026-01-05");
  // The date is built directly, without parsing, to show that the year 900 is padded to four
  // digits.
  EXPECT_EQ(format_date(CivilDate{900, 3, 4}), "0900-03-04");
}

TEST(DateInSupportedRange, BoundsAreInclusive) {
  struct Case {
    const char* text;
    bool in_range;
  };
  // Text that is not a full date counts as out of range.
  const Case cases[] = {
      {"1900-01-01", true}, {"2100-12-31", true}, {"1899-12-31", false}, {"2101-01-01", false},
      {"2026-06-15", true}, {"1900", false},      {"2100-12-31x", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(date_in_supported_range(c.text), c.in_range) << c.text;
}

TEST(Clock, NowAndTodayFollowTheTestClock) {
  // The zone is pinned because the local day depends on it: at this instant, UTC would still give
  // 2026-12-20.
  const testing::ScopedTimeZone zone("Asia/Shanghai");
  // 2026-12-20T16:30:00Z is already the 21st in Shanghai.
  {
    const testing::ScopedClock clock([] { return std::int64_t{1797784200000}; });
    EXPECT_EQ(now_millis(), 1797784200000);
    EXPECT_EQ(local_today(), "2026-12-21");
  }
  EXPECT_GT(now_millis(), 1700000000000);
}

}  // namespace
}  // namespace tessoly

#pragma once
// Strict "%Y-%m-%d" and "%H:%M" parsing: only real calendar dates and clock times pass
// (the C library's strptime accepts 2026-02-30 and 23:60).
#include <optional>
#include <string>
#include <string_view>

namespace tessoly {

struct CivilDate {
  int year;
  int month;
  int day;
  bool operator==(const CivilDate&) const = default;
};

struct ClockTime {
  int hour;
  int minute;
  bool operator==(const ClockTime&) const = default;
};

// Accepts a year of 1 to 4 digits and a month and day of 1 or 2 digits each, separated by '-';
// nothing before or after. Non-canonical spellings such as "2026-1-5" parse.
std::optional<CivilDate> parse_date(std::string_view text);

// Accepts an hour (0-23) and a minute (0-59) of 1 or 2 digits each, separated by ':'.
std::optional<ClockTime> parse_time(std::string_view text);

// Always four-digit year, two-digit month and day.
std::string format_date(CivilDate date);

// True when "1900-01-01" <= text <= "2100-12-31", compared byte by byte.
bool date_in_supported_range(std::string_view text);

bool is_leap_year(int year);
int days_in_month(int year, int month);

}  // namespace tessoly

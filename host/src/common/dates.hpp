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

// Accepts exactly four year digits and two month and day digits, separated by '-', nothing before
// or after. Dates and times are compared as text everywhere, so only the canonical spelling may pass.
std::optional<CivilDate> parse_date(std::string_view text);

// Accepts exactly two hour digits (00-23) and two minute digits (00-59), separated by ':'.
std::optional<ClockTime> parse_time(std::string_view text);

// Always four-digit year, two-digit month and day.
std::string format_date(CivilDate date);

// True when "1900-01-01" <= text <= "2100-12-31", compared byte by byte.
bool date_in_supported_range(std::string_view text);

bool is_leap_year(int year);
int days_in_month(int year, int month);

}  // namespace tessoly

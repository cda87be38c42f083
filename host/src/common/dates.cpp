/*
 * Turns fixed-width text into calendar dates and clock times, and dates back into text. Each
 * parser moves one position through the text, alternating digit groups and separators, requires
 * that the position has reached the end, and checks the ranges last.
 */
#include "common/dates.hpp"

#include <cstdio>

namespace tessoly {
namespace {

// Reads between min_digits and max_digits ASCII digits at `pos`.
std::optional<int> read_number(std::string_view text, std::size_t& pos, std::size_t min_digits,
                               std::size_t max_digits) {
  std::size_t count = 0;
  int value = 0;
  // Stopping at max_digits leaves a surplus digit for the caller to trip over: in "2026-011-05"
  // the month reads 01 and the expected '-' meets '1'.
  while (pos < text.size() && count < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++count;
  }
  if (count < min_digits) return std::nullopt;
  return value;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

}  // namespace

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && is_leap_year(year)) return 29;
  // The month must be 1 to 12, as it indexes the table directly.
  return kDays[month - 1];
}

std::optional<CivilDate> parse_date(std::string_view text) {
  std::size_t pos = 0;
  const auto year = read_number(text, pos, 4, 4);
  if (!year || !expect(text, pos, '-')) return std::nullopt;
  const auto month = read_number(text, pos, 2, 2);
  if (!month || !expect(text, pos, '-')) return std::nullopt;
  const auto day = read_number(text, pos, 2, 2);
  if (!day || pos != text.size()) return std::nullopt;
  // The month is tested first because days_in_month relies on it; 2026-02-30 then fails as 30 >
  // 28.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return CivilDate{*year, *month, *day};
}

std::optional<ClockTime> parse_time(std::string_view text) {
  std::size_t pos = 0;
  const auto hour = read_number(text, pos, 2, 2);
  if (!hour || !expect(text, pos, ':')) return std::nullopt;
  const auto minute = read_number(text, pos, 2, 2);
  if (!minute || pos != text.size()) return std::nullopt;
  if (*hour > 23 || *minute > 59) return std::nullopt;
  return ClockTime{*hour, *minute};
}

std::string format_date(CivilDate date) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", date.year, date.month, date.day);
  return buffer;
}

bool date_in_supported_range(std::string_view text) {
  // Text order equals date order only for the canonical spelling, and validity is not tested:
  // "2026-99-99" lies in the range too.
  return text.compare("1900-01-01") >= 0 && text.compare("2100-12-31") <= 0;
}

}  // namespace tessoly

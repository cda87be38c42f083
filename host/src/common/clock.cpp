/*
 * Supplies the current Unix time in milliseconds and the local calendar date derived from it. The
 * date is taken from now_millis, so a replaced clock moves both; the replacement lives in one
 * function object guarded by a mutex.
 */
#include "common/clock.hpp"

#include <chrono>
#include <ctime>
#include <mutex>

#include "common/dates.hpp"

namespace tessoly {
namespace {

std::mutex clock_mutex;
std::function<std::int64_t()> test_clock;

std::int64_t system_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  if (since_epoch.count() < 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds);
  return static_cast<std::int64_t>(seconds.count()) * 1000 + static_cast<std::int64_t>(nanos.count() / 1'000'000);
}

// Local calendar date of a Unix-millisecond instant.
std::string local_date_of(std::int64_t millis) {
  std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  // Division truncates toward zero, so an instant before 1970 needs the floor: -1500 ms gives -1,
  // then -2, while -2000 ms stays at -2.
  if (millis < 0 && millis % 1000 != 0) --seconds;
  std::tm local{};
  localtime_r(&seconds, &local);
  return format_date(CivilDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday});
}

}  // namespace

std::int64_t now_millis() {
  {
    std::lock_guard lock(clock_mutex);
    // The replacement runs with the mutex held, so it must not call now_millis itself.
    if (test_clock) return test_clock();
  }
  return system_millis();
}

void set_clock_for_testing(std::function<std::int64_t()> now_ms) {
  std::lock_guard lock(clock_mutex);
  test_clock = std::move(now_ms);
}


std::string local_today() { return local_date_of(now_millis()); }

}  // namespace tessoly

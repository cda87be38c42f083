#pragma once
// The one clock of the program. Tests replace it to fix "now".
#include <cstdint>
#include <functional>
#include <string>

namespace tessoly {

// Current time as Unix milliseconds; 0 when the system clock lies before 1970.
std::int64_t now_millis();

// Today's date in the local time zone as "%Y-%m-%d".
std::string local_today();

// Replaces the clock for the current process (tests only); an empty function restores the system clock.
void set_clock_for_testing(std::function<std::int64_t()> now_ms);

}  // namespace tessoly

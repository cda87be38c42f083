#pragma once
// Replaces the program's clock for the life of the object; the system clock is back afterwards.
#include <cstdint>
#include <functional>

#include "common/clock.hpp"

namespace tessoly::testing {

class ScopedClock {
 public:
  explicit ScopedClock(std::function<std::int64_t()> now) { set_clock_for_testing(std::move(now)); }
  ~ScopedClock() { set_clock_for_testing({}); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace tessoly::testing

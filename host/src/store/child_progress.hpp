#pragma once
// The share of a parent's progress that its ticked children make up.
#include <algorithm>
#include <cstdint>

namespace tessoly::store {

// done of total as a percentage rounded half away from zero, in integers so that 23 of 40 is 58
// (floating point gives 57); 100 only when every child is done, otherwise at most 99; 0 without children.
constexpr std::int64_t child_progress_share(std::int64_t done, std::int64_t total) {
  if (total <= 0) return 0;
  if (done >= total) return 100;
  if (done <= 0) return 0;
  return std::min<std::int64_t>(99, (200 * done + total) / (2 * total));
}

}  // namespace tessoly::store

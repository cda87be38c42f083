#pragma once
// Builds long inputs for length checks: `piece` written `times` times.
#include <cstddef>
#include <string>
#include <string_view>

namespace tessoly::testing {

inline std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace tessoly::testing

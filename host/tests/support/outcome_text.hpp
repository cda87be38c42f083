#pragma once
// A text result as one comparable string, so a table row can hold either outcome: the value,
// "none" for an empty optional, or "error: " and the message.
#include <optional>
#include <string>

#include "common/result.hpp"

namespace tessoly::testing {

inline std::string outcome_text(const Result<std::string>& result) {
  return result ? *result : "error: " + result.error();
}

inline std::string outcome_text(const Result<std::optional<std::string>>& result) {
  return !result ? "error: " + result.error() : (*result ? **result : "none");
}

}  // namespace tessoly::testing

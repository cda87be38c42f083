#pragma once
// Semantic versions (2.0.0): precedence by major, minor, patch, then pre-release; build metadata
// does not count.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace tessoly::update {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty for a release

  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// Strict "MAJOR.MINOR.PATCH[-PRE][+BUILD]": no leading "v", no leading zeros in numbers.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace tessoly::update

/*
 * Parses version strings and orders them by semantic-version precedence. parse_semver cuts the
 * text from the right: build metadata is checked and dropped, the pre-release is split into
 * identifiers, and the rest must be exactly three numbers. The comparison leans on the parser's
 * ban on leading zeros, because numeric identifiers stay text and are compared by length first.
 */
#include "update/semver.hpp"

#include <algorithm>
#include <optional>
#include <tuple>

#include "common/text.hpp"

namespace tessoly::update {
namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Numeric identifiers rank below alphanumeric ones and compare as numbers.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) {
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros, so longer is larger
    // Digit strings of equal length sort as text just as they do as numbers. "9" against "10" was
    // already settled above by 1 < 2.
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); order != 0) {
    return order;
  }
  // A pre-release ranks below the release itself.
  if (pre_release.empty() != other.pre_release.empty()) {
    return pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  const auto common = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto order = compare_identifiers(pre_release[i], other.pre_release[i]); order != 0) return order;
  }
  // All shared identifiers are equal here, so the longer list wins: 1.0.0-alpha ranks below
  // 1.0.0-alpha.1.
  return pre_release.size() <=> other.pre_release.size();
}

Result<SemVer> parse_semver(std::string_view text) {
  const std::string message = "版本号格式无效：" + std::string(text);
  // The plus is handled before the dash because build metadata may hold dashes: "1.0.0+a-b" has no
  // pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    for (const auto part : split_text(text.substr(plus + 1), '.')) {
      if (!is_identifier(part)) return fail(message);
    }
    text = text.substr(0, plus);
  }
  SemVer version;
  // Only the first dash separates; later ones belong to an identifier, so "1.0.0-x-y" yields the
  // single identifier "x-y".
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (const auto part : split_text(text.substr(dash + 1), '.')) {
      // An identifier made only of digits must also be a canonical number: "1.0.0-01" is refused,
      // while "1.0.0-0a" passes.
      if (!is_identifier(part) || (is_digits(part) && !parse_canonical_decimal(part))) return fail(message);
      version.pre_release.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split_text(text, '.');
  if (core.size() != 3) return fail(message);
  const auto major = parse_canonical_decimal(core[0]);
  const auto minor = parse_canonical_decimal(core[1]);
  const auto patch = parse_canonical_decimal(core[2]);
  if (!major || !minor || !patch) return fail(message);
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace tessoly::update

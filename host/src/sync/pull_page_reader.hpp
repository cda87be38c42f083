#pragma once
// A pull page read in one pass of the JSON reader over the reply's text: the changes are built as
// the parser meets them, with no tree of the page and no stored event sequence.
#include <cstdint>
#include <expected>
#include <string_view>

#include "sync/records.hpp"

namespace tessoly::sync {

enum class PullPageTextFailure {
  not_json,    // not one JSON value with nothing but white space around it
  not_a_page,  // JSON, but not a page
  too_deep,    // nested deeper than kMaxJsonDepth; refused where the depth is passed
  too_many_values,  // more values than allowed; refused where the one too many is met
};

// A page builds at most this many JSON values (every scalar, array and object, skipped ones too).
// A real change holds fewer than 50, so this is 1,000 a change at the 1,000 changes of the largest
// reply; as each value costs at most about 100 bytes, a page's tree stays within about 100 MB
// besides its strings, whatever its body holds.
inline constexpr std::uint64_t kMaxPageValues = 1'000'000;

// Reads the text as the sync record readers would read its parsed value (the tests and the fuzz
// target hold that reader as the reference): a member named twice counts by its last occurrence,
// an earlier one however wrong; keys are exact; integers only within range.
// `values_read`, when given, gets the number of values the page held.
std::expected<PullPage, PullPageTextFailure> read_pull_page_text(std::string_view text,
                                                                 std::uint64_t max_values = kMaxPageValues,
                                                                 std::uint64_t* values_read = nullptr);

}  // namespace tessoly::sync

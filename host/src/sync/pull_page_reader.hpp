#pragma once
// A pull page read in one pass of the JSON reader over the reply's text: the changes are built as
// the parser meets them, with no tree of the page and no stored event sequence.
#include <expected>
#include <string_view>

#include "sync/records.hpp"

namespace tessoly::sync {

enum class PullPageTextFailure {
  not_json,    // not one JSON value with nothing but white space around it
  not_a_page,  // JSON, but not a page
  too_deep,    // nested deeper than kMaxJsonDepth; refused where the depth is passed
};

// Reads the text as read_pull_page_value reads its parsed value: a member named twice counts by
// its last occurrence, an earlier one however wrong; keys are exact; integers only within range.
std::expected<PullPage, PullPageTextFailure> read_pull_page_text(std::string_view text);

}  // namespace tessoly::sync

#pragma once
// Per-occurrence state of a repeating task: a JSON object keyed by occurrence date.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr std::size_t kMaxChildDoneIds = 500;

// Checks every entry (in date order) and rewrites the text compactly with members in byte order.
Result<std::string> normalize_occurrence_overrides(std::string_view text);

// Freezes the series' previous fields into finished, not deleted occurrences (members they lack).
// No previous task: the text comes back unchanged.
Result<std::string> fill_finished_overrides(const std::optional<TaskItem>& previous, std::string_view text);

// The child ids ticked done in the occurrence of `date`; empty for anything unreadable.
std::unordered_set<std::string> child_done_ids(std::string_view text, std::string_view date);

// Writes the child ticks, progress and status of one occurrence of `parent` (as read before the
// change) inside the caller's transaction, journaling the parent.
Status save_occurrence_children(Connection& conn, std::string_view owner, const TaskItem& parent,
                                std::string_view date, const std::vector<std::string>& done_ids,
                                const std::unordered_set<std::string>& deleted_ids, std::int64_t time);

}  // namespace tessoly::store

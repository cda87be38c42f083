#pragma once
// Per-user preferences that sync as settings: the show-finished flag of each task view and the
// category and priority last chosen for a new task; and the plain key-value helpers of
// `app_settings` that every module's settings go through.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"
#include "store/synced_settings.hpp"

namespace tessoly::store {

Result<bool> save_show_completed(Connection& conn, std::string_view owner, TaskView view, bool show);

// These two getters clear (and journal) a remembered value that is no longer valid.
Result<std::optional<std::string>> get_last_task_category(Connection& conn, std::string_view owner);
Result<std::optional<std::string>> get_last_task_priority(Connection& conn, std::string_view owner);

// None, empty or blank clears the remembered category.
Result<std::optional<std::string>> save_last_task_category(Connection& conn, std::string_view owner,
                                                           const std::optional<std::string>& category_id);
Result<std::string> save_last_task_priority(Connection& conn, std::string_view owner, std::string_view priority);

// True for exactly one of the four priorities (no trimming, no case folding).
bool is_priority(std::string_view priority);

// The value stored under a settings key, if any. Journals nothing.
Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key);

// Stores a settings key's value, replacing any earlier one. Journals nothing.
Status write_setting(Connection& conn, std::string_view key, std::string_view value);

// Removes a settings key; yields the number of rows removed. Journals nothing: a caller that
// removes a synced setting records the change itself.
Result<int> delete_setting(Connection& conn, std::string_view key);

}  // namespace tessoly::store

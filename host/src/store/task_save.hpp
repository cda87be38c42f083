#pragma once
// The one write that creates a task or replaces its editable fields.
#include <optional>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr const char* kFailureReasonTooLongMessage = "失败理由不能超过 1000 个字符";

// Absent or blank: none; otherwise the trimmed text, at most 1000 characters.
Result<std::optional<std::string>> normalize_failure_reason(const std::optional<std::string>& text);

// Checks every field in a fixed order, upserts and journals the row in one transaction and
// returns the task as read back.
Result<TaskItem> save_task(Connection& conn, std::string_view owner, const TaskInput& input);

}  // namespace tessoly::store

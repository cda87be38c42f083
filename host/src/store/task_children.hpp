#pragma once
// Child tasks: listing one parent's children (also as they stand in one occurrence of a repeating
// parent), the editor's one-call sync of the checklist, and how a plain parent follows its children.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/records.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

// The parent's live children by sort order, creation time and id. With an occurrence date and a
// repeating parent, each child's status is its tick in that occurrence and its completion is null.
Result<std::vector<TaskItem>> list_task_children(Connection& conn, std::string_view owner,
                                                 std::string_view parent_id,
                                                 const std::optional<std::string>& occurrence_date);

// Deletes, updates and inserts children in one transaction, then brings the parent (or the one
// occurrence) up to date; yields the children as listed inside that same transaction.
Result<std::vector<TaskItem>> sync_task_children(Connection& conn, std::string_view owner,
                                                 const TaskChildrenInput& input);

// Sets a plain top-level parent's progress, status and completion from its live children, inside
// the caller's transaction. `parent` is the row as read before the change; failed and repeating
// parents, children and parents without live children are left alone.
Status recompute_parent_progress(Connection& conn, std::string_view owner, const TaskItem& parent,
                                 std::int64_t time);

Result<std::int64_t> count_live_children(Connection& conn, std::string_view owner, std::string_view parent_id);

// Live children of the owner's task whose status is not "done".
Result<std::int64_t> count_unfinished_task_children(Connection& conn, std::string_view owner,
                                                    std::string_view task_id);

}  // namespace tessoly::store

#pragma once
// The filter that `list_user_tasks` applies to the listed tasks.
#include <optional>
#include <string>

#include "store/records.hpp"

namespace tessoly::commands {

// A query with its search text prepared once: trimmed of Unicode white space and lower-cased
// with the full Unicode mapping.
struct PreparedTaskQuery {
  std::string search;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  bool include_completed = false;
};

PreparedTaskQuery prepare_task_query(const store::TaskQuery& query);

// Status, then search (title, else notes), then the inclusive date bounds compared as texts.
bool task_matches_query(const PreparedTaskQuery& query, const store::TaskItem& task);

}  // namespace tessoly::commands

/*
 * Prepares a query once, then tests tasks against it one by one, rejecting at the first condition
 * that fails.
 */
#include "commands/task_filter.hpp"

#include "common/text.hpp"

namespace tessoly::commands {

PreparedTaskQuery prepare_task_query(const store::TaskQuery& query) {
  // A missing search becomes empty text, which turns the search test off.
  return PreparedTaskQuery{lower_unicode(trim_unicode(query.search.value_or(""))), query.start_date, query.end_date,
                           query.include_completed};
}

bool task_matches_query(const PreparedTaskQuery& query, const store::TaskItem& task) {
  if (!query.include_completed && task.status != "todo") return false;
  if (!query.search.empty() && lower_unicode(task.title).find(query.search) == std::string::npos &&
      lower_unicode(task.notes).find(query.search) == std::string::npos) {
    return false;
  }
  // Either bound alone excludes tasks without a planned date. Comparing texts follows the calendar
  // only for zero-padded year-month-day dates.
  if (query.start_date && (!task.planned_date || *task.planned_date < *query.start_date)) return false;
  if (query.end_date && (!task.planned_date || *task.planned_date > *query.end_date)) return false;
  return true;
}

}  // namespace tessoly::commands

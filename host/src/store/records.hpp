#pragma once
// The records that travel between the command bridge and the store: what a command reads from
// its JSON arguments and what a store operation hands back for the reply.
//
// Members are the snake_case forms of the JSON keys (`categoryId` is `category_id`); the
// readers and writers in commands/ map between the two. Absent or null values are
// std::optional; integers are std::int64_t except `coverIndex`, which is unsigned.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessoly::store {

// ---- Argument records -------------------------------------------------------------------

// The values a record takes where one is not given (also the columns' defaults in the schema).
inline constexpr const char* kDefaultScheduleKind = "all_day";
inline constexpr const char* kDefaultPriority = "not_urgent_not_important";
inline constexpr const char* kDefaultRepeatRule = R"({"kind":"none"})";
inline constexpr const char* kDefaultOccurrenceOverrides = "{}";
inline constexpr const char* kDefaultReminderOffsets = "[]";
inline constexpr const char* kDefaultTaskStatus = "todo";
inline constexpr const char* kDefaultCategoryIcon = "tags";
inline constexpr const char* kDefaultAnniversaryKind = "anniversary";
inline constexpr const char* kDefaultAnniversaryTheme = "sky";
inline constexpr const char* kDefaultPhotos = "[]";

struct TaskInput {
  std::optional<std::string> id;  // absent: a new task
  std::string title;
  std::optional<std::string> category_id;
  std::optional<std::string> planned_date;
  std::optional<std::string> planned_time;
  std::optional<std::string> planned_end_time;
  std::string schedule_kind = kDefaultScheduleKind;
  std::string priority = kDefaultPriority;
  std::string repeat_rule = kDefaultRepeatRule;                  // JSON text, carried as a string
  std::string occurrence_overrides = kDefaultOccurrenceOverrides;  // JSON text, carried as a string
  std::vector<std::int64_t> reminder_offsets;
  std::optional<std::string> parent_task_id;
  std::optional<std::string> failure_reason;
  std::string notes;
};

struct TaskQuery {
  std::optional<std::string> search;
  std::optional<std::string> start_date;
  std::optional<std::string> end_date;
  bool include_completed = false;
};

// The three views whose flag for showing finished tasks is stored per user.
enum class TaskView { all, week, month };

struct TaskChildInput {
  std::optional<std::string> id;  // absent: a new child
  std::string title;
  std::string status;
  std::int64_t sort_order = 0;
};

struct TaskChildrenInput {
  std::string parent_task_id;
  std::vector<TaskChildInput> children;
  std::vector<std::string> deleted_ids;
  std::optional<std::string> occurrence_date;
};

struct CategoryInput {
  std::optional<std::string> id;
  std::string name;
  std::string color;
  std::string icon;
  std::int64_t sort_order = 0;
};

struct AnniversaryInput {
  std::optional<std::string> id;
  std::string kind;
  std::string title;
  std::string date;
  std::string notes;
  bool pinned = false;
  std::string theme;
  std::vector<std::string> photos;
  std::uint64_t cover_index = 0;
};

struct AnniversaryRecordInput {
  std::string anniversary_id;
  std::string date;
  std::string notes;
  bool confirmed = false;
};

// The local account's name and password.
struct AccountInput {
  std::string username;
  std::string password;
};

// ---- Reply records ----------------------------------------------------------------------

struct TaskItem {
  std::string id;
  std::string title;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_color;
  std::optional<std::string> category_icon;
  std::optional<std::string> planned_date;
  std::optional<std::string> planned_time;
  std::optional<std::string> planned_end_time;
  std::string schedule_kind;
  std::string priority;
  std::string repeat_rule;           // stored JSON text, written out as a string
  std::string occurrence_overrides;  // stored JSON text, written out as a string
  std::vector<std::int64_t> reminder_offsets;
  std::int64_t sort_order = 0;
  std::optional<std::string> parent_task_id;
  std::string status;
  std::int64_t progress = 0;
  std::optional<std::string> failure_reason;
  std::string notes;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> completed_at;
  std::int64_t updated_at = 0;
};

struct CategoryView {
  std::string id;
  std::string name;
  std::string color;
  std::string icon;
  std::int64_t sort_order = 0;
};

struct AnniversarySummary {
  std::string id;
  std::string kind;
  std::string title;
  std::string date;
  std::string notes;
  bool pinned = false;
  std::string theme;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

// The summary's fields followed by the photos and the cover index.
struct AnniversaryDetail : AnniversarySummary {
  std::vector<std::string> photos;
  std::uint64_t cover_index = 0;
};

struct AnniversaryRecordView {
  std::string anniversary_id;
  std::string date;
  std::string notes;
  std::optional<std::int64_t> confirmed_at;
  std::string title;
  std::string kind;
  std::string original_date;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct ShowCompletedByView {
  bool all = false;
  bool week = false;
  bool month = false;
};

struct UserSession {
  std::string id;
  std::string username;
  std::string display_name;
  ShowCompletedByView show_completed_by_view;
};

struct BootState {
  bool needs_setup = false;
  std::optional<UserSession> session;  // none when nobody is signed in
};

}  // namespace tessoly::store

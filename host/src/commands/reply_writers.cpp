#include "commands/reply_writers.hpp"

#include <nlohmann/json.hpp>

#include "common/json_writer.hpp"
#include "sync/status.hpp"

namespace tessoly::commands {

using namespace store;
using sync::SyncStatus;

namespace {

// The callback appends each item in place instead of returning a string. An empty vector gives [].
template <typename T, typename Append>
void append_array(std::string& out, const std::vector<T>& items, Append append) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append(out, items[i]);
  }
  out += ']';
}

// Leaves the object open, so that the detail writer can add its own members after the shared ones
// and both replies begin with the same keys.
void append_summary_members(ObjectWriter& object, const AnniversarySummary& summary) {
  object.text("id", summary.id)
      .text("kind", summary.kind)
      .text("title", summary.title)
      .text("date", summary.date)
      .text("notes", summary.notes)
      .flag("pinned", summary.pinned)
      .text("theme", summary.theme)
      .number("createdAt", summary.created_at)
      .number("updatedAt", summary.updated_at);
}

void append_show_completed(std::string& out, const ShowCompletedByView& flags) {
  ObjectWriter(out).flag("all", flags.all).flag("week", flags.week).flag("month", flags.month).close();
}

// Appends rather than returns, which lets the boot state nest the session under its own key. The
// inner flags object has a writer of its own, so its commas do not depend on the outer one's
// state.
void append_user_session(std::string& out, const UserSession& session) {
  ObjectWriter object(out);
  object.text("id", session.id).text("username", session.username).text("displayName", session.display_name);
  append_show_completed(object.open("showCompletedByView"), session.show_completed_by_view);
  object.close();
}

}  // namespace

namespace {

// Room for a task's keys, its fixed-size values and its texts unescaped.
std::size_t task_item_estimate(const TaskItem& item) {
  return 512 + item.title.size() + item.notes.size() + item.repeat_rule.size() + item.occurrence_overrides.size();
}

void append_task_item(std::string& out, const TaskItem& item) {
  ObjectWriter object(out);
  object.text("id", item.id)
      .text("title", item.title)
      .text("categoryId", item.category_id)
      .text("categoryName", item.category_name)
      .text("categoryColor", item.category_color)
      .text("categoryIcon", item.category_icon)
      .text("plannedDate", item.planned_date)
      .text("plannedTime", item.planned_time)
      .text("plannedEndTime", item.planned_end_time)
      .text("scheduleKind", item.schedule_kind)
      .text("priority", item.priority)
      .text("repeatRule", item.repeat_rule)  // the stored text as a string, never re-parsed
      .text("occurrenceOverrides", item.occurrence_overrides);
  append_array(object.open("reminderOffsets"), item.reminder_offsets,
               [](std::string& text, std::int64_t offset) { text += std::to_string(offset); });
  object.number("sortOrder", item.sort_order)
      .text("parentTaskId", item.parent_task_id)
      .text("status", item.status)
      .number("progress", item.progress)
      .text("failureReason", item.failure_reason)
      .text("notes", item.notes)
      .number("createdAt", item.created_at)
      .number("completedAt", item.completed_at)
      .number("updatedAt", item.updated_at)
      .close();
}

}  // namespace

std::string write_task_item(const TaskItem& item) {
  std::string out;
  out.reserve(task_item_estimate(item));
  append_task_item(out, item);
  return out;
}

std::string write_task_list(const std::vector<TaskItem>& items) {
  std::size_t size = 2;
  for (const auto& item : items) size += task_item_estimate(item) + 1;
  std::string out;
  out.reserve(size);
  out += '[';
  for (const auto& item : items) {
    if (out.size() > 1) out += ',';
    append_task_item(out, item);
  }
  out += ']';
  return out;
}

std::string write_category_view(const CategoryView& view) {
  std::string out;
  ObjectWriter(out)
      .text("id", view.id)
      .text("name", view.name)
      .text("color", view.color)
      .text("icon", view.icon)
      .number("sortOrder", view.sort_order)
      .close();
  return out;
}

std::string write_anniversary_summary(const AnniversarySummary& summary) {
  std::string out;
  ObjectWriter object(out);
  append_summary_members(object, summary);
  object.close();
  return out;
}

std::string write_anniversary_detail(const AnniversaryDetail& detail) {
  std::string out;
  ObjectWriter object(out);
  append_summary_members(object, detail);
  append_array(object.open("photos"), detail.photos, &append_json_string);
  object.number("coverIndex", detail.cover_index).close();
  return out;
}

std::string write_anniversary_record_view(const AnniversaryRecordView& view) {
  std::string out;
  ObjectWriter(out)
      .text("anniversaryId", view.anniversary_id)
      .text("date", view.date)
      .text("notes", view.notes)
      .number("confirmedAt", view.confirmed_at)
      .text("title", view.title)
      .text("kind", view.kind)
      .text("originalDate", view.original_date)
      .number("createdAt", view.created_at)
      .number("updatedAt", view.updated_at)
      .close();
  return out;
}

std::string write_user_session(const UserSession& session) {
  std::string out;
  append_user_session(out, session);
  return out;
}

std::string write_boot_state(const BootState& state) {
  std::string out;
  ObjectWriter object(out);
  object.flag("needsSetup", state.needs_setup);
  // The session key is present in both cases; without a session its value is null.
  if (state.session) {
    append_user_session(object.open("session"), *state.session);
  } else {
    object.null("session");
  }
  object.close();
  return out;
}

std::string write_reminder_permission_state(const ReminderPermissionState& state) {
  std::string out;
  ObjectWriter object(out);
  object.text("status", state.status);
  // Tested here because passing the optional itself would pick the overload that writes null
  // instead of leaving the key out.
  if (state.detail) object.text("detail", *state.detail);
  object.close();
  return out;
}

// The sync subsystem builds this JSON itself, so its keys and their order are decided there and
// not by ObjectWriter.
std::string write_sync_status(const SyncStatus& status) { return sync::sync_status_json(status); }

std::string write_text(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

// Absent and empty stay distinct: no value gives null, an empty text gives a pair of quotes.
std::string write_optional_text(const std::optional<std::string>& text) {
  return text ? write_text(*text) : std::string(kNullReply);
}

std::string write_flag(bool flag) { return flag ? "true" : "false"; }

std::string write_i64(std::int64_t number) { return std::to_string(number); }

}  // namespace tessoly::commands

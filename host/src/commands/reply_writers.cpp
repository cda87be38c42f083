#include "commands/reply_writers.hpp"

#include <nlohmann/json.hpp>

namespace tessoly::commands {

using namespace store;

namespace {

// Members keep the order they are added in, which is the reply's key order.
using Ordered = nlohmann::ordered_json;

template <typename T>
Ordered or_null(const std::optional<T>& value) {
  return value ? Ordered(*value) : Ordered(nullptr);
}

std::string dump(const Ordered& value) { return value.dump(-1, ' ', false, Ordered::error_handler_t::replace); }

Ordered task_item_json(const TaskItem& item) {
  Ordered out = Ordered::object();
  out["id"] = item.id;
  out["title"] = item.title;
  out["categoryId"] = or_null(item.category_id);
  out["categoryName"] = or_null(item.category_name);
  out["categoryColor"] = or_null(item.category_color);
  out["categoryIcon"] = or_null(item.category_icon);
  out["plannedDate"] = or_null(item.planned_date);
  out["plannedTime"] = or_null(item.planned_time);
  out["plannedEndTime"] = or_null(item.planned_end_time);
  out["scheduleKind"] = item.schedule_kind;
  out["priority"] = item.priority;
  out["repeatRule"] = item.repeat_rule;  // the stored text as a string, never re-parsed
  out["occurrenceOverrides"] = item.occurrence_overrides;
  out["reminderOffsets"] = Ordered(item.reminder_offsets);
  out["sortOrder"] = item.sort_order;
  out["parentTaskId"] = or_null(item.parent_task_id);
  out["status"] = item.status;
  out["progress"] = item.progress;
  out["failureReason"] = or_null(item.failure_reason);
  out["notes"] = item.notes;
  out["createdAt"] = item.created_at;
  out["completedAt"] = or_null(item.completed_at);
  out["updatedAt"] = item.updated_at;
  return out;
}

Ordered anniversary_summary_json(const AnniversarySummary& summary) {
  Ordered out = Ordered::object();
  out["id"] = summary.id;
  out["kind"] = summary.kind;
  out["title"] = summary.title;
  out["date"] = summary.date;
  out["notes"] = summary.notes;
  out["pinned"] = summary.pinned;
  out["theme"] = summary.theme;
  out["createdAt"] = summary.created_at;
  out["updatedAt"] = summary.updated_at;
  return out;
}

Ordered show_completed_json(const ShowCompletedByView& flags) {
  Ordered out = Ordered::object();
  out["all"] = flags.all;
  out["week"] = flags.week;
  out["month"] = flags.month;
  return out;
}

Ordered user_session_json(const UserSession& session) {
  Ordered out = Ordered::object();
  out["id"] = session.id;
  out["username"] = session.username;
  out["displayName"] = session.display_name;
  out["showCompletedByView"] = show_completed_json(session.show_completed_by_view);
  return out;
}

}  // namespace

std::string write_task_item(const TaskItem& item) { return dump(task_item_json(item)); }

std::string write_category_view(const CategoryView& view) {
  Ordered out = Ordered::object();
  out["id"] = view.id;
  out["name"] = view.name;
  out["color"] = view.color;
  out["icon"] = view.icon;
  out["sortOrder"] = view.sort_order;
  return dump(out);
}

std::string write_anniversary_summary(const AnniversarySummary& summary) {
  return dump(anniversary_summary_json(summary));
}

std::string write_anniversary_detail(const AnniversaryDetail& detail) {
  Ordered out = anniversary_summary_json(detail);
  out["photos"] = Ordered(detail.photos);
  out["coverIndex"] = detail.cover_index;
  return dump(out);
}

std::string write_anniversary_record_view(const AnniversaryRecordView& view) {
  Ordered out = Ordered::object();
  out["anniversaryId"] = view.anniversary_id;
  out["date"] = view.date;
  out["notes"] = view.notes;
  out["confirmedAt"] = or_null(view.confirmed_at);
  out["title"] = view.title;
  out["kind"] = view.kind;
  out["originalDate"] = view.original_date;
  out["createdAt"] = view.created_at;
  out["updatedAt"] = view.updated_at;
  return dump(out);
}

std::string write_show_completed_by_view(const ShowCompletedByView& flags) { return dump(show_completed_json(flags)); }

std::string write_user_session(const UserSession& session) { return dump(user_session_json(session)); }

std::string write_boot_state(const BootState& state) {
  Ordered out = Ordered::object();
  out["needsSetup"] = state.needs_setup;
  out["session"] = state.session ? user_session_json(*state.session) : Ordered(nullptr);
  return dump(out);
}

std::string write_reminder_permission_state(const ReminderPermissionState& state) {
  Ordered out = Ordered::object();
  out["status"] = state.status;
  if (state.detail) out["detail"] = *state.detail;
  return dump(out);
}

std::string write_sync_status(const SyncStatus& status) {
  Ordered out = Ordered::object();
  out["configured"] = status.configured;
  out["bound"] = status.bound;
  out["username"] = status.username;
  out["remoteEmpty"] = or_null(status.remote_empty);
  out["lastSyncAt"] = or_null(status.last_sync_at);
  out["pendingCount"] = status.pending_count;
  out["needsReauth"] = status.needs_reauth;
  out["syncing"] = status.syncing;
  out["initializing"] = status.initializing;
  out["error"] = or_null(status.error);
  return dump(out);
}

std::string write_text(std::string_view text) { return dump(Ordered(std::string(text))); }

std::string write_optional_text(const std::optional<std::string>& text) { return dump(or_null(text)); }

std::string write_flag(bool flag) { return flag ? "true" : "false"; }

std::string write_i64(std::int64_t number) { return std::to_string(number); }

}  // namespace tessoly::commands

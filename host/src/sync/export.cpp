#include "sync/export.hpp"

#include "store/journal.hpp"
#include "store/preferences.hpp"
#include "store/synced_settings.hpp"
#include "sync/account_store.hpp"

namespace tessoly::sync {
namespace {

// A stored JSON column as its value; anything that does not read as one JSON value is [].
Json parsed_column(const std::string& text) {
  if (auto value = parse_json(text)) return std::move(*value);
  return Json::array();
}

// The version columns every row query ends with: updated_at, deleted_at, device_id from `first` on.
Status read_version(const store::Statement& row, int first, std::string_view device_id, SyncChange& change) {
  // first is the index of updated_at, and the other two columns must follow it directly. Together
  // they replace the 0, nullopt and empty device id that the row readers start a change with.
  change.updated_at = TRY(row.int64(first));
  change.deleted_at = TRY(row.optional_int64(first + 1));
  change.device_id = TRY(row_device_id(row, first + 2, device_id));
  return {};
}

Result<std::optional<SyncChange>> export_category(store::Connection& conn, std::string_view owner, std::string_view id,
                                                  std::string_view device_id) {
  enum Column : int { name, color, icon, sort_order, created_at, version };
  auto row = TRY(conn.prepare(
      "SELECT name, color, icon, sort_order, created_at, updated_at, deleted_at, device_id FROM categories "
      "WHERE owner_id = ?1 AND id = ?2"));
  row.bind(1, owner).bind(2, id);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  SyncChange change{store::Entity::category, std::string(id), 0, std::nullopt, {}, Json::object()};
  change.data["name"] = TRY(row.text(name));
  change.data["color"] = TRY(row.text(color));
  change.data["icon"] = TRY(row.text(icon));
  change.data["sortOrder"] = TRY(row.int64(sort_order));
  change.data["createdAt"] = TRY(row.int64(created_at));
  TRY_VOID(read_version(row, version, device_id, change));
  return std::optional<SyncChange>(std::move(change));
}

Result<std::optional<SyncChange>> export_anniversary(store::Connection& conn, std::string_view owner,
                                                     std::string_view id, std::string_view device_id) {
  enum Column : int { kind, title, date, notes, pinned, theme, photos_json, cover_index, created_at, version };
  auto row = TRY(conn.prepare(
      "SELECT kind, title, date, notes, pinned, theme, photos_json, cover_index, created_at, updated_at, deleted_at, "
      "device_id FROM anniversaries WHERE owner_id = ?1 AND id = ?2"));
  row.bind(1, owner).bind(2, id);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  SyncChange change{store::Entity::anniversary, std::string(id), 0, std::nullopt, {}, Json::object()};
  change.data["kind"] = TRY(row.text(kind));
  change.data["title"] = TRY(row.text(title));
  change.data["date"] = TRY(row.text(date));
  change.data["notes"] = TRY(row.text(notes));
  change.data["pinned"] = TRY(row.int64(pinned)) != 0;
  change.data["theme"] = TRY(row.text(theme));
  change.data["photos"] = parsed_column(TRY(row.text(photos_json)));
  change.data["coverIndex"] = TRY(row.int64(cover_index));
  change.data["createdAt"] = TRY(row.int64(created_at));
  TRY_VOID(read_version(row, version, device_id, change));
  return std::optional<SyncChange>(std::move(change));
}

Result<std::optional<SyncChange>> export_record(store::Connection& conn, std::string_view owner, std::string_view id,
                                                std::string_view device_id) {
  const auto at = id.rfind('@');
  if (at == std::string_view::npos) return std::optional<SyncChange>();
  const auto anniversary_id = id.substr(0, at);
  const auto date = id.substr(at + 1);
  enum Column : int { notes, confirmed_at, title, kind, original_date, created_at, version };
  auto row = TRY(conn.prepare(
      "SELECT notes, confirmed_at, title, kind, original_date, created_at, updated_at, deleted_at, device_id "
      "FROM anniversary_records WHERE owner_id = ?1 AND anniversary_id = ?2 AND date = ?3"));
  row.bind(1, owner).bind(2, anniversary_id).bind(3, date);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  SyncChange change{store::Entity::anniversary_record, std::string(id), 0, std::nullopt, {}, Json::object()};
  change.data["anniversaryId"] = std::string(anniversary_id);
  change.data["date"] = std::string(date);
  change.data["notes"] = TRY(row.text(notes));
  change.data["confirmedAt"] = optional_json(TRY(row.optional_int64(confirmed_at)));
  change.data["title"] = TRY(row.text(title));
  change.data["kind"] = TRY(row.text(kind));
  change.data["originalDate"] = TRY(row.text(original_date));
  change.data["createdAt"] = TRY(row.int64(created_at));
  TRY_VOID(read_version(row, version, device_id, change));
  return std::optional<SyncChange>(std::move(change));
}

// The positions of the task query's columns (export_task).
namespace task_row {
enum Column : int {
  title, category_id, planned_date, planned_time, planned_end_time, schedule_kind, priority, repeat_rule,
  occurrence_overrides, reminder_offsets, sort_order, parent_task_id, status, failure_reason, notes, created_at,
  completed_at, version, progress = version + 3
};
}  // namespace task_row

// The task row mapper.
Result<SyncChange> export_task_data(const store::Statement& row, std::string_view id, std::string_view device_id) {
  using namespace task_row;
  SyncChange change{store::Entity::task, std::string(id), 0, std::nullopt, {}, Json::object()};
  auto& data = change.data;
  data["title"] = TRY(row.text(title));
  data["categoryId"] = optional_json(TRY(row.optional_text(category_id)));
  data["plannedDate"] = optional_json(TRY(row.optional_text(planned_date)));
  data["plannedTime"] = optional_json(TRY(row.optional_text(planned_time)));
  data["plannedEndTime"] = optional_json(TRY(row.optional_text(planned_end_time)));
  data["scheduleKind"] = TRY(row.text(schedule_kind));
  data["priority"] = TRY(row.text(priority));
  data["repeatRule"] = TRY(row.text(repeat_rule));                    // carried as the stored text, never parsed
  data["occurrenceOverrides"] = TRY(row.text(occurrence_overrides));  // likewise
  data["reminderOffsets"] = parsed_column(TRY(row.text(reminder_offsets)));
  data["sortOrder"] = TRY(row.int64(sort_order));
  data["parentTaskId"] = optional_json(TRY(row.optional_text(parent_task_id)));
  data["status"] = TRY(row.text(status));
  data["failureReason"] = optional_json(TRY(row.optional_text(failure_reason)));
  data["notes"] = TRY(row.text(notes));
  data["createdAt"] = TRY(row.int64(created_at));
  data["completedAt"] = optional_json(TRY(row.optional_int64(completed_at)));
  TRY_VOID(read_version(row, version, device_id, change));
  data["progress"] = TRY(row.int64(progress));
  return change;
}

Result<std::optional<SyncChange>> export_task(store::Connection& conn, std::string_view owner, std::string_view id,
                                              std::string_view device_id) {
  // In the order of task_row::Column.
  auto row = TRY(conn.prepare(
      "SELECT title, category_id, planned_date, planned_time, planned_end_time, schedule_kind, priority, repeat_rule, "
      "occurrence_overrides, reminder_offsets, sort_order, parent_task_id, status, failure_reason, notes, created_at, "
      "completed_at, updated_at, deleted_at, device_id, progress FROM tasks WHERE owner_id = ?1 AND id = ?2"));
  row.bind(1, owner).bind(2, id);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  return std::optional<SyncChange>(TRY(export_task_data(row, id, device_id)));
}

// The setting's present value: a flag, a text, null when unset; nullopt for no change.
Result<std::optional<Json>> setting_value(store::Connection& conn, std::string_view owner, std::string_view setting_id) {
  const auto* setting = store::find_synced_setting(setting_id);
  if (setting == nullptr) return std::optional<Json>();
  if (setting->users_column != nullptr) {
    auto row = TRY(conn.prepare(std::string("SELECT ") + setting->users_column + " FROM users WHERE id = ?1"));
    row.bind(1, owner);
    if (!TRY(row.step())) return std::optional<Json>();
    return std::optional<Json>(Json(TRY(row.int64(0)) != 0));
  }
  auto row = TRY(conn.prepare("SELECT setting_value FROM app_settings WHERE setting_key = ?1"));
  row.bind(1, std::string(setting->key_prefix) + std::string(owner));
  if (!TRY(row.step())) return std::optional<Json>(Json(nullptr));
  return std::optional<Json>(Json(TRY(row.text(0))));
}

}  // namespace

Result<std::optional<SyncChange>> export_setting_change(store::Connection& conn, std::string_view owner,
                                                        std::string_view setting_id, std::string_view device_id,
                                                        std::int64_t fallback_time) {
  // The version first, so a damaged record fails even an unknown id.
  const auto version = TRY(read_setting_version(conn, owner, setting_id, device_id, fallback_time));
  auto value = TRY(setting_value(conn, owner, setting_id));
  if (!value) return std::optional<SyncChange>();
  TRY_VOID(store::write_setting_version(conn, owner, setting_id, version.time, version.device_id));
  SyncChange change{store::Entity::setting, std::string(setting_id), version.time, std::nullopt, version.device_id, Json::object()};
  if (value->is_null()) change.deleted_at = version.time;
  change.data["createdAt"] = version.time;
  change.data["value"] = std::move(*value);
  return std::optional<SyncChange>(std::move(change));
}

Result<std::optional<SyncChange>> export_sync_change(store::Connection& conn, std::string_view owner,
                                                     const store::EntityKind& entity, std::string_view id,
                                                     std::string_view device_id, std::int64_t fallback_time) {
  if (!entity.entity()) return std::optional<SyncChange>();
  switch (*entity.entity()) {
    case store::Entity::task: return export_task(conn, owner, id, device_id);
    case store::Entity::setting: return export_setting_change(conn, owner, id, device_id, fallback_time);
    case store::Entity::category: return export_category(conn, owner, id, device_id);
    case store::Entity::anniversary: return export_anniversary(conn, owner, id, device_id);
    case store::Entity::anniversary_record: return export_record(conn, owner, id, device_id);
  }
  return std::optional<SyncChange>();
}

Status export_entity_changes(store::Connection& conn, std::string_view owner, store::Entity entity,
                             std::string_view id_query, std::string_view device_id, std::vector<SyncChange>& out) {
  std::vector<std::string> ids;
  {
    auto query = TRY(conn.prepare(id_query));
    query.bind(1, owner);
    while (TRY(query.step())) ids.push_back(TRY(query.text(0)));
  }
  for (const auto& id : ids) {
    if (auto change = TRY(export_sync_change(conn, owner, entity, id, device_id, 0))) out.push_back(std::move(*change));
  }
  return {};
}

Result<std::vector<SyncChange>> export_all_changes(store::Connection& conn, std::string_view owner,
                                                   std::string_view device_id) {
  static constexpr std::pair<store::Entity, const char*> kKinds[] = {
      {store::Entity::category, "SELECT id FROM categories WHERE owner_id = ?1 ORDER BY id"},
      {store::Entity::anniversary, "SELECT id FROM anniversaries WHERE owner_id = ?1 ORDER BY id"},
      {store::Entity::task, "SELECT id FROM tasks WHERE owner_id = ?1 ORDER BY id"},
      {store::Entity::anniversary_record,
       "SELECT anniversary_id || '@' || date FROM anniversary_records WHERE owner_id = ?1 ORDER BY anniversary_id, date"},
  };
  std::vector<SyncChange> changes;
  for (const auto& [entity, query] : kKinds) TRY_VOID(export_entity_changes(conn, owner, entity, query, device_id, changes));
  for (const auto& setting : store::kSyncedSettings) {
    if (auto change = TRY(export_setting_change(conn, owner, setting.id, device_id, 0))) changes.push_back(std::move(*change));
  }
  return changes;
}

}  // namespace tessoly::sync

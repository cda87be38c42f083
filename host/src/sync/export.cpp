#include "sync/export.hpp"

#include "store/categories.hpp"
#include "store/journal.hpp"
#include "store/preferences.hpp"
#include "sync/account_store.hpp"

namespace tessoly::sync {
namespace {

// A stored JSON column as its value; anything that does not read as one JSON value is [].
Json parsed_column(const std::string& text) {
  if (auto value = parse_json(text)) return std::move(*value);
  return Json::array();
}

// The versions columns every row query ends with: updated_at, deleted_at, device_id.
Status read_version(const store::Statement& row, int first, std::string_view device_id, SyncChange& change) {
  change.updated_at = TRY(row.int64(first));
  change.deleted_at = TRY(row.optional_int64(first + 1));
  change.device_id = TRY(row_device_id(row, first + 2, device_id));
  return {};
}

Result<std::optional<SyncChange>> export_category(store::Connection& conn, std::string_view owner, std::string_view id,
                                                  std::string_view device_id) {
  auto row = TRY(conn.prepare(
      "SELECT name, color, icon, sort_order, created_at, updated_at, deleted_at, device_id FROM categories "
      "WHERE owner_id = ?1 AND id = ?2"));
  row.bind(1, owner).bind(2, id);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  SyncChange change{"category", std::string(id), 0, std::nullopt, {}, Json::object()};
  change.data["name"] = TRY(row.text(0));
  change.data["color"] = TRY(row.text(1));
  change.data["icon"] = TRY(row.text(2));
  change.data["sortOrder"] = TRY(row.int64(3));
  change.data["createdAt"] = TRY(row.int64(4));
  TRY_VOID(read_version(row, 5, device_id, change));
  return std::optional<SyncChange>(std::move(change));
}

Result<std::optional<SyncChange>> export_anniversary(store::Connection& conn, std::string_view owner,
                                                     std::string_view id, std::string_view device_id) {
  auto row = TRY(conn.prepare(
      "SELECT kind, title, date, notes, pinned, theme, photos_json, cover_index, created_at, updated_at, deleted_at, "
      "device_id FROM anniversaries WHERE owner_id = ?1 AND id = ?2"));
  row.bind(1, owner).bind(2, id);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  SyncChange change{"anniversary", std::string(id), 0, std::nullopt, {}, Json::object()};
  change.data["kind"] = TRY(row.text(0));
  change.data["title"] = TRY(row.text(1));
  change.data["date"] = TRY(row.text(2));
  change.data["notes"] = TRY(row.text(3));
  change.data["pinned"] = TRY(row.int64(4)) != 0;
  change.data["theme"] = TRY(row.text(5));
  change.data["photos"] = parsed_column(TRY(row.text(6)));
  change.data["coverIndex"] = TRY(row.int64(7));
  change.data["createdAt"] = TRY(row.int64(8));
  TRY_VOID(read_version(row, 9, device_id, change));
  return std::optional<SyncChange>(std::move(change));
}

Result<std::optional<SyncChange>> export_record(store::Connection& conn, std::string_view owner, std::string_view id,
                                                std::string_view device_id) {
  const auto at = id.rfind('@');
  if (at == std::string_view::npos) return std::optional<SyncChange>();
  const auto anniversary_id = id.substr(0, at);
  const auto date = id.substr(at + 1);
  auto row = TRY(conn.prepare(
      "SELECT notes, confirmed_at, title, kind, original_date, created_at, updated_at, deleted_at, device_id "
      "FROM anniversary_records WHERE owner_id = ?1 AND anniversary_id = ?2 AND date = ?3"));
  row.bind(1, owner).bind(2, anniversary_id).bind(3, date);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  SyncChange change{"anniversary_record", std::string(id), 0, std::nullopt, {}, Json::object()};
  change.data["anniversaryId"] = std::string(anniversary_id);
  change.data["date"] = std::string(date);
  change.data["notes"] = TRY(row.text(0));
  change.data["confirmedAt"] = optional_json(TRY(row.optional_int64(1)));
  change.data["title"] = TRY(row.text(2));
  change.data["kind"] = TRY(row.text(3));
  change.data["originalDate"] = TRY(row.text(4));
  change.data["createdAt"] = TRY(row.int64(5));
  TRY_VOID(read_version(row, 6, device_id, change));
  return std::optional<SyncChange>(std::move(change));
}

// The task row mapper.
Result<SyncChange> export_task_data(const store::Statement& row, std::string_view id, std::string_view device_id) {
  SyncChange change{"task", std::string(id), 0, std::nullopt, {}, Json::object()};
  auto& data = change.data;
  data["title"] = TRY(row.text(0));
  data["categoryId"] = optional_json(TRY(row.optional_text(1)));
  data["plannedDate"] = optional_json(TRY(row.optional_text(2)));
  data["plannedTime"] = optional_json(TRY(row.optional_text(3)));
  data["plannedEndTime"] = optional_json(TRY(row.optional_text(4)));
  data["scheduleKind"] = TRY(row.text(5));
  data["priority"] = TRY(row.text(6));
  data["repeatRule"] = TRY(row.text(7));            // carried as the stored text, never parsed
  data["occurrenceOverrides"] = TRY(row.text(8));   // likewise
  data["reminderOffsets"] = parsed_column(TRY(row.text(9)));
  data["sortOrder"] = TRY(row.int64(10));
  data["parentTaskId"] = optional_json(TRY(row.optional_text(11)));
  data["status"] = TRY(row.text(12));
  data["failureReason"] = optional_json(TRY(row.optional_text(13)));
  data["notes"] = TRY(row.text(14));
  data["createdAt"] = TRY(row.int64(15));
  data["completedAt"] = optional_json(TRY(row.optional_int64(16)));
  TRY_VOID(read_version(row, 17, device_id, change));
  data["progress"] = TRY(row.int64(20));
  return change;
}

Result<std::optional<SyncChange>> export_task(store::Connection& conn, std::string_view owner, std::string_view id,
                                              std::string_view device_id) {
  auto row = TRY(conn.prepare(
      "SELECT title, category_id, planned_date, planned_time, planned_end_time, schedule_kind, priority, repeat_rule, "
      "occurrence_overrides, reminder_offsets, sort_order, parent_task_id, status, failure_reason, notes, created_at, "
      "completed_at, updated_at, deleted_at, device_id, progress FROM tasks WHERE owner_id = ?1 AND id = ?2"));
  row.bind(1, owner).bind(2, id);
  if (!TRY(row.step())) return std::optional<SyncChange>();
  return std::optional<SyncChange>(TRY(export_task_data(row, id, device_id)));
}

const char* show_completed_column(std::string_view setting_id) {
  if (setting_id == "show_completed.tasks") return "show_completed_all";
  if (setting_id == "show_completed.week") return "show_completed_week";
  if (setting_id == "show_completed.month") return "show_completed_month";
  return nullptr;
}

const char* desktop_key_prefix(std::string_view setting_id) {
  if (setting_id == store::kLastTaskCategorySetting) return store::kLastTaskCategoryKeyPrefix;
  if (setting_id == store::kLastTaskPrioritySetting) return store::kLastTaskPriorityKeyPrefix;
  return nullptr;
}

// The setting's present value: a flag, a text, null when unset; nullopt for no change.
Result<std::optional<Json>> setting_value(store::Connection& conn, std::string_view owner, std::string_view setting_id) {
  if (const char* column = show_completed_column(setting_id)) {
    // The column name is one of the three above, never input.
    auto row = TRY(conn.prepare(std::string("SELECT ") + column + " FROM users WHERE id = ?1"));
    row.bind(1, owner);
    if (!TRY(row.step())) return std::optional<Json>();
    return std::optional<Json>(Json(TRY(row.int64(0)) != 0));
  }
  if (const char* prefix = desktop_key_prefix(setting_id)) {
    auto row = TRY(conn.prepare("SELECT setting_value FROM app_settings WHERE setting_key = ?1"));
    row.bind(1, std::string(prefix) + std::string(owner));
    if (!TRY(row.step())) return std::optional<Json>(Json(nullptr));
    return std::optional<Json>(Json(TRY(row.text(0))));
  }
  return std::optional<Json>();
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
  SyncChange change{"setting", std::string(setting_id), version.time, std::nullopt, version.device_id, Json::object()};
  if (value->is_null()) change.deleted_at = version.time;
  change.data["createdAt"] = version.time;
  change.data["value"] = std::move(*value);
  return std::optional<SyncChange>(std::move(change));
}

Result<std::optional<SyncChange>> export_sync_change(store::Connection& conn, std::string_view owner,
                                                     std::string_view entity, std::string_view id,
                                                     std::string_view device_id, std::int64_t fallback_time) {
  if (entity == "task") return export_task(conn, owner, id, device_id);
  if (entity == "setting") return export_setting_change(conn, owner, id, device_id, fallback_time);
  if (entity == "category") return export_category(conn, owner, id, device_id);
  if (entity == "anniversary") return export_anniversary(conn, owner, id, device_id);
  if (entity == "anniversary_record") return export_record(conn, owner, id, device_id);
  return std::optional<SyncChange>();
}

Status export_entity_changes(store::Connection& conn, std::string_view owner, std::string_view entity,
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
  static constexpr std::pair<const char*, const char*> kKinds[] = {
      {"category", "SELECT id FROM categories WHERE owner_id = ?1 ORDER BY id"},
      {"anniversary", "SELECT id FROM anniversaries WHERE owner_id = ?1 ORDER BY id"},
      {"task", "SELECT id FROM tasks WHERE owner_id = ?1 ORDER BY id"},
      {"anniversary_record",
       "SELECT anniversary_id || '@' || date FROM anniversary_records WHERE owner_id = ?1 ORDER BY anniversary_id, date"},
  };
  std::vector<SyncChange> changes;
  for (const auto& [entity, query] : kKinds) TRY_VOID(export_entity_changes(conn, owner, entity, query, device_id, changes));
  for (const auto setting_id : store::kSyncedSettingIds) {
    if (auto change = TRY(export_setting_change(conn, owner, setting_id, device_id, 0))) changes.push_back(std::move(*change));
  }
  return changes;
}

}  // namespace tessoly::sync

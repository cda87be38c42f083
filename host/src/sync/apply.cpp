#include "sync/apply.hpp"

#include <cassert>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "common/json_writer.hpp"
#include "store/categories.hpp"
#include "store/journal.hpp"
#include "store/preferences.hpp"
#include "store/synced_settings.hpp"
#include "sync/account_store.hpp"
#include "sync/category_clash.hpp"
#include "sync/refused_changes.hpp"

namespace tessoly::sync {
namespace {

using OptText = std::optional<std::string>;
using OptInt = std::optional<std::int64_t>;

// The members of a change's `data`; when it is not an object every member counts as absent.
class Fields {
 public:
  explicit Fields(const Json& data) : data_(data) {}

  // By a key of known length: looking a `const char*` up in the members measured its length at
  // every comparison.
  const Json* find(std::string_view key) const {
    if (!data_.is_object()) return nullptr;
    const auto found = data_.find(key);
    return found == data_.end() ? nullptr : &*found;
  }
  OptText optional_text(std::string_view key) const {
    const auto view = optional_view(key);
    return view ? OptText(std::string(*view)) : std::nullopt;
  }
  std::string text(std::string_view key, std::string_view fallback) const { return std::string(view(key, fallback)); }
  // The same without a copy; the text stays in `data`.
  std::optional<std::string_view> optional_view(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || !value->is_string()) return std::nullopt;
    return std::string_view(value->get_ref<const std::string&>());
  }
  std::string_view view(std::string_view key, std::string_view fallback) const { return optional_view(key).value_or(fallback); }
  // Integers within the signed range only: a fraction or a larger unsigned number is absent.
  OptInt optional_integer(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    return json_int64(*value);
  }
  std::int64_t integer(std::string_view key, std::int64_t fallback) const { return optional_integer(key).value_or(fallback); }
  bool boolean(std::string_view key) const {
    const Json* value = find(key);
    return value != nullptr && value->is_boolean() && value->get<bool>();
  }
  std::string json_text(std::string_view key, std::string_view fallback) const {
    const Json* value = find(key);
    return value == nullptr ? std::string(fallback) : dump_compact(*value);
  }

 private:
  // Held by reference, and the views handed out point into it, so the change must outlive both.
  const Json& data_;
};

constexpr const char* kOtherOwnerDependency = "同步依赖被其他账号引用";
constexpr const char* kDependencyNeverArrived = "事项的父事项或分类不存在";

// What became of one change. A refusal is about the change alone (its data breaks a rule of the
// store) and never ends the call; a database error that is not a constraint does.
struct Outcome {
  enum class Kind { applied, skipped, refused, waiting };
  Kind kind = Kind::applied;
  std::string detail;  // refused: the reason; waiting: the key of the missing row

  static Outcome applied() { return {}; }
  static Outcome skipped() { return {Kind::skipped, {}}; }
  static Outcome refused(std::string reason) { return {Kind::refused, std::move(reason)}; }
  static Outcome waiting(std::string key) { return {Kind::waiting, std::move(key)}; }
};

// The key under which tasks wait for a row of `categories` or `tasks` that is not there yet.
std::string row_key(std::string_view table, std::string_view id) { return std::string(table) + ":" + std::string(id); }

// Runs a write; a constraint it breaks refuses the change (the statement alone is undone).
Result<Outcome> run_write(store::Statement& write) {
  auto ran = write.run();
  if (ran) return Outcome::applied();
  if (ran.error().is_constraint()) return Outcome::refused(std::move(ran).error());
  return fail(std::move(ran).error());
}

// The SQL must be a SELECT EXISTS over ?1 and ?2, which yields one row whether or not anything
// matches. The order of the two values follows the SQL: check_ownership passes id then owner,
// write_record owner then id.
Result<bool> exists(store::Connection& conn, const std::string& sql, std::string_view a, std::string_view b) {
  auto query = TRY(conn.prepare(sql));
  query.bind(1, a).bind(2, b);
  TRY(query.step());
  return TRY(query.int64(0)) != 0;
}

// A category's, an anniversary's or a task's row by its id, whoever owns it: whether another
// account owns it, and the version of the owner's own row. One query serves the ownership check
// and the last-writer comparison.
struct LocalRow {
  bool found = false;
  bool owned_elsewhere = false;
  // The owner's row; a column of the wrong kind fails only where the comparison needs it.
  std::optional<Result<std::int64_t>> updated_at;
  Result<std::optional<std::string>> device_id;
  // A task's references as stored (for tasks only; unset when a column is not text or null).
  std::optional<std::pair<OptText, OptText>> task_links;
};

// The SQL of a statement per entity table, built once: it is asked for at every change.
struct TableSql {
  std::string category, anniversary, task;
  const std::string& of(store::Entity entity) const {
    assert(entity != store::Entity::anniversary_record && entity != store::Entity::setting &&
           "only the three record tables have a statement");
    return entity == store::Entity::category ? category : entity == store::Entity::anniversary ? anniversary : task;
  }
};

Result<LocalRow> read_local_row(store::Connection& conn, store::Entity entity, std::string_view owner,
                                std::string_view id) {
  enum Column : int { owned_elsewhere, owned, updated_at, device_id, category_id, parent_task_id };
  static const TableSql sql = [] {
    const auto of = [](const char* table, const char* more = "") {
      return std::string("SELECT owner_id <> ?2, owner_id = ?2, updated_at, device_id") + more + " FROM " + table +
             " WHERE id = ?1";
    };
    return TableSql{of("categories"), of("anniversaries"), of("tasks", ", category_id, parent_task_id")};
  }();
  auto query = TRY(conn.prepare(sql.of(entity)));
  query.bind(1, id).bind(2, owner);
  LocalRow row;
  if (!TRY(query.step())) return row;
  row.found = true;
  row.owned_elsewhere = TRY(query.optional_int64(owned_elsewhere)).value_or(0) != 0;
  if (TRY(query.optional_int64(owned)).value_or(0) != 0) {
    row.updated_at = query.int64(updated_at);
    row.device_id = query.optional_text(device_id);
    if (entity == store::Entity::task) {
      auto category = query.optional_text(category_id);
      auto parent = query.optional_text(parent_task_id);
      if (category && parent) row.task_links.emplace(std::move(*category), std::move(*parent));
    }
  }
  return row;
}

// Refusals made before the last-writer comparison, for winners and losers alike: the row's owner
// (in `row`), then the rows that refer to it. Yields the refusal, if any.
Result<std::optional<std::string>> ownership_refusal(store::Connection& conn, std::string_view owner,
                                                     const SyncChange& change, store::Entity entity,
                                                     const LocalRow& row) {
  if (row.owned_elsewhere) return std::optional<std::string>("同步实体 " + change.id + " 属于其他账号");
  static const TableSql referrers = [] {
    const auto of = [](const char* referrer) {
      return std::string("SELECT EXISTS(SELECT 1 FROM ") + referrer + " = ?1 AND owner_id <> ?2)";
    };
    return TableSql{of("tasks WHERE category_id"), of("anniversary_records WHERE anniversary_id"),
                    of("tasks WHERE parent_task_id")};
  }();
  if (TRY(exists(conn, referrers.of(entity), change.id, owner))) return std::optional<std::string>(kOtherOwnerDependency);
  return std::optional<std::string>();
}

Result<std::optional<std::string>> record_ownership_refusal(store::Connection& conn, std::string_view owner,
                                                            const SyncChange& change) {
  const Fields fields(change.data);
  const auto anniversary_id = fields.text("anniversaryId", "");
  const auto date = fields.text("date", "");
  if (anniversary_id.empty() || date.empty() || change.id != anniversary_id + "@" + date) {
    return std::optional<std::string>("纪念记录标识与数据不一致");
  }
  if (TRY(anniversary_record_owned_elsewhere(conn, anniversary_id, date, owner))) {
    return std::optional<std::string>("纪念记录属于其他账号");
  }
  return std::optional<std::string>();
}

// Whether the change is newer than a local row's version.
Result<bool> newer_than_local(store::Connection& conn, const SyncChange& change, std::int64_t local_time,
                              std::string local_device) {
  // Left empty, the local id would lose a tie to every non-empty one. With our id "c" in its
  // place, a change from "b" at the same time loses.
  if (local_device.empty()) local_device = TRY(store::get_or_create_device_id(conn));  // an unstamped row is ours
  return version_newer(change.updated_at, change.device_id, local_time, local_device);
}

// Whether the anniversary record is newer than the local one; no record means it is.
Result<bool> record_wins_over_local(store::Connection& conn, std::string_view owner, const SyncChange& change) {
  // Relies on check_record_ownership having run, which proves there is an '@'. Splitting at the
  // last one leaves an earlier one in the id: "a@b@2024-05-01" gives "a@b" and "2024-05-01".
  const auto at = change.id.rfind('@');
  auto query = TRY(conn.prepare(
      "SELECT updated_at, device_id FROM anniversary_records WHERE owner_id = ?1 AND anniversary_id = ?2 AND date = ?3"));
  query.bind(1, owner).bind(2, std::string_view(change.id).substr(0, at)).bind(3, std::string_view(change.id).substr(at + 1));
  // The query sees the owner's records only; another account's record under this key has been
  // refused before.
  if (!TRY(query.step())) return true;
  const auto local_time = TRY(query.int64(0));
  auto local_device = TRY(query.optional_text(1)).value_or("");
  return newer_than_local(conn, change, local_time, std::move(local_device));
}

// The insert of a row; the same as an upsert for an id that has a row already; and a plain update
// of the owner's row that sets no column with a foreign key. With the foreign keys on, SQLite runs
// an insert, an upsert and an update that sets such a column under a statement journal (a
// temporary file once it outgrows memory), which made the insert of a new row cost two to three
// times as much and the update of a held row write that journal. The update binds the same
// parameters; it leaves out those of the columns it does not set.
struct WriteSql {
  std::string insert;
  std::string upsert;
  std::string update;
  // `links_kept`: the change leaves the row's foreign-key columns as they are.
  const std::string& for_row(const LocalRow& row, bool links_kept) const {
    if (!row.found) return insert;
    return row.updated_at && links_kept ? update : upsert;
  }
};

WriteSql write_sql(std::string insert, std::string_view on_conflict, std::string update) {
  std::string upsert = insert + std::string(on_conflict);
  return {std::move(insert), std::move(upsert), std::move(update)};
}

// `retired_at`: the received version is written retired at that time, as this installation's change.
Result<Outcome> write_category_row(store::Connection& conn, std::string_view owner, const SyncChange& change,
                                   const LocalRow& row, std::optional<std::int64_t> retired_at = std::nullopt) {
  static const WriteSql sql = write_sql(
      "INSERT INTO categories (id, owner_id, name, color, icon, sort_order, created_at, updated_at, deleted_at, device_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
      " ON CONFLICT(id) DO UPDATE SET name = excluded.name, "
      "color = excluded.color, icon = excluded.icon, sort_order = excluded.sort_order, updated_at = excluded.updated_at, "
      "deleted_at = excluded.deleted_at, device_id = excluded.device_id WHERE categories.owner_id = excluded.owner_id",
      "UPDATE categories SET name = ?3, color = ?4, icon = ?5, sort_order = ?6, updated_at = ?8, deleted_at = ?9, "
      "device_id = ?10 WHERE id = ?1 AND owner_id = ?2");
  const Fields f(change.data);
  auto write = TRY(conn.prepare(sql.for_row(row, true)));
  write.bind(1, change.id).bind(2, owner).bind(3, f.optional_text("name")).bind(4, f.optional_text("color"))
      .bind(5, f.text("icon", store::kDefaultCategoryIcon)).bind(6, f.integer("sortOrder", 0)).bind(7, f.integer("createdAt", change.updated_at))
      .bind(8, retired_at.value_or(change.updated_at)).bind(9, retired_at ? retired_at : change.deleted_at)
      .bind(10, change.device_id);
  const auto outcome = TRY(run_write(write));
  if (outcome.kind != Outcome::Kind::applied || !retired_at) return outcome;
  TRY_VOID(store::record_change(conn, owner, store::Entity::category, change.id, *retired_at));
  return outcome;
}

// A live category whose name a live local one of another id holds: the two become one (see
// category_clash.hpp), both writes or neither.
Result<Outcome> merge_categories(store::Connection& conn, std::string_view owner, const SyncChange& change,
                                 const LocalRow& row, const CategoryVersion& local) {
  CategoryVersion received{change.id, Fields(change.data).integer("createdAt", change.updated_at), change.updated_at};
  if (row.found) {  // the row keeps its own creation time
    auto created = TRY(conn.prepare("SELECT created_at FROM categories WHERE id = ?1"));
    created.bind(1, change.id);
    if (TRY(created.step())) received.created_at = TRY(created.int64(0));
  }
  TRY_VOID(conn.exec("SAVEPOINT category_merge"));
  auto merged = [&]() -> Result<Outcome> {
    if (category_stays(received, local)) {
      TRY_VOID(retire_category(conn, owner, local.id, retire_time(local.updated_at)));
      return write_category_row(conn, owner, change, row);
    }
    return write_category_row(conn, owner, change, row, retire_time(change.updated_at));
  }();
  if (!merged || merged->kind != Outcome::Kind::applied) {
    TRY_VOID(conn.exec("ROLLBACK TO category_merge; RELEASE category_merge"));
    return merged;
  }
  TRY_VOID(conn.exec("RELEASE category_merge"));
  return merged;
}

Result<Outcome> write_category(store::Connection& conn, std::string_view owner, const SyncChange& change,
                               const LocalRow& row) {
  if (!change.deleted_at) {
    if (const auto name = Fields(change.data).optional_view("name")) {
      if (const auto local = TRY(live_namesake(conn, owner, *name, change.id))) {
        return merge_categories(conn, owner, change, row, *local);
      }
    }
  }
  return write_category_row(conn, owner, change, row);
}

Result<Outcome> write_anniversary(store::Connection& conn, std::string_view owner, const SyncChange& change,
                                  const LocalRow& row) {
  static const WriteSql sql = write_sql(
      "INSERT INTO anniversaries (id, owner_id, kind, title, date, notes, pinned, theme, photos_json, cover_index, "
      "created_at, updated_at, deleted_at, device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
      " ON CONFLICT(id) DO UPDATE SET kind = excluded.kind, title = excluded.title, date = excluded.date, "
      "notes = excluded.notes, pinned = excluded.pinned, theme = excluded.theme, photos_json = excluded.photos_json, "
      "cover_index = excluded.cover_index, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at, "
      "device_id = excluded.device_id WHERE anniversaries.owner_id = excluded.owner_id",
      "UPDATE anniversaries SET kind = ?3, title = ?4, date = ?5, notes = ?6, pinned = ?7, theme = ?8, photos_json = ?9, "
      "cover_index = ?10, updated_at = ?12, deleted_at = ?13, device_id = ?14 WHERE id = ?1 AND owner_id = ?2");
  const Fields f(change.data);
  auto write = TRY(conn.prepare(sql.for_row(row, true)));
  write.bind(1, change.id).bind(2, owner).bind(3, f.text("kind", store::kDefaultAnniversaryKind)).bind(4, f.text("title", ""))
      .bind(5, f.text("date", "")).bind(6, f.text("notes", "")).bind(7, f.boolean("pinned")).bind(8, f.text("theme", store::kDefaultAnniversaryTheme))
      .bind(9, f.json_text("photos", store::kDefaultPhotos)).bind(10, f.integer("coverIndex", 0))
      .bind(11, f.integer("createdAt", change.updated_at)).bind(12, change.updated_at).bind(13, change.deleted_at)
      .bind(14, change.device_id);
  return run_write(write);
}

// A task whose category or parent is not in the store waits for it (it may come later in the list).
Result<Outcome> write_task(store::Connection& conn, std::string_view owner, const SyncChange& change,
                           const LocalRow& row) {
  static const WriteSql sql = write_sql(
      "INSERT INTO tasks (id, owner_id, title, category_id, planned_date, planned_time, planned_end_time, schedule_kind, "
      "priority, repeat_rule, occurrence_overrides, reminder_offsets, sort_order, parent_task_id, status, progress, "
      "failure_reason, notes, created_at, completed_at, updated_at, deleted_at, device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
      "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23)",
      " ON CONFLICT(id) DO UPDATE SET "
      "title = excluded.title, category_id = excluded.category_id, planned_date = excluded.planned_date, "
      "planned_time = excluded.planned_time, planned_end_time = excluded.planned_end_time, "
      "schedule_kind = excluded.schedule_kind, priority = excluded.priority, repeat_rule = excluded.repeat_rule, "
      "occurrence_overrides = excluded.occurrence_overrides, reminder_offsets = excluded.reminder_offsets, "
      "sort_order = excluded.sort_order, parent_task_id = excluded.parent_task_id, status = excluded.status, "
      "progress = excluded.progress, failure_reason = excluded.failure_reason, notes = excluded.notes, "
      "completed_at = excluded.completed_at, updated_at = excluded.updated_at, deleted_at = excluded.deleted_at, "
      "device_id = excluded.device_id WHERE tasks.owner_id = excluded.owner_id",
      "UPDATE tasks SET title = ?3, planned_date = ?5, planned_time = ?6, planned_end_time = ?7, schedule_kind = ?8, "
      "priority = ?9, repeat_rule = ?10, occurrence_overrides = ?11, reminder_offsets = ?12, sort_order = ?13, "
      "status = ?15, progress = ?16, failure_reason = ?17, notes = ?18, completed_at = ?20, updated_at = ?21, "
      "deleted_at = ?22, device_id = ?23 WHERE id = ?1 AND owner_id = ?2");
  const Fields f(change.data);
  const auto category_id = f.optional_view("categoryId");
  const auto parent_id = f.optional_view("parentTaskId");
  if (parent_id && *parent_id == change.id) return Outcome::refused("事项不能引用自身作为父事项");
  for (const auto& [table, id] : {std::pair{"categories", category_id}, std::pair{"tasks", parent_id}}) {
    if (!id) continue;
    switch (TRY(find_dependency(conn, owner, table, *id))) {
      case Dependency::owned: break;
      case Dependency::missing: return Outcome::waiting(row_key(table, *id));
      case Dependency::other_owner: return Outcome::refused("事项依赖属于其他账号");
    }
  }
  const std::int64_t progress = std::clamp<std::int64_t>(f.integer("progress", 0), 0, 100);
  const auto same = [](const OptText& stored, std::optional<std::string_view> given) {
    return stored.has_value() == given.has_value() && (!stored || *stored == *given);
  };
  const bool links_kept =
      row.task_links && same(row.task_links->first, category_id) && same(row.task_links->second, parent_id);
  auto write = TRY(conn.prepare(sql.for_row(row, links_kept)));
  // The texts are bound without a copy: `change` and `reminder_offsets` outlive the run.
  const std::string reminder_offsets = f.json_text("reminderOffsets", store::kDefaultReminderOffsets);
  write.bind_unowned(1, change.id).bind_unowned(2, owner).bind_unowned(3, f.view("title", "")).bind_unowned(4, category_id)
      .bind_unowned(5, f.optional_view("plannedDate")).bind_unowned(6, f.optional_view("plannedTime"))
      .bind_unowned(7, f.optional_view("plannedEndTime")).bind_unowned(8, f.view("scheduleKind", store::kDefaultScheduleKind))
      .bind_unowned(9, f.view("priority", store::kDefaultPriority))
      .bind_unowned(10, f.view("repeatRule", store::kDefaultRepeatRule)).bind_unowned(11, f.view("occurrenceOverrides", store::kDefaultOccurrenceOverrides))
      .bind_unowned(12, reminder_offsets).bind(13, f.integer("sortOrder", 0)).bind_unowned(14, parent_id)
      .bind_unowned(15, f.view("status", store::kDefaultTaskStatus)).bind(16, progress).bind_unowned(17, f.optional_view("failureReason"))
      .bind_unowned(18, f.view("notes", "")).bind(19, f.integer("createdAt", change.updated_at))
      .bind(20, f.optional_integer("completedAt")).bind(21, change.updated_at).bind(22, change.deleted_at)
      .bind_unowned(23, change.device_id);
  return run_write(write);
}

Result<Outcome> write_record(store::Connection& conn, std::string_view owner, const SyncChange& change) {
  const Fields f(change.data);
  const auto anniversary_id = f.text("anniversaryId", "");
  const auto date = f.text("date", "");
  if (anniversary_id.empty() || date.empty()) return Outcome::refused("纪念记录缺少纪念日或日期");
  if (!TRY(exists(conn, "SELECT EXISTS(SELECT 1 FROM anniversaries WHERE owner_id = ?1 AND id = ?2)", owner, anniversary_id))) {
    return Outcome::refused("纪念记录的纪念日不存在或属于其他账号");
  }
  auto write = TRY(conn.prepare(
      "INSERT INTO anniversary_records (anniversary_id, date, owner_id, notes, confirmed_at, title, kind, original_date, "
      "created_at, updated_at, deleted_at, device_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
      "ON CONFLICT(anniversary_id, date) DO UPDATE SET notes = excluded.notes, confirmed_at = excluded.confirmed_at, "
      "title = excluded.title, kind = excluded.kind, original_date = excluded.original_date, "
      "updated_at = excluded.updated_at, deleted_at = excluded.deleted_at, device_id = excluded.device_id "
      "WHERE anniversary_records.owner_id = excluded.owner_id"));
  write.bind(1, anniversary_id).bind(2, date).bind(3, owner).bind(4, f.text("notes", ""))
      .bind(5, f.optional_integer("confirmedAt")).bind(6, f.text("title", "")).bind(7, f.text("kind", store::kDefaultAnniversaryKind))
      .bind(8, f.text("originalDate", date)).bind(9, f.integer("createdAt", change.updated_at)).bind(10, change.updated_at)
      .bind(11, change.deleted_at).bind(12, change.device_id);
  return run_write(write);
}

// Yields whether the setting was applied.
Result<bool> apply_setting(store::Connection& conn, std::string_view owner, const SyncChange& change) {
  const auto* setting = store::find_synced_setting(change.id);
  if (setting == nullptr) return false;
  if (!conn.in_transaction()) return fail(kCallerTransactionMessage);
  {
    auto user = TRY(conn.prepare("SELECT EXISTS(SELECT 1 FROM users WHERE id = ?1)"));
    user.bind(1, owner);
    TRY(user.step());
    if (TRY(user.int64(0)) == 0) return fail("同步设置的账号不存在");
  }
  const auto device_id = TRY(store::get_or_create_device_id(conn));
  const auto local = TRY(read_setting_version(conn, owner, change.id, device_id, 0));
  if (!version_newer(change.updated_at, change.device_id, local.time, local.device_id)) return false;
  const Json* value = Fields(change.data).find("value");
  const bool live = !change.deleted_at.has_value();
  if (setting->users_column != nullptr) {
    auto write = TRY(conn.prepare(std::string("UPDATE users SET ") + setting->users_column + " = ?1 WHERE id = ?2"));
    write.bind(1, live && value != nullptr && value->is_boolean() && value->get<bool>()).bind(2, owner);
    TRY(write.run());
  } else {
    const std::string key = setting->key_prefix + std::string(owner);
    if (live && value != nullptr && value->is_string() && !value->get_ref<const std::string&>().empty()) {
      auto write = TRY(conn.prepare(
          "INSERT INTO app_settings (setting_key, setting_value) VALUES (?1, ?2) "
          "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value"));
      write.bind(1, key).bind(2, value->get_ref<const std::string&>());
      TRY(write.run());
    } else {
      TRY_VOID(store::delete_setting(conn, key));
    }
  }
  TRY_VOID(store::write_setting_version(conn, owner, change.id, change.updated_at, change.device_id));
  TRY_VOID(remove_outbox_entry(conn, owner, change.id));
  return true;
}

Result<Outcome> apply_one(store::Connection& conn, std::string_view owner, const SyncChange& change) {
  const auto entity = change.entity.entity();
  if (!entity) return Outcome::skipped();
  switch (*entity) {
    case store::Entity::setting:
      return TRY(apply_setting(conn, owner, change)) ? Outcome::applied() : Outcome::skipped();
    case store::Entity::anniversary_record:
      if (auto refusal = TRY(record_ownership_refusal(conn, owner, change))) return Outcome::refused(std::move(*refusal));
      if (!TRY(record_wins_over_local(conn, owner, change))) return Outcome::skipped();
      return write_record(conn, owner, change);
    case store::Entity::category:
    case store::Entity::anniversary:
    case store::Entity::task: break;
  }
  const auto row = TRY(read_local_row(conn, *entity, owner, change.id));
  if (auto refusal = TRY(ownership_refusal(conn, owner, change, *entity, row))) return Outcome::refused(std::move(*refusal));
  if (row.updated_at) {
    const auto local_time = TRY(*row.updated_at);
    auto local_device = TRY(row.device_id).value_or("");
    if (!TRY(newer_than_local(conn, change, local_time, std::move(local_device)))) return Outcome::skipped();
  }
  if (*entity == store::Entity::category) return write_category(conn, owner, change, row);
  if (*entity == store::Entity::anniversary) return write_anniversary(conn, owner, change, row);
  assert(*entity == store::Entity::task && "the record tables are categories, anniversaries and tasks");
  return write_task(conn, owner, change, row);
}

// One call's list: what applies is written, what the store cannot take is set aside, tasks wait
// for rows that come later in the list, and what still waits at the end is set aside too.
class ListApply {
 public:
  ListApply(store::Connection& conn, std::string_view owner, const std::vector<SyncChange>& changes, bool forget_refused)
      : conn_(conn), owner_(owner), changes_(changes), forget_refused_(forget_refused) {}

  Result<std::int64_t> run() {
    for (std::size_t index = 0; index < changes_.size(); ++index) {
      TRY_VOID(settle(index));
      while (!ready_.empty()) {
        const auto next = ready_.back();
        ready_.pop_back();
        TRY_VOID(settle(next));
      }
    }
    // Asked once more, so that a version a later one of the same record replaced is not kept.
    for (const auto& [key, indexes] : waiting_) {
      for (const auto index : indexes) {
        if (TRY(apply_one(conn_, owner_, changes_[index])).kind != Outcome::Kind::waiting) continue;
        TRY_VOID(keep_refused_change(conn_, owner_, changes_[index], kDependencyNeverArrived));
      }
    }
    if (applied_ > 0) TRY_VOID(move_off_retired_categories(conn_, owner_));
    return applied_;
  }

 private:
  Status settle(std::size_t index) {
    const auto& change = changes_[index];
    auto outcome = TRY(apply_one(conn_, owner_, change));
    switch (outcome.kind) {
      case Outcome::Kind::applied: {
        ++applied_;
        if (forget_refused_) TRY_VOID(forget_refused_change(conn_, owner_, change));
        if (change.entity.is(store::Entity::category)) release("categories", change.id);
        if (change.entity.is(store::Entity::task)) release("tasks", change.id);
        return {};
      }
      case Outcome::Kind::skipped: return {};
      case Outcome::Kind::refused:
        forget_refused_ = true;  // a later version in this list may apply
        return keep_refused_change(conn_, owner_, change, outcome.detail);
      case Outcome::Kind::waiting: waiting_[std::move(outcome.detail)].push_back(index); return {};
    }
    return {};
  }
  void release(std::string_view table, std::string_view id) {
    if (waiting_.empty()) return;
    const auto found = waiting_.find(row_key(table, id));
    if (found == waiting_.end()) return;
    ready_.insert(ready_.end(), found->second.rbegin(), found->second.rend());  // in list order
    waiting_.erase(found);
  }

  store::Connection& conn_;
  std::string_view owner_;
  const std::vector<SyncChange>& changes_;
  bool forget_refused_;
  std::int64_t applied_ = 0;
  std::map<std::string, std::vector<std::size_t>> waiting_;
  std::vector<std::size_t> ready_;
};

}  // namespace

// Strictly newer, so equal versions give false. (5,"b") beats (5,"a"), while (4,"z") loses to
// (5,"a"): the device id matters only at equal times, and it makes every device pick the same
// winner.
bool version_newer(std::int64_t time, std::string_view device_id, std::int64_t than_time, std::string_view than_device_id) {
  if (time != than_time) return time > than_time;
  return device_id > than_device_id;  // std::string_view compares bytes as unsigned char
}

Result<std::int64_t> apply_remote_changes(store::Connection& conn, std::string_view owner,
                                          const std::vector<SyncChange>& changes) {
  if (!conn.in_transaction()) return fail(kCallerTransactionMessage);
  TRY_VOID(conn.exec("PRAGMA defer_foreign_keys = ON;"));
  const bool refused_before = TRY(count_refused_changes(conn, owner)) > 0;
  return ListApply(conn, owner, changes, refused_before).run();
}

Result<Dependency> find_dependency(store::Connection& conn, std::string_view owner, std::string_view table,
                                   std::string_view id) {
  const std::string sql = table == "tasks" ? "SELECT owner_id FROM tasks WHERE id = ?1"
                                           : "SELECT owner_id FROM categories WHERE id = ?1";
  auto query = TRY(conn.prepare(sql));
  query.bind(1, id);
  if (!TRY(query.step())) return Dependency::missing;
  return TRY(query.text(0)) == owner ? Dependency::owned : Dependency::other_owner;
}

// The record's key does not include the owner, so another account can hold the same pair. The
// upsert would then quietly change nothing; asking first lets the caller refuse instead.
Result<bool> anniversary_record_owned_elsewhere(store::Connection& conn, std::string_view anniversary_id,
                                                std::string_view date, std::string_view owner) {
  auto query = TRY(conn.prepare(
      "SELECT EXISTS(SELECT 1 FROM anniversary_records WHERE anniversary_id = ?1 AND date = ?2 AND owner_id <> ?3)"));
  query.bind(1, anniversary_id).bind(2, date).bind(3, owner);
  TRY(query.step());
  return TRY(query.int64(0)) != 0;
}

}  // namespace tessoly::sync

/*
 * Keeps the sync bookkeeping beside local writes: device ids on changed rows, version records for
 * settings, and outbox rows. A change enters through record_change or update_tasks_journaled,
 * which demand an open transaction, fetch the device id and hand over to journal_change; that
 * stamps the row or writes the version record, then upserts the outbox row. The data write has to
 * come first, because stamping fails when the row is missing. The shared state lives in the
 * database, so a rollback by the caller undoes data and bookkeeping together.
 */
#include "store/journal.hpp"

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/uuid.hpp"
#include "store/preferences.hpp"

namespace tessoly::store {

// An empty optional leaves the variant at monostate, which bind_to turns into SQL NULL.
SqlValue::SqlValue(const std::optional<std::string>& value) {
  if (value) value_ = *value;
}

SqlValue::SqlValue(const std::optional<std::int64_t>& value) {
  if (value) value_ = *value;
}

void SqlValue::bind_to(Statement& statement, int index) const {
  if (const auto* number = std::get_if<std::int64_t>(&value_)) {
    statement.bind(index, *number);
  } else if (const auto* text = std::get_if<std::string>(&value_)) {
    statement.bind(index, *text);
  } else {
    statement.bind(index, std::nullopt);
  }
}

namespace {

constexpr const char* kNotInTransaction = "变更记录必须与写入在同一事务中";
constexpr const char* kChangedRowMissing = "变更的记录不存在";

// Repeated changes of one entity collapse into one row: changes at 100 and 250 leave a single row
// with 250. The new time replaces the old one without a comparison.
Status upsert_outbox_row(Connection& conn, std::string_view owner, Entity entity, std::string_view entity_id,
                         std::int64_t updated_at) {
  auto upsert = TRY(conn.prepare(
      "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES (?1, ?2, ?3, ?4)\n"
      "ON CONFLICT(owner_id, entity, entity_id) DO UPDATE SET updated_at = excluded.updated_at"));
  upsert.bind(1, owner).bind(2, entity_kind(entity)).bind(3, entity_id).bind(4, updated_at);
  TRY(upsert.run());
  return {};
}

// The statement that writes the device id into a changed row of the four synced tables.
const char* stamp_sql(Entity entity) {
  // Tasks leave the switch and take the last statement. A setting never gets here, because
  // journal_change sends it to write_setting_version. A record is found by anniversary and date,
  // so its statement takes four parameters, not three.
  switch (entity) {
    case Entity::category: return "UPDATE categories SET device_id = ?1 WHERE id = ?2 AND owner_id = ?3";
    case Entity::anniversary: return "UPDATE anniversaries SET device_id = ?1 WHERE id = ?2 AND owner_id = ?3";
    case Entity::anniversary_record:
      return "UPDATE anniversary_records SET device_id = ?1 WHERE anniversary_id = ?2 AND date = ?3 AND owner_id = ?4";
    case Entity::task:
    case Entity::setting: break;
  }
  return "UPDATE tasks SET device_id = ?1 WHERE id = ?2 AND owner_id = ?3";
}

// Writes the device id into the changed row; the row must exist, since its change is journaled.
Status stamp_row(Connection& conn, std::string_view owner, Entity entity, std::string_view id,
                 std::string_view device_id) {
  auto stamp = TRY(conn.prepare(stamp_sql(entity)));
  stamp.bind(1, device_id);
  if (entity == Entity::anniversary_record) {
    // The date ("%Y-%m-%d") holds no "@", so the last one ends the anniversary id.
    const auto at = id.rfind('@');
    if (at == std::string_view::npos) return fail(kChangedRowMissing);
    // "a1@2024-05-01" splits at index 2 into "a1" and "2024-05-01", undoing
    // anniversary_record_entity_id.
    stamp.bind(2, id.substr(0, at)).bind(3, id.substr(at + 1)).bind(4, owner);
  } else {
    stamp.bind(2, id).bind(3, owner);
  }
  // The owner is part of the WHERE clause, so a row of another owner counts as missing too.
  // Failing here returns before the outbox upsert.
  if (TRY(stamp.run()) == 0) return fail(kChangedRowMissing);
  return {};
}

Status journal_change(Connection& conn, std::string_view owner, Entity entity, std::string_view id,
                      std::int64_t updated_at, std::string_view device_id) {
  // A setting has no device_id column to stamp; its version record carries the device id instead.
  if (entity == Entity::setting) {
    TRY_VOID(write_setting_version(conn, owner, id, updated_at, device_id));
  } else {
    TRY_VOID(stamp_row(conn, owner, entity, id, device_id));
  }
  return upsert_outbox_row(conn, owner, entity, id, updated_at);
}

}  // namespace

std::string anniversary_record_entity_id(std::string_view anniversary_id, std::string_view date) {
  std::string id(anniversary_id);
  id += '@';
  id += date;
  return id;
}

std::string setting_version_key(std::string_view owner, std::string_view setting_id) {
  std::string key(kSettingVersionKeyPrefix);
  key += owner;
  key += ':';
  key += setting_id;
  return key;
}

Result<std::string> get_or_create_device_id(Connection& conn) {
  if (auto stored = TRY(read_setting(conn, kDeviceIdKey))) return std::move(*stored);
  {
    // Two first uses on different connections may both find no row; the later insert must keep
    // the id that is already there, so it never replaces a stored one.
    auto insert = TRY(conn.prepare(
        "INSERT INTO app_settings (setting_key, setting_value) VALUES (?1, ?2)\n"
        "ON CONFLICT(setting_key) DO NOTHING"));
    insert.bind(1, kDeviceIdKey).bind(2, new_uuid_text());
    TRY(insert.run());
  }
  // Read back instead of returning the generated id: when the insert met an existing row, the
  // stored id is the valid one.
  auto stored = TRY(read_setting(conn, kDeviceIdKey));
  if (!stored) return fail("设备标识写入失败");
  return std::move(*stored);
}

Status write_setting_version(Connection& conn, std::string_view owner, std::string_view setting_id,
                             std::int64_t time, std::string_view device_id) {
  const auto record = dump_compact(Json::array({time, std::string(device_id)}));
  return write_setting(conn, setting_version_key(owner, setting_id), record);
}

// Does not check for a transaction itself; for a setting, the outbox row and the version record
// commit together only if the caller holds one.
Status enqueue_outbox(Connection& conn, std::string_view owner, Entity entity, std::string_view entity_id,
                      std::int64_t updated_at) {
  TRY_VOID(upsert_outbox_row(conn, owner, entity, entity_id, updated_at));
  if (entity != Entity::setting) return {};
  const auto device_id = TRY(get_or_create_device_id(conn));
  return write_setting_version(conn, owner, entity_id, updated_at, device_id);
}

Status record_change(Connection& conn, std::string_view owner, Entity entity, std::string_view id,
                     std::int64_t updated_at) {
  // Checked before the device id is fetched, since that may already write a row.
  if (!conn.in_transaction()) return fail(kNotInTransaction);
  const auto device_id = TRY(get_or_create_device_id(conn));
  return journal_change(conn, owner, entity, id, updated_at, device_id);
}

Result<std::int64_t> update_tasks_journaled(Connection& conn, std::string_view owner, std::string_view statement,
                                            const std::vector<SqlValue>& parameters, std::int64_t updated_at) {
  if (!conn.in_transaction()) return fail(kNotInTransaction);
  // The ids are collected in full and the statement's scope ends before journaling starts, because
  // stamping updates the same `tasks` table.
  std::vector<std::string> ids;
  {
    std::string sql(statement);
    sql += " RETURNING id";
    auto write = TRY(conn.prepare(sql));
    // The vector counts from 0, SQL parameters from 1.
    for (std::size_t i = 0; i < parameters.size(); ++i) parameters[i].bind_to(write, static_cast<int>(i + 1));
    while (TRY(write.step())) ids.push_back(TRY(write.text(0)));
  }
  // Asked for even when nothing changed, so it may make the device id.
  const auto device_id = TRY(get_or_create_device_id(conn));
  for (const auto& id : ids) TRY_VOID(journal_change(conn, owner, Entity::task, id, updated_at, device_id));
  return static_cast<std::int64_t>(ids.size());
}

Result<std::vector<OutboxEntry>> list_outbox(Connection& conn, std::string_view owner) {
  auto query = TRY(conn.prepare(
      "SELECT entity, entity_id, updated_at FROM sync_outbox WHERE owner_id = ?1 ORDER BY updated_at, entity_id"));
  query.bind(1, owner);
  std::vector<OutboxEntry> entries;
  // The entity text becomes an EntityKind here; a text that names no kind is kept, so such a row
  // is still listed.
  while (TRY(query.step())) {
    entries.push_back(OutboxEntry{TRY(query.text(0)), TRY(query.text(1)), TRY(query.int64(2))});
  }
  return entries;
}

}  // namespace tessoly::store

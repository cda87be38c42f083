#include "store/journal.hpp"

#include "common/json.hpp"
#include "common/uuid.hpp"

namespace tessoly::store {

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

Result<std::optional<std::string>> read_setting(Connection& conn, std::string_view key) {
  auto query = TRY(conn.prepare("SELECT setting_value FROM app_settings WHERE setting_key = ?1"));
  query.bind(1, key);
  if (!TRY(query.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(query.text(0)));
}

Status write_setting(Connection& conn, std::string_view key, std::string_view value) {
  auto upsert = TRY(conn.prepare(
      "INSERT INTO app_settings (setting_key, setting_value) VALUES (?1, ?2)\n"
      "ON CONFLICT(setting_key) DO UPDATE SET setting_value = excluded.setting_value"));
  upsert.bind(1, key).bind(2, value);
  TRY(upsert.run());
  return {};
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
  auto stored = TRY(read_setting(conn, kDeviceIdKey));
  if (!stored) return fail("设备标识写入失败");
  return std::move(*stored);
}

Status write_setting_version(Connection& conn, std::string_view owner, std::string_view setting_id,
                             std::int64_t time, std::string_view device_id) {
  const auto record = dump_compact(Json::array({time, std::string(device_id)}));
  return write_setting(conn, setting_version_key(owner, setting_id), record);
}

Status enqueue_outbox(Connection& conn, std::string_view owner, std::string_view entity,
                      std::string_view entity_id, std::int64_t updated_at) {
  {
    auto upsert = TRY(conn.prepare(
        "INSERT INTO sync_outbox (owner_id, entity, entity_id, updated_at) VALUES (?1, ?2, ?3, ?4)\n"
        "ON CONFLICT(owner_id, entity, entity_id) DO UPDATE SET updated_at = excluded.updated_at"));
    upsert.bind(1, owner).bind(2, entity).bind(3, entity_id).bind(4, updated_at);
    TRY(upsert.run());
  }
  if (entity != "setting") return {};
  const auto device_id = TRY(get_or_create_device_id(conn));
  return write_setting_version(conn, owner, entity_id, updated_at, device_id);
}

Result<std::int64_t> update_tasks_journaled(Connection& conn, std::string_view owner, std::string_view statement,
                                            const std::vector<SqlValue>& parameters, std::int64_t updated_at) {
  std::vector<std::string> ids;
  {
    std::string sql(statement);
    sql += " RETURNING id";
    auto write = TRY(conn.prepare(sql));
    for (std::size_t i = 0; i < parameters.size(); ++i) parameters[i].bind_to(write, static_cast<int>(i + 1));
    while (TRY(write.step())) ids.push_back(TRY(write.text(0)));
  }
  const auto device_id = TRY(get_or_create_device_id(conn));
  for (const auto& id : ids) {
    {
      auto stamp = TRY(conn.prepare("UPDATE tasks SET device_id = ?1 WHERE id = ?2 AND owner_id = ?3"));
      stamp.bind(1, device_id).bind(2, id).bind(3, owner);
      TRY(stamp.run());
    }
    TRY_VOID(enqueue_outbox(conn, owner, "task", id, updated_at));
  }
  return static_cast<std::int64_t>(ids.size());
}

Result<int> delete_setting(Connection& conn, std::string_view key) {
  auto remove = TRY(conn.prepare("DELETE FROM app_settings WHERE setting_key = ?1"));
  remove.bind(1, key);
  return remove.run();
}

Result<std::vector<OutboxEntry>> list_outbox(Connection& conn, std::string_view owner) {
  auto query = TRY(conn.prepare(
      "SELECT entity, entity_id, updated_at FROM sync_outbox WHERE owner_id = ?1 ORDER BY updated_at, entity_id"));
  query.bind(1, owner);
  std::vector<OutboxEntry> entries;
  while (TRY(query.step())) {
    entries.push_back(OutboxEntry{TRY(query.text(0)), TRY(query.text(1)), TRY(query.int64(2))});
  }
  return entries;
}

}  // namespace tessoly::store

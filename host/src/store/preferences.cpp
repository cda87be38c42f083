/*
 * Keeps small per-owner preferences, either in a column of the owner's users row or in
 * app_settings under a prefix joined with the owner id. Saving a preference changes the value and
 * records the change in one transaction, so neither is committed without the other. Reading the
 * last category or priority checks the stored value again and clears one that no longer holds, so
 * a read can write. The plain setting helpers open no transaction and record nothing; that is left
 * to their callers.
 */
#include "store/preferences.hpp"

#include <algorithm>
#include <array>

#include "common/clock.hpp"
#include "common/text.hpp"
#include "store/categories.hpp"
#include "store/journal.hpp"

namespace tessoly::store {
namespace {

constexpr const char* kNoAccountMessage = "账号不存在或无权修改";
constexpr std::array<std::string_view, 4> kPriorities = {"urgent_important", "important_not_urgent",
                                                         "urgent_not_important", "not_urgent_not_important"};

std::string owner_key(const char* prefix, std::string_view owner) { return std::string(prefix) + std::string(owner); }

// EXISTS yields one row even for an unknown id, holding 0, so getting no row at all is reported as
// a database error.
Result<bool> user_exists(Connection& conn, std::string_view owner) {
  auto query = TRY(conn.prepare("SELECT EXISTS(SELECT 1 FROM users WHERE id=?1)"));
  query.bind(1, owner);
  if (!TRY(query.step())) return fail(db_error_text(conn));
  return TRY(query.int64(0)) != 0;
}

}  // namespace

// A missing key gives an empty optional, which stays distinct from a stored empty string.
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

// Deleting a key that is not there is no error, so callers can clear a setting without looking
// first.
Result<int> delete_setting(Connection& conn, std::string_view key) {
  auto remove = TRY(conn.prepare("DELETE FROM app_settings WHERE setting_key = ?1"));
  remove.bind(1, key);
  return remove.run();
}

// An exact match, without trimming or case folding. It guards both saving and reading, so a value
// dropped from the table is also cleared when next read.
bool is_priority(std::string_view priority) {
  return std::find(kPriorities.begin(), kPriorities.end(), priority) != kPriorities.end();
}

Result<bool> save_show_completed(Connection& conn, std::string_view owner, TaskView view, bool show) {
  const auto now = now_millis();
  const auto& setting = show_completed_setting(view);
  auto tx = TRY(Transaction::begin(conn));
  {
    // The column name comes only from the fixed table of synced settings.
    auto update = TRY(conn.prepare(std::string("UPDATE users SET ") + setting.users_column + " = ?1 WHERE id = ?2"));
    update.bind(1, show).bind(2, owner);
    // No updated row means there is no such user; returning here skips both the change record and
    // the commit.
    if (TRY(update.run()) == 0) return fail(kNoAccountMessage);
  }
  TRY_VOID(record_change(conn, owner, Entity::setting, setting.id, now));
  TRY_VOID(tx.commit());
  return show;
}

Result<std::optional<std::string>> get_last_task_category(Connection& conn, std::string_view owner) {
  auto stored = TRY(read_setting(conn, owner_key(kLastTaskCategoryKeyPrefix, owner)));
  if (!stored) return std::optional<std::string>();
  if (TRY(is_live_category(conn, owner, *stored))) return stored;
  // Saving "none" removes the row and records the change, so the next read finds nothing. Its
  // failures, such as an unknown account, become failures of this read.
  TRY(save_last_task_category(conn, owner, std::nullopt));
  return std::optional<std::string>();
}

// No id, or one that is blank after trimming, clears the preference. Otherwise the id that
// category_usable returns is what gets stored and handed back.
Result<std::optional<std::string>> save_last_task_category(Connection& conn, std::string_view owner,
                                                           const std::optional<std::string>& category_id) {
  auto tx = TRY(Transaction::begin(conn));
  if (!TRY(user_exists(conn, owner))) return fail(kNoAccountMessage);
  std::optional<std::string> target;
  if (category_id) {
    auto trimmed = trim_unicode(*category_id);
    if (!trimmed.empty()) target = TRY(category_usable(conn, owner, trimmed));
  }
  const auto key = owner_key(kLastTaskCategoryKeyPrefix, owner);
  if (target) {
    TRY_VOID(write_setting(conn, key, *target));
  } else {
    // The row is removed rather than set to an empty string, because the getter takes a missing
    // row as "none".
    TRY(delete_setting(conn, key));
  }
  TRY_VOID(record_change(conn, owner, Entity::setting, kLastTaskCategorySetting, now_millis()));
  TRY_VOID(tx.commit());
  return target;
}

Result<std::optional<std::string>> get_last_task_priority(Connection& conn, std::string_view owner) {
  const auto key = owner_key(kLastTaskPriorityKeyPrefix, owner);
  auto stored = TRY(read_setting(conn, key));
  if (!stored) return std::optional<std::string>();
  if (is_priority(*stored)) return stored;
  // Clears the row here because save_last_task_priority accepts only listed priorities and has no
  // form for "none".
  auto tx = TRY(Transaction::begin(conn));
  TRY(delete_setting(conn, key));
  TRY_VOID(record_change(conn, owner, Entity::setting, kLastTaskPrioritySetting, now_millis()));
  TRY_VOID(tx.commit());
  return std::optional<std::string>();
}

Result<std::string> save_last_task_priority(Connection& conn, std::string_view owner, std::string_view priority) {
  // Checked before any database access. An empty string fails too, so this call cannot clear the
  // preference.
  if (!is_priority(priority)) return fail("优先级无效");
  if (!TRY(user_exists(conn, owner))) return fail(kNoAccountMessage);
  auto tx = TRY(Transaction::begin(conn));
  TRY_VOID(write_setting(conn, owner_key(kLastTaskPriorityKeyPrefix, owner), priority));
  TRY_VOID(record_change(conn, owner, Entity::setting, kLastTaskPrioritySetting, now_millis()));
  TRY_VOID(tx.commit());
  return std::string(priority);
}

}  // namespace tessoly::store

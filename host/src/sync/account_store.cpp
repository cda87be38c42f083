#include "sync/account_store.hpp"

#include "store/categories.hpp"
#include "store/journal.hpp"
#include "store/preferences.hpp"
#include "sync/json_events.hpp"
#include "sync/token_protection.hpp"

namespace tessoly::sync {
namespace {

std::string account_key(std::string_view owner) { return std::string(kAccountKeyPrefix) + std::string(owner); }

// No row gives an empty optional, which keeps a missing key apart from one stored with an empty
// value.
Result<std::optional<std::string>> read_setting_value(store::Connection& conn, const std::string& key) {
  auto query = TRY(conn.prepare_uncached("SELECT setting_value FROM app_settings WHERE setting_key = ?1"));
  query.bind(1, key);
  if (!TRY(query.step())) return std::optional<std::string>();
  return std::optional<std::string>(TRY(query.text(0)));
}

// The SQL must take the owner as ?1 and no other parameter; the number of rows touched is dropped.
Status run_for_owner(store::Connection& conn, std::string_view sql, std::string_view owner) {
  auto statement = TRY(conn.prepare_uncached(sql));
  statement.bind(1, owner);
  TRY(statement.run());
  return {};
}

// [time, "device id"] and nothing else.
Result<SettingVersion> parse_setting_version(std::string_view text) {
  auto in = TRY(JsonEvents::from_text(text));
  if (in.peek().kind != JsonEvent::Kind::BeginArray) return fail("expected an array");
  in.next();
  SettingVersion version;
  // Testing for the end before each read makes a short array a length error instead of a type
  // error: [5] stops at the second test, [5,"a",1] at the last.
  if (in.peek().kind == JsonEvent::Kind::EndArray) return fail("array of wrong length");
  version.time = TRY(read_i64_event(in));
  if (in.peek().kind == JsonEvent::Kind::EndArray) return fail("array of wrong length");
  version.device_id = TRY(read_text_event(in));
  if (in.peek().kind != JsonEvent::Kind::EndArray) return fail("array of wrong length");
  return version;
}

}  // namespace

Result<std::optional<SyncAccount>> read_sync_account(store::Connection& conn, std::string_view owner, Token token) {
  const auto text = TRY(read_setting_value(conn, account_key(owner)));
  if (!text) return std::optional<SyncAccount>();
  auto account = read_sync_account_text(*text);
  // The parser's own error gives way to the fixed message, while a database error has already
  // passed through the TRY above unchanged.
  if (!account) return fail(kDamagedAccountMessage);
  if (token == Token::unsealed) unseal_account_token(*account);
  return std::optional<SyncAccount>(std::move(*account));
}

void unseal_account_token(SyncAccount& account) {
  // A member that does not unseal is a token stored in the clear; the next write seals it.
  if (account.token.empty()) return;
  if (auto clear = unprotect_token(account.token)) account.token = std::move(*clear);
}

Result<std::optional<ClearTokenSeal>> seal_clear_token(std::string_view member, std::string_view unsealed) {
  if (member.empty() || member != unsealed) return std::optional<ClearTokenSeal>();
  return std::optional<ClearTokenSeal>(ClearTokenSeal{std::string(member), TRY(protect_token(member))});
}

void apply_clear_token_seal(SyncAccount& stored, const std::optional<ClearTokenSeal>& seal) {
  if (seal && stored.token == seal->member) stored.token = seal->sealed;
}

Result<std::string> sealed_account_text(const SyncAccount& account) {
  // Sealing works on a copy, so the caller's account keeps its clear token. An empty token stays
  // empty, which unsealing skips in turn.
  SyncAccount stored = account;
  if (!stored.token.empty()) stored.token = TRY(protect_token(account.token));
  return write_sync_account_text(stored);
}

// Stores the text as given, so it must come from sealed_account_text.
Status write_sealed_account(store::Connection& conn, std::string_view owner, std::string_view text) {
  return store::write_setting(conn, account_key(owner), text);
}

Status write_sync_account(store::Connection& conn, std::string_view owner, const SyncAccount& account) {
  return write_sealed_account(conn, owner, TRY(sealed_account_text(account)));
}

Status delete_sync_account(store::Connection& conn, std::string_view owner) {
  TRY(store::delete_setting(conn, account_key(owner)));
  // What was set aside came from that account, which still holds it.
  return run_for_owner(conn, "DELETE FROM sync_refused_changes WHERE owner_id = ?1", owner);
}

Result<std::int64_t> count_outbox(store::Connection& conn, std::string_view owner) {
  auto query = TRY(conn.prepare_uncached("SELECT COUNT(*) FROM sync_outbox WHERE owner_id = ?1"));
  query.bind(1, owner);
  // COUNT(*) yields one row even for an empty outbox, so the step's answer needs no test.
  TRY(query.step());
  return query.int64(0);
}

Status remove_outbox_entry(store::Connection& conn, std::string_view owner, std::string_view setting_id) {
  auto remove = TRY(conn.prepare_uncached("DELETE FROM sync_outbox WHERE owner_id = ?1 AND entity = ?2 AND entity_id = ?3"));
  remove.bind(1, owner).bind(2, store::entity_kind(store::Entity::setting)).bind(3, setting_id);
  TRY(remove.run());
  return {};
}

Result<SettingVersion> read_setting_version(store::Connection& conn, std::string_view owner, std::string_view setting_id,
                                            std::string_view device_id, std::int64_t fallback_time) {
  std::optional<SettingVersion> record;
  if (const auto text = TRY(read_setting_value(conn, store::setting_version_key(owner, setting_id)))) {
    // A damaged record is an error even when an outbox row would decide.
    auto parsed = parse_setting_version(*text);
    if (!parsed) return fail("同步设置版本无效：" + parsed.error());
    record = std::move(*parsed);
  }
  auto query = TRY(conn.prepare_uncached(
      "SELECT updated_at FROM sync_outbox WHERE owner_id = ?1 AND entity = ?2 AND entity_id = ?3"));
  query.bind(1, owner).bind(2, store::entity_kind(store::Entity::setting)).bind(3, setting_id);
  if (TRY(query.step())) return SettingVersion{TRY(query.int64(0)), std::string(device_id)};
  if (record) return std::move(*record);
  return SettingVersion{fallback_time, std::string(device_id)};
}

Status wipe_account_data(store::Connection& conn, std::string_view owner) {
  if (!conn.in_transaction()) return fail(kCallerTransactionMessage);
  TRY_VOID(conn.exec("PRAGMA defer_foreign_keys = ON;"));
  for (const char* sql : {"DELETE FROM anniversary_records WHERE owner_id = ?1", "DELETE FROM anniversaries WHERE owner_id = ?1",
                          "DELETE FROM tasks WHERE owner_id = ?1", "DELETE FROM categories WHERE owner_id = ?1"}) {
    TRY_VOID(run_for_owner(conn, sql, owner));
  }
  for (const auto& setting : store::kSyncedSettings) {
    if (setting.users_column != nullptr) {
      TRY_VOID(run_for_owner(conn, std::string("UPDATE users SET ") + setting.users_column + " = 0 WHERE id = ?1", owner));
    } else {
      TRY(store::delete_setting(conn, setting.key_prefix + std::string(owner)));
    }
  }
  TRY_VOID(run_for_owner(conn, "DELETE FROM sync_outbox WHERE owner_id = ?1", owner));
  TRY_VOID(run_for_owner(conn, "DELETE FROM sync_refused_changes WHERE owner_id = ?1", owner));
  for (const auto& setting : store::kSyncedSettings) TRY(store::delete_setting(conn, store::setting_version_key(owner, setting.id)));
  return {};
}

Result<std::string> row_device_id(const store::Statement& row, int column, std::string_view device_id) {
  const auto value = TRY(row.optional_text(column));
  if (value && !value->empty()) return *value;
  return std::string(device_id);
}

}  // namespace tessoly::sync

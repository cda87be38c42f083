#pragma once
// Sync's bookkeeping inside the database: the stored account of each local user, the outbox as sync
// reads it, the version records of synced settings and the wipe before remote data replaces local
// data. Every operation works on the caller's connection and inside its transaction, if any; none
// begins or ends one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/journal.hpp"
#include "store/sqlite.hpp"
#include "sync/records.hpp"

namespace tessoly::sync {

inline constexpr const char* kAccountKeyPrefix = "sync_account:";
// The failure of read_sync_account for a stored record that does not read (not a database error).
inline constexpr const char* kDamagedAccountMessage = "同步账号配置已损坏，请解绑后重新绑定";
inline constexpr const char* kCallerTransactionMessage = "同步写入必须由调用方开启事务";

enum class Token { unsealed, left_sealed };

// The stored account, with its token unsealed; none when the user has no account. The status,
// which shows no token, leaves it sealed and so never waits for the Secret Service.
Result<std::optional<SyncAccount>> read_sync_account(store::Connection& conn, std::string_view owner,
                                                     Token token = Token::unsealed);

// Unseals a token read with Token::left_sealed, outside any transaction.
void unseal_account_token(SyncAccount& account);

// The sealed form of a token that is stored in the clear, for a writer that writes back what it
// read with Token::left_sealed inside its transaction: made before that transaction from the member
// as read and what unsealing it gave; none when the member is empty or was sealed.
struct ClearTokenSeal {
  std::string member;
  std::string sealed;
};
Result<std::optional<ClearTokenSeal>> seal_clear_token(std::string_view member, std::string_view unsealed);
// Puts the sealed form in when the account read again still holds that clear member.
void apply_clear_token_seal(SyncAccount& stored, const std::optional<ClearTokenSeal>& seal);

// The account's stored text with its token sealed; fails when the token cannot be sealed. Writers
// that hold a write transaction seal first, so the lock never waits for the Secret Service.
Result<std::string> sealed_account_text(const SyncAccount& account);
Status write_sealed_account(store::Connection& conn, std::string_view owner, std::string_view text);
// Both in one: fails, writing nothing, when the token cannot be sealed.
Status write_sync_account(store::Connection& conn, std::string_view owner, const SyncAccount& account);
Status delete_sync_account(store::Connection& conn, std::string_view owner);

Result<std::int64_t> count_outbox(store::Connection& conn, std::string_view owner);
// The owner's rows by time, then entity id: the store's own reader.
using store::list_outbox;
Status remove_outbox_entry(store::Connection& conn, std::string_view owner, std::string_view setting_id);

// A setting's version: (time, device id).
struct SettingVersion {
  std::int64_t time = 0;
  std::string device_id;
  bool operator==(const SettingVersion&) const = default;
};

// A pending outbox row counts as this installation's latest write; then the stored record; then
// (fallback time, the given device id).
Result<SettingVersion> read_setting_version(store::Connection& conn, std::string_view owner, std::string_view setting_id,
                                            std::string_view device_id, std::int64_t fallback_time);
// Stores [time,"device id"]; the store's journal writes the same record for each local change.
using store::write_setting_version;

// Hard-deletes every synced record of the owner, inside the caller's transaction.
Status wipe_account_data(store::Connection& conn, std::string_view owner);

// The row's device id, or the given one when the column is NULL or empty.
Result<std::string> row_device_id(const store::Statement& row, int column, std::string_view device_id);

}  // namespace tessoly::sync

#include "sync/sign_in.hpp"

#include "store/database.hpp"
#include "store/journal.hpp"
#include "sync/account_store.hpp"
#include "sync/run_lock.hpp"
#include "sync/status.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {
namespace {

constexpr const char* kDeviceName = "Tessoly桌面端";
constexpr const char* kPlatform = "windows";

struct Stored {
  std::string owner;
  std::optional<SyncAccount> account;
  std::string device_id;
};

// The first short section: who is signed in, what is stored, this installation's id.
SyncResult<Stored> read_stored(const AppHandle& app) {
  // The connection closes on return, before the caller sends its first request.
  auto conn = TRY_LOCAL(store::open_db(app));
  Stored stored;
  stored.owner = TRY_LOCAL(require_active_user_for_sync(conn));
  stored.account = TRY_LOCAL(read_sync_account(conn, stored.owner));
  stored.device_id = TRY_LOCAL(store::get_or_create_device_id(conn));
  return stored;
}

// Null for a non-object, an absent key or a value that isn't a string. The pointer reaches into
// `object`, which must outlive it.
const Json* text_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &*found : nullptr;
}

// With a stored account for user "7" at cursor 120, a reply for "7" keeps cursor 120 and the
// binding, while a reply for "8" starts from a default account. Name and token come from the reply
// in both cases.
SyncAccount next_account(const std::optional<SyncAccount>& before, std::string user_id, std::string username,
                         std::string token) {
  SyncAccount account;
  if (before && before->server_user_id == user_id) account = *before;  // same service user: keep the rest
  account.server_user_id = std::move(user_id);
  account.username = std::move(username);
  account.token = std::move(token);
  return account;
}

// The second section: store the account if the same local user is still signed in.
SyncResult<SyncStatus> store_account(const AppHandle& app, const std::string& owner, const SyncAccount& account,
                                            std::optional<bool> remote_empty) {
  // Prepared before the transaction begins, so the write lock isn't held during this work.
  const auto text = TRY_LOCAL(sealed_account_text(account));
  {
    // IMMEDIATE: a deferred read that turns into a write fails at once, without the busy
    // timeout, when another connection wrote in between.
    auto conn = TRY_LOCAL(store::open_db(app));
    auto transaction = TRY_LOCAL(store::Transaction::begin(conn, store::Transaction::Kind::Immediate));
    // Checked inside the write transaction: no other connection can switch the user between this
    // read and the commit.
    const auto active = TRY_LOCAL(require_active_user_for_sync(conn));
    if (active != owner) return local_sync_error("本地账号已切换，请重新登录同步账号");
    TRY_LOCAL(write_sealed_account(conn, owner, text));
    TRY_LOCAL(transaction.commit());
  }
  // Opens a connection of its own, after the block above has closed the writing one and the commit
  // is visible.
  return TRY_LOCAL(build_sync_status(app, remote_empty));
}

}  // namespace

SyncResult<SyncStatus> authenticate_sync_account(const AppHandle& app, const Credentials& credentials,
                                                        bool register_account) {
  const Stored stored = TRY_SYNC(read_stored(app));
  const Json request = {{"deviceId", stored.device_id},
                        {"deviceName", kDeviceName},
                        {"password", credentials.password},
                        {"platform", kPlatform},
                        {"username", credentials.username}};
  const Json reply = TRY_SYNC(
      send_sync_request(HttpMethod::Post, kAccountBase, register_account ? "/register" : "/login", "", request));

  // `contains` comes first because the const operator[] must not be used with a missing key.
  const Json* user = reply.is_object() && reply.contains("user") ? &reply["user"] : nullptr;
  const Json* user_id = user != nullptr ? text_member(*user, "id") : nullptr;
  if (user_id == nullptr) return local_sync_error("账号响应无效");
  const auto& account = stored.account;
  // The service user's id is known only from the reply, so this test can't come before the
  // request. An account that is neither bound nor in a first upload may be replaced freely.
  if (account && (account->bound || account->initialization) && account->server_user_id != user_id->get_ref<const std::string&>()) {
    return local_sync_error("请先完成或取消当前账号的同步绑定");
  }
  const Json* token = text_member(reply, "token");
  if (token == nullptr) return local_sync_error("账号响应缺少令牌");
  // Tested before the token is used for the "/state" request below and before it is stored.
  if (!token_fits_header(token->get_ref<const std::string&>())) return local_sync_error(kUnusableTokenMessage);
  const Json* username = text_member(*user, "username");

  std::optional<bool> remote_empty;
  // During a pending first upload `remote_empty` stays unset, as it does when the reply lacks a
  // boolean. A failed request ends the sign-in with the new token unsaved.
  if (!(account && account->initialization)) {
    const Json state = TRY_SYNC(send_sync_request(HttpMethod::Get, kSyncBase, "/state", token->get_ref<const std::string&>(),
                                                  std::nullopt));
    if (state.is_object()) {
      if (const auto found = state.find("remoteEmpty"); found != state.end() && found->is_boolean()) remote_empty = found->get<bool>();
    }
  }
  // The pointers still refer to `reply`, so the strings are copied; a missing username becomes an
  // empty one.
  const SyncAccount next = next_account(account, user_id->get<std::string>(), username ? username->get<std::string>() : "",
                                        token->get<std::string>());
  return store_account(app, stored.owner, next, remote_empty);
}

void sign_in_to_sync(AppHandlePtr app, Credentials credentials, bool register_account, SyncDone done) {
  run_under_sync_lock_before_runs(
      [app = std::move(app), credentials = std::move(credentials), register_account] {
        return finish_sync(*app, authenticate_sync_account(*app, credentials, register_account));
      },
      std::move(done));
}

}  // namespace tessoly::sync

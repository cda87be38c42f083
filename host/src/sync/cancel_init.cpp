#include "sync/cancel_init.hpp"

#include "store/accounts.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "sync/account_store.hpp"
#include "sync/batching.hpp"
#include "sync/run_lock.hpp"
#include "sync/status.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {
namespace {

constexpr const char* kUserSwitched = "本地账号已切换，请重新操作";

struct Pending {
  std::string owner;
  SyncAccount account;
  std::string device_id;
};

// The first section: who is signed in and the session they have pending.
SyncResult<Pending> read_pending(const AppHandle& app) {
  auto conn = TRY_LOCAL(store::open_db(app));
  Pending pending;
  pending.owner = TRY_LOCAL(require_active_user_for_sync(conn));
  auto account = TRY_LOCAL(read_sync_account(conn, pending.owner, Token::left_sealed));
  if (!account) return local_sync_error("请先登录同步账号");
  if (!account->initialization) return local_sync_error("没有进行中的首次上传");
  pending.account = std::move(*account);
  pending.device_id = TRY_LOCAL(store::get_or_create_device_id(conn));
  return pending;
}

// Asks the service; succeeds when the local session may be dropped.
SyncResult<void> cancel_with_service(const Pending& pending) {
  const auto& session = *pending.account.initialization;
  const auto batches = TRY_LOCAL(split_initialization_batches(session.changes, pending.device_id, session.session_id));
  const Json start = {{"batchCount", static_cast<std::uint64_t>(batches.size())},
                      {"deviceId", pending.device_id},
                      {"sessionId", session.session_id}};
  auto state = fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/start", pending.account.token, start);
  if (!state) {
    // The service holds no session of ours to cancel: another one runs, or its data came first.
    if (state.error().code == "remote_not_empty" || state.error().code == "init_in_progress") return {};
    return std::unexpected(std::move(state).error());
  }
  if (state->session_id != session.session_id || state->batch_count != batches.size()) {
    return local_sync_error("首次同步会话与本机快照不匹配");
  }
  if (state->status == "completed") return local_sync_error("云端已完成初始化，请继续首次上传以完成本机绑定");
  if (state->status != "active" && state->status != "expired" && state->status != "cancelled") {
    return local_sync_error("初始化状态无法确认，请重试");
  }
  const Json cancel = {{"deviceId", pending.device_id}, {"sessionId", session.session_id}};
  const auto cancelled =
      TRY_SYNC(fetch_initialization_status(HttpMethod::Post, kSyncBase, "/init/cancel", pending.account.token, cancel));
  if (cancelled.session_id != session.session_id || cancelled.status != "cancelled") {
    return local_sync_error("未能确认初始化已取消，请重试");
  }
  return {};
}

// Signed out counts as switched: the user who asked is gone either way.
SyncResult<void> same_user(store::Connection& conn, const std::string& owner) {
  const auto session = TRY_LOCAL(store::load_active_session(conn));
  if (!session || session->id != owner) return local_sync_error(kUserSwitched);
  return {};
}

// The second section: drops the session if the same user still holds the same one.
SyncResult<void> drop_session(const AppHandle& app, const Pending& pending, const std::optional<ClearTokenSeal>& seal) {
  auto conn = TRY_LOCAL(store::open_db(app));
  TRY_SYNC(same_user(conn, pending.owner));
  // IMMEDIATE: the read turns into a write, which a deferred transaction would fail at once after
  // another connection's write.
  auto transaction = TRY_LOCAL(store::Transaction::begin(conn, store::Transaction::Kind::Immediate));
  TRY_SYNC(same_user(conn, pending.owner));
  // Left sealed and written back as it is (a token in the clear sealed beforehand), so the
  // transaction never waits for the Secret Service.
  auto stored = TRY_LOCAL(read_sync_account(conn, pending.owner, Token::left_sealed));
  if (!stored) return local_sync_error("同步账号已变化");
  if (stored->server_user_id != pending.account.server_user_id || !stored->initialization ||
      stored->initialization->session_id != pending.account.initialization->session_id) {
    return local_sync_error("同步账号或初始化会话已变化，请重新操作");
  }
  stored->initialization.reset();
  apply_clear_token_seal(*stored, seal);
  TRY_LOCAL(write_sealed_account(conn, pending.owner, TRY_LOCAL(write_sync_account_text(*stored))));
  TRY_LOCAL(transaction.commit());
  return {};
}

}  // namespace

SyncResult<SyncStatus> cancel_initialization(const AppHandle& app) {
  auto pending = TRY_SYNC(read_pending(app));
  const std::string member = pending.account.token;
  unseal_account_token(pending.account);
  const auto seal = TRY_LOCAL(seal_clear_token(member, pending.account.token));
  TRY_SYNC(cancel_with_service(pending));
  TRY_SYNC(drop_session(app, pending, seal));
  return TRY_LOCAL(build_sync_status(app, std::nullopt));
}

void cancel_sync_initialization(AppHandlePtr app, SyncDone done) {
  run_under_sync_lock([app = std::move(app)] { return finish_sync(*app, cancel_initialization(*app)); }, std::move(done));
}

}  // namespace tessoly::sync

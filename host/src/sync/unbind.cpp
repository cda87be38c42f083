#include "sync/unbind.hpp"

#include "store/database.hpp"
#include "sync/account_store.hpp"
#include "sync/run_lock.hpp"
#include "sync/status.hpp"
#include "sync/transport.hpp"

namespace tessoly::sync {
namespace {

// Deletes the owner's account inside one transaction; yields what it held (its token still
// sealed), or nothing when none was stored or it did not read.
Result<std::optional<SyncAccount>> delete_account(const AppHandle& app) {
  auto conn = TRY(store::open_db(app));
  const auto owner = TRY(require_active_user_for_sync(conn));
  // IMMEDIATE: a deferred read that turns into a write fails at once, without the busy timeout,
  // when another connection wrote in between.
  auto transaction = TRY(store::Transaction::begin(conn, store::Transaction::Kind::Immediate));
  if (TRY(require_active_user_for_sync(conn)) != owner) return fail("本地账号已切换，请重新操作");
  // Left sealed: the Secret Service is asked only once the transaction is over.
  auto account = read_sync_account(conn, owner, Token::left_sealed);
  if (!account && account.error() != kDamagedAccountMessage) return std::unexpected(std::move(account).error());
  std::optional<SyncAccount> kept;
  if (account) kept = std::move(*account);
  if (kept && kept->initialization) return fail("首次上传尚未完成，请先继续或取消初始化");
  TRY(delete_sync_account(conn, owner));
  TRY(transaction.commit());
  return kept;
}

// Under the lock. The event goes out only after a success.
Result<SyncStatus> unbind(AppHandle& app) {
  auto deleted = TRY(delete_account(app));
  if (deleted && !deleted->token.empty()) {
    unseal_account_token(*deleted);
    // The service is told once; whatever it answers (or not at all), the binding is gone here.
    (void)send_sync_request(HttpMethod::Post, kAccountBase, "/logout", deleted->token, std::nullopt);
  }
  clear_last_sync_failure();
  const auto status = TRY(build_sync_status(app, std::nullopt));
  (void)app.emit_event("sync:state", sync_status_json(status));
  return status;
}

}  // namespace

void unbind_sync_account(AppHandlePtr app, SyncDone done) {
  run_under_sync_lock_before_runs([app = std::move(app)] { return unbind(*app); }, std::move(done));
}

}  // namespace tessoly::sync

#include "sync/run.hpp"

#include <algorithm>

#include "common/clock.hpp"
#include "common/runtime.hpp"
#include "store/database.hpp"
#include "store/journal.hpp"
#include "sync/account_store.hpp"
#include "sync/acknowledge.hpp"
#include "sync/apply.hpp"
#include "sync/exchange.hpp"
#include "sync/export.hpp"
#include "sync/first_upload.hpp"
#include "sync/run_abandon.hpp"
#include "sync/run_lock.hpp"
#include "sync/status.hpp"
#include "sync/token_protection.hpp"

namespace tessoly::sync {
namespace {

constexpr const char* kUserSwitched = "本地账号已切换，请重新同步";

struct PreparedRun {
  std::string user_id;
  std::string device_id;
  SyncAccount account;
  std::vector<OutboxRow> pending;
  std::vector<SyncChange> outgoing;
};

struct Received {
  std::vector<SyncChange> changes;
  std::int64_t cursor = 0;
};

SyncResult<std::string> same_user(store::Connection& conn, const std::string& expected) {
  auto user = TRY_LOCAL(require_active_user_for_sync(conn));
  if (!expected.empty() && user != expected) return local_sync_error(kUserSwitched);
  return user;
}

// The first phase. nullopt: an unbound account and no strategy, so nothing to exchange.
SyncResult<std::optional<PreparedRun>> prepare(const AppHandle& app, std::optional<BindStrategy> strategy) {
  auto conn = TRY_LOCAL(store::open_db(app));
  PreparedRun run;
  run.user_id = TRY_SYNC(same_user(conn, ""));
  const bool upload = strategy == BindStrategy::upload;
  // The first upload's prepare writes the account back as it reads it: a token still in the clear
  // is sealed now, as the transaction must not wait for the Secret Service.
  std::optional<ClearTokenSeal> seal;
  if (upload) {
    if (auto before = TRY_LOCAL(read_sync_account(conn, run.user_id, Token::left_sealed)); before && !before->initialization) {
      const std::string member = before->token;
      unseal_account_token(*before);
      seal = TRY_LOCAL(seal_clear_token(member, before->token));
    }
  }
  // IMMEDIATE: exporting a setting writes its version record.
  auto transaction = TRY_LOCAL(store::Transaction::begin(conn, store::Transaction::Kind::Immediate));
  TRY_SYNC(same_user(conn, run.user_id));
  // Left sealed: the Secret Service is asked only once the transaction is over.
  auto account = TRY_LOCAL(read_sync_account(conn, run.user_id, Token::left_sealed));
  if (!account) return local_sync_error("请先登录同步账号");
  apply_clear_token_seal(*account, seal);
  if (account->initialization && !upload) return local_sync_error("首次上传尚未完成，请继续上传或先取消初始化");
  if (!account->bound && !strategy) return std::optional<PreparedRun>();
  run.account = std::move(*account);
  run.device_id = TRY_LOCAL(store::get_or_create_device_id(conn));
  run.pending = TRY_LOCAL(list_outbox(conn, run.user_id));
  if (upload) {
    // The session is stored with this commit, before any request; the run sends its snapshot.
    TRY_LOCAL(prepare_first_upload(conn, run.user_id, run.device_id, run.pending, run.account));
    run.outgoing = run.account.initialization->changes;
    run.pending = run.account.initialization->pending;
  } else if (strategy) {
    run.outgoing = TRY_LOCAL(export_all_changes(conn, run.user_id, run.device_id));
  } else {
    for (const auto& row : run.pending) {
      auto change = TRY_LOCAL(export_sync_change(conn, run.user_id, row.entity, row.entity_id, run.device_id, row.updated_at));
      if (change) run.outgoing.push_back(std::move(*change));  // a record that is gone is not sent
    }
  }
  TRY_LOCAL(transaction.commit());
  return std::optional<PreparedRun>(std::move(run));
}

// The second phase; no connection is open here.
SyncResult<Received> talk_to_service(const PreparedRun& run, std::optional<BindStrategy> strategy) {
  const RunRequests give_way_to_sign_in_and_unbinding;
  Received received;
  if (!strategy) {
    received.changes = TRY_SYNC(push_local_changes(run.account, run.device_id, run.outgoing));
    auto pulled = TRY_SYNC(pull_remote_changes(run.account, run.account.cursor));
    received.changes.insert(received.changes.end(), std::make_move_iterator(pulled.changes.begin()),
                            std::make_move_iterator(pulled.changes.end()));
    received.cursor = pulled.cursor;
    return received;
  }
  if (*strategy == BindStrategy::upload) {
    TRY_SYNC(send_first_upload(run.account, run.device_id));
    auto pulled = TRY_SYNC(pull_remote_changes(run.account, 0));
    received.changes = std::move(pulled.changes);
    received.cursor = pulled.cursor;
    return received;
  }
  auto first = TRY_SYNC(pull_remote_changes(run.account, 0));
  // "merge" sends its snapshot and drops what the service set aside: the pulls bring the service's side.
  if (*strategy == BindStrategy::merge) TRY_SYNC(push_local_changes(run.account, run.device_id, run.outgoing));
  auto second = TRY_SYNC(pull_remote_changes(run.account, first.cursor));
  received.changes = std::move(first.changes);
  received.changes.insert(received.changes.end(), std::make_move_iterator(second.changes.begin()),
                          std::make_move_iterator(second.changes.end()));
  received.cursor = second.cursor;
  return received;
}

// The third phase.
SyncResult<void> apply(const AppHandle& app, const PreparedRun& run, std::optional<BindStrategy> strategy,
                       Received& received) {
  std::stable_sort(received.changes.begin(), received.changes.end(), [](const SyncChange& a, const SyncChange& b) {
    return a.entity.apply_order() < b.entity.apply_order();
  });
  // Sealed before the write transaction, so the write lock never waits for the Secret Service.
  SyncAccount next = run.account;
  next.initialization.reset();
  next.cursor = received.cursor;
  next.bound = true;
  if (!next.token.empty()) next.token = TRY_LOCAL(protect_token(next.token));

  auto conn = TRY_LOCAL(store::open_db(app));
  TRY_SYNC(same_user(conn, run.user_id));
  auto transaction = TRY_LOCAL(store::Transaction::begin(conn, store::Transaction::Kind::Immediate));
  TRY_SYNC(same_user(conn, run.user_id));
  if (strategy == BindStrategy::remote) {
    const auto outbox = TRY_LOCAL(list_outbox(conn, run.user_id));
    const auto snapshot = TRY_LOCAL(export_all_changes(conn, run.user_id, run.device_id));
    if (outbox != run.pending || snapshot != run.outgoing) {
      return local_sync_error("拉取期间本机数据发生变化，请重新确认后再使用远端替换");
    }
  }
  TRY_LOCAL(conn.exec("PRAGMA defer_foreign_keys = ON"));
  const auto stored = TRY_LOCAL(read_sync_account(conn, run.user_id, Token::left_sealed));
  if (!stored) return local_sync_error("同步账号已解除绑定，请重新同步");
  if (stored->server_user_id != run.account.server_user_id || stored->initialization.has_value() != run.account.initialization.has_value() ||
      (stored->initialization && stored->initialization->session_id != run.account.initialization->session_id)) {
    return local_sync_error("同步账号或初始化会话已变化，请重新同步");
  }
  if (strategy == BindStrategy::remote) {
    TRY_LOCAL(wipe_account_data(conn, run.user_id));
  } else {
    // A record with local edits the service has not received keeps them; a later run sends them.
    const auto unsent = TRY_LOCAL(settle_pushed_outbox_rows(conn, run.user_id, run.device_id, run.outgoing, run.pending));
    if (!unsent.empty()) {
      std::erase_if(received.changes, [&](const SyncChange& change) { return unsent.contains({change.entity, change.id}); });
    }
  }
  TRY_LOCAL(apply_remote_changes(conn, run.user_id, received.changes));
  next.last_sync_at = now_millis();
  TRY_LOCAL(write_sealed_account(conn, run.user_id, TRY_LOCAL(write_sync_account_text(next))));
  TRY_LOCAL(transaction.commit());
  return {};
}

SyncResult<SyncStatus> status_after_run(const AppHandle& app) { return TRY_LOCAL(build_sync_status(app, std::nullopt)); }

// Freeing 10,000 received changes (their JSON trees) takes a tenth of a pull run's processor time;
// done by a worker, it is not in the way of the run's outcome. The changes own all they hold.
void free_on_a_worker(std::vector<SyncChange>&& changes) {
  if (changes.empty()) return;
  runtime().post([changes = std::make_shared<std::vector<SyncChange>>(std::move(changes))]() mutable { changes.reset(); });
}
}  // namespace

SyncResult<SyncStatus> run_sync(const AppHandle& app, std::optional<BindStrategy> strategy) {
  auto prepared = TRY_SYNC(prepare(app, strategy));
  if (!prepared) return status_after_run(app);
  unseal_account_token(prepared->account);
  auto received = TRY_SYNC(talk_to_service(*prepared, strategy));
  const auto applied = apply(app, *prepared, strategy, received);
  free_on_a_worker(std::move(received.changes));
  TRY_SYNC(applied);
  return status_after_run(app);
}

namespace {

// finish_sync runs before the lock is released, so "sync:state" goes out before the next operation
// starts and before the reply.
void bind_or_run(AppHandlePtr app, std::optional<BindStrategy> strategy, SyncDone done) {
  run_under_sync_lock([app = std::move(app), strategy] { return finish_sync(*app, run_sync(*app, strategy)); },
                      std::move(done));
}

}  // namespace

void run_sync_once(AppHandlePtr app, SyncDone done) {
  bind_or_run(std::move(app), std::nullopt, std::move(done));
}

void bind_sync_account(AppHandlePtr app, BindStrategy strategy, SyncDone done) {
  bind_or_run(std::move(app), strategy, std::move(done));
}

}  // namespace tessoly::sync

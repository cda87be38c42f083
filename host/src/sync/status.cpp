#include "sync/status.hpp"

#include "store/accounts.hpp"
#include "store/database.hpp"
#include "sync/origin.hpp"

namespace tessoly::sync {

Result<store::SyncStatus> build_sync_status(const AppHandle& app, std::optional<bool> remote_empty) {
  auto conn = TRY(store::open_db(app));
  const auto owner = TRY(store::require_active_user(conn));
  auto count = TRY(conn.prepare("SELECT COUNT(*) FROM sync_outbox WHERE owner_id = ?1"));
  count.bind(1, owner);
  TRY(count.step());

  store::SyncStatus status;
  status.configured = sync_service_origin().has_value();
  // Without a sync engine in this build no account can be bound, so the binding fields keep
  // their unbound values and no failure is ever recorded.
  status.remote_empty = remote_empty;
  status.pending_count = TRY(count.int64(0));
  return status;
}

}  // namespace tessoly::sync

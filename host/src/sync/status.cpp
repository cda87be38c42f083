/*
 * Assembles the status from the stored account, two database counts and the one failure kept in a
 * process-wide slot. An operation hands its outcome to finish_sync, which updates the slot before
 * it sends a status out, so an emitted status agrees with what is remembered. Access to the slot
 * goes through with_slot, which holds the mutex just while the given body runs. The failure
 * carries its owner, so that one local user is not shown the error of another.
 */
#include "sync/status.hpp"

#include <ctime>
#include <mutex>

#include "common/json_writer.hpp"
#include "store/accounts.hpp"
#include "store/database.hpp"
#include "sync/account_store.hpp"
#include "sync/origin.hpp"
#include "sync/refused_changes.hpp"

namespace tessoly::sync {
namespace {

struct LastSyncError {
  std::string owner;
  std::string message;
  bool needs_reauth = false;
};

// SYNC_STATE: the last failure of any sync operation, tagged with the local user it belongs to.
// An exception inside a section that holds the lock leaves the slot unusable for the process.
struct SyncState {
  std::mutex mutex;
  std::optional<LastSyncError> last;
  bool unusable = false;
};

SyncState& sync_state() {
  static SyncState state;
  return state;
}

// Returns false when the slot is unusable, be it from earlier or because body has just thrown. The
// mutex is not recursive, so body must not call with_slot again.
template <typename Body>
bool with_slot(Body body) {
  auto& state = sync_state();
  std::lock_guard lock(state.mutex);
  if (state.unusable) return false;
  try {
    body(state.last);
  } catch (...) {
    state.unusable = true;
    return false;
  }
  return true;
}

void emit_status(AppHandle& app, const SyncStatus& status) {
  (void)app.emit_event("sync:state", sync_status_json(status));  // a failed emission is not reported
}

}  // namespace

Result<std::string> require_active_user_for_sync(store::Connection& conn) { return store::require_active_user(conn); }

Result<SyncStatus> build_sync_status(const AppHandle& app, std::optional<bool> remote_empty) {
  auto conn = TRY(store::open_db(app));
  const auto owner = TRY(require_active_user_for_sync(conn));
  const auto account = TRY(read_sync_account(conn, owner, Token::left_sealed)).value_or(SyncAccount{});
  std::optional<LastSyncError> failure;
  // Copies the failure out, so the mutex is free again before the counts are read. Another user's
  // failure is passed over but stays in the slot.
  if (!with_slot([&](const std::optional<LastSyncError>& last) {
        if (last && last->owner == owner) failure = last;
      })) {
    return fail("同步状态不可用");
  }
  SyncStatus status;
  status.configured = sync_service_origin().has_value();
  status.bound = account.bound;
  status.username = account.username;
  status.remote_empty = remote_empty;
  status.last_sync_at = account.last_sync_at;
  status.pending_count = TRY(count_outbox(conn, owner));
  status.needs_reauth = failure && failure->needs_reauth;
  status.syncing = false;
  status.initializing = account.initialization.has_value();
  if (failure) status.error = failure->message;
  status.refused_count = TRY(count_refused_changes(conn, owner));
  return status;
}

Result<SyncStatus> finish_sync(AppHandle& app, SyncResult<SyncStatus> outcome) {
  if (outcome) {
    with_slot([](std::optional<LastSyncError>& last) { last.reset(); });
    // The operation built this status before the slot was cleared, so it may still carry an older
    // failure.
    outcome->error.reset();
    outcome->needs_reauth = false;
    emit_status(app, *outcome);
    return std::move(*outcome);
  }
  SyncError error = std::move(outcome).error();
  if (error.code == "clock_skew" && error.server_time) {
    if (auto rewritten = clock_skew_message(*error.server_time)) error.message = std::move(*rewritten);
  }
  // With no database or no active user there is no owner to tag: the slot keeps its old content,
  // and the caller still gets the message.
  if (auto conn = store::open_db(app)) {
    if (auto owner = require_active_user_for_sync(*conn)) {
      // Only these two codes ask for a new sign-in; error_from_reply supplies "token_expired"
      // itself for a 401 without a code.
      const bool needs_reauth = error.code == "unauthorized" || error.code == "token_expired";
      with_slot([&](std::optional<LastSyncError>& last) { last = LastSyncError{*owner, error.message, needs_reauth}; });
    }
  }
  // Must follow the write to the slot, from which the new message is read back. If the status
  // cannot be built, no event is sent.
  if (auto status = build_sync_status(app, std::nullopt)) emit_status(app, *status);
  return fail(std::move(error.message));
}

void clear_last_sync_failure() {
  with_slot([](std::optional<LastSyncError>& last) { last.reset(); });
}

std::optional<std::string> clock_skew_message(std::int64_t server_time_ms) {
  // Seconds rounded down, also before 1970.
  std::int64_t seconds = server_time_ms / 1000;
  // Division truncates toward zero: -1500 ms gives -1 with remainder -500, so one more is taken
  // off to reach -2.
  if (server_time_ms % 1000 < 0) --seconds;
  const auto clock = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (localtime_r(&clock, &local) == nullptr) return std::nullopt;
  char text[64];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return std::nullopt;
  return std::string("请校准系统时间后重试，服务器时间为 ") + text;
}

std::string sync_status_json(const SyncStatus& status) {
  std::string out;
  ObjectWriter object(out);
  object.flag("configured", status.configured).flag("bound", status.bound).text("username", status.username);
  // null means that the operation did not learn whether the remote side is empty, which differs
  // from false.
  if (status.remote_empty) {
    object.flag("remoteEmpty", *status.remote_empty);
  } else {
    object.null("remoteEmpty");
  }
  object.number("lastSyncAt", status.last_sync_at)
      .number("pendingCount", status.pending_count)
      .flag("needsReauth", status.needs_reauth)
      .flag("syncing", status.syncing)
      .flag("initializing", status.initializing)
      .text("error", status.error)
      .number("refusedCount", status.refused_count);
  object.close();
  return out;
}

}  // namespace tessoly::sync

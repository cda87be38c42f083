#pragma once
// The sync status of the active local user, and the one failure the process remembers.
#include <functional>
#include <optional>
#include <string>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "sync/records.hpp"
#include "store/sqlite.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

// The signed-in local user's id, or "当前未登录，请重新登录".
Result<std::string> require_active_user_for_sync(store::Connection& conn);

// Opens its own connection and takes no sync lock.
Result<SyncStatus> build_sync_status(const AppHandle& app, std::optional<bool> remote_empty);

// Ends a sync operation: clears or records the last failure, emits "sync:state" and yields the
// status or the (clock-rewritten) message. Callers still hold the sync run lock.
Result<SyncStatus> finish_sync(AppHandle& app, SyncResult<SyncStatus> outcome);

// Where a sync operation under the run lock hands its outcome, after the lock is released.
using SyncDone = std::function<void(Result<SyncStatus>)>;

// Forgets the last failure, whichever user it belongs to (a successful unbinding).
void clear_last_sync_failure();

// The status as the ten-key JSON object of the replies and the "sync:state" event.
std::string sync_status_json(const SyncStatus& status);

// "请校准系统时间后重试，服务器时间为 " and the server's clock in local time, or nullopt when the
// time lies outside what the local calendar can show.
std::optional<std::string> clock_skew_message(std::int64_t server_time_ms);

}  // namespace tessoly::sync

#pragma once
// The sync run: a short prepare transaction, the network phase with no connection open, and a
// short apply transaction that checks again what the network phase may have let change.
#include <optional>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "sync/records.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

// The three first bindings; absent means the ordinary run.
enum class BindStrategy { upload, merge, remote };

// One run of the active local user. The caller holds the sync run lock.
SyncResult<SyncStatus> run_sync(const AppHandle& app, std::optional<BindStrategy> strategy);

// The ordinary run under the lock, ended by finish_sync before the lock is released.
Result<SyncStatus> run_sync_once(AppHandle& app);

// A binding run (sync_bind) under the lock, ended the same way.
Result<SyncStatus> bind_sync_account(AppHandle& app, BindStrategy strategy);

}  // namespace tessoly::sync

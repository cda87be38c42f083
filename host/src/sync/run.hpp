#pragma once
// The sync run: a short prepare transaction, the network phase with no connection open, and a
// short apply transaction that checks again what the network phase may have let change.
#include <optional>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "sync/records.hpp"
#include "sync/status.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

// The three first bindings; absent means the ordinary run.
enum class BindStrategy { upload, merge, remote };

// One run of the active local user. The caller holds the sync run lock.
SyncResult<SyncStatus> run_sync(const AppHandle& app, std::optional<BindStrategy> strategy);

// The ordinary run under the lock, ended by finish_sync before the lock is released; `done` gets
// the outcome after that. Returns at once when it has to wait for the lock.
void run_sync_once(AppHandlePtr app, SyncDone done);

// A binding run (sync_bind) under the lock, ended the same way.
void bind_sync_account(AppHandlePtr app, BindStrategy strategy, SyncDone done);

}  // namespace tessoly::sync

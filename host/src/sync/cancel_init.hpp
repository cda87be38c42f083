#pragma once
// Cancelling a pending first upload: the service is asked for the session's state by repeating its
// start request, cancels it while it still knows it, and only then is the session dropped from the
// stored account. Local records, the outbox and the account's other fields stay as they are.
#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "sync/records.hpp"
#include "sync/status.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

// The operation; the caller holds the sync run lock.
SyncResult<SyncStatus> cancel_initialization(const AppHandle& app);

// The command sync_cancel_initialization: the operation under the lock, ended by finish_sync.
void cancel_sync_initialization(AppHandlePtr app, SyncDone done);

}  // namespace tessoly::sync

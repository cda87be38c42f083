#pragma once
// Signing the active local user in to an account of the sync service (or registering one).
#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "sync/records.hpp"
#include "sync/status.hpp"
#include "sync/sync_error.hpp"

namespace tessoly::sync {

// Posts the credentials to "/login" (or "/register"), asks "/state" unless a first upload is
// pending, and stores the account: the same service user keeps binding, cursor, last sync and
// first upload; another one starts unbound, and is refused while the stored account is bound or
// has a first upload pending. No connection is open while a request is in flight.
SyncResult<SyncStatus> authenticate_sync_account(const AppHandle& app, const Credentials& credentials,
                                                        bool register_account);

// The commands sync_login and sync_register after their argument: the operation under the sync
// run lock, ended by finish_sync.
void sign_in_to_sync(AppHandlePtr app, Credentials credentials, bool register_account, SyncDone done);

}  // namespace tessoly::sync

#pragma once
// Unbinding: the active local user's stored account is deleted, the service is told once that the
// token is no longer used, and the last failure is forgotten.
#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "sync/records.hpp"
#include "sync/status.hpp"

namespace tessoly::sync {

// The command sync_unbind, under the sync run lock. Refused while a first upload is pending; a
// stored account that does not read counts as none. The logout's outcome is ignored. A refusal or
// failure emits nothing and leaves the last failure as it was.
void unbind_sync_account(AppHandlePtr app, SyncDone done);

}  // namespace tessoly::sync

#pragma once
#include <optional>

#include "common/app_handle.hpp"
#include "common/result.hpp"
#include "store/records.hpp"

namespace tessoly::sync {

// The sync status of the signed-in local user; opens its own connection and takes no sync lock.
Result<store::SyncStatus> build_sync_status(const AppHandle& app, std::optional<bool> remote_empty);

}  // namespace tessoly::sync

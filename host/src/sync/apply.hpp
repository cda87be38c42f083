#pragma once
// Remote changes into the local store: the one place where the service's records enter it. Rows
// keep the sender's times and device id and nothing is journaled, so this path never calls the
// store's record_change.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/sqlite.hpp"
#include "sync/records.hpp"

namespace tessoly::sync {

// The last-writer order: later time, then the greater device id in plain byte order.
bool version_newer(std::int64_t time, std::string_view device_id, std::int64_t than_time, std::string_view than_device_id);

// Writes the changes that win by last writer, in list order, inside the caller's transaction,
// with foreign keys deferred to its COMMIT. A change the store cannot take (a rule of the store,
// a record of another local account, a task whose parent or category is neither stored nor in the
// list) is set aside in `sync_refused_changes` and never fails the call; a received category that
// takes a live local name merges with it (category_clash.hpp). Yields how many were applied.
Result<std::int64_t> apply_remote_changes(store::Connection& conn, std::string_view owner,
                                          const std::vector<SyncChange>& changes);

// A task's category or parent. `table` is "categories" or "tasks"; removed rows count.
enum class Dependency { owned, missing, other_owner };
Result<Dependency> find_dependency(store::Connection& conn, std::string_view owner, std::string_view table,
                                   std::string_view id);

Result<bool> anniversary_record_owned_elsewhere(store::Connection& conn, std::string_view anniversary_id,
                                                std::string_view date, std::string_view owner);

}  // namespace tessoly::sync

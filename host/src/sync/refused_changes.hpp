#pragma once
// Remote changes the store could not take (a parent that never arrived, a value outside the
// store's checks, a record of another local account): set aside so that they never stop a run,
// and kept whole, one per record, in `sync_refused_changes` until a later version of the record
// applies or the account goes (unbinding, a "remote" binding's wipe). The sync screen tells the
// user how many there are.
#include <cstdint>
#include <string_view>

#include "common/result.hpp"
#include "store/sqlite.hpp"
#include "sync/records.hpp"

namespace tessoly::sync {

// Keeps the change, unless one of a newer version of the same record is kept already.
Status keep_refused_change(store::Connection& conn, std::string_view owner, const SyncChange& change,
                           std::string_view reason);

// Drops what was kept of the record: a later version of it applied.
Status forget_refused_change(store::Connection& conn, std::string_view owner, const SyncChange& change);

Result<std::int64_t> count_refused_changes(store::Connection& conn, std::string_view owner);

}  // namespace tessoly::sync

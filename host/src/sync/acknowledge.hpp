#pragma once
// Which outbox rows the service now holds: a row is confirmed only when it is unchanged since the
// prepare and its record still exports exactly what was sent.
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "store/sqlite.hpp"
#include "sync/records.hpp"

namespace tessoly::sync {

using ChangeKey = std::pair<store::EntityKind, std::string>;  // (entity, entity id)

// Deletes each pending row that the rule confirms, inside the caller's transaction, and gives the
// keys of the owner's present outbox rows that still hold changes the service has not received,
// in one export per row. The pending rows are outbox rows, so each key comes once.
Result<std::set<ChangeKey>> settle_pushed_outbox_rows(store::Connection& conn, std::string_view owner,
                                                      std::string_view device_id,
                                                      const std::vector<SyncChange>& outgoing,
                                                      const std::vector<OutboxRow>& pending);

}  // namespace tessoly::sync

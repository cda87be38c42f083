#pragma once
// The acknowledgement in its two plain steps, the reference the run's one pass
// (settle_pushed_outbox_rows) is checked against: first the keys still unsent, then the deletion of
// every pending row whose record still exports exactly what was sent.
#include <set>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/sqlite.hpp"
#include "sync/acknowledge.hpp"
#include "sync/records.hpp"

namespace tessoly::sync::reference {

// The keys of the owner's present outbox rows that still hold changes the service has not received.
Result<std::set<ChangeKey>> collect_pushed_outbox_rows(store::Connection& conn, std::string_view owner,
                                                       std::string_view device_id,
                                                       const std::vector<SyncChange>& outgoing,
                                                       const std::vector<OutboxRow>& pending);

// Deletes each pending row that the rule confirms, inside the caller's transaction.
Status acknowledge_outbox(store::Connection& conn, std::string_view owner, std::string_view device_id,
                          const std::vector<SyncChange>& outgoing, const std::vector<OutboxRow>& pending);

}  // namespace tessoly::sync::reference

/*
 * Decides which outbox rows a push has settled by exporting each record again and comparing the
 * result with the change that was sent. Both public functions share that comparison: one returns
 * the keys that are not settled, the other deletes the settled rows by key and time.
 */
#include "support/acknowledge_reference.hpp"

#include <map>

#include "sync/account_store.hpp"
#include "sync/export.hpp"

namespace tessoly::sync::reference {
namespace {

// The record's present export equals the last change sent under its key.
Result<bool> still_as_sent(store::Connection& conn, std::string_view owner, std::string_view device_id,
                           const OutboxRow& row, const std::vector<SyncChange>& outgoing) {
  const auto present = TRY(export_sync_change(conn, owner, row.entity, row.entity_id, device_id, row.updated_at));
  const SyncChange* sent = nullptr;
  // There is no early exit, so when a key occurs twice in outgoing the later change is the one
  // compared.
  for (const auto& change : outgoing) {
    if (change.entity == row.entity && change.id == row.entity_id) sent = &change;
  }
  // A record that no longer exports, or that has no change in outgoing, counts as not sent.
  return present && sent != nullptr && *present == *sent;
}

}  // namespace

Result<std::set<ChangeKey>> collect_pushed_outbox_rows(store::Connection& conn, std::string_view owner,
                                                       std::string_view device_id,
                                                       const std::vector<SyncChange>& outgoing,
                                                       const std::vector<OutboxRow>& pending) {
  std::map<ChangeKey, std::int64_t> pending_times;
  for (const auto& row : pending) pending_times[{row.entity, row.entity_id}] = row.updated_at;
  std::set<ChangeKey> unsent;
  for (const auto& row : TRY(list_outbox(conn, owner))) {
    // Exporting before the time check means a failed export ends the call even for a row that its
    // time alone would keep.
    const bool as_sent = TRY(still_as_sent(conn, owner, device_id, row, outgoing));  // exported for every row
    const auto time = pending_times.find({row.entity, row.entity_id});
    // Equal content is not enough: a row pending at time 100 and now at 120 stays unsent, as does
    // one absent from pending.
    if (as_sent && time != pending_times.end() && time->second == row.updated_at) continue;
    unsent.insert({row.entity, row.entity_id});
  }
  return unsent;
}

Status acknowledge_outbox(store::Connection& conn, std::string_view owner, std::string_view device_id,
                          const std::vector<SyncChange>& outgoing, const std::vector<OutboxRow>& pending) {
  // A later row can fail after earlier ones were deleted; the caller's transaction lets all of
  // them be undone together.
  if (!conn.in_transaction()) return fail(kCallerTransactionMessage);
  for (const auto& row : pending) {
    if (!TRY(still_as_sent(conn, owner, device_id, row, outgoing))) continue;
    // The prepare's time: a row a local write refreshed since then stays.
    auto remove = TRY(conn.prepare(
        "DELETE FROM sync_outbox WHERE owner_id=?1 AND entity=?2 AND entity_id=?3 AND updated_at=?4"));
    remove.bind(1, owner).bind(2, row.entity.text()).bind(3, row.entity_id).bind(4, row.updated_at);
    TRY(remove.run());
  }
  return {};
}

}  // namespace tessoly::sync::reference

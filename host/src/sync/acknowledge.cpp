#include "sync/acknowledge.hpp"

#include <cassert>
#include <unordered_map>

#include "sync/account_store.hpp"
#include "sync/export.hpp"

namespace tessoly::sync {
namespace {

struct KeyHash {
  std::size_t operator()(const ChangeKey& key) const {
    const std::hash<std::string_view> hash;
    return hash(key.first.text()) * 31 + hash(key.second);
  }
};

// By key; of several changes with one key the last counts.
std::unordered_map<ChangeKey, const SyncChange*, KeyHash> outgoing_by_key(const std::vector<SyncChange>& outgoing) {
  std::unordered_map<ChangeKey, const SyncChange*, KeyHash> lookup;
  lookup.reserve(outgoing.size());
  for (const auto& change : outgoing) lookup[{change.entity, change.id}] = &change;
  return lookup;
}

// The record's present export equals what was sent under its key.
Result<bool> still_as_sent(store::Connection& conn, std::string_view owner, std::string_view device_id,
                           const OutboxRow& row, const std::unordered_map<ChangeKey, const SyncChange*, KeyHash>& sent) {
  const auto present = TRY(export_sync_change(conn, owner, row.entity, row.entity_id, device_id, row.updated_at));
  const auto found = sent.find({row.entity, row.entity_id});
  return present && found != sent.end() && *present == *found->second;
}

using PendingTimes = std::unordered_map<ChangeKey, std::int64_t, KeyHash>;

// The prepare's time: a row a local write refreshed since then stays.
Status delete_acknowledged(store::Connection& conn, std::string_view owner, const OutboxRow& row) {
  auto remove = TRY(conn.prepare(
      "DELETE FROM sync_outbox WHERE owner_id=?1 AND entity=?2 AND entity_id=?3 AND updated_at=?4"));
  remove.bind(1, owner).bind(2, row.entity.text()).bind(3, row.entity_id).bind(4, row.updated_at);
  TRY(remove.run());
  return {};
}

}  // namespace

Result<std::set<ChangeKey>> settle_pushed_outbox_rows(store::Connection& conn, std::string_view owner,
                                                      std::string_view device_id,
                                                      const std::vector<SyncChange>& outgoing,
                                                      const std::vector<OutboxRow>& pending) {
  if (!conn.in_transaction()) return fail(kCallerTransactionMessage);
  PendingTimes pending_times;
  pending_times.reserve(pending.size());
  for (const auto& row : pending) {
    [[maybe_unused]] const bool first = pending_times.emplace(ChangeKey{row.entity, row.entity_id}, row.updated_at).second;
    assert(first && "pending rows are outbox rows, one per key");
  }
  const auto sent = outgoing_by_key(outgoing);
  std::set<ChangeKey> unsent;
  for (const auto& row : TRY(list_outbox(conn, owner))) {
    // A present row with its pending time exports as its pending row would; any other pending row
    // of its key could delete nothing, as the deletion names the pending time.
    const bool as_sent = TRY(still_as_sent(conn, owner, device_id, row, sent));
    const auto time = pending_times.find({row.entity, row.entity_id});
    const bool same_time = time != pending_times.end() && time->second == row.updated_at;
    if (time != pending_times.end()) pending_times.erase(time);
    if (as_sent && same_time) {
      TRY_VOID(delete_acknowledged(conn, owner, row));
      continue;
    }
    unsent.insert({row.entity, row.entity_id});
  }
  // Pending rows no longer in the outbox delete nothing, but their export still stores a
  // setting's version record, as the acknowledgement's own export would.
  for (const auto& row : pending) {
    if (pending_times.contains({row.entity, row.entity_id})) {
      (void)TRY(export_sync_change(conn, owner, row.entity, row.entity_id, device_id, row.updated_at));
    }
  }
  return unsent;
}

}  // namespace tessoly::sync

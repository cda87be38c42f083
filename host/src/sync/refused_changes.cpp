#include "sync/refused_changes.hpp"

#include "common/clock.hpp"
#include "common/json.hpp"
#include "common/json_writer.hpp"

namespace tessoly::sync {

Status keep_refused_change(store::Connection& conn, std::string_view owner, const SyncChange& change,
                           std::string_view reason) {
  auto keep = TRY(conn.prepare(
      "INSERT INTO sync_refused_changes (owner_id, entity, entity_id, updated_at, deleted_at, device_id, data, reason, "
      "refused_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) "
      "ON CONFLICT(owner_id, entity, entity_id) DO UPDATE SET updated_at = excluded.updated_at, "
      "deleted_at = excluded.deleted_at, device_id = excluded.device_id, data = excluded.data, reason = excluded.reason, "
      "refused_at = excluded.refused_at WHERE excluded.updated_at > sync_refused_changes.updated_at OR "
      "(excluded.updated_at = sync_refused_changes.updated_at AND excluded.device_id >= sync_refused_changes.device_id)"));
  keep.bind(1, owner).bind(2, change.entity.text()).bind(3, change.id).bind(4, change.updated_at).bind(5, change.deleted_at)
      .bind(6, change.device_id).bind(7, dump_compact(change.data)).bind(8, reason).bind(9, now_millis());
  TRY(keep.run());
  return {};
}

Status forget_refused_change(store::Connection& conn, std::string_view owner, const SyncChange& change) {
  auto forget = TRY(conn.prepare(
      "DELETE FROM sync_refused_changes WHERE owner_id = ?1 AND entity = ?2 AND entity_id = ?3"));
  forget.bind(1, owner).bind(2, change.entity.text()).bind(3, change.id);
  TRY(forget.run());
  return {};
}

Result<std::int64_t> count_refused_changes(store::Connection& conn, std::string_view owner) {
  auto count = TRY(conn.prepare("SELECT COUNT(*) FROM sync_refused_changes WHERE owner_id = ?1"));
  count.bind(1, owner);
  TRY(count.step());
  return count.int64(0);
}

}  // namespace tessoly::sync

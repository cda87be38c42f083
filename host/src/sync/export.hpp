#pragma once
// The owner's local data as SyncChange records: one record, every row of one kind, or the whole
// snapshot. Runs on the caller's connection inside its transaction; the one write is a synced
// setting's version record, stored again on every export of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "store/sqlite.hpp"
#include "sync/records.hpp"

namespace tessoly::sync {

// No change (nullopt) when the kind is unknown, the owner has no such row, a record id holds no
// "@", or a setting id is not one of the five. `device_id` stands in for a row's empty device id;
// `fallback_time` is a setting's time when it has neither an outbox row nor a version record.
Result<std::optional<SyncChange>> export_sync_change(store::Connection& conn, std::string_view owner,
                                                     const store::EntityKind& entity, std::string_view id,
                                                     std::string_view device_id, std::int64_t fallback_time);

Result<std::optional<SyncChange>> export_setting_change(store::Connection& conn, std::string_view owner,
                                                        std::string_view setting_id, std::string_view device_id,
                                                        std::int64_t fallback_time);

// Appends the change of every id the query yields (?1 = the owner, column 0 = the id).
Status export_entity_changes(store::Connection& conn, std::string_view owner, store::Entity entity,
                             std::string_view id_query, std::string_view device_id, std::vector<SyncChange>& out);

// Categories, anniversaries, tasks, records (each in id order), then the five settings.
Result<std::vector<SyncChange>> export_all_changes(store::Connection& conn, std::string_view owner,
                                                   std::string_view device_id);

}  // namespace tessoly::sync

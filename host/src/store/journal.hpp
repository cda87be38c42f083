#pragma once
// The change journal: this installation's device id, the outbox rows that every local write of
// synced data leaves, and the version records of synced settings.
//
// The invariant of every local write: the changed row, its device id and its outbox row are
// written in the caller's transaction and commit or roll back together. `record_change` and
// `update_tasks_journaled` refuse a call outside a transaction.
//
// Rows that the sync applies from the service carry the sending device's id and must leave no
// outbox row: that path writes them itself and never calls `record_change`.
#include <compare>
#include <initializer_list>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.hpp"
#include "store/sqlite.hpp"

namespace tessoly::store {

inline constexpr const char* kDeviceIdKey = "sync_device_id";
inline constexpr const char* kSettingVersionKeyPrefix = "sync_setting_version:";

// One positional parameter of a statement handed to update_tasks_journaled.
class SqlValue {
 public:
  SqlValue(std::nullopt_t) {}
  SqlValue(std::int64_t value) : value_(value) {}
  SqlValue(std::string value) : value_(std::move(value)) {}
  SqlValue(std::string_view value) : value_(std::string(value)) {}
  SqlValue(const char* value) : value_(std::string(value)) {}
  SqlValue(const std::optional<std::string>& value);
  SqlValue(const std::optional<std::int64_t>& value);

  void bind_to(Statement& statement, int index) const;

 private:
  std::variant<std::monostate, std::int64_t, std::string> value_;
};

// The kinds of synced entity, each with its own form of id (see `record_change`). The order is
// the order in which received changes apply: a category before the tasks in it, an anniversary
// before its records.
enum class Entity { category, anniversary, task, anniversary_record, setting };

// The kind's text in `sync_outbox.entity` and on the sync wire.
constexpr std::string_view entity_kind(Entity entity) {
  switch (entity) {
    case Entity::category: return "category";
    case Entity::anniversary: return "anniversary";
    case Entity::task: return "task";
    case Entity::anniversary_record: return "anniversary_record";
    case Entity::setting: break;
  }
  return "setting";
}

// The kind a text names; none for a text that names no kind.
constexpr std::optional<Entity> parse_entity(std::string_view kind) {
  for (const auto entity : {Entity::category, Entity::anniversary, Entity::task, Entity::anniversary_record,
                            Entity::setting}) {
    if (kind == entity_kind(entity)) return entity;
  }
  return std::nullopt;
}

// An entity kind as read from the wire or a stored row, parsed once where it is read: code
// dispatches on `entity()`. A text that names no kind is kept as it came, so it is stored and
// compared as before; such a change applies nowhere and exports nothing.
class EntityKind {
 public:
  EntityKind() = default;
  EntityKind(Entity entity) : known_(entity) {}
  EntityKind(std::string_view text) : known_(parse_entity(text)) {
    if (!known_) other_ = text;
  }
  EntityKind(const std::string& text) : EntityKind(std::string_view(text)) {}
  EntityKind(const char* text) : EntityKind(std::string_view(text)) {}

  std::optional<Entity> entity() const { return known_; }
  bool is(Entity entity) const { return known_ == entity; }
  std::string_view text() const { return known_ ? entity_kind(*known_) : std::string_view(other_); }
  // The place in the order of `Entity`; a kind that names none comes after every kind.
  int apply_order() const { return known_ ? static_cast<int>(*known_) : static_cast<int>(Entity::setting) + 1; }

  bool operator==(const EntityKind& other) const { return text() == other.text(); }
  // By text, as the stored texts sort.
  std::strong_ordering operator<=>(const EntityKind& other) const { return text() <=> other.text(); }

 private:
  std::optional<Entity> known_;
  std::string other_;  // the text, when it names no kind
};

// An outbox row as the sync subsystem reads it back.
struct OutboxEntry {
  EntityKind entity;
  std::string entity_id;
  std::int64_t updated_at = 0;

  bool operator==(const OutboxEntry&) const = default;
};

// An anniversary record's id in the journal and on the sync wire: anniversary id, "@", date.
std::string anniversary_record_entity_id(std::string_view anniversary_id, std::string_view date);

// "sync_setting_version:" + owner + ":" + setting id.
std::string setting_version_key(std::string_view owner, std::string_view setting_id);

// The id stored under "sync_device_id", made on first need; it never changes once stored.
Result<std::string> get_or_create_device_id(Connection& conn);

// Journals one local change of the owner's data inside the caller's transaction: stamps this
// installation's device id on the changed row (for a setting: writes the setting's version record)
// and upserts the entity's outbox row with `updated_at`, the time the write stored in the row.
//   ids: the row's `id`; for a record `anniversary_record_entity_id`; for a setting its setting id.
Status record_change(Connection& conn, std::string_view owner, Entity entity, std::string_view id,
                     std::int64_t updated_at);

// The outbox upsert alone: the owner's row of the entity takes the new time; for a setting it also
// writes the setting's version record with this installation's device id. Stamps no row.
Status enqueue_outbox(Connection& conn, std::string_view owner, Entity entity, std::string_view entity_id,
                      std::int64_t updated_at);

// Stores [time,"device id"] (compact JSON) as the setting's version record.
Status write_setting_version(Connection& conn, std::string_view owner, std::string_view setting_id,
                             std::int64_t time, std::string_view device_id);

// Runs one statement on `tasks` (an UPDATE, or an INSERT ... ON CONFLICT DO UPDATE; no RETURNING
// clause and no trailing semicolon) with " RETURNING id" appended, then records the change of every
// returned task. The statement must restrict itself to the owner's rows and write `updated_at` =
// the given time. Runs inside the caller's transaction; yields the number of tasks.
Result<std::int64_t> update_tasks_journaled(Connection& conn, std::string_view owner, std::string_view statement,
                                            const std::vector<SqlValue>& parameters, std::int64_t updated_at);

// The owner's outbox rows ordered by time, then entity id.
Result<std::vector<OutboxEntry>> list_outbox(Connection& conn, std::string_view owner);

}  // namespace tessoly::store

#pragma once
// The records of sync as they travel in JSON: changes, the stored account with its unfinished first
// upload, pull pages and first-upload session states.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "store/journal.hpp"

namespace tessoly::sync {

// One changed record of the local user; the unit of every exchange with the service.
struct SyncChange {
  store::EntityKind entity;
  std::string id;
  std::int64_t updated_at = 0;
  std::optional<std::int64_t> deleted_at;
  std::string device_id;
  Json data;  // the record's fields; any JSON value, null included
};

// Equal when every member is; `data` compared kind by kind, so 5 and 5.0 differ.
bool operator==(const SyncChange& a, const SyncChange& b);

// An outbox row (entity, entity id, updated_at): also a pending entry of a first upload.
using OutboxRow = store::OutboxEntry;

// An unfinished first upload, kept inside the account.
struct SyncInitialization {
  std::string session_id;
  std::vector<SyncChange> changes;  // the snapshot the batches are cut from
  std::vector<OutboxRow> pending;   // the outbox rows present when the snapshot was taken

  bool operator==(const SyncInitialization&) const = default;
};

// The binding of one local user to a service account.
struct SyncAccount {
  std::string server_user_id;
  std::string username;
  std::string token;  // in the clear here; only the stored copy is protected
  std::int64_t cursor = 0;
  std::optional<std::int64_t> last_sync_at;
  bool bound = false;
  std::optional<SyncInitialization> initialization;

  bool operator==(const SyncAccount&) const = default;
};

// One page of a pull.
struct PullPage {
  std::vector<SyncChange> changes;
  std::int64_t next_cursor = 0;
  bool has_more = false;
};

// The service's view of a first-upload session.
struct InitializationStatus {
  std::string session_id;
  std::string status;
  std::uint64_t batch_count = 0;
  std::vector<std::uint64_t> received;
};

class JsonEvents;

// Readers. A failure carries the reader's own description, which callers replace with their message.
Result<SyncAccount> read_sync_account_text(std::string_view text);
Result<SyncChange> read_sync_change_text(std::string_view text);
Result<SyncChange> read_sync_change_value(const Json& value);
// One change taken from the events (the reference page readers in the tests build on it).
Result<SyncChange> read_sync_change_events(JsonEvents& events);
Result<InitializationStatus> read_initialization_status_value(const Json& value);

// Writers of compact JSON text in the records' declared member order, by common/json_writer.hpp's
// rules (ill-formed UTF-8 becomes U+FFFD), so they do not fail today.
Status write_sync_change_text(const SyncChange& change, std::string& out);
Status write_sync_initialization_text(const SyncInitialization& initialization, std::string& out);
Result<std::string> write_sync_account_text(const SyncAccount& account);

// The change as a request body writes it: its members in byte order.
Status write_sync_change_body_text(const SyncChange& change, std::string& out);

// The change as a JSON object (members then in byte order, as in every request body).
Json sync_change_to_value(const SyncChange& change);
Json sync_changes_to_value(std::span<const SyncChange> changes);

// JSON equality that tells integers from floating-point numbers (nlohmann's == says 5 == 5.0).
bool json_strictly_equal(const Json& a, const Json& b);

// ---- Records the command bridge reads and writes for the sync commands ----

// The sync service account's name and password.
struct Credentials {
  std::string username;
  std::string password;
};

// The reply of every sync command and the payload of "sync:state".
struct SyncStatus {
  bool configured = false;
  bool bound = false;
  std::string username;  // empty when not signed in at the sync service
  std::optional<bool> remote_empty;
  std::optional<std::int64_t> last_sync_at;
  std::int64_t pending_count = 0;
  bool needs_reauth = false;
  bool syncing = false;
  bool initializing = false;
  std::optional<std::string> error;
  std::int64_t refused_count = 0;  // remote records the store could not take, kept aside
};

}  // namespace tessoly::sync

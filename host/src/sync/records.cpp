/*
 * Reads sync records from JSON text, parsed values or an event stream, and writes them back as
 * text or values. Each table-driven record has a static table of members that read_record follows
 * in object or array form; tables nest, so an account reads its initialization, which reads lists
 * of changes and pending entries. All readers advance one shared JsonEvents, so each member's
 * reader must consume exactly its own value. The first failure ends the whole read. Writers append
 * to the caller's string without clearing it.
 */
#include "sync/records.hpp"

#include <array>

#include "common/json_writer.hpp"
#include "sync/json_events.hpp"
#include "sync/record_reader.hpp"

namespace tessoly::sync {
namespace {

using Kind = JsonEvent::Kind;
using namespace record_reader;

// The row order is the array form's order, and it must match kChangeKeys in the page reader, which
// reads the same record without this table.
const std::array<Member<SyncChange>, 6>& change_members() {
  static const std::array<Member<SyncChange>, 6> members{{
      {"entity", true, [](JsonEvents& in, SyncChange& c) -> Status { c.entity = TRY(read_text_event(in)); return {}; }},
      {"id", true, [](JsonEvents& in, SyncChange& c) -> Status { c.id = TRY(read_text_event(in)); return {}; }},
      {"updatedAt", true, [](JsonEvents& in, SyncChange& c) -> Status { c.updated_at = TRY(read_i64_event(in)); return {}; }},
      {"deletedAt", false, [](JsonEvents& in, SyncChange& c) -> Status { c.deleted_at = TRY(read_optional_i64(in)); return {}; }},
      {"deviceId", true, [](JsonEvents& in, SyncChange& c) -> Status { c.device_id = TRY(read_text_event(in)); return {}; }},
      {"data", true, [](JsonEvents& in, SyncChange& c) -> Status { c.data = in.take_value(); return {}; }},
  }};
  return members;
}

// A plain function, so that read_list can take it as its element reader.
Result<SyncChange> read_change(JsonEvents& in) { return read_record(in, change_members()); }

// A pending entry is always the three-element array [entity, entity id, updated_at].
Result<OutboxRow> read_pending_entry(JsonEvents& in) {
  if (in.peek().kind != Kind::BeginArray) {
    // Steps over the wrong value first, so the stream stands behind the entry when the error is
    // returned.
    in.skip_value();
    return fail("pending entry: expected an array");
  }
  in.next();
  OutboxRow row;
  for (int i = 0; i < 3; ++i) {
    // Catches an entry that is too short: ["a", "b"] ends here at i = 2. One that is too long,
    // such as ["a", "b", 1, 2], gets through the loop and is caught by the test after it.
    if (in.peek().kind == Kind::EndArray) return fail("pending entry: array of wrong length");
    if (i == 0) row.entity = TRY(read_text_event(in));
    if (i == 1) row.entity_id = TRY(read_text_event(in));
    if (i == 2) row.updated_at = TRY(read_i64_event(in));
  }
  if (in.peek().kind != Kind::EndArray) return fail("pending entry: array of wrong length");
  in.next();
  return row;
}

// All three members must be present, but either list may be empty.
const std::array<Member<SyncInitialization>, 3>& initialization_members() {
  static const std::array<Member<SyncInitialization>, 3> members{{
      {"sessionId", true,
       [](JsonEvents& in, SyncInitialization& s) -> Status { s.session_id = TRY(read_text_event(in)); return {}; }},
      {"changes", true,
       [](JsonEvents& in, SyncInitialization& s) -> Status {
         // One unreadable change fails the list, and with it the initialization and the account
         // around it.
         s.changes = TRY(read_list<SyncChange>(in, read_change));
         return {};
       }},
      {"pending", true,
       [](JsonEvents& in, SyncInitialization& s) -> Status {
         s.pending = TRY(read_list<OutboxRow>(in, read_pending_entry));
         return {};
       }},
  }};
  return members;
}

// No member is required, so {} and [] both read as an account of defaults, and an array may stop
// early. A member that is present must still read: a wrong kind of value is an error, not a
// default.
const std::array<Member<SyncAccount>, 7>& account_members() {
  static const std::array<Member<SyncAccount>, 7> members{{
      {"serverUserId", false,
       [](JsonEvents& in, SyncAccount& a) -> Status { a.server_user_id = TRY(read_text_event(in)); return {}; }},
      {"username", false, [](JsonEvents& in, SyncAccount& a) -> Status { a.username = TRY(read_text_event(in)); return {}; }},
      {"token", false, [](JsonEvents& in, SyncAccount& a) -> Status { a.token = TRY(read_text_event(in)); return {}; }},
      {"cursor", false, [](JsonEvents& in, SyncAccount& a) -> Status { a.cursor = TRY(read_i64_event(in)); return {}; }},
      {"lastSyncAt", false,
       [](JsonEvents& in, SyncAccount& a) -> Status { a.last_sync_at = TRY(read_optional_i64(in)); return {}; }},
      {"bound", false, [](JsonEvents& in, SyncAccount& a) -> Status { a.bound = TRY(read_bool_event(in)); return {}; }},
      {"initialization", false,
       [](JsonEvents& in, SyncAccount& a) -> Status {
         // null has to be caught here, as read_record accepts only an object or an array and would
         // fail the account.
         if (in.peek().kind == Kind::Null) {
           in.next();
           a.initialization.reset();
           return {};
         }
         a.initialization = TRY(read_record(in, initialization_members()));
         return {};
       }},
  }};
  return members;
}

// The status is kept as the text that came, with no check against known words, and "received" may
// be an empty list.
const std::array<Member<InitializationStatus>, 4>& initialization_status_members() {
  static const std::array<Member<InitializationStatus>, 4> members{{
      {"sessionId", true,
       [](JsonEvents& in, InitializationStatus& s) -> Status { s.session_id = TRY(read_text_event(in)); return {}; }},
      {"status", true, [](JsonEvents& in, InitializationStatus& s) -> Status { s.status = TRY(read_text_event(in)); return {}; }},
      {"batchCount", true,
       [](JsonEvents& in, InitializationStatus& s) -> Status { s.batch_count = TRY(read_u64_event(in)); return {}; }},
      {"received", true,
       [](JsonEvents& in, InitializationStatus& s) -> Status {
         s.received = TRY(read_list<std::uint64_t>(in, read_u64_event));
         return {};
       }},
  }};
  return members;
}

// ---- Writing ----------------------------------------------------------------------------------

Status append_key_string(std::string& out, std::string_view key, std::string_view value) {
  // The key goes out unescaped, so it must be a plain name that needs no escaping; only the value
  // is escaped.
  out += '"';
  out += key;
  out += "\":";
  append_json_string(out, value);
  return {};
}

void append_key_number(std::string& out, std::string_view key, std::int64_t value) {
  out += '"';
  out += key;
  out += "\":";
  // Written as decimal digits straight from the integer, so large values lose no precision.
  out += std::to_string(value);
}

}  // namespace

// Unlike nlohmann's own ==, which holds 1 and 1.0 equal, this keeps integers and floating-point
// numbers apart at every depth. Whether an integer is stored as signed or unsigned makes no
// difference.
bool json_strictly_equal(const Json& a, const Json& b) {
  const bool a_integer = a.is_number_integer();  // signed and unsigned alike
  const bool b_integer = b.is_number_integer();
  if (a_integer || b_integer) {
    if (!a_integer || !b_integer) return false;
    // Two integers of one kind are compared in their own type, so no conversion can change a
    // value.
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (!a.is_number_unsigned() && !b.is_number_unsigned()) return a.get<std::int64_t>() == b.get<std::int64_t>();
    // One signed and one unsigned: equal only when the signed one is not negative.
    const Json& signed_one = a.is_number_unsigned() ? b : a;
    const Json& unsigned_one = a.is_number_unsigned() ? a : b;
    const auto value = signed_one.get<std::int64_t>();
    // The sign is tested before the cast: -1 would turn into 18446744073709551615 and equal that
    // unsigned number.
    return value >= 0 && static_cast<std::uint64_t>(value) == unsigned_one.get<std::uint64_t>();
  }
  // Integers have all returned by now, so a signed and an unsigned 5 are not parted by their
  // differing types.
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    // Keys are unique, so equal sizes and every key of `a` found in `b` mean the same set of keys,
    // whatever their order.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !json_strictly_equal(it.value(), *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      // Elements are compared by place, so the same elements in another order are not equal.
      if (!json_strictly_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;  // null, booleans, strings and floating-point numbers of the same kind
}

// The strict comparison of `data` makes changes holding 1 and 1.0 there differ.
bool operator==(const SyncChange& a, const SyncChange& b) {
  return a.entity == b.entity && a.id == b.id && a.updated_at == b.updated_at && a.deleted_at == b.deleted_at &&
         a.device_id == b.device_id && json_strictly_equal(a.data, b.data);
}

Result<SyncAccount> read_sync_account_text(std::string_view text) {
  auto events = TRY(JsonEvents::from_text(text));
  return read_record(events, account_members());
}

Result<SyncChange> read_sync_change_text(std::string_view text) {
  auto events = TRY(JsonEvents::from_text(text));
  return read_change(events);
}

// Takes a value that is already parsed, so only its shape can fail here.
Result<SyncChange> read_sync_change_value(const Json& value) {
  auto events = JsonEvents::from_value(value);
  return read_change(events);
}

// On success the caller's stream stands just after the change, ready for the next value; on
// failure it may stand inside it.
Result<SyncChange> read_sync_change_events(JsonEvents& events) { return read_change(events); }

Result<InitializationStatus> read_initialization_status_value(const Json& value) {
  auto events = JsonEvents::from_value(value);
  return read_record(events, initialization_status_members());
}

Status write_sync_change_text(const SyncChange& change, std::string& out) {
  out += '{';
  TRY_VOID(append_key_string(out, "entity", change.entity.text()));
  out += ',';
  TRY_VOID(append_key_string(out, "id", change.id));
  out += ',';
  append_key_number(out, "updatedAt", change.updated_at);
  // An absent time is left out rather than written as null; the reader takes both as absent. With
  // times 5 and 9 the text runs "updatedAt":5,"deletedAt":9.
  if (change.deleted_at) {
    out += ',';
    append_key_number(out, "deletedAt", *change.deleted_at);
  }
  out += ',';
  TRY_VOID(append_key_string(out, "deviceId", change.device_id));
  out += ",\"data\":";
  append_json(out, change.data);
  out += '}';
  return {};
}

// Holds the same members as write_sync_change_text, but with the keys in alphabetical order: data,
// deletedAt, deviceId, entity, id, updatedAt. A new member has to go in at its alphabetical place
// to keep that order.
Status write_sync_change_body_text(const SyncChange& change, std::string& out) {
  // `data` is written unconditionally, so each later member can put its comma in front without
  // asking whether it is first.
  out += "{\"data\":";
  append_json(out, change.data);
  if (change.deleted_at) {
    out += ',';
    append_key_number(out, "deletedAt", *change.deleted_at);
  }
  out += ',';
  TRY_VOID(append_key_string(out, "deviceId", change.device_id));
  out += ',';
  TRY_VOID(append_key_string(out, "entity", change.entity.text()));
  out += ',';
  TRY_VOID(append_key_string(out, "id", change.id));
  out += ',';
  append_key_number(out, "updatedAt", change.updated_at);
  out += '}';
  return {};
}

Status write_sync_initialization_text(const SyncInitialization& initialization, std::string& out) {
  out += '{';
  TRY_VOID(append_key_string(out, "sessionId", initialization.session_id));
  out += ",\"changes\":[";
  for (std::size_t i = 0; i < initialization.changes.size(); ++i) {
    // The comma goes before every element but the first, so an empty list comes out as [], which
    // read_list accepts.
    if (i > 0) out += ',';
    TRY_VOID(write_sync_change_text(initialization.changes[i], out));
  }
  out += "],\"pending\":[";
  for (std::size_t i = 0; i < initialization.pending.size(); ++i) {
    const auto& row = initialization.pending[i];
    if (i > 0) out += ',';
    // Must keep the three-element form that read_pending_entry expects: a row of "e", "7" and 12
    // becomes ["e","7",12].
    out += '[';
    append_json_string(out, row.entity.text());
    out += ',';
    append_json_string(out, row.entity_id);
    out += ',';
    out += std::to_string(row.updated_at);
    out += ']';
  }
  out += "]}";
  return {};
}

Result<std::string> write_sync_account_text(const SyncAccount& account) {
  std::string out = "{";
  TRY_VOID(append_key_string(out, "serverUserId", account.server_user_id));
  out += ',';
  TRY_VOID(append_key_string(out, "username", account.username));
  out += ',';
  TRY_VOID(append_key_string(out, "token", account.token));
  out += ',';
  append_key_number(out, "cursor", account.cursor);
  out += ",\"lastSyncAt\":";
  // Here absence is written as null, unlike the initialization below, which is left out; both read
  // back as absent.
  out += account.last_sync_at ? std::to_string(*account.last_sync_at) : "null";
  out += ",\"bound\":";
  out += account.bound ? "true" : "false";
  if (account.initialization) {
    out += ",\"initialization\":";
    TRY_VOID(write_sync_initialization_text(*account.initialization, out));
  }
  out += '}';
  return out;
}

Json sync_change_to_value(const SyncChange& change) {
  Json value = Json::object();
  value["entity"] = std::string(change.entity.text());
  value["id"] = change.id;
  value["updatedAt"] = change.updated_at;
  // Assigned only when set, since merely naming the key through [] would add it with a null value.
  if (change.deleted_at) value["deletedAt"] = *change.deleted_at;
  value["deviceId"] = change.device_id;
  value["data"] = change.data;
  return value;
}

Json sync_changes_to_value(std::span<const SyncChange> changes) {
  // Made an array explicitly, because a default Json is null and an empty span must give [].
  Json array = Json::array();
  for (const auto& change : changes) array.push_back(sync_change_to_value(change));
  return array;
}

}  // namespace tessoly::sync

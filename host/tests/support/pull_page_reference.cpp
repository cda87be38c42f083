/*
 * Reads a pull page through one table that pairs member names with the readers of their values. A
 * parsed value is first turned into events, so both entry points end in the same read_record call
 * and follow the same table.
 */
#include "support/pull_page_reference.hpp"

#include <array>

#include "sync/record_reader.hpp"

namespace tessoly::sync::reference {
namespace {

using namespace record_reader;

const std::array<Member<PullPage>, 3>& pull_page_members() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::array<Member<PullPage>, 3> members{{
      {"changes", true,
       [](JsonEvents& in, PullPage& p) -> Status {
         p.changes = TRY(read_list<SyncChange>(in, read_sync_change_events));
         return {};
       }},
      {"nextCursor", true, [](JsonEvents& in, PullPage& p) -> Status { p.next_cursor = TRY(read_i64_event(in)); return {}; }},
      {"hasMore", true, [](JsonEvents& in, PullPage& p) -> Status { p.has_more = TRY(read_bool_event(in)); return {}; }},
  }};
  return members;
}

}  // namespace

Result<PullPage> read_pull_page_value(const Json& value) {
  auto events = JsonEvents::from_value(value);
  return read_pull_page_events(events);
}

Result<PullPage> read_pull_page_events(JsonEvents& events) { return read_record(events, pull_page_members()); }

}  // namespace tessoly::sync::reference

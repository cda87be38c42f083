#pragma once
// The generic reader behind every sync record: a record is a table of members, each with its key,
// whether it is required and the reader of its value, read from an object (by key) or an array (by
// place). Shared by the product's records and the tests' reference readers.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "sync/json_events.hpp"

namespace tessoly::sync::record_reader {

using Kind = JsonEvent::Kind;

// One member of a record: its key (also its place in the array form), whether it must be present,
// and the reader that takes its value. Members that are not required keep the record's default.
template <typename T>
struct Member {
  std::string_view key;
  bool required;
  Status (*read)(JsonEvents& in, T& record);
};

template <typename T, std::size_t N>
std::size_t member_index(const std::array<Member<T>, N>& members, std::string_view key) {
  std::size_t index = 0;
  while (index < N && members[index].key != key) ++index;  // exact, case-sensitive
  return index;
}

inline constexpr std::size_t kNoPosition = static_cast<std::size_t>(-1);

// Where the last occurrence of each member's key stands in the object that starts at `in`'s next
// event, found by walking its keys and skipping their values.
template <typename T, std::size_t N>
std::array<std::size_t, N> last_occurrences(const JsonEvents& in, const std::array<Member<T>, N>& members) {
  std::array<std::size_t, N> last;
  last.fill(kNoPosition);
  std::size_t at = in.position() + 1;
  while (in.at(at).kind != Kind::EndObject) {
    const std::size_t index = member_index(members, in.at(at).text);
    if (index < N) last[index] = at;
    ++at;
    int depth = 0;
    do {
      const Kind kind = in.at(at++).kind;
      if (kind == Kind::BeginObject || kind == Kind::BeginArray) ++depth;
      if (kind == Kind::EndObject || kind == Kind::EndArray) --depth;
    } while (depth > 0);
  }
  return last;
}

template <typename T, std::size_t N>
Result<T> read_record(JsonEvents& in, const std::array<Member<T>, N>& members) {
  T record{};
  const Kind kind = in.peek().kind;
  if (kind == Kind::BeginObject) {
    const bool keep_last = in.repeated_member() == RepeatedMember::keep_last;
    std::array<std::size_t, N> last{};
    if (keep_last) last = last_occurrences(in, members);
    in.next();
    std::array<bool, N> seen{};
    while (in.peek().kind != Kind::EndObject) {
      const std::size_t at = in.position();
      const std::string& key = in.next().text;
      const std::size_t index = member_index(members, key);
      if (index == N || (keep_last && at != last[index])) {
        in.skip_value();
        continue;
      }
      if (seen[index]) return fail("duplicate member " + std::string(key));
      seen[index] = true;
      TRY_VOID(members[index].read(in, record));
    }
    in.next();
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && members[i].required) return fail("missing member " + std::string(members[i].key));
    }
    return record;
  }
  if (kind == Kind::BeginArray) {
    in.next();
    for (std::size_t i = 0; i < N; ++i) {
      if (in.peek().kind == Kind::EndArray) {
        for (std::size_t rest = i; rest < N; ++rest) {
          if (members[rest].required) {
            return fail("array of wrong length: ended at " + std::to_string(i) + " of " + std::to_string(N));
          }
        }
        break;
      }
      TRY_VOID(members[i].read(in, record));
    }
    if (in.peek().kind != Kind::EndArray) return fail("array of wrong length: more than " + std::to_string(N));
    in.next();
    return record;
  }
  in.skip_value();
  return fail("expected an object or an array");
}

template <typename T, typename Read>
Result<std::vector<T>> read_list(JsonEvents& in, Read read) {
  if (in.peek().kind != Kind::BeginArray) {
    in.skip_value();
    return fail("expected an array");
  }
  in.next();
  std::vector<T> items;
  while (in.peek().kind != Kind::EndArray) items.push_back(TRY(read(in)));
  in.next();
  return items;
}

// null reads as absent.
inline Result<std::optional<std::int64_t>> read_optional_i64(JsonEvents& in) {
  if (in.peek().kind == Kind::Null) {
    in.next();
    return std::optional<std::int64_t>();
  }
  return std::optional<std::int64_t>(TRY(read_i64_event(in)));
}

}  // namespace tessoly::sync::record_reader

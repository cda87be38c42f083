#pragma once
// JSON as a flat sequence of events, from text or from a parsed value, so that one set of record
// readers serves both. Unlike a parsed value, the events of text keep every member of an object:
// stored text refuses a record member named twice, while reply text reads only its last
// occurrence, as a parser that keeps the last one would.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"

namespace tessoly::sync {

struct JsonEvent {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Key, BeginObject, EndObject, BeginArray, EndArray };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;    // Integer: a negative integer
  std::uint64_t unsigned_ = 0;  // Unsigned: a non-negative integer
  double floating = 0;         // Float: written with a fraction or exponent, or out of 64-bit range
  std::string text;            // String and Key
};

// What a record reader does with a member named twice in one object.
enum class RepeatedMember {
  refuse,     // our own stored text
  keep_last,  // a reply: the earlier occurrences are skipped unread
};

class JsonEvents {
 public:
  // One JSON value with nothing but JSON white space around it.
  static Result<JsonEvents> from_text(std::string_view text, RepeatedMember repeated = RepeatedMember::refuse);
  static JsonEvents from_value(const Json& value);

  RepeatedMember repeated_member() const { return repeated_; }
  bool at_end() const { return position_ >= events_.size(); }
  std::size_t position() const { return position_; }
  // An event at any place, for looking ahead without taking.
  const JsonEvent& at(std::size_t position) const { return events_[position]; }
  // The next event; the sequence is always one whole value, so callers look before they take.
  const JsonEvent& peek() const { return events_[position_]; }
  // Taken events are never read again, so a reader may move their text out.
  JsonEvent& next() { return events_[position_++]; }

  void skip_value();
  Json take_value();

  std::vector<JsonEvent>& events() { return events_; }

 private:
  std::vector<JsonEvent> events_;
  std::size_t position_ = 0;
  RepeatedMember repeated_ = RepeatedMember::refuse;
};

// Value readers: each takes exactly one value or fails with a description.
Result<std::string> read_text_event(JsonEvents& in);
Result<bool> read_bool_event(JsonEvents& in);
Result<std::int64_t> read_i64_event(JsonEvents& in);
Result<std::uint64_t> read_u64_event(JsonEvents& in);

}  // namespace tessoly::sync

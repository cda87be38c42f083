#include "sync/json_events.hpp"

#include <limits>

namespace tessoly::sync {
namespace {

using Kind = JsonEvent::Kind;

// The returned reference lasts only until the next add, which may move the vector's storage. Fill
// the event in at once.
JsonEvent& add(std::vector<JsonEvent>& out, Kind kind) {
  out.emplace_back();
  out.back().kind = kind;
  return out.back();
}

// The parser's callback handler. Returning true lets parsing go on and false stops it, so each
// accepted event returns true.
class Collector {
 public:
  explicit Collector(std::vector<JsonEvent>& out) : out_(out) {}

  bool null() { push(Kind::Null);
    return true;
  }
  bool boolean(bool value) {
    push(Kind::Boolean).boolean = value;
    return true;
  }
  // Reached for numbers written with a minus sign: -5 comes here, 5 goes to number_unsigned. "-0"
  // also arrives here, as 0.
  bool number_integer(Json::number_integer_t value) {
    push(Kind::Integer).integer = value;
    return true;
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    push(Kind::Unsigned).unsigned_ = value;
    return true;
  }
  // The second argument is the number as written. It is dropped, so the spelling is lost: 1.50 is
  // kept as 1.5.
  bool number_float(Json::number_float_t value, const Json::string_t&) {
    push(Kind::Float).floating = value;
    return true;
  }
  bool string(Json::string_t& value) {
    push(Kind::String).text = std::move(value);
    return true;
  }
  bool binary(Json::binary_t&) { return false; }
  // The size argument is ignored because text does not announce how many members follow; the
  // closing event marks the end.
  bool start_object(std::size_t) { push(Kind::BeginObject);
    return true;
  }
  bool key(Json::string_t& value) {
    push(Kind::Key).text = std::move(value);
    return true;
  }
  bool end_object() { push(Kind::EndObject);
    return true;
  }
  bool start_array(std::size_t) { push(Kind::BeginArray);
    return true;
  }
  bool end_array() { push(Kind::EndArray);
    return true;
  }
  // Keeps the message for from_text, as the parser itself reports failure only by returning false.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  JsonEvent& push(Kind kind) { return add(out_, kind); }
  std::vector<JsonEvent>& out_;
  std::string error_;
};

// Writes events in the order the parser would: {"a":[true]} becomes BeginObject, Key "a",
// BeginArray, Boolean, EndArray, EndObject. It recurses once per nesting level.
void flatten(const Json& value, std::vector<JsonEvent>& out) {
  switch (value.type()) {
    case Json::value_t::object:
      add(out, Kind::BeginObject);
      for (const auto& [key, member] : value.items()) {
        add(out, Kind::Key).text = key;
        flatten(member, out);
      }
      add(out, Kind::EndObject);
      return;
    case Json::value_t::array:
      add(out, Kind::BeginArray);
      for (const auto& element : value) flatten(element, out);
      add(out, Kind::EndArray);
      return;
    case Json::value_t::string:
      add(out, Kind::String).text = value.get_ref<const std::string&>();
      return;
    case Json::value_t::boolean:
      add(out, Kind::Boolean).boolean = value.get<bool>();
      return;
    case Json::value_t::number_integer:
      add(out, Kind::Integer).integer = value.get<std::int64_t>();
      return;
    case Json::value_t::number_unsigned:
      add(out, Kind::Unsigned).unsigned_ = value.get<std::uint64_t>();
      return;
    case Json::value_t::number_float:
      add(out, Kind::Float).floating = value.get<double>();
      return;
    default:  // null, and the binary and discarded kinds that no JSON text produces
      add(out, Kind::Null);
      return;
  }
}

}  // namespace

Result<JsonEvents> JsonEvents::from_text(std::string_view text, RepeatedMember repeated) {
  JsonEvents events;
  events.repeated_ = repeated;
  Collector collector(events.events_);
  const auto refused = sax_parse_json(text, collector);
  if (refused == JsonRefusal::too_deep) return fail("nested too deep");
  if (refused) return fail(collector.error().empty() ? "not JSON" : collector.error());
  return events;
}

// A parsed object holds each key once, so the repeated-member policy can stay at its default.
JsonEvents JsonEvents::from_value(const Json& value) {
  JsonEvents events;
  flatten(value, events.events_);
  return events;
}

// Counts open containers until the value is closed. A scalar leaves depth at 0 and ends after one
// event; for [1,[2]] the depth runs 1, 1, 2, 2, 1, 0. The body runs before the test so that a
// scalar is taken as well.
void JsonEvents::skip_value() {
  int depth = 0;
  do {
    const Kind kind = next().kind;
    if (kind == Kind::BeginObject || kind == Kind::BeginArray) ++depth;
    if (kind == Kind::EndObject || kind == Kind::EndArray) --depth;
  } while (depth > 0);
}

Json JsonEvents::take_value() {
  // Not const, because a string's text is moved out below. The reference survives the nested
  // calls, since reading adds no events.
  JsonEvent& event = next();
  switch (event.kind) {
    case Kind::Null: return Json(nullptr);
    case Kind::Boolean: return Json(event.boolean);
    case Kind::Integer: return Json(event.integer);
    case Kind::Unsigned: return Json(event.unsigned_);
    case Kind::Float: return Json(event.floating);
    case Kind::String: return Json(std::move(event.text));
    case Kind::BeginObject: {
      Json object = Json::object();
      while (peek().kind != Kind::EndObject) {
        // The key must be taken first: its value is the next event, where the nested call starts.
        std::string key = std::move(next().text);
        object[key] = take_value();  // a repeated key keeps its last value, as a parser would
      }
      // Takes the closing event; otherwise the caller would find it in place of the next member.
      next();
      return object;
    }
    case Kind::BeginArray: {
      Json array = Json::array();
      while (peek().kind != Kind::EndArray) array.push_back(take_value());
      next();
      return array;
    }
    default: return Json(nullptr);  // Key and the closing events never start a value
  }
}

// On a wrong type the whole value is skipped before failing, so the position stays at a value
// boundary and a caller can carry on. The other typed readers do the same.
Result<std::string> read_text_event(JsonEvents& in) {
  if (in.peek().kind != Kind::String) {
    in.skip_value();
    return fail("expected a string");
  }
  return std::move(in.next().text);
}

Result<bool> read_bool_event(JsonEvents& in) {
  if (in.peek().kind != Kind::Boolean) {
    in.skip_value();
    return fail("expected a boolean");
  }
  return in.next().boolean;
}

Result<std::int64_t> read_i64_event(JsonEvents& in) {
  const JsonEvent& event = in.peek();
  if (event.kind == Kind::Integer) return in.next().integer;
  if (event.kind == Kind::Unsigned) {
    if (const auto number = int64_of_unsigned(event.unsigned_)) {
      in.next();
      return *number;
    }
  }
  in.skip_value();
  return fail("expected a signed 64-bit integer");
}

Result<std::uint64_t> read_u64_event(JsonEvents& in) {
  const JsonEvent& event = in.peek();
  if (event.kind == Kind::Unsigned) return in.next().unsigned_;
  // The comma expression takes the event and then yields 0. Other negative integers fall through
  // to the failure.
  if (event.kind == Kind::Integer && event.integer == 0) return (in.next(), std::uint64_t{0});  // "-0"
  in.skip_value();
  return fail("expected an unsigned 64-bit integer");
}

}  // namespace tessoly::sync

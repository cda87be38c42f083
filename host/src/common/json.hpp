#pragma once
// Reading JSON, shared by the store, sync and the bridge: every reader goes through read_json,
// parse_json or sax_parse_json, which hold text to one depth. Writing is common/json_writer.hpp.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace tessoly {

using Json = nlohmann::json;  // objects keep their members in ascending byte order of their names

// JSON the program reads nests at most this many arrays and objects deep (the outermost counts
// one); a real record nests fewer than ten. Deeper text is refused while it is read, so no value
// the program holds is deep enough for the library's recursive writer, copy or comparison, or our
// own recursive readers, to exhaust a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Why text was not taken.
enum class JsonRefusal { not_json, too_deep, too_many_values };

// One JSON value with nothing but white space around it, nested at most kMaxJsonDepth deep and
// holding at most `max_values` values (every scalar, array and object; none but the first
// `max_values` are built).
std::expected<Json, JsonRefusal> read_json(std::string_view text,
                                           std::uint64_t max_values = std::numeric_limits<std::uint64_t>::max());
// The same without the reason: nullopt when the text is refused.
std::optional<Json> parse_json(std::string_view text);

// The parser gives every non-negative integer as unsigned, 2^63 and above included: such a number
// as a signed 64-bit integer, or nullopt when it is beyond that range.
inline std::optional<std::int64_t> int64_of_unsigned(std::uint64_t value) {
  if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(value);
}
// A JSON integer within the signed 64-bit range; nullopt for any other value (a fraction included).
inline std::optional<std::int64_t> json_int64(const Json& value) {
  if (value.is_number_unsigned()) return int64_of_unsigned(value.get<std::uint64_t>());
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// The value, or null when absent.
template <typename T>
Json optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

// The display text of a JSON reader or writer error.
std::string json_error_text(const nlohmann::json::exception& error);

namespace detail {

// What the library would take although it is not JSON: it skips a leading byte-order mark and
// ends the text at a NUL byte ("[1]\0garbage" would read as [1]).
bool read_leniently(std::string_view text);

// A SAX handler that refuses nesting beyond kMaxJsonDepth before its handler sees it.
template <typename Sax>
class DepthBoundSax {
 public:
  explicit DepthBoundSax(Sax& inner) : inner_(inner) {}
  bool null() { return inner_.null(); }
  bool boolean(bool value) { return inner_.boolean(value); }
  bool number_integer(Json::number_integer_t value) { return inner_.number_integer(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return inner_.number_unsigned(value); }
  bool number_float(Json::number_float_t value, const Json::string_t& text) { return inner_.number_float(value, text); }
  bool string(Json::string_t& value) { return inner_.string(value); }
  bool binary(Json::binary_t& value) { return inner_.binary(value); }
  bool start_object(std::size_t size) { return deeper() && inner_.start_object(size); }
  bool start_array(std::size_t size) { return deeper() && inner_.start_array(size); }
  bool key(Json::string_t& value) { return inner_.key(value); }
  bool end_object() { return --depth_, inner_.end_object(); }
  bool end_array() { return --depth_, inner_.end_array(); }
  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    return inner_.parse_error(position, token, error);
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool deeper() {
    if (++depth_ <= kMaxJsonDepth) return true;
    too_deep_ = true;
    return false;
  }
  Sax& inner_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

}  // namespace detail

// nlohmann's SAX parse of the whole text into `sax`, refused as read_json refuses text. nullopt
// when the parse ran to its end with every handler call accepted.
template <typename Sax>
std::optional<JsonRefusal> sax_parse_json(std::string_view text, Sax& sax) {
  if (detail::read_leniently(text)) return JsonRefusal::not_json;
  detail::DepthBoundSax<Sax> bounded(sax);
  bool ok = false;
  try {
    ok = Json::sax_parse(text.begin(), text.end(), &bounded);
  } catch (const Json::exception&) {
    ok = false;
  }
  if (bounded.too_deep()) return JsonRefusal::too_deep;
  if (!ok) return JsonRefusal::not_json;
  return std::nullopt;
}

}  // namespace tessoly

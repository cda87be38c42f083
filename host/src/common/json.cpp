#include "common/json.hpp"

namespace tessoly {

namespace detail {

bool read_leniently(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
}

}  // namespace detail

std::expected<Json, JsonRefusal> read_json(std::string_view text, std::uint64_t max_values) {
  if (detail::read_leniently(text)) return std::unexpected(JsonRefusal::not_json);
  // The parser counts the open containers around each one it starts; a refused value is dropped
  // unbuilt, and the text is still read to its end iteratively.
  bool too_deep = false;
  std::uint64_t values = 0;
  const Json::parser_callback_t bound = [&](int depth, Json::parse_event_t event, Json&) {
    const bool starts = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (starts && static_cast<std::size_t>(depth) >= kMaxJsonDepth) too_deep = true;
    if (starts || event == Json::parse_event_t::value) ++values;
    return !too_deep && values <= max_values;
  };
  Json value = Json::parse(text.begin(), text.end(), bound, false);
  if (too_deep) return std::unexpected(JsonRefusal::too_deep);
  if (values > max_values) return std::unexpected(JsonRefusal::too_many_values);
  if (value.is_discarded()) return std::unexpected(JsonRefusal::not_json);
  return value;
}

std::optional<Json> parse_json(std::string_view text) {
  auto value = read_json(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string json_error_text(const nlohmann::json::exception& error) { return error.what(); }

}  // namespace tessoly

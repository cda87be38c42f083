/*
 * Wraps the JSON library's writer, reader and error text.
 */
#include "common/json.hpp"

namespace tessoly {

std::string dump_compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::optional<Json> parse_json(std::string_view text) {
  // With exceptions switched off, a syntax error yields a discarded value, which differs from a
  // parsed null.
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string json_error_text(const nlohmann::json::exception& error) { return error.what(); }

}  // namespace tessoly

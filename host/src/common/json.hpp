#pragma once
// JSON helpers shared by the store and the bridge.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace tessoly {

using Json = nlohmann::json;  // objects keep their members in ascending byte order of their names

// Compact text; ill-formed UTF-8 in strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& value);

// Parses without throwing; nullopt when the text is not JSON.
std::optional<Json> parse_json(std::string_view text);

// The display text of a JSON reader or writer error.
std::string json_error_text(const nlohmann::json::exception& error);

}  // namespace tessoly

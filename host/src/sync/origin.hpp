#pragma once
// The built-in sync service origin and its check.
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace tessoly::sync {

// Checks an origin text: https (plain http only on localhost or 127.0.0.1), no credentials, query,
// fragment or path. Yields the text trimmed of white space and trailing "/", letter case kept.
Result<std::string> check_sync_origin(std::string_view origin);

// The check applied to the build setting, evaluated anew on every call.
Result<std::string> sync_service_origin();

}  // namespace tessoly::sync

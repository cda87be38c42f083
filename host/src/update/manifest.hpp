#pragma once
// The release manifest served at the update endpoint (format in docs/UPDATES.md).
#include <string_view>

#include "common/result.hpp"
#include "update/updater.hpp"

namespace tessoly::update {

// Reads and checks every field: a semantic version, an allowed package address and a signature
// file that parses; notes and pub_date may be missing or null.
Result<Release> parse_manifest(std::string_view text);

}  // namespace tessoly::update

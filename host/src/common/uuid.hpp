#pragma once
#include <string>

namespace tessoly {

// A random UUID version 4, lowercase and hyphenated (36 characters).
std::string new_uuid_text();

}  // namespace tessoly

#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/result.hpp"

namespace tessoly {

// Bytes from the operating system's random source. Fails rather than returning weak bytes.
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);

}  // namespace tessoly

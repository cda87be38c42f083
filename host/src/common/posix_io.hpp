#pragma once
// Plain POSIX file writes with the operating system's error texts.
#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"

namespace tessoly {

// The operating system's text for an errno value.
std::string os_error_text(int error);

// Writes every byte to the descriptor, retrying after interruptions and short writes.
Status write_all(int fd, std::span<const std::uint8_t> bytes);

}  // namespace tessoly

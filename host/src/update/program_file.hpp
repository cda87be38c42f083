#pragma once
// Putting a new program file in place of the installed one.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.hpp"

namespace tessoly::update {

// Writes the bytes to a temporary file beside the program, syncs it, gives it the program's
// permission bits and renames it over the program, so the program is either the old file or the
// new one. A symbolic link is followed to the file it names. Nothing is left behind on failure.
Status replace_program(const std::filesystem::path& program, std::span<const std::uint8_t> bytes);

}  // namespace tessoly::update

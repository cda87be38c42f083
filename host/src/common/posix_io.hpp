#pragma once
// Plain POSIX file operations with the operating system's error texts.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "common/result.hpp"

namespace tessoly {

// The operating system's text for an errno value.
std::string os_error_text(int error);

// Writes every byte to the descriptor, retrying after interruptions and short writes.
Status write_all(int fd, std::span<const std::uint8_t> bytes);

// Makes new names and renames in the folder durable; a failure is ignored, as nothing is left to undo.
void sync_directory(const std::filesystem::path& folder);

// Creates the folder and its missing parents owner-only (0700); existing folders keep their mode.
Status create_private_directories(const std::filesystem::path& folder);

// Creates an empty owner-only (0600) file unless the path exists already, so that a library which
// creates files readable by everyone (SQLite) finds ours.
Status create_private_file(const std::filesystem::path& path);

}  // namespace tessoly

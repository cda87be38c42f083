#pragma once
// Whole-file reads and create-new writes with the operating system's error texts.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

#include "backup/backup_format.hpp"
#include "common/result.hpp"

namespace tessoly::backup {

// Creates an owner-only file that must not exist yet, writes all bytes, flushes them to stable storage and
// closes it. An existing path fails and is left untouched; `created` tells whether the file was
// made, so a caller can remove a partly written one.
Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool& created);
Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Copies a file to a path that must not exist yet, owner-only, flushed to stable storage; a
// partly written copy is removed.
Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

struct FileReadError {
  bool too_large = false;    // larger than the limit; nothing was read
  bool not_regular = false;  // a folder, FIFO, device or socket; nothing was read
  std::string text;          // the operating system's text otherwise
};

// The whole file, refused by its size before anything is read when it exceeds `limit` bytes, and
// refused unread when it is not a regular file (a FIFO would block the read until written to).
std::expected<Bytes, FileReadError> read_file_up_to(const std::filesystem::path& path, std::uint64_t limit);

}  // namespace tessoly::backup

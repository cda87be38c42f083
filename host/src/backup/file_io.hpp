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

// An owner-only file created new (the path must not exist yet) and written in pieces; `finish`
// flushes it to stable storage and closes it. Dropped unfinished, it is closed and stays.
class NewFile {
 public:
  static Result<NewFile> create(const std::filesystem::path& path);
  NewFile(NewFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  NewFile& operator=(NewFile&&) = delete;
  NewFile(const NewFile&) = delete;
  ~NewFile();

  Status write(std::span<const std::uint8_t> bytes);
  Status finish();

 private:
  explicit NewFile(int fd) : fd_(fd) {}
  int fd_;
};

struct OpenError {
  bool not_regular = false;  // a folder, FIFO, device or socket: refused unread
  std::string text;          // the operating system's text otherwise
};

// A regular file open for reading, with the size fstat gave when it was opened. Opened
// non-blocking, as opening a FIFO blocks until a writer comes; a regular file reads the same.
class InputFile {
 public:
  static std::expected<InputFile, OpenError> open(const std::filesystem::path& path);
  InputFile(InputFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  std::uint64_t size() const { return size_; }
  // Fills `buffer` from the current position; fewer bytes only at the end of the file.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  InputFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  int fd_;
  std::uint64_t size_;
};

// Creates an owner-only file that must not exist yet, writes all bytes, flushes them to stable storage and
// closes it. An existing path fails and is left untouched; `created` tells whether the file was
// made, so a caller can remove a partly written one.
Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, bool& created);
Status write_new_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Copies a file to a path that must not exist yet, owner-only, flushed to stable storage; a
// partly written copy is removed.
Status copy_to_new_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tessoly::backup

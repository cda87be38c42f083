/*
 * Makes a randomly named folder under the system's temporary directory and owns it: copying is
 * disabled, so the tree is deleted once.
 */
#pragma once
// A fresh folder per test, removed afterwards; XDG_DATA_HOME points into it.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace tessoly::testing {

class TempDir {
 public:
  TempDir() {
    std::random_device device;
    path_ = std::filesystem::temp_directory_path() /
            ("tessoly-test-" + std::to_string(device()) + "-" + std::to_string(device()));
    std::filesystem::create_directories(path_);
    setenv("XDG_DATA_HOME", path_.c_str(), 1);
  }
  ~TempDir() {
    // Takes a failed removal as an error code, since an exception leaving a destructor would end
    // the test process.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tessoly::testing

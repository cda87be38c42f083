/*
 * Derives the application's data folder from the environment without creating it.
 */
#include "common/app_handle.hpp"

#include <cstdlib>

namespace tessoly {

Result<std::filesystem::path> default_app_data_dir(std::string_view identifier) {
  std::filesystem::path base;
  // Unset, empty and relative values are passed over, so the result never depends on the working
  // directory.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return fail("unknown path");
  }
  return base / std::string(identifier);
}

}  // namespace tessoly

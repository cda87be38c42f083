#include "common/posix_io.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tessoly {

std::string os_error_text(int error) { return std::generic_category().message(error); }

Status write_all(int fd, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace tessoly

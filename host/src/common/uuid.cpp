/*
 * Builds a random UUID from 16 bytes, with a second random source if the first fails.
 */
#include "common/uuid.hpp"

#include <array>
#include <cstdio>
#include <random>

#include "common/random.hpp"

namespace tessoly {

std::string new_uuid_text() {
  std::array<std::uint8_t, 16> b{};
  if (auto bytes = random_bytes(b.size())) {
    std::copy(bytes->begin(), bytes->end(), b.begin());
  } else {
    // An id needs uniqueness, not secrecy: the kernel source through random_device serves.
    std::random_device device;
    for (auto& byte : b) byte = static_cast<std::uint8_t>(device());
  }
  // Keeps the low four bits and sets the version nibble to 4: 0xAB becomes 0x4B.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
  // Sets the top two bits to the variant 10: 0xFF becomes 0xBF.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminator make 37.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return text;
}

}  // namespace tessoly

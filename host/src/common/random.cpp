/*
 * Fills a byte vector from OpenSSL's generator and turns its failure into a message.
 */
#include "common/random.hpp"

#include <openssl/err.h>
#include <openssl/rand.h>

namespace tessoly {

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  // Success is exactly 1; a plain truth test would take the failure value -1 for success.
  if (count > 0 && RAND_bytes(bytes.data(), static_cast<int>(count)) != 1) {
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return fail(std::string("随机数生成失败: ") + text);
  }
  return bytes;
}

}  // namespace tessoly

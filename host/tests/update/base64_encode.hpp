/*
 * Encodes raw bytes as one unbroken line of Base64 with OpenSSL.
 */
#pragma once
// Base64 for building malformed keys and signatures in tests.
#include <openssl/evp.h>

#include <string>
#include <string_view>
#include <vector>

namespace tessoly::testing {

inline std::string encode_base64(std::string_view bytes) {
  // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock appends.
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(length));
}

}  // namespace tessoly::testing

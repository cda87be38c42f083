/*
 * Converts between bytes and padded base64 text. Decoding is done by hand, four characters at a
 * time through a lookup table, and refuses whatever is not the canonical form; encoding is left to
 * OpenSSL.
 */
#include "common/base64.hpp"

#include <openssl/evp.h>

#include <array>

namespace tessoly {
namespace {

constexpr int kInvalid = -1;

// Built at compile time. Characters outside the alphabet, "=" and white space among them, keep
// kInvalid.
constexpr std::array<int, 256> make_table() {
  std::array<int, 256> table{};
  table.fill(kInvalid);
  constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  return table;
}

constexpr auto kTable = make_table();

int value_of(char c) { return kTable[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t pos = 0; pos < text.size(); pos += 4) {
    const bool last = pos + 4 == text.size();
    // "=" may only end the final quantum: "xx==" or "xxx=".
    std::size_t padding = 0;
    // A "=" anywhere else is looked up like other characters and rejected as invalid.
    if (last && text[pos + 3] == '=') padding = text[pos + 2] == '=' ? 2 : 1;
    int values[4] = {0, 0, 0, 0};
    for (std::size_t i = 0; i < 4 - padding; ++i) {
      values[i] = value_of(text[pos + i]);
      if (values[i] == kInvalid) return std::nullopt;
    }
    const std::uint32_t group = (static_cast<std::uint32_t>(values[0]) << 18) |
                                (static_cast<std::uint32_t>(values[1]) << 12) |
                                (static_cast<std::uint32_t>(values[2]) << 6) | static_cast<std::uint32_t>(values[3]);
    out.push_back(static_cast<std::uint8_t>(group >> 16));
    if (padding == 2) {
      // Bits that belong to no output byte must be zero, so each byte sequence has one accepted
      // spelling: "QQ==" decodes to 65, while "QR==" is refused.
      if ((values[1] & 0x0F) != 0) return std::nullopt;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(group >> 8));
    if (padding == 1) {
      if ((values[2] & 0x03) != 0) return std::nullopt;
      continue;
    }
    out.push_back(static_cast<std::uint8_t>(group));
  }
  return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  // The extra byte holds the terminating NUL that EVP_EncodeBlock writes but does not count: 4
  // bytes need 9 here, and the resize leaves 8.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

}  // namespace tessoly

#pragma once
// Strict Base64 (RFC 4648, "+" and "/"): the only spelling accepted for each byte sequence is the
// canonical one, so a photo has exactly one stored form.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tessoly {

// Decodes canonical padded Base64. nullopt for any character outside the alphabet (white space
// included), a length that is not a multiple of 4, missing or misplaced "=", or non-zero unused bits.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

// Standard padded Base64 of the bytes (the canonical spelling that the decoder accepts).
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace tessoly

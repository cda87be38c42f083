#pragma once
// Brotli (RFC 7932) for the asset store: the packer compresses at build time, the shell decompresses.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessoly::shell {

// Best compression; nullopt only when the encoder itself fails.
std::optional<std::string> brotli_compress(std::string_view data);

// Decompresses a whole stream whose decoded size is known; nullopt when the stream is corrupt,
// truncated or decodes to another size.
std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t decoded_size);

}  // namespace tessoly::shell

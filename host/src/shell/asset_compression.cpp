/*
 * Compresses and decompresses whole buffers with Brotli in one call each, with no streaming state
 * kept between calls.
 */
#include "shell/asset_compression.hpp"

#include <brotli/decode.h>
#include <brotli/encode.h>

namespace tessoly::shell {

std::optional<std::string> brotli_compress(std::string_view data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  // Passed in as the buffer's capacity, out_size comes back as the number of bytes written, to
  // which the string is then cut.
  std::size_t out_size = out.size();
  if (BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                            reinterpret_cast<const std::uint8_t*>(data.data()), &out_size,
                            reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_TRUE) {
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed, std::size_t decoded_size) {
  // One spare byte shows a stream that decodes to more than announced.
  std::string out(decoded_size + 1, '\0');
  // With 100 bytes announced the buffer holds 101: a stream of 101 bytes decodes but fails the
  // size comparison, a longer one runs out of room, and a shorter one reports fewer than 100.
  std::size_t out_size = out.size();
  if (BrotliDecoderDecompress(compressed.size(), compressed.data(), &out_size,
                              reinterpret_cast<std::uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != decoded_size) {
    return std::nullopt;
  }
  out.resize(out_size);
  return out;
}

}  // namespace tessoly::shell

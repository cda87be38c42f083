#pragma once
// The checks a photo of an anniversary passes before it is stored: a JPEG data URL of limited
// size whose image decodes completely within 1280 × 1280 pixels, a bounded working memory and a
// bounded number of scans.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/result.hpp"

namespace tessoly::store {

inline constexpr std::string_view kPhotoDataUrlPrefix = "data:image/jpeg;base64,";
inline constexpr std::size_t kMaxPhotoBase64Chars = 409'600;
inline constexpr std::size_t kMaxPhotoBytes = 307'200;
inline constexpr int kMaxPhotoSide = 1280;
inline constexpr long kMaxJpegDecoderMemory = 13'107'200;  // 1280 × 1280 × 8
inline constexpr int kMaxJpegScans = 100;  // a real photo has about ten

// Decodes the whole image and discards the pixels. The error is the decoder's own text (the
// caller shows its fixed message instead); the process is never ended by a bad image.
Status decode_jpeg_within_limits(std::span<const std::uint8_t> bytes);

// One photo data URL, checked in the fixed order; the error is the user-facing message.
Status check_photo_data_url(std::string_view data_url);

}  // namespace tessoly::store

#pragma once
// JPEG images made in the test with libjpeg's compressor, and their photo data URLs.
#include <cstdint>
#include <cstdio>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "support/base64_encode.hpp"

namespace tessoly::testing {

struct JpegShape {
  int width;
  int height;
  bool progressive = false;
  int components = 3;  // 3: RGB, 1: greyscale, 4: CMYK
};

inline std::vector<std::uint8_t> make_jpeg(const JpegShape& shape) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(shape.width);
  cinfo.image_height = static_cast<JDIMENSION>(shape.height);
  cinfo.input_components = shape.components;
  cinfo.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : shape.components == 4 ? JCS_CMYK : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 40, TRUE);
  if (shape.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<JSAMPLE> row(static_cast<std::size_t>(shape.width * shape.components));
  while (cinfo.next_scanline < cinfo.image_height) {
    for (std::size_t i = 0; i < row.size(); ++i) row[i] = static_cast<JSAMPLE>((i + cinfo.next_scanline) & 0xff);
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  std::vector<std::uint8_t> bytes(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return bytes;
}

// The offsets of the start-of-scan markers; inside entropy-coded data 0xFF is always followed by 0.
inline std::vector<std::size_t> scan_offsets(const std::vector<std::uint8_t>& jpeg) {
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xda) offsets.push_back(i);
  }
  return offsets;
}

// Where the entropy-coded data of the scan at `sos` end: at the first marker but a restart marker.
inline std::size_t scan_end(const std::vector<std::uint8_t>& jpeg, std::size_t sos) {
  const std::size_t header = sos + 2 + (std::size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
  for (std::size_t i = header; i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] != 0 && (jpeg[i + 1] < 0xd0 || jpeg[i + 1] > 0xd7)) return i;
  }
  return jpeg.size();
}

// A scan bomb: the progressive image with its first scan repeated until it has `scans` scans.
// Decoders take a repeated scan with a warning and decode it over the whole image again.
inline std::vector<std::uint8_t> with_scans(const std::vector<std::uint8_t>& jpeg, std::size_t scans) {
  const auto offsets = scan_offsets(jpeg);
  const auto first = static_cast<std::ptrdiff_t>(offsets.front());
  const auto end = static_cast<std::ptrdiff_t>(scan_end(jpeg, offsets.front()));
  std::vector<std::uint8_t> bomb(jpeg.begin(), jpeg.begin() + end);
  for (std::size_t i = offsets.size(); i < scans; ++i) bomb.insert(bomb.end(), jpeg.begin() + first, jpeg.begin() + end);
  bomb.insert(bomb.end(), jpeg.begin() + end, jpeg.end());
  return bomb;
}

inline std::string jpeg_data_url(const std::vector<std::uint8_t>& bytes) {
  return "data:image/jpeg;base64," + encode_base64(bytes);
}

// The eight-byte signature and IHDR chunk of a 1 × 1 PNG: a valid image, but not a JPEG.
inline std::vector<std::uint8_t> png_bytes() {
  return {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',  'H',  'D',  'R', 0x00,
          0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde};
}

}  // namespace tessoly::testing

#pragma once
// JPEG images made in the test with libjpeg's compressor, and their photo data URLs.
#include <cstdint>
#include <cstdio>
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

inline std::string jpeg_data_url(const std::vector<std::uint8_t>& bytes) {
  return "data:image/jpeg;base64," + encode_base64(bytes);
}

// The eight-byte signature and IHDR chunk of a 1 × 1 PNG: a valid image, but not a JPEG.
inline std::vector<std::uint8_t> png_bytes() {
  return {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 'I',  'H',  'D',  'R', 0x00,
          0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xde};
}

}  // namespace tessoly::testing

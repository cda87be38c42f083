#include "store/photo_check.hpp"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstdio>
#include <string>

#include <jerror.h>
#include <jpeglib.h>

#include "common/base64.hpp"
#include "common/text.hpp"
#include "store/database.hpp"

namespace tessoly::store {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;  // first member: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
  bool too_many_scans;
};

// libjpeg's default ends the process; return to the caller instead.
[[noreturn]] void on_error(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

// A cut-short image only warns (libjpeg pads it with grey and carries on); such a photo is
// damaged, so the warning is remembered and fails the check. Trace messages (level > 0) and other
// warnings are ignored.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) {
    if (!errors->truncated) (*cinfo->err->format_message)(cinfo, errors->message);
    errors->truncated = true;
  }
}

// Every scan of a progressive image is decoded over the whole image, so a small file of thousands
// of scans costs seconds; libjpeg reports each new scan here, and the decode ends past the cap.
void on_progress(j_common_ptr cinfo) {
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxJpegScans) return;
  auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
  errors->too_many_scans = true;
  std::longjmp(errors->jump, 1);
}

// Kept free of objects with destructors: a longjmp out of libjpeg skips them.
// Returns 0 on success, 1 for a decoder error or too many scans, 2 for an image over the size
// limit, 3 for a cut-short image.
int decode(jpeg_decompress_struct& cinfo, ErrorManager& errors, jpeg_progress_mgr& progress, const std::uint8_t* data,
           std::size_t size) {
  if (setjmp(errors.jump) != 0) return 1;
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = on_progress;
  cinfo.progress = &progress;
  cinfo.mem->max_memory_to_use = kMaxJpegDecoderMemory;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  // Refuse before any pixel memory is taken.
  if (cinfo.image_width > static_cast<JDIMENSION>(kMaxPhotoSide) ||
      cinfo.image_height > static_cast<JDIMENSION>(kMaxPhotoSide)) {
    return 2;
  }
  jpeg_start_decompress(&cinfo);
  const JDIMENSION row_stride = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, row_stride, 1);
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, row, 1);
  jpeg_finish_decompress(&cinfo);
  return errors.truncated ? 3 : 0;
}

}  // namespace

Status decode_jpeg_within_limits(std::span<const std::uint8_t> bytes) {
  jpeg_decompress_struct cinfo{};
  ErrorManager errors{};
  jpeg_progress_mgr progress{};
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  const int outcome = decode(cinfo, errors, progress, bytes.data(), bytes.size());
  jpeg_destroy_decompress(&cinfo);
  if (errors.too_many_scans) return fail("image of more than " + std::to_string(kMaxJpegScans) + " scans");
  switch (outcome) {
    case 0: return {};
    case 2: return fail("image larger than " + std::to_string(kMaxPhotoSide) + " pixels a side");
    default: return fail(errors.message);
  }
}

Status check_photo_data_url(std::string_view data_url) {
  if (!data_url.starts_with(kPhotoDataUrlPrefix)) return fail("照片必须为 JPEG 图片");
  const std::string_view base64 = data_url.substr(kPhotoDataUrlPrefix.size());
  // Checked before decoding so an oversized text costs nothing.
  if (base64.size() > kMaxPhotoBase64Chars && scalar_count(base64) > kMaxPhotoBase64Chars) return fail("单张照片不能超过 300KiB");
  const auto bytes = decode_base64_strict(base64);
  if (!bytes) return fail("照片数据无效");
  if (bytes->size() > kMaxPhotoBytes) return fail("单张照片不能超过 300KiB");
  if (!decode_jpeg_within_limits(*bytes)) return fail(invalid_photo_error());
  return {};
}

}  // namespace tessoly::store

/*
 * Checks which photos the store accepts and with which message it refuses the others. The table
 * drives check_photo_data_url, which looks at the length of the text before decoding its Base64,
 * and at the image last. The later tests call decode_jpeg_within_limits on raw bytes, because it
 * reports the particular reason where the data URL check has one general message for a bad image.
 * The JPEGs are generated at run time in the size and kind that a case needs.
 */
#include "store/photo_check.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "store/database.hpp"
#include "store/jpeg_fixture.hpp"

namespace tessoly::store {
namespace {

using testing::JpegShape;
using testing::jpeg_data_url;
using testing::make_jpeg;

// Works on its own copy, so the caller's image stays whole. keep must not exceed the size, because
// resize would then append zero bytes instead of cutting.
std::vector<std::uint8_t> cut(std::vector<std::uint8_t> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// The data URL is given as a function, so an image is built when its own test runs and not when
// the table is set up.
struct PhotoCase {
  const char* name;
  std::function<std::string()> data_url;
  std::string expected;  // empty: accepted
  // googletest finds this by argument-dependent lookup and prints the name of the row instead of a
  // dump of its bytes.
  friend void PrintTo(const PhotoCase& row, std::ostream* out) { *out << row.name; }
};

class PhotoDataUrl : public ::testing::TestWithParam<PhotoCase> {};

TEST_P(PhotoDataUrl, FollowsTheCheckOrder) {
  const auto status = check_photo_data_url(GetParam().data_url());
  if (GetParam().expected.empty()) {
    // The streamed message is evaluated only if the expectation fails, so error() is not called on
    // a success.
    EXPECT_TRUE(status) << status.error();
  } else {
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), GetParam().expected);
  }
}

// The same message stands for a side that is too long, a broken image and too many scans. The
// table cannot tell these apart; the direct decoding tests below can.
const std::string kInvalidPhoto = "照片无效或尺寸超过 1280px";
const std::string kTooLarge = "单张照片不能超过 300KiB";

// Limits are probed on both sides: 1280 pixels pass and 1281 in either direction do not. 409,600
// characters of Base64 stand for 409,600 / 4 * 3 = 307,200 bytes, which is 300 KiB; text of just
// that length still reaches the decoder, where '!' is not in the alphabet. The row names become
// test names, so they may hold only letters and digits, or underscores where googletest permits
// them.
INSTANTIATE_TEST_SUITE_P(
    Table, PhotoDataUrl,
    ::testing::Values(
        PhotoCase{"FullSizeBaseline", [] { return jpeg_data_url(make_jpeg({1280, 1280})); }, ""},
        PhotoCase{"Progressive", [] { return jpeg_data_url(make_jpeg({640, 480, true})); }, ""},
        PhotoCase{"Greyscale", [] { return jpeg_data_url(make_jpeg({32, 32, false, 1})); }, ""},
        PhotoCase{"ProgressiveOfTheMostScans",
                  [] { return jpeg_data_url(testing::with_scans(make_jpeg({64, 64, true}), kMaxJpegScans)); }, ""},
        PhotoCase{"ScanBomb",
                  [] { return jpeg_data_url(testing::with_scans(make_jpeg({8, 8, true, 1}), 20'000)); },
                  kInvalidPhoto},
        PhotoCase{"OnePixelTooWide", [] { return jpeg_data_url(make_jpeg({1281, 16})); }, kInvalidPhoto},
        PhotoCase{"OnePixelTooHigh", [] { return jpeg_data_url(make_jpeg({16, 1281})); }, kInvalidPhoto},
        PhotoCase{"PngBytesUnderTheJpegPrefix", [] { return jpeg_data_url(testing::png_bytes()); }, kInvalidPhoto},
        PhotoCase{"CutInTheMiddle",
                  [] {
                    auto jpeg = make_jpeg({256, 256});
                    return jpeg_data_url(cut(jpeg, jpeg.size() / 2));
                  },
                  kInvalidPhoto},
        PhotoCase{"OnlyTheEndMarkerMissing",
                  [] {
                    // A JPEG ends with a two-byte end marker. All image data is still there, so
                    // this row shows that a missing marker alone is enough for a refusal.
                    auto jpeg = make_jpeg({64, 64});
                    return jpeg_data_url(cut(jpeg, jpeg.size() - 2));
                  },
                  kInvalidPhoto},
        PhotoCase{"HeaderOnly", [] { return jpeg_data_url(cut(make_jpeg({64, 64}), 2)); }, kInvalidPhoto},
        PhotoCase{"EmptyImage", [] { return std::string("data:image/jpeg;base64,"); }, kInvalidPhoto},
        PhotoCase{"PngMediaType",
                  [] { return "data:image/png;base64," + testing::encode_base64(make_jpeg({16, 16})); },
                  "照片必须为 JPEG 图片"},
        PhotoCase{"CapitalisedMediaType",
                  [] { return "data:image/JPEG;base64," + testing::encode_base64(make_jpeg({16, 16})); },
                  "照片必须为 JPEG 图片"},
        PhotoCase{"TextOfExactlyTheLimitIsDecoded",
                  [] { return "data:image/jpeg;base64," + std::string(409'600, '!'); }, "照片数据无效"},
        // Not even valid Base64 (its length is no multiple of 4): the size is refused first.
        PhotoCase{"TextOneCharacterOverTheLimit",
                  [] { return "data:image/jpeg;base64," + std::string(409'601, 'A'); }, kTooLarge},
        PhotoCase{"Base64WithLineBreaks",
                  [] {
                    auto text = testing::encode_base64(make_jpeg({16, 16}));
                    // Without the inserted CR and LF the text would be valid, so line-wrapped
                    // Base64 is refused for its breaks alone.
                    text.insert(8, "\r\n");
                    return "data:image/jpeg;base64," + text;
                  },
                  "照片数据无效"}),
    [](const auto& info) { return std::string(info.param.name); });

// A progressive image is the harder case for memory, since the decoder must keep the coefficients
// of the whole picture until the last scan. The largest permitted size has to fit nevertheless.
TEST(DecodeJpegWithinLimits, FullSizeProgressiveFitsTheMemoryLimit) {
  const auto jpeg = make_jpeg({1280, 1280, true});
  const auto status = decode_jpeg_within_limits(jpeg);
  EXPECT_TRUE(status) << status.error();
}

// Four full-resolution components of a multi-scan image need more than the 13,107,200 bytes of
// working memory; the same image at half the size fits.
TEST(DecodeJpegWithinLimits, WorkingMemoryIsCapped) {
  const auto status = decode_jpeg_within_limits(make_jpeg({1280, 1280, true, 4}));
  ASSERT_FALSE(status);
  // This is libjpeg's message when an image would need temporary storage outside its memory limit
  // and none is available.
  EXPECT_EQ(status.error(), "Backing store not supported");
  EXPECT_TRUE(decode_jpeg_within_limits(make_jpeg({640, 640, true, 4})));
}

// The cap is inclusive: 100 scans decode and 101 are refused.
TEST(DecodeJpegWithinLimits, ScansAreCountedToTheCap) {
  const auto photo = make_jpeg({64, 64, true});
  // The image itself must start well below the cap, so that the scans added by with_scans decide
  // the outcome.
  ASSERT_LT(testing::scan_offsets(photo).size(), 20u);
  const auto most = decode_jpeg_within_limits(testing::with_scans(photo, kMaxJpegScans));
  EXPECT_TRUE(most) << most.error();
  const auto status = decode_jpeg_within_limits(testing::with_scans(photo, kMaxJpegScans + 1));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "image of more than 100 scans");
}

// libjpeg treats a premature end as a warning and fills in the rest, so the check has to turn that
// warning into a failure for this message to come back.
TEST(DecodeJpegWithinLimits, ReportsWhyATruncatedImageFailed) {
  const auto jpeg = make_jpeg({64, 64});
  const auto status = decode_jpeg_within_limits(cut(jpeg, jpeg.size() - 2));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "Premature end of JPEG file");
}

}  // namespace
}  // namespace tessoly::store

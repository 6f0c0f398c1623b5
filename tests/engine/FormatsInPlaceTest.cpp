// Every format through the whole batch, as GO runs it: a photograph of each format is replaced in
// place by its thumbnail in its own format, with its original kept and put back byte for byte; a
// damaged photograph of each format is refused with words that name it and left as it was; one
// format for all writes the others' thumbnails beside them, never under their names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "Codecs.h"
#include "Kit.h"
#include "Restore.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;

struct FormatCase {
  const char* name;
  TImageFormat format;
  const char* leaf;  // the photograph's name, in the format's usual spelling
};

const FormatCase kFormats[] = {
    {"Jpeg", TImageFormat::Jpeg, "a.JPG"},         {"Png", TImageFormat::Png, "a.png"},
    {"Webp", TImageFormat::Webp, "a.webp"},        {"Avif", TImageFormat::Avif, "a.avif"},
    {"Heif", TImageFormat::Heif, "IMG_0042.HEIC"}, {"Tiff", TImageFormat::Tiff, "a.tiff"},
};

// A photograph of 300 x 200: red left half, blue right half.
Bytes Photograph(TImageFormat format) {
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, 300, 200);
  for (int32_t y = 0; y < 200; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < 300; ++x) {
      const bool left = x < 150;
      row[3 * x] = left ? 0 : 255;      // blue
      row[3 * x + 1] = 0;               // green
      row[3 * x + 2] = left ? 255 : 0;  // red
    }
  }
  return kit::BytesOf(EncodePicture(bitmap, format, 90));
}

struct Observer : TBatchObserver {
  std::vector<std::string> failures;
  std::vector<fs::path> written;
  void FileMade(std::size_t) override {}
  TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
    failures.push_back(failure.Message);
    return TFailureChoice::Skip;
  }
  void ThumbnailWritten(std::size_t, const fs::path& thumbnail) override {
    written.push_back(thumbnail);
  }
};

class FormatsInPlace : public testing::TestWithParam<FormatCase> {};

TEST_P(FormatsInPlace, KeepTheirFormatAndTheirOriginalComesBack) {
  const FormatCase& row = GetParam();
  kit::TempDir dir;
  const fs::path photo = dir / row.leaf;
  const Bytes original = Photograph(row.format);
  kit::WriteFile(photo, original);

  TBatchOptions options;
  options.KeepOriginal = true;
  Observer observer;
  const TBatchResult result = RunBatch({photo}, options, observer);
  ASSERT_TRUE(observer.failures.empty()) << observer.failures[0];
  EXPECT_EQ(result.Made, 1u);
  EXPECT_TRUE(observer.written.empty());  // replaced under its own name

  const Bytes thumbnail = kit::ReadFile(photo);
  EXPECT_EQ(SniffFormat(thumbnail), row.format);
  const TBitmap shown = DecodePicture(thumbnail);
  ASSERT_EQ(shown.Width(), 200);
  ASSERT_EQ(shown.Height(), 200);
  // The picture fits 180 wide, 120 high, centred: red on the left, blue on the right.
  const uint32_t left = kit::ToRgb(shown.Pixel(60, 100));
  const uint32_t right = kit::ToRgb(shown.Pixel(140, 100));
  EXPECT_GT(int(left >> 16 & 0xFF), 200) << std::hex << left;
  EXPECT_LT(int(left & 0xFF), 60) << std::hex << left;
  EXPECT_GT(int(right & 0xFF), 200) << std::hex << right;
  EXPECT_EQ(kit::ReadFile(OriginalCopyName(photo)), original);

  const TRestoreResult restored = RestoreOriginals({photo});
  ASSERT_EQ(restored.Failures.size(), 1u);
  EXPECT_EQ(restored.Failures[0], "");
  EXPECT_EQ(kit::ReadFile(photo), original);
  EXPECT_FALSE(fs::exists(OriginalCopyName(photo)));
}

TEST_P(FormatsInPlace, ADamagedPhotographIsRefusedByNameAndLeftAsItWas) {
  const FormatCase& row = GetParam();
  kit::TempDir dir;
  const fs::path photo = dir / row.leaf;
  Bytes damaged = Photograph(row.format);
  damaged.resize(damaged.size() / 2);
  kit::WriteFile(photo, damaged);

  Observer observer;
  RunBatch({photo}, TBatchOptions{}, observer);
  ASSERT_EQ(observer.failures.size(), 1u);
  // The format's own words (libjpeg's for a JPEG), which the run's callers show after the name.
  const std::string& said = observer.failures[0];
  if (row.format == TImageFormat::Jpeg) {
    EXPECT_TRUE(kit::IsPictureRefusal(said)) << said;
  } else {
    EXPECT_EQ(said.rfind(std::string("The ") + FormatTitle(row.format) + " file is damaged: ", 0),
              0u)
        << said;
  }
  EXPECT_EQ(kit::ReadFile(photo), damaged);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{row.leaf});
}

TEST_P(FormatsInPlace, OneFormatForAllLeavesThePhotographsOfOthersAsTheyAre) {
  const FormatCase& row = GetParam();
  kit::TempDir dir;
  const fs::path photo = dir / row.leaf;
  const Bytes original = Photograph(row.format);
  kit::WriteFile(photo, original);

  TBatchOptions options;
  options.Settings.Format = TOutputFormat::Jpeg;
  Observer observer;
  RunBatch({photo}, options, observer);
  ASSERT_TRUE(observer.failures.empty()) << observer.failures[0];
  if (row.format == TImageFormat::Jpeg) {
    EXPECT_TRUE(observer.written.empty());
    EXPECT_EQ(SniffFormat(kit::ReadFile(photo)), TImageFormat::Jpeg);
    return;
  }
  // A JPEG beside it, and the photograph untouched: never bytes of another format under its name.
  EXPECT_EQ(kit::ReadFile(photo), original);
  ASSERT_EQ(observer.written.size(), 1u);
  EXPECT_EQ(observer.written[0].filename(), fs::path(row.leaf).stem().string() + ".jpg");
  EXPECT_EQ(SniffFormat(kit::ReadFile(observer.written[0])), TImageFormat::Jpeg);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatsInPlace, testing::ValuesIn(kFormats),
                         [](const testing::TestParamInfo<FormatCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace

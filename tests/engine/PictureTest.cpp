// The JPEG picture: header facts, decode settings (scaled sizes, gray palette, cut-short files) and
// the encoder's output (JFIF header, sampling, quantisation tables, progression, no extra markers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "EngineTestSupport.h"
#include "Fixtures.h"
#include "JPEG.h"
#include "JPEGResizer.h"

namespace {

using enginetest::MessageOf;
using fixtures::Bytes;
using fixtures::JpegRecipe;
using fixtures::Pattern;

TBytes ToTBytes(const Bytes& bytes) {
  TBytes out;
  out.Data.reset(static_cast<uint8_t*>(std::malloc(bytes.size() + 1)));
  if (!bytes.empty()) std::memcpy(out.Data.get(), bytes.data(), bytes.size());
  out.Size = bytes.size();
  return out;
}

Bytes ToBytes(const TBytes& bytes) {
  return Bytes(bytes.Begin(), bytes.Begin() + bytes.Size);
}

void Load(TJPEGImage& picture, const Bytes& bytes) {
  picture.LoadFromBytes(ToTBytes(bytes));
}

TEST(TJPEGImage, ReadsTheHeaderFacts) {
  const struct {
    const char* name;
    JpegRecipe recipe;
    bool grayscale;
  } cases[] = {
      {"baseline colour", {.width = 61, .height = 23}, false},
      {"progressive colour", {.width = 61, .height = 23, .progressive = true}, false},
      {"gray", {.width = 5, .height = 40, .components = 1}, true},
      {"progressive gray", {.width = 5, .height = 40, .components = 1, .progressive = true}, true},
      {"4:4:4", {.width = 17, .height = 9, .hSampling = 1, .vSampling = 1}, false},
      {"4:2:2 with restarts",
       {.width = 17, .height = 9, .vSampling = 1, .restartInterval = 1},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TJPEGImage picture;
    Load(picture, fixtures::MakeJpeg(c.recipe));
    EXPECT_EQ(picture.StoredWidth(), c.recipe.width);
    EXPECT_EQ(picture.StoredHeight(), c.recipe.height);
    EXPECT_EQ(picture.Width(), c.recipe.width);
    EXPECT_EQ(picture.Height(), c.recipe.height);
    EXPECT_EQ(picture.Grayscale(), c.grayscale);
    EXPECT_EQ(picture.ProgressiveEncoding, c.recipe.progressive);
    EXPECT_FALSE(picture.Empty());
  }
}

TEST(TJPEGImage, ScaledSizesRoundUp) {
  const struct {
    int width, height;
    TJPEGScale scale;
    int expectedWidth, expectedHeight;
  } cases[] = {{1001, 333, jsFullSize, 1001, 333},
               {1001, 333, jsHalf, 501, 167},
               {1001, 333, jsQuarter, 251, 84},
               {1001, 333, jsEighth, 126, 42},
               {1, 1, jsEighth, 1, 1},
               {4000, 3000, jsEighth, 500, 375},
               {9, 17, jsEighth, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scale " << c.scale);
    TJPEGImage picture;
    Load(picture,
         fixtures::MakeJpeg({.width = c.width, .height = c.height, .pattern = Pattern::Flat}));
    picture.SetScale(c.scale);
    EXPECT_EQ(picture.Width(), c.expectedWidth);
    EXPECT_EQ(picture.Height(), c.expectedHeight);
    const TBitmap& decoded = picture.Bitmap();
    EXPECT_EQ(decoded.Width(), c.expectedWidth);
    EXPECT_EQ(decoded.Height(), c.expectedHeight);
    EXPECT_EQ(decoded.PixelFormat(), TPixelFormat::pf24bit);
  }
}

TEST(TJPEGImage, ColourDecodeMatchesAnIndependentDecode) {
  const struct {
    const char* name;
    JpegRecipe recipe;
  } cases[] = {
      {"4:2:0 gradient", {.width = 67, .height = 45}},
      {"4:4:4 noise",
       {.width = 33, .height = 17, .hSampling = 1, .vSampling = 1, .pattern = Pattern::Noise}},
      {"progressive 4:2:2", {.width = 40, .height = 31, .progressive = true, .vSampling = 1}},
      {"one pixel", {.width = 1, .height = 1, .pattern = Pattern::Flat, .fill = 0x3080C0}},
      {"one row", {.width = 29, .height = 1}},
      {"one column", {.width = 1, .height = 29}},
      {"arithmetic coded", {.width = 24, .height = 24, .arithmetic = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = fixtures::MakeJpeg(c.recipe);
    const fixtures::Decoded reference = fixtures::DecodeJpeg(jpeg);
    TJPEGImage picture;
    Load(picture, jpeg);
    TBitmap bitmap = DecodeToBitmap(picture);
    ASSERT_EQ(bitmap.Width(), reference.width);
    ASSERT_EQ(bitmap.Height(), reference.height);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    int worst = 0;
    for (int y = 0; y < reference.height; ++y) {
      for (int x = 0; x < reference.width; ++x) {
        worst = std::max(worst, enginetest::Distance(
                                    reference, x, y,
                                    enginetest::ToRgb(static_cast<int32_t>(bitmap.Pixel(x, y)))));
      }
    }
    // Float against integer inverse DCT, and block smoothing on a file with one scan: a few levels.
    EXPECT_LE(worst, 6);
  }
}

TEST(TJPEGImage, GrayDecodesToTheDitheredPaletteOf236Levels) {
  for (const uint32_t level : {0x000000u, 0x808080u, 0x3C3C3Cu, 0xFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << level);
    TJPEGImage picture;
    Load(
        picture,
        fixtures::MakeJpeg(
            {.width = 48, .height = 40, .components = 1, .pattern = Pattern::Flat, .fill = level}));
    TBitmap bitmap = DecodeToBitmap(picture);
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(bitmap.Width(), 48);
    for (int j = 0; j < 236; ++j) {
      const uint32_t gray = static_cast<uint32_t>((j * 255 + 117) / 235);
      ASSERT_EQ(bitmap.Palette()[static_cast<size_t>(j)], gray * 0x010101u) << "level " << j;
    }
    long sum = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        const uint8_t index = bitmap.ScanLine(y)[x];
        ASSERT_LT(index, 236) << "at " << x << "," << y;
        sum += bitmap.Pixel(x, y) & 0xFF;
      }
    }
    const double mean = static_cast<double>(sum) / (48 * 40);
    EXPECT_NEAR(mean, static_cast<double>(level & 0xFF), 1.5);
  }
}

TEST(TJPEGImage, ACutShortFileDecodesWithAWarningAndGrayRemainder) {
  const Bytes whole = fixtures::MakeJpeg({.width = 64, .height = 64, .pattern = Pattern::Noise});
  {
    TJPEGImage picture;
    Load(picture, whole);
    picture.Bitmap();
    EXPECT_EQ(picture.LastWarningCount(), 0);
  }
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  TJPEGImage picture;
  Load(picture, cut);
  const TBitmap& bitmap = picture.Bitmap();
  EXPECT_GT(picture.LastWarningCount(), 0);
  ASSERT_EQ(bitmap.Height(), 64);
  // The last block row is beyond the data: flat mid-gray.
  for (int y = 56; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const uint32_t p = bitmap.Pixel(x, y);
      for (int shift : {0, 8, 16}) {
        ASSERT_NEAR(static_cast<int>((p >> shift) & 0xFF), 128, 2) << "at " << x << "," << y;
      }
    }
  }
}

TEST(TJPEGImage, EmptyAndForeignStreamsFailWithLibjpegNumbers) {
  {
    TJPEGImage picture;
    Load(picture, Bytes{});
    EXPECT_EQ(picture.Width(), 0);
    EXPECT_EQ(picture.Height(), 0);
    EXPECT_EQ(MessageOf([&] { picture.Bitmap(); }), "JPEG error #42");
  }
  TJPEGImage picture;
  EXPECT_EQ(MessageOf([&] {
              Load(picture, Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
            }),
            "JPEG error #53");
}

TEST(TJPEGImage, EncodesJfifQuality90With420Sampling) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    TJPEGImage picture;
    Load(picture, fixtures::MakeJpeg({.width = 30, .height = 20, .progressive = progressive}));
    EXPECT_EQ(picture.ProgressiveEncoding, progressive);
    picture.Assign(NewFilledBitmap(21, 21, 0x3366CC, clSilver, 2));
    EXPECT_EQ(picture.ProgressiveEncoding, progressive) << "assigning a bitmap keeps the flag";
    EXPECT_EQ(picture.Width(), 21);
    const Bytes out = ToBytes(picture.SaveToBytes());
    enginetest::ExpectThumbnailHeader(out, 21, progressive);
    const fixtures::Decoded decoded = fixtures::DecodeJpeg(out);
    EXPECT_EQ(decoded.progressive, progressive);
    EXPECT_LE(enginetest::Distance(decoded, 10, 10, 0xCC6633), 8);
  }
}

}  // namespace

namespace {

// The engine's decode against libjpeg driven directly with the decided settings: float inverse
// DCT, fancy upsampling, block smoothing, and gray reduced to 236 dithered levels. The same
// library with the same settings gives the same pixels, at every scale.
TEST(TJPEGImage, DecodesWithTheDecidedSettingsAtEveryScale) {
  const struct {
    const char* name;
    JpegRecipe recipe;
    double kept = 1.0;  // the share of the file that is there
  } cases[] = {
      {"baseline 4:2:0", {.width = 203, .height = 101, .pattern = Pattern::Noise}},
      {"progressive 4:2:2",
       {.width = 97,
        .height = 130,
        .progressive = true,
        .vSampling = 1,
        .pattern = Pattern::Noise}},
      {"4:4:4 gradient", {.width = 77, .height = 45, .hSampling = 1, .vSampling = 1}},
      {"gray", {.width = 131, .height = 67, .components = 1, .pattern = Pattern::Noise}},
      {"progressive gray", {.width = 64, .height = 99, .components = 1, .progressive = true}},
      // Block smoothing only shows while coefficients are missing: a cut-short progressive file.
      {"cut-short progressive",
       {.width = 160, .height = 120, .progressive = true, .pattern = Pattern::Noise},
       0.4},
  };
  for (const auto& c : cases) {
    Bytes jpeg = fixtures::MakeJpeg(c.recipe);
    jpeg.resize(static_cast<size_t>(static_cast<double>(jpeg.size()) * c.kept));
    for (const TJPEGScale scale : {jsFullSize, jsHalf, jsQuarter, jsEighth}) {
      SCOPED_TRACE(testing::Message() << c.name << ", scale " << scale);
      const fixtures::Decoded reference =
          fixtures::DecodeJpeg(jpeg, {.scaleDenominator = 1 << scale,
                                      .floatDct = true,
                                      .fancyUpsampling = true,
                                      .blockSmoothing = true,
                                      .grayLevels = c.recipe.components == 1 ? 236 : 0});
      TJPEGImage picture;
      Load(picture, jpeg);
      picture.SetScale(scale);
      const TBitmap bitmap = DecodeToBitmap(picture);
      ASSERT_EQ(bitmap.Width(), reference.width);
      ASSERT_EQ(bitmap.Height(), reference.height);
      EXPECT_EQ(bitmap.PixelFormat(),
                c.recipe.components == 1 ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
      int differing = 0;
      for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
          const uint32_t rgb = enginetest::ToRgb(static_cast<int32_t>(bitmap.Pixel(x, y)));
          if (enginetest::Distance(reference, x, y, rgb) != 0 && differing++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << rgb;
          }
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
}

}  // namespace

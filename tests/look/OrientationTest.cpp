// EXIF orientation: the thumbnail stands as a viewer shows the photograph, whatever way its rows
// were stored, and a tag that cannot be read leaves the picture as stored.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "CreateThumbnail.h"
#include "Exif.h"
#include "Halftone.h"
#include "JPEGResizer.h"
#include "Metadata.h"
#include "Pictures.h"

namespace {

using kit::Bytes;
using kit::IfdEntry;
using kit::kApp1;
using kit::kApp2;
using kit::LoadedJpeg;

enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct OrientationCase {
  uint16_t value;
  const char* name;
  bool portrait;  // the upright picture of the 96 x 64 source
  Corner white;   // where the stored top-left corner shows
  Corner red;     // where the stored top-right corner shows
};

// From the tag's definition: which visual side the stored first row and first column lie on.
const OrientationCase kOrientations[] = {
    {1, "Upright", false, TopLeft, TopRight},
    {2, "MirrorHorizontal", false, TopRight, TopLeft},
    {3, "Rotate180", false, BottomRight, BottomLeft},
    {4, "MirrorVertical", false, BottomLeft, BottomRight},
    {5, "Transpose", true, TopLeft, BottomLeft},
    {6, "Rotate90CW", true, TopRight, BottomRight},
    {7, "Transverse", true, BottomRight, TopRight},
    {8, "Rotate270CW", true, BottomLeft, TopLeft},
};

void PrintTo(const OrientationCase& c, std::ostream* os) {
  *os << c.name;
}

// 96 x 64, dark, with a white block in the stored top-left corner and a red one top-right.
Bytes CornerPicture(const std::vector<kit::Marker>& markers) {
  const int width = 96, height = 64;
  Bytes rgb(static_cast<size_t>(width) * height * 3, 40);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      uint8_t* white = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      white[0] = white[1] = white[2] = 255;
      uint8_t* red = &rgb[(static_cast<size_t>(y) * width + (width - 1 - x)) * 3];
      red[0] = 230;
      red[1] = red[2] = 20;
    }
  }
  kit::JpegRecipe settings;
  settings.hSampling = settings.vSampling = 1;
  settings.quality = 95;
  settings.markers = markers;
  return kit::MakeJpegFromPixels(width, height, 3, rgb, settings);
}

std::array<int, 3> CornerPixel(const TBitmap& bitmap, Corner corner) {
  const int inset = 5;
  const int x = corner == TopLeft || corner == BottomLeft ? inset : bitmap.Width() - 1 - inset;
  const int y = corner == TopLeft || corner == TopRight ? inset : bitmap.Height() - 1 - inset;
  return kit::RgbAt(bitmap, x, y);
}

std::string Describe(const std::array<int, 3>& rgb) {
  return std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]);
}

bool IsWhite(const std::array<int, 3>& c) {
  return c[0] > 220 && c[1] > 220 && c[2] > 220;
}
bool IsRed(const std::array<int, 3>& c) {
  return c[0] > 190 && c[1] < 60 && c[2] < 60;
}
bool IsDark(const std::array<int, 3>& c) {
  return c[0] < 70 && c[1] < 70 && c[2] < 70;
}

class OrientationTable
    : public testing::TestWithParam<std::tuple<OrientationCase, bool /* big-endian */>> {};

TEST_P(OrientationTable, TheStoredCornersShowWhereAViewerShowsThem) {
  const auto& [orientation, bigEndian] = GetParam();
  LoadedJpeg jpeg(CornerPicture({{kApp1, kit::OrientationBlock(bigEndian, orientation.value)}}));
  EXPECT_EQ(static_cast<int>(jpeg.Metadata.Orientation), orientation.value);
  const TBitmap& fitted = jpeg.Fit(96);
  ASSERT_EQ(fitted.Width(), orientation.portrait ? 64 : 96);
  ASSERT_EQ(fitted.Height(), orientation.portrait ? 96 : 64);
  for (Corner corner : {TopLeft, TopRight, BottomLeft, BottomRight}) {
    const std::array<int, 3> pixel = CornerPixel(fitted, corner);
    SCOPED_TRACE("corner " + std::to_string(corner) + ": " + Describe(pixel));
    if (corner == orientation.white) {
      EXPECT_TRUE(IsWhite(pixel));
    } else if (corner == orientation.red) {
      EXPECT_TRUE(IsRed(pixel));
    } else {
      EXPECT_TRUE(IsDark(pixel));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EightValuesBothByteOrders, OrientationTable,
                         testing::Combine(testing::ValuesIn(kOrientations), testing::Bool()),
                         [](const testing::TestParamInfo<OrientationTable::ParamType>& row) {
                           return std::string(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) ? "_BigEndian" : "_LittleEndian");
                         });

// The pixel of the upright picture that the stored pixel (x, y) of a w x h picture becomes.
std::pair<int, int> UprightPosition(int value, int x, int y, int w, int h) {
  switch (value) {
    case 2:
      return {w - 1 - x, y};
    case 3:
      return {w - 1 - x, h - 1 - y};
    case 4:
      return {x, h - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {h - 1 - y, x};
    case 7:
      return {h - 1 - y, w - 1 - x};
    case 8:
      return {y, w - 1 - x};
    default:
      return {x, y};
  }
}

// Turning the small resampled picture must give exactly the pixels of turning the decoded picture
// first and resampling that: odd sizes and uneven ratios, shrinking and enlarging.
TEST(Orientation, TurningAfterTheResampleEqualsTurningBefore) {
  kit::JpegRecipe recipe;
  recipe.width = 53;
  recipe.height = 37;
  recipe.pattern = kit::Pattern::Noise;
  LoadedJpeg untagged(kit::MakeJpeg(recipe));
  const TBitmap& decoded = untagged.Picture.Bitmap();
  ASSERT_EQ(decoded.PixelFormat(), TPixelFormat::pf24bit);

  for (const int targetEdge : {29, 71}) {
    for (const OrientationCase& orientation : kOrientations) {
      SCOPED_TRACE(std::string(orientation.name) + " to " + std::to_string(targetEdge));
      const bool swap = orientation.portrait;
      TBitmap turned;
      turned.SetSizeUninitialised(TPixelFormat::pf24bit, swap ? recipe.height : recipe.width,
                                  swap ? recipe.width : recipe.height);
      for (int y = 0; y < recipe.height; ++y) {
        for (int x = 0; x < recipe.width; ++x) {
          const auto [ux, uy] =
              UprightPosition(orientation.value, x, y, recipe.width, recipe.height);
          std::memcpy(turned.ScanLine(uy) + ux * 3, decoded.ScanLine(y) + x * 3, 3);
        }
      }
      TBitmap expected = NewBlankBitmap(
          FitRect(turned.Width(), turned.Height(), fitLongerSide, targetEdge), clWhite);
      HalftoneStretch(turned, expected);

      recipe.markers = {{kApp1, kit::OrientationBlock(false, orientation.value)}};
      LoadedJpeg jpeg(kit::MakeJpeg(recipe));
      const TBitmap& fitted = jpeg.Fit(targetEdge);
      ASSERT_EQ(fitted.Width(), expected.Width());
      ASSERT_EQ(fitted.Height(), expected.Height());
      for (int y = 0; y < fitted.Height(); ++y) {
        ASSERT_EQ(0, std::memcmp(fitted.ScanLine(y), expected.ScanLine(y), fitted.Stride()))
            << "row " << y;
      }
    }
  }
}

// A 400 x 300 picture tagged "turn a quarter clockwise" is a portrait photograph: Size 200 with
// padding 10 decodes it at half size (200 x 150), fits the upright 150 x 200 into 135 x 180 and
// places it at x = Round(100 - 67.5) = 32, y = 10.
TEST(Orientation, APortraitStoredAsLandscapeFitsAsPortrait) {
  kit::JpegRecipe recipe;
  recipe.width = 400;
  recipe.height = 300;
  recipe.pattern = kit::Pattern::Flat;
  recipe.fill = 0x2050C0;
  recipe.markers = {{kApp1, kit::OrientationBlock(true, 6)}};
  const Bytes stream = kit::MakeJpeg(recipe);

  LoadedJpeg fitted(stream);
  fitted.Fit(TargetEdge(200, 10));
  EXPECT_EQ(fitted.Picture.Width(), 135);
  EXPECT_EQ(fitted.Picture.Height(), 180);

  LoadedJpeg rendered(stream);
  const TBitmap& canvas = rendered.Render({.Size = 200, .Padding = 10});
  ASSERT_EQ(canvas.Width(), 200);
  const auto isPicture = [&](int x, int y) { return kit::RgbAt(canvas, x, y)[2] < 230; };
  EXPECT_FALSE(isPicture(31, 100));
  EXPECT_TRUE(isPicture(32, 100));
  EXPECT_TRUE(isPicture(166, 100));
  EXPECT_FALSE(isPicture(167, 100));
  EXPECT_FALSE(isPicture(100, 9));
  EXPECT_TRUE(isPicture(100, 10));
  EXPECT_TRUE(isPicture(100, 189));
  EXPECT_FALSE(isPicture(100, 190));
}

Bytes Truncated(Bytes block, size_t keep) {
  block.resize(keep);
  return block;
}

// A little-endian block with IFD0's offset replaced.
Bytes WithIfdOffset(Bytes block, uint32_t offset) {
  for (int i = 0; i < 4; ++i) block[10 + i] = static_cast<uint8_t>(offset >> (8 * i));
  return block;
}

// EXIF that cannot be trusted leaves the thumbnail exactly as an untagged picture's.
TEST(Orientation, UnreadableTagsChangeNothing) {
  const Bytes good = kit::OrientationBlock(false, 6);
  Bytes badMagic = good;
  badMagic[8] = 43;
  Bytes badOrder = good;
  badOrder[6] = 'M';  // "MI"
  const std::pair<const char*, std::vector<kit::Marker>> cases[] = {
      {"value 0", {{kApp1, kit::OrientationBlock(false, 0)}}},
      {"value 9", {{kApp1, kit::OrientationBlock(true, 9)}}},
      {"value 65535", {{kApp1, kit::OrientationBlock(false, 65535)}}},
      {"value 6 as a LONG", {{kApp1, kit::ExifBlock(false, {{0x0112, 4, 1, 6}})}}},
      {"value 6 as ASCII", {{kApp1, kit::ExifBlock(true, {{0x0112, 2, 1, 6}})}}},
      {"two values", {{kApp1, kit::ExifBlock(false, {{0x0112, 3, 2, 6}})}}},
      {"IFD0 past the end", {{kApp1, WithIfdOffset(good, 4000)}}},
      {"IFD0 offset wrapping", {{kApp1, WithIfdOffset(good, 0xFFFFFFFE)}}},
      {"cut inside the orientation entry",
       {{kApp1, Truncated(good, kit::kOrientationEntryEnd - 1)}}},
      {"cut inside the header", {{kApp1, Truncated(good, 10)}}},
      {"bad TIFF magic", {{kApp1, badMagic}}},
      {"unknown byte order", {{kApp1, badOrder}}},
      {"not EXIF", {{kApp1, Bytes{'h', 't', 't', 'p', ':', '/', '/', 0, 'I', 'I', 42, 0}}}},
      {"tag in APP2", {{kApp2, good}}},
      {"empty APP1", {{kApp1, Bytes{}}}},
  };
  kit::JpegRecipe recipe;
  recipe.width = 61;
  recipe.height = 43;
  recipe.pattern = kit::Pattern::Noise;
  LoadedJpeg untagged(kit::MakeJpeg(recipe));
  const TBitmap& expected = untagged.Fit(40);

  for (const auto& [name, markers] : cases) {
    SCOPED_TRACE(name);
    recipe.markers = markers;
    LoadedJpeg jpeg(kit::MakeJpeg(recipe));
    EXPECT_EQ(jpeg.Metadata.Orientation, TOrientation::Upright);
    const TBitmap& fitted = jpeg.Fit(40);
    ASSERT_EQ(fitted.Width(), expected.Width());
    ASSERT_EQ(fitted.Height(), expected.Height());
    for (int y = 0; y < fitted.Height(); ++y) {
      ASSERT_EQ(0, std::memcmp(fitted.ScanLine(y), expected.ScanLine(y), fitted.Stride()));
    }
  }
}

// The first EXIF block counts; an XMP packet in APP1 before it is passed over, and a second EXIF
// block after it is not read.
TEST(Orientation, TheFirstExifBlockCounts) {
  const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0, '<', 'x', '/', '>'};
  kit::JpegRecipe recipe;
  recipe.markers = {{kApp1, xmp},
                    {kApp1, kit::OrientationBlock(true, 8)},
                    {kApp1, kit::OrientationBlock(true, 3)}};
  EXPECT_EQ(ReadJpegMetadata(kit::MakeJpeg(recipe)).Orientation, TOrientation::Rotate270CW);
}

// Every cut of a good block either still holds the whole orientation entry or reads as Upright;
// no cut reads past the end (the sanitizer build watches that).
TEST(Orientation, EveryCutOfABlockIsSafe) {
  for (const bool bigEndian : {false, true}) {
    const Bytes block = kit::OrientationBlock(bigEndian, 7);
    for (size_t keep = 0; keep <= block.size(); ++keep) {
      const Bytes cut(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(keep));
      EXPECT_EQ(ExifOrientation(cut), keep >= kit::kOrientationEntryEnd ? TOrientation::Transverse
                                                                        : TOrientation::Upright)
          << keep << " bytes";
    }
  }
}

// The thumbnail carries no tag of its own, so it shows upright everywhere: no APP1, no APP2.
TEST(Orientation, TheWrittenThumbnailCarriesNoMetadata) {
  kit::TempDir dir;
  kit::JpegRecipe recipe;
  recipe.width = 120;
  recipe.height = 80;
  recipe.markers = {{kApp1, kit::OrientationBlock(false, 6)}};
  for (auto& marker : kit::IccMarkers(kit::AdobeRgbProfile(), 2)) recipe.markers.push_back(marker);
  const auto path = dir / "photo.jpg";
  kit::WriteFile(path, kit::MakeJpeg(recipe));
  CreateThumbnail(path, path, 100, 10, fitLongerSide, clWhite, clSilver, 1, true);
  const Bytes written = kit::ReadFile(path);
  for (const auto& [code, payload] : kit::ReadMarkers(written)) {
    EXPECT_NE(code, kApp1);
    EXPECT_NE(code, kApp2);
  }
  const kit::Decoded decoded = kit::DecodeJpeg(written);
  EXPECT_EQ(decoded.width, 100);
  EXPECT_EQ(decoded.height, 100);
}

}  // namespace

// Colour: a picture with an embedded ICC profile comes out in sRGB as a colour-managed viewer shows
// it; one without a profile, or with a profile that cannot be used, comes out as stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "JPEGResizer.h"
#include "Metadata.h"
#include "Pictures.h"

namespace {

using kit::Bytes;
using kit::IccPiece;
using kit::kApp1;
using kit::kApp2;
using kit::LoadedJpeg;
using Markers = std::vector<kit::Marker>;
using Rgb = std::array<double, 3>;

constexpr int kPatch = 16;  // flat square patches, aligned to whole MCUs

// A row of flat patches, 16 x 16 each, with these markers. Components 3 takes RGB patches, 1 gray
// (the first sample), 4 ink amounts 0..255 stored Adobe-inverted.
Bytes PatchPicture(int components, const std::vector<std::array<int, 4>>& patches,
                   const Markers& markers, bool ycck = false) {
  const int width = kPatch * static_cast<int>(patches.size());
  Bytes pixels;
  for (int y = 0; y < kPatch; ++y) {
    for (const auto& patch : patches) {
      for (int x = 0; x < kPatch; ++x) {
        for (int c = 0; c < components; ++c) {
          const int value = patch[static_cast<size_t>(c)];
          pixels.push_back(static_cast<uint8_t>(components == 4 ? 255 - value : value));
        }
      }
    }
  }
  kit::JpegRecipe settings;
  settings.hSampling = settings.vSampling = ycck ? 2 : 1;
  settings.quality = 98;
  settings.ycck = ycck;
  settings.markers = markers;
  return kit::MakeJpegFromPixels(width, kPatch, components, pixels, settings);
}

// The fitted picture at its own size: full-size decode and a one-to-one resample.
std::unique_ptr<LoadedJpeg> Fit(const Bytes& stream) {
  auto jpeg = std::make_unique<LoadedJpeg>(stream);
  jpeg->Fit(jpeg->Picture.StoredWidth());
  return jpeg;
}

std::array<int, 3> PatchCentre(const TBitmap& bitmap, int patch) {
  return kit::RgbAt(bitmap, patch * kPatch + kPatch / 2, kPatch / 2);
}

void ExpectNear(const std::array<int, 3>& actual, const Rgb& expected, double tolerance) {
  for (size_t c = 0; c < 3; ++c) {
    EXPECT_NEAR(actual[c], expected[c], tolerance)
        << "channel " << c << " of " << actual[0] << "," << actual[1] << "," << actual[2];
  }
}

// sRGB's encoding of linear light 0..1, to 0..255, clipped as an 8-bit result is.
double SrgbEncode(double linear) {
  linear = std::clamp(linear, 0.0, 1.0);
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return 255 * v;
}

// What a colour-managed viewer shows for an Adobe RGB (1998) value: its gamma, its primaries to
// XYZ (D65), XYZ to linear sRGB (D65), sRGB's encoding. Both matrices from their primaries.
Rgb AdobeToSrgb(const std::array<int, 4>& adobe) {
  constexpr double kAdobeToXyz[3][3] = {
      {0.57667, 0.18556, 0.18823}, {0.29734, 0.62736, 0.07529}, {0.02703, 0.07069, 0.99134}};
  constexpr double kXyzToSrgb[3][3] = {
      {3.24097, -1.53738, -0.49861}, {-0.96924, 1.87597, 0.04156}, {0.05563, -0.20398, 1.05697}};
  double linear[3], xyz[3] = {0, 0, 0};
  for (int c = 0; c < 3; ++c)
    linear[c] = std::pow(adobe[static_cast<size_t>(c)] / 255.0, 563.0 / 256);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) xyz[r] += kAdobeToXyz[r][c] * linear[c];
  }
  Rgb srgb{};
  for (int r = 0; r < 3; ++r) {
    double v = 0;
    for (int c = 0; c < 3; ++c) v += kXyzToSrgb[r][c] * xyz[c];
    srgb[static_cast<size_t>(r)] = SrgbEncode(v);
  }
  return srgb;
}

// A saturated green past sRGB's gamut (its red clips to 0), a softer green inside it, a warm tone,
// and a neutral gray that must stay neutral.
const std::vector<std::array<int, 4>> kAdobePatches = {
    {60, 200, 60, 0}, {150, 210, 120, 0}, {200, 150, 100, 0}, {128, 128, 128, 0}};

struct AdobeCase {
  const char* name;
  int chunks;
  bool reversed;  // markers written last piece first
};

void PrintTo(const AdobeCase& c, std::ostream* os) {
  *os << c.name;
}

class AdobeRgb : public testing::TestWithParam<AdobeCase> {};

TEST_P(AdobeRgb, ComesOutAsTheViewerShowsIt) {
  Markers markers = kit::IccMarkers(kit::AdobeRgbProfile(), GetParam().chunks);
  if (GetParam().reversed) std::reverse(markers.begin(), markers.end());
  const auto jpeg = Fit(PatchPicture(3, kAdobePatches, markers));
  for (size_t i = 0; i < kAdobePatches.size(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    ExpectNear(PatchCentre(jpeg->Picture.Bitmap(), static_cast<int>(i)),
               AdobeToSrgb(kAdobePatches[i]), 3);
  }
}

INSTANTIATE_TEST_SUITE_P(Pieces, AdobeRgb,
                         testing::Values(AdobeCase{"OneMarker", 1, false},
                                         AdobeCase{"TwoMarkers", 2, false},
                                         AdobeCase{"ThreeMarkersLastFirst", 3, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// The fixture is only worth its name if the plain decode is visibly off.
TEST(Color, TheAdobeGreensDifferVisiblyFromTheirStoredValues) {
  for (const size_t i : {size_t{0}, size_t{1}}) {
    EXPECT_GT(std::abs(AdobeToSrgb(kAdobePatches[i])[0] - kAdobePatches[i][0]), 30);
  }
}

// A gray picture whose profile says its values are linear light: mid-gray 128 shows as sRGB 188.
TEST(Color, GrayWithAProfileComesOutAsTheViewerShowsIt) {
  const std::vector<std::array<int, 4>> patches = {{64, 0, 0, 0}, {128, 0, 0, 0}, {230, 0, 0, 0}};
  const auto jpeg = Fit(PatchPicture(1, patches, kit::IccMarkers(kit::LinearGrayProfile())));
  for (size_t i = 0; i < patches.size(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    const double level = SrgbEncode(patches[i][0] / 255.0);
    ExpectNear(PatchCentre(jpeg->Picture.Bitmap(), static_cast<int>(i)), {level, level, level}, 3);
  }
}

// Paper, full cyan, magenta with yellow, full black: each prints as the profile's ink set says,
// not as the plain conversion (white, cyan, red, black) would have it.
const std::vector<std::array<int, 4>> kInkPatches = {{0, 0, 0, 0},     {255, 0, 0, 0},
                                                     {0, 255, 255, 0}, {0, 0, 0, 255},
                                                     {128, 64, 0, 64}, {40, 200, 90, 20}};

class CmykWithProfile : public testing::TestWithParam<bool /* YCCK */> {};

TEST_P(CmykWithProfile, PrintsAsItsProfileSays) {
  const auto jpeg =
      Fit(PatchPicture(4, kInkPatches, kit::IccMarkers(kit::TestInksProfile(), 2), GetParam()));
  for (size_t i = 0; i < kInkPatches.size(); ++i) {
    SCOPED_TRACE("patch " + std::to_string(i));
    const auto& ink = kInkPatches[i];
    ExpectNear(PatchCentre(jpeg->Picture.Bitmap(), static_cast<int>(i)),
               kit::InkModelSrgb(ink[0] / 255.0, ink[1] / 255.0, ink[2] / 255.0, ink[3] / 255.0),
               4);
  }
}

INSTANTIATE_TEST_SUITE_P(Storage, CmykWithProfile, testing::Bool(),
                         [](const auto& row) { return row.param ? "Ycck" : "Cmyk"; });

Bytes Slice(const Bytes& bytes, size_t begin, size_t end) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(begin),
               bytes.begin() + static_cast<std::ptrdiff_t>(end));
}

struct DamagedCase {
  std::string name;
  int components;
  Markers markers;
};

// A profile that cannot be used leaves every pixel exactly as the same picture without one.
TEST(Color, AProfileThatCannotBeUsedChangesNothing) {
  const Bytes adobe = kit::AdobeRgbProfile();
  const size_t half = adobe.size() / 2;
  Bytes scrambled = adobe;
  for (size_t i = 128; i < scrambled.size(); ++i) scrambled[i] = static_cast<uint8_t>(i * 7);
  const Bytes link = kit::DeviceLinkProfile();

  const std::vector<DamagedCase> cases = {
      {"cut in half", 3, {IccPiece(1, 1, Slice(adobe, 0, half))}},
      {"scrambled tags", 3, {IccPiece(1, 1, scrambled)}},
      {"second piece missing", 3, {IccPiece(1, 2, Slice(adobe, 0, half))}},
      {"first piece twice",
       3,
       {IccPiece(1, 2, Slice(adobe, 0, half)), IccPiece(1, 2, Slice(adobe, 0, half)),
        IccPiece(2, 2, Slice(adobe, half, adobe.size()))}},
      {"counts disagree",
       3,
       {IccPiece(1, 2, Slice(adobe, 0, half)), IccPiece(2, 3, Slice(adobe, half, adobe.size()))}},
      {"sequence number 0",
       3,
       {IccPiece(0, 2, Slice(adobe, 0, half)), IccPiece(2, 2, Slice(adobe, half, adobe.size()))}},
      {"sequence number past the count",
       3,
       {IccPiece(1, 2, Slice(adobe, 0, half)), IccPiece(3, 2, Slice(adobe, half, adobe.size()))}},
      {"count 0", 3, {IccPiece(1, 0, adobe)}},
      {"signature only", 3, {{kApp2, Bytes{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F'}}}},
      {"gray profile on colour", 3, kit::IccMarkers(kit::LinearGrayProfile())},
      {"CMYK profile on colour", 3, kit::IccMarkers(kit::TestInksProfile())},
      {"device link on colour", 3, kit::IccMarkers(link)},
      {"colour profile on gray", 1, kit::IccMarkers(adobe)},
      {"colour profile on CMYK", 4, kit::IccMarkers(adobe)},
      {"CMYK cut in half", 4, {IccPiece(1, 1, Slice(kit::TestInksProfile(), 0, 4000))}},
  };
  const std::vector<std::array<int, 4>> patches = {
      {60, 200, 60, 0}, {200, 90, 40, 30}, {10, 20, 200, 100}};
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plain = Fit(PatchPicture(c.components, patches, {}));
    const auto damaged = Fit(PatchPicture(c.components, patches, c.markers));
    const TBitmap& expected = plain->Picture.Bitmap();
    const TBitmap& actual = damaged->Picture.Bitmap();
    ASSERT_EQ(actual.Width(), expected.Width());
    ASSERT_EQ(actual.Height(), expected.Height());
    for (int y = 0; y < actual.Height(); ++y) {
      ASSERT_EQ(0, std::memcmp(actual.ScanLine(y), expected.ScanLine(y), actual.Stride()));
    }
  }
}

// A damaged profile takes nothing else with it: the orientation still applies.
TEST(Color, ADamagedProfileLeavesTheOrientationAlone) {
  const Bytes adobe = kit::AdobeRgbProfile();
  Markers markers = {{kApp1, kit::OrientationBlock(false, 6)},
                     IccPiece(1, 2, Slice(adobe, 0, adobe.size() / 2))};
  const auto jpeg = Fit(PatchPicture(3, kAdobePatches, markers));
  EXPECT_EQ(jpeg->Picture.Width(), kPatch);
  EXPECT_EQ(jpeg->Picture.Height(), kPatch * static_cast<int>(kAdobePatches.size()));
}

}  // namespace

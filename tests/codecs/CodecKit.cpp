/*
 * Paints known pictures and builds ICC profiles as test input, then measures what a reader gives
 * back. Pixels pass between these functions as 0x00BBGGRR, red in the low byte, and one loop or
 * shift per sample takes them apart. Decoded rows gather in a sink, become a bitmap and are
 * compared sample by sample or by area means. Nothing is kept between calls.
 */
#include "CodecKit.h"

#include <algorithm>
#include <cstdlib>

#include "SysUtils.h"

namespace codeckit {

TBitmap MakeBitmap(int32_t width, int32_t height,
                   const std::function<uint32_t(int32_t, int32_t)>& colour) {
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = colour(x, y);
      // The row holds blue first, the reverse of the value's low-to-high order: 0x0000FF (red) is
      // stored as 0, 0, 255.
      row[3 * x] = static_cast<uint8_t>(c >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c);
    }
  }
  return bitmap;
}

uint32_t Quadrants(int32_t x, int32_t y, int32_t width, int32_t height) {
  // With an odd width the middle column counts as right: for 33, x = 16 is the first green one.
  const bool right = x >= width / 2;
  const bool bottom = y >= height / 2;
  if (!bottom) return right ? 0x00FF00 : 0x0000FF;
  return right ? 0xFFFFFF : 0xFF0000;
}

TBitmap DecodeUpright(TPictureReader& reader, int32_t targetEdge) {
  // The size has to be chosen before Decode, which hands over the rows at that size.
  if (targetEdge > 0) reader.ChooseSize(targetEdge);
  TBitmapSink sink;
  reader.Decode(sink);
  return TurnUpright(sink.Take(), reader.Header().Orientation);
}

int MaxDifference(const TBitmap& a, const TBitmap& b) {
  // Two 8-bit samples differ by 255 at most, so 256 exceeds every tolerance up to that.
  if (a.Width() != b.Width() || a.Height() != b.Height()) return 256;
  int worst = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      const uint32_t pa = a.Pixel(x, y);
      const uint32_t pb = b.Pixel(x, y);
      for (int shift = 0; shift < 24; shift += 8) {
        worst = std::max(worst, std::abs(int((pa >> shift) & 0xFF) - int((pb >> shift) & 0xFF)));
      }
    }
  }
  return worst;
}

uint32_t MeanColour(const TBitmap& bitmap, const TRect& rect) {
  uint64_t sums[3] = {0, 0, 0};
  uint64_t count = 0;
  for (int32_t y = rect.Top; y < rect.Bottom; ++y) {
    for (int32_t x = rect.Left; x < rect.Right; ++x) {
      const uint32_t p = bitmap.Pixel(x, y);
      for (int c = 0; c < 3; ++c) sums[c] += (p >> (8 * c)) & 0xFF;
      ++count;
    }
  }
  // An empty or inverted rectangle gives black instead of a division by zero.
  if (count == 0) return 0;
  uint32_t mean = 0;
  // Adding half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 = 3.
  for (int c = 0; c < 3; ++c)
    mean |= static_cast<uint32_t>((sums[c] + count / 2) / count) << (8 * c);
  return mean;
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) return false;
  }
  return true;
}

std::string MessageOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.Message();
  }
  return {};
}

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

std::vector<uint8_t> SavedProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // With no buffer, this call only reports the size needed; the second one writes the bytes.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<uint8_t> RgbProfile(const cmsCIExyYTRIPLE& primaries, double gamma) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  // The profile keeps its own copy of the curve, so the curve is freed here, once, though the
  // array names it three times.
  cmsFreeToneCurve(curve);
  return SavedProfile(profile);
}

std::vector<uint8_t> GrayProfile(double gamma) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  cmsFreeToneCurve(curve);
  return SavedProfile(profile);
}

std::vector<uint8_t> SrgbProfile() {
  return SavedProfile(cmsCreate_sRGBProfile());
}

}  // namespace codeckit

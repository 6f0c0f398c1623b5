// What the codec suites share: pictures to encode, the rows a reader gives kept as a bitmap, and
// comparisons of pixels within a tolerance.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <lcms2.h>

#include "Graphics.h"
#include "Picture.h"

namespace codeckit {

// A pf24bit bitmap whose pixel (x, y) is colour(x, y) as 0x00BBGGRR.
TBitmap MakeBitmap(int32_t width, int32_t height,
                   const std::function<uint32_t(int32_t, int32_t)>& colour);
// A picture that shows which way it stands: its quadrants red (top left), green (top right),
// blue (bottom left) and white (bottom right).
uint32_t Quadrants(int32_t x, int32_t y, int32_t width, int32_t height);

// The reader's whole picture (after ChooseSize(targetEdge) when targetEdge is positive), as the
// rows it hands over, turned upright by the header's orientation.
TBitmap DecodeUpright(TPictureReader& reader, int32_t targetEdge = 0);

// The largest difference of any sample of two bitmaps of the same size; 256 for different sizes.
int MaxDifference(const TBitmap& a, const TBitmap& b);
// The mean colour of a rectangle, as 0x00BBGGRR with each sample rounded.
uint32_t MeanColour(const TBitmap& bitmap, const TRect& rect);
// True when every sample of two colours (0x00BBGGRR) is within tolerance.
bool Near(uint32_t a, uint32_t b, int tolerance);

// The message of what call raises; empty when it raises nothing.
std::string MessageOf(const std::function<void()>& call);
bool StartsWith(const std::string& text, std::string_view prefix);

// ICC profiles made with Little CMS, as the bytes a file carries. SavedProfile takes the profile
// and closes it.
std::vector<uint8_t> SavedProfile(cmsHPROFILE profile);
// RGB with these primaries, D65 white and a plain gamma curve.
std::vector<uint8_t> RgbProfile(const cmsCIExyYTRIPLE& primaries, double gamma);
std::vector<uint8_t> GrayProfile(double gamma = 2.2);
std::vector<uint8_t> SrgbProfile();

}  // namespace codeckit

// Fixtures for the look of a thumbnail: EXIF blocks, ICC profiles split into APP2 markers, and the
// engine's picture loaded from bytes made at test time.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "Fixtures.h"
#include "JPEG.h"

namespace look {

using fixtures::Bytes;

constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;

// One IFD entry. A SHORT value sits in the first two bytes of the value field.
struct IfdEntry {
  uint16_t tag;
  uint16_t type;  // 3 SHORT, 4 LONG, 2 ASCII
  uint32_t count;
  uint32_t value;
};

// An APP1 payload: "Exif\0\0", a TIFF header in the given byte order pointing at IFD0 (placed right
// after the header unless ifdOffset says otherwise), and IFD0 with these entries.
Bytes ExifBlock(bool bigEndian, const std::vector<IfdEntry>& entries, uint32_t ifdOffset = 8);

// A block as cameras write it: a few entries around the orientation tag.
Bytes OrientationBlock(bool bigEndian, uint16_t orientation);

// The APP2 markers that carry profile in `chunks` pieces of near-equal size, in sequence order.
std::vector<std::pair<int, Bytes>> IccMarkers(const Bytes& profile, int chunks = 1);

// Profiles made with Little CMS.
Bytes AdobeRgbProfile();    // Adobe RGB (1998): its primaries, D65, gamma 563/256
Bytes LinearGrayProfile();  // gray with linear light, D50
// CMYK with a made-up ink set whose colours the tests know: see InkModelSrgb. Version 2, output
// class, Lab PCS, one table (AToB0) sampled on a 9-point grid.
Bytes TestInksProfile();
// What the test ink set prints: sRGB 0..255 for inks 0..1 (0 no ink), paper and four inks.
std::array<double, 3> InkModelSrgb(double c, double m, double y, double k);

// The engine's picture holding these bytes.
void Load(TJPEGImage& picture, const Bytes& jpeg);

// The pixel of a pf24bit bitmap as red, green, blue.
std::array<int, 3> Rgb(const TBitmap& bitmap, int x, int y);

}  // namespace look

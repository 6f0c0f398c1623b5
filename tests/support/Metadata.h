// What a photograph carries beside its picture, made at test time: EXIF blocks for APP1, and ICC
// profiles made with Little CMS, split into APP2 markers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Markers.h"

namespace kit {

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
// Where the orientation entry of an OrientationBlock ends.
constexpr std::size_t kOrientationEntryEnd = 6 + 8 + 2 + 3 * 12;

// One APP2 piece of a profile with a sequence number and count of the caller's choosing.
Marker IccPiece(int sequence, int count, const Bytes& data);
// The APP2 markers that carry profile in `chunks` pieces of near-equal size, in sequence order.
std::vector<Marker> IccMarkers(const Bytes& profile, int chunks = 1);

// Profiles made with Little CMS.
Bytes AdobeRgbProfile();    // Adobe RGB (1998): its primaries, D65, gamma 563/256
Bytes LinearGrayProfile();  // gray with linear light, D50
// CMYK with a made-up ink set whose colours the tests know: see InkModelSrgb. Version 2, output
// class, Lab PCS, one table (AToB0) sampled on a 9-point grid.
Bytes TestInksProfile();
// A device link (RGB to RGB), which is no profile of a picture's colours.
Bytes DeviceLinkProfile();
// What the test ink set prints: sRGB 0..255 for inks 0..1 (0 no ink), paper and four inks.
std::array<double, 3> InkModelSrgb(double c, double m, double y, double k);

}  // namespace kit

// The facts of a JPEG file that its marker segments carry beside the picture: how it must be
// turned to stand upright (EXIF, APP1) and its colour profile (ICC, APP2). Read straight from the
// file's bytes, before and apart from the decode, keeping only what orientation and colour need.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "Orientation.h"

struct TJpegMetadata {
  // Upright when the file has no usable EXIF orientation.
  TOrientation Orientation = TOrientation::Upright;
  // Empty when the file has no profile, or only a broken one. At most 255 pieces of a segment each.
  std::vector<uint8_t> ColorProfile;
};

// Walks the segments from the start-of-image marker to the first scan (or the end): the first EXIF
// block gives the orientation, the ICC pieces among the APP2 segments make the profile. Segments
// are looked at in place; a stream that is not JPEG, or that is cut short, gives what was found
// before the damage.
TJpegMetadata ReadJpegMetadata(std::span<const uint8_t> stream);

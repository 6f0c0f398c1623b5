// The one EXIF fact the thumbnail needs: the orientation tag.
#pragma once

#include <cstdint>
#include <span>

#include "Orientation.h"

// True when an APP1 payload is an EXIF block ("Exif\0\0" then a TIFF structure), not XMP or another
// kind of APP1.
bool IsExifBlock(std::span<const uint8_t> app1);

// The orientation tag (0x0112) of IFD0 of an EXIF block, in either byte order. A block without the
// tag, a damaged or cut-short block, and a value outside 1 to 8 all give Upright.
TOrientation ExifOrientation(std::span<const uint8_t> app1);

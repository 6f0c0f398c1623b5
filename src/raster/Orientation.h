// The eight EXIF orientations, and turning a bitmap upright by one of them.
//
// A value tells how the stored rows must be turned for a viewer to show the picture upright; it is
// the EXIF tag's own number, so a tag value converts to it directly.
#pragma once

#include <cstdint>

#include "Graphics.h"

enum class TOrientation : uint8_t {
  Upright = 1,       // as stored
  MirrorHorizontal,  // left and right swapped
  Rotate180,
  MirrorVertical,  // top and bottom swapped
  Transpose,       // mirrored across the top-left to bottom-right diagonal
  Rotate90CW,      // turned a quarter clockwise to stand upright
  Transverse,      // mirrored across the top-right to bottom-left diagonal
  Rotate270CW,     // turned a quarter anticlockwise to stand upright
};

// True when the upright picture's width is the stored height (Transpose to Rotate270CW).
bool SwapsSides(TOrientation orientation);

// The upright picture of a pf24bit bitmap whose rows are as stored. Upright hands the bitmap back
// as it is; every other value makes a new bitmap.
TBitmap TurnUpright(TBitmap&& stored, TOrientation orientation);

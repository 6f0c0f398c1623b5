#include "Orientation.h"

#include <cassert>
#include <cstddef>

namespace {

// Where the upright pixel (X, Y) is in the stored bitmap of width W and height H:
//   x = (x0 ? W - 1 : 0) + xPerX * X + xPerY * Y,  y = (y0 ? H - 1 : 0) + yPerX * X + yPerY * Y.
struct TSourceWalk {
  bool x0AtEnd;
  bool y0AtEnd;
  int xPerX, yPerX;
  int xPerY, yPerY;
};

TSourceWalk WalkOf(TOrientation orientation) {
  switch (orientation) {
    case TOrientation::Upright:
      return {false, false, 1, 0, 0, 1};
    case TOrientation::MirrorHorizontal:
      return {true, false, -1, 0, 0, 1};
    case TOrientation::Rotate180:
      return {true, true, -1, 0, 0, -1};
    case TOrientation::MirrorVertical:
      return {false, true, 1, 0, 0, -1};
    case TOrientation::Transpose:
      return {false, false, 0, 1, 1, 0};
    case TOrientation::Rotate90CW:
      return {false, true, 0, -1, 1, 0};
    case TOrientation::Transverse:
      return {true, true, 0, -1, -1, 0};
    case TOrientation::Rotate270CW:
      return {true, false, 0, 1, -1, 0};
  }
  return {false, false, 1, 0, 0, 1};
}

}  // namespace

bool SwapsSides(TOrientation orientation) {
  return orientation >= TOrientation::Transpose && orientation <= TOrientation::Rotate270CW;
}

TBitmap TurnUpright(TBitmap&& stored, TOrientation orientation) {
  if (orientation == TOrientation::Upright) return std::move(stored);
  assert(stored.PixelFormat() == TPixelFormat::pf24bit);
  const int32_t width = stored.Width();
  const int32_t height = stored.Height();
  const bool swap = SwapsSides(orientation);
  TBitmap upright;
  upright.SetSizeUninitialised(TPixelFormat::pf24bit, swap ? height : width, swap ? width : height);
  if (upright.Empty()) return upright;

  const TSourceWalk walk = WalkOf(orientation);
  const auto stride = static_cast<std::ptrdiff_t>(stored.Stride());
  const std::ptrdiff_t x0 = walk.x0AtEnd ? width - 1 : 0;
  const std::ptrdiff_t y0 = walk.y0AtEnd ? height - 1 : 0;
  // Byte steps in the stored bitmap for one upright pixel to the right, and one upright row down.
  const std::ptrdiff_t stepX = walk.xPerX * 3 + walk.yPerX * stride;
  const std::ptrdiff_t stepY = walk.xPerY * 3 + walk.yPerY * stride;
  // Offsets rather than pointers: a walk may step before the first stored byte after its last
  // pixel.
  const uint8_t* source = stored.ScanLine(0);
  std::ptrdiff_t rowStart = x0 * 3 + y0 * stride;
  for (int32_t y = 0; y < upright.Height(); ++y, rowStart += stepY) {
    uint8_t* out = upright.ScanLine(y);
    std::ptrdiff_t in = rowStart;
    for (int32_t x = 0; x < upright.Width(); ++x, in += stepX, out += 3) {
      out[0] = source[in];
      out[1] = source[in + 1];
      out[2] = source[in + 2];
    }
  }
  return upright;
}

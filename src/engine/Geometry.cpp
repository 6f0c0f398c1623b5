#include "Geometry.h"

#include "SysUtils.h"

int32_t TargetEdge(int32_t size, int32_t padding) {
  return WrapSub(size, WrapMul(2, padding));
}

TRect FitRect(int32_t width, int32_t height, TFitMode mode, int32_t targetEdge) {
  const bool byHeight = mode == fitHeight || (mode == fitLongerSide && height > width);
  if (byHeight) return TRect{0, 0, MulDiv(width, targetEdge, height), targetEdge};
  return TRect{0, 0, targetEdge, MulDiv(height, targetEdge, width)};
}

int32_t PlacementOffset(int32_t size, int32_t extent) {
  // size / 2 - extent / 2 is a whole number or a half; halves go to the even neighbour.
  return static_cast<int32_t>(HalveRoundEven(int64_t{size} - extent));
}

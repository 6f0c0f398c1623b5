// Thumbnail geometry: the decode scale, the fitted picture and its place on the canvas.
#pragma once

#include <cstdint>

#include "Graphics.h"
#include "Picture.h"

enum TFitMode { fitWidth = 0, fitHeight = 1, fitLongerSide = 2 };

TRect FitRect(int32_t width, int32_t height, TFitMode mode, int32_t targetEdge);
// Round(size / 2 - extent / 2), a half going to the even neighbour.
int32_t PlacementOffset(int32_t size, int32_t extent);
int32_t TargetEdge(int32_t size, int32_t padding);

// Pictures for the micro-benchmarks: textured, so that no step meets a flat special case.
#pragma once

#include <cstdint>

#include "Graphics.h"

// A 24-bit bitmap of seeded noise over gradients.
TBitmap MakeTexturedBitmap(int32_t width, int32_t height, uint32_t seed);

// An 8-bit bitmap with the 236-level gray palette a grayscale decode yields.
TBitmap MakeGrayPaletteBitmap(int32_t width, int32_t height, uint32_t seed);

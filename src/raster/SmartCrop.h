// Where a thumbnail's box is cut from a picture resampled to cover it: about the centre, or where
// the picture shows most (SmartCrop.cpp says what is scored and why).
//
// An offset is the box's top-left corner in the picture's pixels; the box keeps columns
// X..X+boxWidth-1 and rows Y..Y+boxHeight-1.
#pragma once

#include <cstdint>

#include "Graphics.h"

// Where a box of boxWidth x boxHeight is cut from a picture that covers it.
struct TCropOffset {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TCropOffset&, const TCropOffset&) = default;
};

// The centred cut: (extent - box) halved, a half going to the even neighbour, on each axis.
// A box larger than the picture on an axis gives a negative offset there, which centres the
// picture in the box.
TCropOffset CentredCrop(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

// The cut that keeps the part of the picture with most detail, colour and skin tones.
// The picture is pf24bit. An axis on which the box is as large as the picture or larger is not
// cut (offset 0); an empty picture or box gives (0, 0). A picture with nothing to choose between
// gets the centred cut.
TCropOffset SmartCrop(const TBitmap& picture, int32_t boxWidth, int32_t boxHeight);

// The smart cut: a subject off the centre of a plain ground stays wholly in the box, whichever
// way the picture is cut; a picture without a subject is cut about its centre; the same picture
// is always cut the same way, and its mirror image the mirrored way.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "Bytes.h"
#include "Orientation.h"
#include "RowNames.h"
#include "SmartCrop.h"

// Offsets print as (X, Y) where a check fails; found by lookup in the offset's own namespace.
static void PrintTo(const TCropOffset& offset, std::ostream* os) {
  *os << "(" << offset.X << ", " << offset.Y << ")";
}

namespace kit {
namespace {

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kPale = 0xB0B0B0;
constexpr uint32_t kSkin = 0xE0AC8C;      // a light skin tone: Cb 103, Cr 157
constexpr uint32_t kSkyBlue = 0x8CACE0;   // the skin tone's chroma, but blue: no skin
constexpr uint32_t kDeepBlue = 0x2050D0;  // saturated, luma 80
constexpr uint32_t kDarkGrey = 0x505050;
constexpr uint32_t kDarkRed = 0x3C140A;  // luma 31  // the deep blue's luma, no colour

void Put(TBitmap& picture, int32_t x, int32_t y, uint32_t rgb) {
  uint8_t* pixel = picture.ScanLine(y) + static_cast<std::size_t>(x) * 3;
  pixel[0] = static_cast<uint8_t>(rgb);
  pixel[1] = static_cast<uint8_t>(rgb >> 8);
  pixel[2] = static_cast<uint8_t>(rgb >> 16);
}

TBitmap Plain(int32_t width, int32_t height, uint32_t rgb) {
  TBitmap picture;
  picture.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) Put(picture, x, y, rgb);
  }
  return picture;
}

enum class TSubject {
  ColouredDisc,  // flat deep blue: found by its colour
  SkinPatch,     // flat skin tone
  Checker,       // black and white checks of 4 pixels: found by its detail
  GreyDisc,      // flat dark grey of the deep blue's luma
  SkyPatch,      // flat sky blue of the skin tone's chroma
  DarkRedPatch,  // flat near-black red, with skin's Cb and Cr but too dark for skin
};

// Paints a subject of size x size pixels with its top-left corner at (left, top); discs touch all
// four sides of that square.
void Paint(TBitmap& picture, TSubject subject, int32_t left, int32_t top, int32_t size) {
  for (int32_t dy = 0; dy < size; ++dy) {
    for (int32_t dx = 0; dx < size; ++dx) {
      const int32_t u = 2 * dx + 1 - size, v = 2 * dy + 1 - size;
      const bool inDisc = u * u + v * v <= size * size;
      const bool black = (dx / 4 + dy / 4) % 2 == 0;
      switch (subject) {
        case TSubject::ColouredDisc:
          if (inDisc) Put(picture, left + dx, top + dy, kDeepBlue);
          break;
        case TSubject::GreyDisc:
          if (inDisc) Put(picture, left + dx, top + dy, kDarkGrey);
          break;
        case TSubject::SkinPatch:
          Put(picture, left + dx, top + dy, kSkin);
          break;
        case TSubject::SkyPatch:
          Put(picture, left + dx, top + dy, kSkyBlue);
          break;
        case TSubject::DarkRedPatch:
          Put(picture, left + dx, top + dy, kDarkRed);
          break;
        case TSubject::Checker:
          Put(picture, left + dx, top + dy, black ? 0x000000 : kWhite);
          break;
      }
    }
  }
}

// True when the box at offset lies in the picture and holds the whole subject.
bool Holds(TCropOffset offset, int32_t boxWidth, int32_t boxHeight, const TBitmap& picture,
           const TRect& subject) {
  return offset.X >= 0 && offset.Y >= 0 && offset.X + boxWidth <= picture.Width() &&
         offset.Y + boxHeight <= picture.Height() && offset.X <= subject.Left &&
         subject.Right <= offset.X + boxWidth && offset.Y <= subject.Top &&
         subject.Bottom <= offset.Y + boxHeight;
}

TRect Square(int32_t left, int32_t top, int32_t size) {
  return {left, top, left + size, top + size};
}

struct TSubjectCase {
  const char* name;
  int32_t width, height;
  int32_t boxWidth, boxHeight;
  uint32_t ground;
  TSubject subject;
  int32_t left, top, size;
};

// Each subject lies where the centred cut would cut into it or leave it out.
const TSubjectCase kSubjectCases[] = {
    {"ColouredDiscLeftOnGrey", 267, 200, 200, 200, kGrey, TSubject::ColouredDisc, 8, 70, 48},
    {"ColouredDiscRightOnWhite", 267, 200, 200, 200, kWhite, TSubject::ColouredDisc, 211, 20, 48},
    {"ColouredDiscTopOnWhite", 200, 267, 200, 200, kWhite, TSubject::ColouredDisc, 100, 8, 48},
    {"ColouredDiscBottomOnGrey", 200, 267, 200, 200, kGrey, TSubject::ColouredDisc, 10, 211, 48},
    {"SkinPatchLeftOnWhite", 267, 200, 200, 200, kWhite, TSubject::SkinPatch, 0, 150, 40},
    {"SkinPatchRightOnGrey", 267, 200, 200, 200, kGrey, TSubject::SkinPatch, 227, 0, 40},
    {"SkinPatchTopOnGrey", 200, 267, 200, 200, kGrey, TSubject::SkinPatch, 80, 0, 40},
    {"SkinPatchBottomOnWhite", 200, 267, 200, 200, kWhite, TSubject::SkinPatch, 160, 227, 40},
    {"CheckerLeftOnGrey", 267, 200, 200, 200, kGrey, TSubject::Checker, 4, 4, 36},
    {"CheckerRightOnWhite", 267, 200, 200, 200, kWhite, TSubject::Checker, 230, 100, 36},
    {"CheckerTopOnWhite", 200, 267, 200, 200, kWhite, TSubject::Checker, 40, 2, 36},
    {"CheckerBottomOnGrey", 200, 267, 200, 200, kGrey, TSubject::Checker, 40, 229, 36},
    // A box that is not square, and a box that fills the picture's width but one pixel.
    {"CheckerRightOfWideBox", 300, 120, 160, 120, kWhite, TSubject::Checker, 250, 40, 40},
    {"SkinPatchBottomOfTallBox", 120, 300, 120, 160, kGrey, TSubject::SkinPatch, 40, 250, 40},
    {"ColouredDiscLeftOneRowOver", 267, 201, 200, 200, kWhite, TSubject::ColouredDisc, 8, 152, 48},
    // Cut both ways.
    {"CheckerBottomRightBothWays", 320, 240, 160, 120, kGrey, TSubject::Checker, 270, 190, 40},
    {"SkinPatchTopLeftBothWays", 320, 240, 160, 120, kWhite, TSubject::SkinPatch, 5, 5, 40},
    {"ColouredDiscTopRightBothWays", 320, 240, 160, 120, kGrey, TSubject::ColouredDisc, 260, 10,
     48},
};

class SmartCropSubject : public ::testing::TestWithParam<TSubjectCase> {};

TEST_P(SmartCropSubject, KeepsTheWholeSubject) {
  const TSubjectCase& c = GetParam();
  TBitmap picture = Plain(c.width, c.height, c.ground);
  Paint(picture, c.subject, c.left, c.top, c.size);
  const TCropOffset centred = CentredCrop(c.width, c.height, c.boxWidth, c.boxHeight);
  ASSERT_FALSE(Holds(centred, c.boxWidth, c.boxHeight, picture, Square(c.left, c.top, c.size)))
      << "the centred cut already holds the subject";

  const TCropOffset offset = SmartCrop(picture, c.boxWidth, c.boxHeight);
  EXPECT_TRUE(Holds(offset, c.boxWidth, c.boxHeight, picture, Square(c.left, c.top, c.size)))
      << "box at " << ::testing::PrintToString(offset);
  EXPECT_EQ(SmartCrop(picture, c.boxWidth, c.boxHeight), offset) << "the same picture again";
}

INSTANTIATE_TEST_SUITE_P(Subjects, SmartCropSubject, ::testing::ValuesIn(kSubjectCases),
                         CaseName());

struct TPreferenceCase {
  const char* name;
  uint32_t ground;
  TSubject kept;     // on the right
  TSubject dropped;  // on the left, as far from the centre as the kept one
};

// Two subjects at the two ends of a strip, each as near the centre as the other, and the box
// holds one: the other terms weigh about alike on both, and a tie would go to the left one, so the
// right one is kept by the term under test.
const TPreferenceCase kPreferenceCases[] = {
    // Both as far from the ground's luma, so that their edges weigh the same.
    {"SkinOverTheSameChroma", kPale, TSubject::SkinPatch, TSubject::SkyPatch},
    {"ColourOverGreyOfTheSameLuma", kWhite, TSubject::ColouredDisc, TSubject::GreyDisc},
    {"CheckerOverFlatGrey", kWhite, TSubject::Checker, TSubject::GreyDisc},
    // On a ground of luma 100, between the sky blue's 168 and the dark red's 31.
    {"ColourOverTooDarkForSkin", 0x646464, TSubject::SkyPatch, TSubject::DarkRedPatch},
};

class SmartCropPreference : public ::testing::TestWithParam<TPreferenceCase> {};

TEST_P(SmartCropPreference, KeepsTheStrongerSubject) {
  const TPreferenceCase& c = GetParam();
  const int32_t size = 60, box = 100;
  TBitmap picture = Plain(400, box, c.ground);
  Paint(picture, c.dropped, 20, 20, size);
  Paint(picture, c.kept, 320, 20, size);
  const TCropOffset offset = SmartCrop(picture, box, box);
  EXPECT_TRUE(Holds(offset, box, box, picture, Square(320, 20, size)))
      << "box at " << ::testing::PrintToString(offset);
}

INSTANTIATE_TEST_SUITE_P(Terms, SmartCropPreference, ::testing::ValuesIn(kPreferenceCases),
                         CaseName());

// What a plain ground carries in its top-left third: nothing a viewer would look at.
enum class TBlemish {
  None,
  Ripple,  // a JPEG-like ripple of -2..2 on every channel
  Tint,    // red raised by 10 and blue lowered by 10: a chroma of 20 on grey
};

struct TPlainCase {
  const char* name;
  int32_t width, height;
  int32_t boxWidth, boxHeight;
  uint32_t ground;
  TBlemish blemish;
  TCropOffset centred;
};

const TPlainCase kPlainCases[] = {
    {"GreyWider", 267, 200, 200, 200, kGrey, TBlemish::None, {34, 0}},     // 33.5 to the even 34
    {"WhiteTaller", 200, 265, 200, 200, kWhite, TBlemish::None, {0, 32}},  // 32.5 to the even 32
    {"BlackBothWays", 320, 240, 160, 120, 0x000000, TBlemish::None, {80, 60}},
    {"OnePixelOver", 201, 200, 200, 200, kGrey, TBlemish::None, {0, 0}},
    {"ThreePixelsOver", 200, 203, 200, 200, kGrey, TBlemish::None, {0, 2}},
    // Colour and skin everywhere score the same everywhere.
    {"SaturatedRed", 267, 200, 200, 200, 0xE01010, TBlemish::None, {34, 0}},
    {"SkinTone", 200, 267, 200, 200, kSkin, TBlemish::None, {0, 34}},
    {"RippledGrey", 267, 200, 200, 200, kGrey, TBlemish::Ripple, {34, 0}},
    {"TintedGrey", 200, 267, 200, 200, kGrey, TBlemish::Tint, {0, 34}},
    {"RippledSkinBothWays", 300, 250, 201, 199, kSkin, TBlemish::Ripple, {50, 26}},
};

class SmartCropPlain : public ::testing::TestWithParam<TPlainCase> {};

TEST_P(SmartCropPlain, CutsAboutTheCentre) {
  const TPlainCase& c = GetParam();
  TBitmap picture = Plain(c.width, c.height, c.ground);
  for (int32_t y = 0; y < c.height / 3; ++y) {
    for (int32_t x = 0; x < c.width / 3; ++x) {
      uint8_t* pixel = picture.ScanLine(y) + static_cast<std::size_t>(x) * 3;
      if (c.blemish == TBlemish::Ripple) {
        const int32_t ripple = (x * 7 + y * 13) % 5 - 2;
        for (int i = 0; i < 3; ++i) pixel[i] = static_cast<uint8_t>(pixel[i] + ripple);
      } else if (c.blemish == TBlemish::Tint) {
        pixel[0] = static_cast<uint8_t>(pixel[0] - 10);
        pixel[2] = static_cast<uint8_t>(pixel[2] + 10);
      }
    }
  }
  EXPECT_EQ(CentredCrop(c.width, c.height, c.boxWidth, c.boxHeight), c.centred);
  const TCropOffset offset = SmartCrop(picture, c.boxWidth, c.boxHeight);
  EXPECT_EQ(offset, c.centred) << "box at " << ::testing::PrintToString(offset);
}

INSTANTIATE_TEST_SUITE_P(Grounds, SmartCropPlain, ::testing::ValuesIn(kPlainCases), CaseName());

// Flat blobs of random colours and sizes, and a few checkers, on grey: a scene with no one
// obvious subject, so that the cut rests on the sums themselves.
TBitmap Scene(int32_t width, int32_t height, uint32_t seed) {
  TBitmap picture = Plain(width, height, kGrey);
  uint32_t state = seed;
  for (int i = 0; i < 24; ++i) {
    const int32_t size = 4 + static_cast<int32_t>(NextRandom(state) % 28);
    const int32_t left = static_cast<int32_t>(NextRandom(state) % (width - size));
    const int32_t top = static_cast<int32_t>(NextRandom(state) % (height - size));
    const uint32_t rgb = NextRandom(state) & 0xFFFFFF;
    if (i % 6 == 0) {
      Paint(picture, TSubject::Checker, left, top, size);
      continue;
    }
    for (int32_t y = top; y < top + size; ++y) {
      for (int32_t x = left; x < left + size; ++x) Put(picture, x, y, rgb);
    }
  }
  return picture;
}

TEST(SmartCropMirror, MirroredPictureIsCutMirrored) {
  const int32_t width = 241, height = 163, boxWidth = 120, boxHeight = 80;
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const TBitmap picture = Scene(width, height, seed);
    const TCropOffset offset = SmartCrop(picture, boxWidth, boxHeight);
    EXPECT_EQ(SmartCrop(Scene(width, height, seed), boxWidth, boxHeight), offset);
    const int32_t mirroredX = width - boxWidth - offset.X;
    const int32_t mirroredY = height - boxHeight - offset.Y;
    struct TMirror {
      TOrientation orientation;
      TCropOffset expected;
    };
    for (const TMirror& m : {TMirror{TOrientation::MirrorHorizontal, {mirroredX, offset.Y}},
                             TMirror{TOrientation::MirrorVertical, {offset.X, mirroredY}},
                             TMirror{TOrientation::Rotate180, {mirroredX, mirroredY}}}) {
      const TBitmap mirror = TurnUpright(Scene(width, height, seed), m.orientation);
      const TCropOffset mirrored = SmartCrop(mirror, boxWidth, boxHeight);
      EXPECT_EQ(mirrored, m.expected) << "orientation " << static_cast<int>(m.orientation)
                                      << ": box at " << ::testing::PrintToString(mirrored)
                                      << ", unmirrored " << ::testing::PrintToString(offset);
    }
  }
}

struct TUncutCase {
  const char* name;
  int32_t width, height;  // 0 x 0: no picture at all
  int32_t boxWidth, boxHeight;
  TCropOffset expected;
};

// A subject at the far right and bottom, which a box that can move would move to.
const TUncutCase kUncutCases[] = {
    {"BoxIsThePicture", 200, 200, 200, 200, {0, 0}},
    {"BoxWiderThanThePicture", 200, 267, 240, 200, {0, 67}},
    {"BoxTallerThanThePicture", 267, 200, 200, 300, {67, 0}},
    {"BoxLargerBothWays", 100, 80, 120, 90, {0, 0}},
    {"ZeroBoxWidth", 267, 200, 0, 100, {0, 0}},
    {"NegativeBoxHeight", 267, 267, 100, -5, {0, 0}},
    {"NoPicture", 0, 0, 100, 100, {0, 0}},
};

class SmartCropUncut : public ::testing::TestWithParam<TUncutCase> {};

TEST_P(SmartCropUncut, LeavesAnAxisThatCannotMove) {
  const TUncutCase& c = GetParam();
  TBitmap picture;
  if (c.width > 0) {
    picture = Plain(c.width, c.height, kWhite);
    Paint(picture, TSubject::Checker, c.width - 32, c.height - 32, 32);
  }
  EXPECT_EQ(SmartCrop(picture, c.boxWidth, c.boxHeight), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Boxes, SmartCropUncut, ::testing::ValuesIn(kUncutCases), CaseName());

// Pictures one pixel thin: the score's neighbours beyond the border are the border itself.
TEST(SmartCropThin, FindsASubjectInOnePixelColumnsAndRows) {
  TBitmap column = Plain(1, 60, kWhite);
  TBitmap row = Plain(60, 1, kWhite);
  for (int32_t i = 50; i < 54; ++i) {
    Put(column, 0, i, 0x000000);
    Put(row, i, 0, 0x000000);
  }
  const TCropOffset down = SmartCrop(column, 1, 10);
  EXPECT_TRUE(Holds(down, 1, 10, column, TRect{0, 50, 1, 54}))
      << "box at " << ::testing::PrintToString(down);
  const TCropOffset across = SmartCrop(row, 10, 1);
  EXPECT_TRUE(Holds(across, 10, 1, row, TRect{50, 0, 54, 1}))
      << "box at " << ::testing::PrintToString(across);
  // A single dark pixel at the first or the last place, its edges the only score there is.
  TBitmap first = Plain(60, 1, kWhite);
  Put(first, 0, 0, 0x000000);
  EXPECT_EQ(SmartCrop(first, 10, 1), (TCropOffset{0, 0}));
  TBitmap last = Plain(1, 60, kWhite);
  Put(last, 0, 59, 0x000000);
  EXPECT_EQ(SmartCrop(last, 1, 10), (TCropOffset{0, 50}));
}

}  // namespace
}  // namespace kit

// The integer geometry of a thumbnail: decode scale, fitted rectangle, placement, MulDiv.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "Bytes.h"
#include "RowNames.h"
#include "JPEGResizer.h"
#include "SysUtils.h"

namespace {

using kit::MessageOf;

// Checks the integer arithmetic that lays out a thumbnail, without decoding a picture or touching
// a file. Tables of inputs and expected results drive the tests: the decode scale, fitted size and
// placement tables are parameterised suites in which one row is one test, while the target edge
// and the two rounding helpers loop over local arrays. The pieces share their numbers: size 200
// with padding 10 gives the edge 180 used by many scale and fit rows, and a fitted height of 135
// comes back as an extent to place in 200. The tests keep no state between them, so they can run
// in any order.
struct ScaleCase {
  const char* name;
  int32_t width;
  int32_t height;
  int32_t targetEdge;
  TJPEGScale expected;
};

// GoogleTest prints a row through this operator when a test fails. Without it the struct would be
// shown as raw bytes, including a pointer that says nothing to a reader.
std::ostream& operator<<(std::ostream& os, const ScaleCase& c) {
  return os << c.name;
}

class ChooseDecodeScaleTest : public testing::TestWithParam<ScaleCase> {};

// The limits are strict: a reduction by 2, 4 or 8 is taken only when the longer side divided by
// the edge is greater than that number. With an edge of 180, 360 gives exactly 2 and stays at full
// size, while 361 gives just over 2 and is halved.
TEST_P(ChooseDecodeScaleTest, PicksTheLargestReductionThatKeepsTheLongerSideAboveTheEdge) {
  const ScaleCase& c = GetParam();
  EXPECT_EQ(ChooseDecodeScale(c.width, c.height, c.targetEdge), c.expected);
}

// Pairs of rows one pixel apart pin each limit from both sides. In PortraitUsesHeight the width of
// 100 alone would give full size, so jsEighth proves that the height of 1441 was used. A negative
// or zero quotient lies below all the limits and gives full size.
INSTANTIATE_TEST_SUITE_P(
    Table, ChooseDecodeScaleTest,
    testing::Values(ScaleCase{"Landscape4000x3000_Eighth", 4000, 3000, 180, jsEighth},
                    ScaleCase{"Portrait2000x3000_Eighth", 2000, 3000, 180, jsEighth},
                    ScaleCase{"Square1000_Quarter", 1000, 1000, 180, jsQuarter},
                    ScaleCase{"Small300x200_Full", 300, 200, 180, jsFullSize},
                    ScaleCase{"Smaller100x50_Full", 100, 50, 180, jsFullSize},
                    ScaleCase{"QuotientExactly2_Full", 360, 100, 180, jsFullSize},
                    ScaleCase{"QuotientJustOver2_Half", 361, 100, 180, jsHalf},
                    ScaleCase{"QuotientExactly4_Half", 720, 100, 180, jsHalf},
                    ScaleCase{"QuotientJustOver4_Quarter", 721, 100, 180, jsQuarter},
                    ScaleCase{"QuotientExactly8_Quarter", 1440, 100, 180, jsQuarter},
                    ScaleCase{"QuotientJustOver8_Eighth", 1441, 100, 180, jsEighth},
                    ScaleCase{"PortraitUsesHeight", 100, 1441, 180, jsEighth},
                    ScaleCase{"PortraitHeightExactly2", 359, 360, 180, jsFullSize},
                    ScaleCase{"SquareUsesWidth", 721, 721, 180, jsQuarter},
                    ScaleCase{"NegativeEdgeGivesFull", 4000, 3000, -180, jsFullSize},
                    ScaleCase{"EmptyPictureGivesFull", 0, 0, 180, jsFullSize},
                    ScaleCase{"EdgeOfOne", 9, 1, 1, jsEighth}),
    kit::CaseName());

// A picture with real sides and an edge of zero must end in an exception and not in a scale.
// FailureTest expects the same text from CreateThumbnail for size 20 with padding 10, so changing
// it here changes what a caller sees.
TEST(ChooseDecodeScale, ZeroEdgeRaisesDivisionByZero) {
  EXPECT_EQ(MessageOf([] { ChooseDecodeScale(4000, 3000, 0); }), "Floating point division by zero");
  EXPECT_EQ(MessageOf([] { ChooseDecodeScale(1, 1, 0); }), "Floating point division by zero");
}

// Zero over zero is a separate case in floating-point arithmetic, an invalid operation and not a
// division by zero, and has its own text.
TEST(ChooseDecodeScale, ZeroOverZeroRaisesInvalidOperation) {
  EXPECT_EQ(MessageOf([] { ChooseDecodeScale(0, 0, 0); }), "Invalid floating point operation");
}

// The mode picks the side that becomes targetEdge; the other side follows in proportion and may be
// longer than the edge. Fitting 250 x 375 by width gives 180 x 270.
struct FitCase {
  const char* name;
  int32_t width;
  int32_t height;
  TFitMode mode;
  int32_t targetEdge;
  int32_t fittedWidth;
  int32_t fittedHeight;
};

std::ostream& operator<<(std::ostream& os, const FitCase& c) {
  return os << c.name;
}

class FitRectTest : public testing::TestWithParam<FitCase> {};

// The side that follows is rounded to the nearest integer: 375 * 180 / 500 is 135, 1 * 180 / 360
// is 0.5 and becomes 1, and 1 * 180 / 361 falls just short of a half and becomes 0.
TEST_P(FitRectTest, GivesTheFittedSizeAtTheOrigin) {
  const FitCase& c = GetParam();
  // The whole rectangle is compared, so left and top must be 0 too. The parentheses keep the macro
  // from splitting the braced list at its commas.
  EXPECT_EQ(FitRect(c.width, c.height, c.mode, c.targetEdge),
            (TRect{0, 0, c.fittedWidth, c.fittedHeight}));
}

// Results are not clamped: a very flat picture may get a height of 0, and a negative edge gives
// two negative sides.
INSTANTIATE_TEST_SUITE_P(
    Table, FitRectTest,
    testing::Values(FitCase{"Landscape500x375", 500, 375, fitLongerSide, 180, 180, 135},
                    FitCase{"Portrait250x375", 250, 375, fitLongerSide, 180, 120, 180},
                    FitCase{"Square250", 250, 250, fitLongerSide, 180, 180, 180},
                    FitCase{"Landscape300x200", 300, 200, fitLongerSide, 180, 180, 120},
                    FitCase{"EnlargesSmall100x50", 100, 50, fitLongerSide, 180, 180, 90},
                    FitCase{"VeryWideHeightRoundsToZero", 1250, 2, fitLongerSide, 180, 180, 0},
                    FitCase{"HalfRoundsUp", 360, 1, fitLongerSide, 180, 180, 1},
                    FitCase{"BelowHalfRoundsDown", 361, 1, fitLongerSide, 180, 180, 0},
                    FitCase{"FitWidthOnPortrait", 250, 375, fitWidth, 180, 180, 270},
                    FitCase{"FitHeightOnLandscape", 500, 375, fitHeight, 180, 240, 180},
                    FitCase{"OnePixel", 1, 1, fitLongerSide, 7, 7, 7},
                    FitCase{"NegativeEdgeLandscape", 500, 375, fitLongerSide, -180, -180, -135},
                    FitCase{"NegativeEdgePortrait", 250, 375, fitLongerSide, -180, -120, -180}),
    kit::CaseName());

struct PlacementCase {
  const char* name;
  int32_t size;
  int32_t extent;
  int32_t expected;
};

std::ostream& operator<<(std::ostream& os, const PlacementCase& c) {
  return os << c.name;
}

class PlacementOffsetTest : public testing::TestWithParam<PlacementCase> {};

// The offset is half of size less extent. 200 - 135 = 65 gives 32.5 and goes down to 32, while 200
// - 177 = 23 gives 11.5 and goes up to 12; rounding halves in one fixed direction would fail one
// of the two.
TEST_P(PlacementOffsetTest, RoundsAHalfToEven) {
  const PlacementCase& c = GetParam();
  EXPECT_EQ(PlacementOffset(c.size, c.extent), c.expected);
}

// An extent larger than the canvas gives a negative offset, with the same rule for halves: -21 / 2
// becomes -10 and -23 / 2 becomes -12.
INSTANTIATE_TEST_SUITE_P(Table, PlacementOffsetTest,
                         testing::Values(PlacementCase{"Width180In200", 200, 180, 10},
                                         PlacementCase{"Height135In200_32point5To32", 200, 135, 32},
                                         PlacementCase{"Width120In200", 200, 120, 40},
                                         PlacementCase{"Height90In200", 200, 90, 55},
                                         PlacementCase{"Size201Width180_10point5To10", 201, 180,
                                                       10},
                                         PlacementCase{"Size201Width179", 201, 179, 11},
                                         PlacementCase{"11point5To12", 200, 177, 12},
                                         PlacementCase{"LargerThanCanvas", 200, 220, -10},
                                         PlacementCase{"NegativeHalfToEven", 200, 221, -10},
                                         PlacementCase{"NegativeHalfToEvenUp", 200, 223, -12},
                                         PlacementCase{"OnePixelCanvas", 1, 1, 0},
                                         PlacementCase{"ZeroExtentHalfToEven", 1, 0, 0},
                                         PlacementCase{"ZeroExtent1point5To2", 3, 0, 2}),
                         kit::CaseName());

// Zero and negative edges are returned as they are; the calls that use the edge deal with them.
TEST(TargetEdge, IsSizeLessTwicePadding) {
  const struct {
    int32_t size, padding, expected;
  } cases[] = {{200, 10, 180},
               {20, 10, 0},
               {20, 20, -20},
               {0, -10, 20},
               {1, 0, 1},
               // Unchecked 32-bit arithmetic: twice 2^30 wraps to INT32_MIN, and 0 - INT32_MIN
               // wraps back to INT32_MIN.
               {0, 0x40000000, INT32_MIN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << " padding " << c.padding);
    EXPECT_EQ(TargetEdge(c.size, c.padding), c.expected);
  }
}

// The failure value -1 is also a possible quotient, so a caller cannot tell the two apart by the
// result alone. The range check applies to the quotient and not to the product: 65536 * 65536 / 4
// is 2^30 and fits, while dividing by 2 gives 2^31, one more than INT32_MAX.
TEST(MulDiv, RoundsHalvesAwayFromZeroAndGivesMinusOneOnFailure) {
  const struct {
    int32_t a, b, c, expected;
  } cases[] = {
      {375, 180, 500, 135},
      {10, 10, 3, 33},
      {20, 10, 3, 67},
      {5, 1, 2, 3},
      {7, 1, 2, 4},
      {1, 1, 2, 1},
      {-5, 1, 2, -3},
      {5, -1, 2, -3},
      {5, 1, -2, -3},
      {-5, -1, 2, 3},
      {-5, 1, -2, 3},
      {-10, 10, 3, -33},
      {-20, 10, 3, -67},
      {0, 12345, 7, 0},
      {1, 1, 3, 0},
      {2, 1, 3, 1},
      {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},  // 64-bit product
      {65536, 65536, 4, 1 << 30},
      {INT32_MIN, 1, 1, INT32_MIN},
      {5, 7, 0, -1},           // zero divisor
      {0, 0, 0, -1},           // zero divisor
      {INT32_MAX, 2, 1, -1},   // overflow
      {65536, 65536, 2, -1},   // exactly 2^31: overflow
      {INT32_MIN, -1, 1, -1},  // overflow
      {INT32_MIN, 2, 1, -1},   // overflow below
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "MulDiv(" << c.a << ", " << c.b << ", " << c.c << ")");
    EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected);
  }
}

// This rule differs from MulDiv's, so the two cannot stand in for each other: 5 / 2 is 3 there,
// but would be 2 here. The numerators around 2^40 show that the value is not narrowed to 32 bits.
TEST(HalveRoundEven, RoundsExactHalvesToTheEvenNeighbour) {
  const struct {
    int64_t numerator, expected;
  } cases[] = {{21, 10},
               {23, 12},
               {65, 32},
               {20, 10},
               {-21, -10},
               {-23, -12},
               {1, 0},
               {-1, 0},
               {3, 2},
               {int64_t{1} << 40, int64_t{1} << 39},
               {(int64_t{1} << 40) + 1, int64_t{1} << 39}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numerator);
    EXPECT_EQ(HalveRoundEven(c.numerator), c.expected);
  }
}

}  // namespace

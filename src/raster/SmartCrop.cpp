// The smart cut scores every pixel of the covering picture for what a viewer's eye goes to, then
// slides the box along each axis that must be cut to where the pixels it keeps score most. After
// the idea of libvips's attention crop; all in integers, so that every machine cuts the same.
//
// A pixel's score is the sum of three terms:
// - Detail: the magnitude of the luma's four-neighbour Laplacian, |4Y - left - right - up - down|
//   (0..1020), less kDetailFloor. Edges and texture are where a picture's subject usually is; the
//   floor keeps the faint ripple of a JPEG's quantisation on a plain ground from counting. Beyond
//   the border the border pixel repeats, so the picture's own frame is no edge.
// - Colour: the chroma max(R, G, B) - min(R, G, B) (0..255), less kColourFloor. Saturated things
//   stand out of a grey or beige ground; the floor ignores a ground's slight tint.
// - Skin: kSkinScore for a pixel whose Cb and Cr lie in the skin box of Chai and Ngan (Cb 77..127,
//   Cr 133..173) and which is neither nearly black nor below the colour floor (the box reaches
//   down to warm greys, and a ground's tint is no more skin than it is colour). Faces are what a
//   photograph is most often of, so a skin pixel outweighs any flat colour and counts as much as a
//   strong edge.
// Luma and chroma are BT.601 with the full 0..255 range, weights scaled by 256 and summing to 256
// (Y) or 0 (Cb, Cr), so that a grey pixel has Cb = Cr = 128 exactly; Cb and Cr are compared scaled
// by 256, against the box's ends scaled the same way, with no division.
//
// The scores are summed per column and per row; the box's offset on an axis is that of the window
// of box-many sums with the largest total. Ties (a plain picture scores 0 everywhere) go to the
// window nearest the centred cut, then to the lower offset, so that a picture without a subject is
// cut as the plain fill cuts it. The axes are chosen independently: usually only one is cut, the
// picture matching the box on the other. The picture is scored at full size, three rows of luma at
// a time: a covering picture is small, and even a few thousand pixels a side is one cheap pass.
#include "SmartCrop.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <utility>
#include <vector>

#include "SysUtils.h"

namespace {

constexpr int32_t kDetailFloor = 16;
constexpr int32_t kColourFloor = 24;
constexpr int32_t kSkinScore = 256;
constexpr int32_t kSkinLumaMin = 48;
// The skin box's ends, (C - 128) * 256.
constexpr int32_t kSkinCbLow = (77 - 128) * 256;
constexpr int32_t kSkinCbHigh = (127 - 128) * 256;
constexpr int32_t kSkinCrLow = (133 - 128) * 256;
constexpr int32_t kSkinCrHigh = (173 - 128) * 256;

int32_t Luma(const uint8_t* bgr) {
  return (77 * bgr[2] + 150 * bgr[1] + 29 * bgr[0] + 128) >> 8;
}

int32_t Above(int32_t value, int32_t floor) {
  return value > floor ? value - floor : 0;
}

// The colour and skin terms of one pixel of the given luma.
int32_t ColourScore(const uint8_t* bgr, int32_t luma) {
  const int32_t b = bgr[0], g = bgr[1], r = bgr[2];
  const int32_t chroma = std::max({r, g, b}) - std::min({r, g, b});
  if (chroma <= kColourFloor) return 0;
  int32_t score = chroma - kColourFloor;
  const int32_t cb = -43 * r - 85 * g + 128 * b;
  const int32_t cr = 128 * r - 107 * g - 21 * b;
  if (luma >= kSkinLumaMin && cb >= kSkinCbLow && cb <= kSkinCbHigh && cr >= kSkinCrLow &&
      cr <= kSkinCrHigh) {
    score += kSkinScore;
  }
  return score;
}

// The lumas of one row into entries 1..width, the border pixel repeated into entries 0 and
// width + 1.
void RowLuma(const TBitmap& picture, int32_t y, std::vector<int32_t>& luma) {
  const uint8_t* pixel = picture.ScanLine(y);
  const int32_t width = picture.Width();
  for (int32_t x = 0; x < width; ++x, pixel += 3) luma[x + 1] = Luma(pixel);
  luma[0] = luma[1];
  luma[width + 1] = luma[width];
}

struct TScoreSums {
  std::vector<int64_t> Columns;
  std::vector<int64_t> Rows;
};

TScoreSums ScoreSums(const TBitmap& picture) {
  const int32_t width = picture.Width();
  const int32_t height = picture.Height();
  TScoreSums sums{std::vector<int64_t>(width, 0), std::vector<int64_t>(height, 0)};
  const auto lumaEntries = static_cast<std::size_t>(width) + 2;
  std::vector<int32_t> above(lumaEntries), here(lumaEntries), below(lumaEntries);
  RowLuma(picture, 0, here);
  above = here;
  for (int32_t y = 0; y < height; ++y) {
    if (y + 1 < height) {
      RowLuma(picture, y + 1, below);
    } else {
      below = here;
    }
    const uint8_t* pixel = picture.ScanLine(y);
    int64_t rowSum = 0;
    for (int32_t x = 0; x < width; ++x, pixel += 3) {
      const int32_t luma = here[x + 1];
      const int32_t laplacian = 4 * luma - here[x] - here[x + 2] - above[x + 1] - below[x + 1];
      const int32_t score = Above(std::abs(laplacian), kDetailFloor) + ColourScore(pixel, luma);
      sums.Columns[x] += score;
      rowSum += score;
    }
    sums.Rows[y] = rowSum;
    // The row below becomes this row, this row the row above; the old row above is reused.
    std::swap(above, here);
    std::swap(here, below);
  }
  return sums;
}

// The offset of the window of `box` consecutive sums with the largest total; of equal totals the
// one nearest `centre`, then the lower.
int32_t BestWindow(const std::vector<int64_t>& sums, int32_t box, int32_t centre) {
  const auto extent = static_cast<int32_t>(sums.size());
  assert(box > 0 && box < extent);
  int64_t total = 0;
  for (int32_t i = 0; i < box; ++i) total += sums[i];
  int32_t best = 0;
  int64_t bestTotal = total;
  for (int32_t offset = 1; offset + box <= extent; ++offset) {
    total += sums[offset + box - 1] - sums[offset - 1];
    if (total > bestTotal ||
        (total == bestTotal && std::abs(offset - centre) < std::abs(best - centre))) {
      best = offset;
      bestTotal = total;
    }
  }
  return best;
}

}  // namespace

TCropOffset CentredCrop(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight) {
  return {static_cast<int32_t>(HalveRoundEven(int64_t{width} - boxWidth)),
          static_cast<int32_t>(HalveRoundEven(int64_t{height} - boxHeight))};
}

TCropOffset SmartCrop(const TBitmap& picture, int32_t boxWidth, int32_t boxHeight) {
  if (picture.Empty() || boxWidth <= 0 || boxHeight <= 0) return {};
  assert(picture.PixelFormat() == TPixelFormat::pf24bit);
  const bool cutAcross = boxWidth < picture.Width();
  const bool cutDown = boxHeight < picture.Height();
  if (!cutAcross && !cutDown) return {};
  const TScoreSums sums = ScoreSums(picture);
  const TCropOffset centre = CentredCrop(picture.Width(), picture.Height(), boxWidth, boxHeight);
  TCropOffset offset;
  if (cutAcross) offset.X = BestWindow(sums.Columns, boxWidth, centre.X);
  if (cutDown) offset.Y = BestWindow(sums.Rows, boxHeight, centre.Y);
  return offset;
}

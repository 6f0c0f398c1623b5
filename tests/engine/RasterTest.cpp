// The raster layer: colours, filled and framed bitmaps, the clipped plain copy and the halftone
// (exact area-average) stretch, whole or row by row.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "AreaAverage.h"
#include "Bytes.h"
#include "Graphics.h"
#include "Halftone.h"
#include "JPEGResizer.h"

namespace {

using kit::MessageOf;

// Pixels in memory as 0x00BBGGRR, row by row.
std::vector<uint32_t> PixelsOf(const TBitmap& b) {
  // The pixel at (x, y) ends up at index y * width + x, the order in which the expected vectors in
  // the tests are written.
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    for (int32_t x = 0; x < b.Width(); ++x) out.push_back(b.Pixel(x, y));
  }
  return out;
}

void SetPixel(TBitmap& b, int32_t x, int32_t y, uint32_t bgr) {
  // This writes three bytes per pixel, blue first, and so works only on pf24bit bitmaps.
  // Coordinates are used as given, and the caller must keep them inside the bitmap.
  uint8_t* p = b.ScanLine(y) + x * 3;
  p[0] = static_cast<uint8_t>(bgr >> 16);  // blue
  p[1] = static_cast<uint8_t>(bgr >> 8);   // green
  p[2] = static_cast<uint8_t>(bgr);        // red
}

TBitmap Bitmap24(int32_t width, int32_t height) {
  TBitmap b;
  b.SetSize(TPixelFormat::pf24bit, width, height);
  return b;
}

// The last case shows that a high byte which doesn't belong to a system colour is simply dropped:
// 0x7F123456 gives 0x123456.
TEST(ColorToRGB, ResolvesSystemColoursAndKeepsThreeLowBytes) {
  const struct {
    TColor color;
    uint32_t expected;
  } cases[] = {{clWhite, 0xFFFFFF},   {clBlack, 0},       {clSilver, 0xC0C0C0},
               {0x123456, 0x123456},  {clNone, 0xFFFFFF}, {clBtnFace, 0xF0F0F0},
               {0x7F123456, 0x123456}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.color);
    EXPECT_EQ(ColorToRGB(c.color), c.expected);
  }
}

TEST(TBitmap, StoresBlueGreenRedAndStartsWhite) {
  TBitmap b = Bitmap24(3, 2);
  EXPECT_EQ(PixelsOf(b), std::vector<uint32_t>(6, 0xFFFFFF));
  TBitmap red = NewBlankBitmap(TRect{0, 0, 3, 2}, 0x112233);  // red 0x33, green 0x22, blue 0x11
  EXPECT_EQ(red.PixelFormat(), TPixelFormat::pf24bit);
  // Bytes 3 to 5 are the second pixel of the row, so the checks fail if a pixel doesn't take
  // exactly three bytes or its channels are in another order.
  const uint8_t* row = red.ScanLine(1);
  EXPECT_EQ(row[3], 0x11);
  EXPECT_EQ(row[4], 0x22);
  EXPECT_EQ(row[5], 0x33);
  EXPECT_EQ(red.Pixel(2, 1), 0x112233u);
}

TEST(TBitmap, ImpossibleSizesRaiseOutOfSystemResources) {
  EXPECT_EQ(MessageOf([] { NewFilledBitmap(-1, 5, clWhite, clBlack, 1); }),
            "Out of system resources");
  EXPECT_EQ(MessageOf([] { NewFilledBitmap(5, -180, clWhite, clBlack, 1); }),
            "Out of system resources");
  // 20000 x 20000 x 3 bytes is over the 1 GiB cap for one bitmap.
  EXPECT_EQ(MessageOf([] { NewFilledBitmap(20000, 20000, clWhite, clBlack, 1); }),
            "Out of system resources");
  EXPECT_EQ(MessageOf([] {
              TBitmap b;
              // 70000 x 70000 is 4.9 billion pixels, more than 32 bits can count, so a size
              // computed in 32-bit arithmetic would wrap before it could be compared with the cap.
              b.SetSize(TPixelFormat::pf24bit, 70000, 70000);
            }),
            "Out of system resources");
  EXPECT_EQ(MessageOf([] {
              TBitmap b;
              // Even at one byte per pixel this needs 1.6 billion bytes, so the cap has to hold
              // for palette bitmaps and for the uninitialised variant as well.
              b.SetSizeUninitialised(TPixelFormat::pf8bit, 40000, 40000);
            }),
            "Out of system resources");
}

TEST(TBitmap, ZeroSizeIsEmptyNotAnError) {
  TBitmap b = NewFilledBitmap(0, 0, clWhite, clBlack, 1);
  EXPECT_TRUE(b.Empty());
  // One zero dimension is enough to make a bitmap empty, even when the other is positive.
  TBitmap tall = NewFilledBitmap(0, 7, clWhite, clBlack, 1);
  EXPECT_TRUE(tall.Empty());
}

// The frame of NewFilledBitmap: a band (w + 1) / 2 pixels thick along every edge for a pen width w
// above 0, which at most fills the bitmap however wide the pen; the default pen (black, 1 pixel)
// for a width of 0 or less.
TEST(NewFilledBitmap, FramesWithABandOfHalfThePenWidth) {
  const TColor brush = 0x336699;
  const TColor pen = 0xCC8844;
  // The extreme widths guard the arithmetic: INT32_MAX + 1 doesn't fit in 32 bits, yet the band
  // must come out as 1 << 30. INT32_MIN has to take the path of the default pen like any other
  // negative width.
  const struct {
    int32_t penWidth;
    int band;
    uint32_t frame;
  } pens[] = {{INT32_MIN, 1, 0x000000},
              {-3, 1, 0x000000},
              {0, 1, 0x000000},
              {1, 1, 0xCC8844},
              {2, 1, 0xCC8844},
              {3, 2, 0xCC8844},
              {4, 2, 0xCC8844},
              {5, 3, 0xCC8844},
              {6, 3, 0xCC8844},
              {17, 9, 0xCC8844},
              {1 << 30, 1 << 29, 0xCC8844},
              {INT32_MAX - 1, 1 << 30, 0xCC8844},
              {INT32_MAX, 1 << 30, 0xCC8844}};
  const struct {
    int32_t width, height;
  } sizes[] = {{9, 7}, {1, 1}, {1, 5}, {6, 1}, {4, 4}, {3, 2}, {17, 3}};
  for (const auto& p : pens) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(testing::Message()
                   << "pen width " << p.penWidth << ", " << s.width << "x" << s.height);
      TBitmap b = NewFilledBitmap(s.width, s.height, brush, pen, p.penWidth);
      ASSERT_EQ(b.Width(), s.width);
      ASSERT_EQ(b.Height(), s.height);
      EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
      std::vector<uint32_t> expected;
      for (int y = 0; y < s.height; ++y) {
        for (int x = 0; x < s.width; ++x) {
          // With a band of 2 on 9 x 7, the brush is left in columns 2 to 6 and rows 2 to 4. For
          // the huge bands the right-hand differences become negative without overflowing, which
          // makes every pixel frame.
          const bool inBand =
              x < p.band || y < p.band || x >= s.width - p.band || y >= s.height - p.band;
          expected.push_back(inBand ? p.frame : static_cast<uint32_t>(brush));
        }
      }
      EXPECT_EQ(PixelsOf(b), expected);
    }
  }
}

TEST(NewFilledBitmap, PaintsNoneAsWhiteAndResolvesSystemColours) {
  TBitmap b = NewFilledBitmap(5, 4, clNone, clBtnFace, 1);
  EXPECT_EQ(b.Pixel(0, 0), 0xF0F0F0u);
  EXPECT_EQ(b.Pixel(2, 2), 0xFFFFFFu);
  TBitmap c = NewFilledBitmap(5, 4, clBtnFace, clNone, 2);
  EXPECT_EQ(c.Pixel(4, 3), 0xFFFFFFu);
  // Pen width 2 gives a band of one pixel, so row 1 already belongs to the brush. A band of two
  // pixels would put the frame colour here.
  EXPECT_EQ(c.Pixel(2, 1), 0xF0F0F0u);
}

TEST(NewBlankBitmap, IsOneUniformColour) {
  for (const auto& r : {TRect{0, 0, 5, 3}, TRect{0, 0, 1, 1}, TRect{0, 0, 1, 9}}) {
    SCOPED_TRACE(testing::Message() << r.Right << "x" << r.Bottom);
    TBitmap b = NewBlankBitmap(r, 0x0A0B0C);
    EXPECT_EQ(b.Width(), r.Right);
    EXPECT_EQ(b.Height(), r.Bottom);
    EXPECT_EQ(PixelsOf(b),
              std::vector<uint32_t>(static_cast<size_t>(r.Right * r.Bottom), 0x0A0B0Cu));
  }
}

TEST(TCanvasDraw, CopiesPlainlyAndClipsAtTheEdges) {
  TBitmap source = Bitmap24(3, 2);
  // The six source pixels get distinct greys from 0x101010 to 0x606060, none of them the canvas
  // white, so a pixel that is shifted, swapped or missing can be told apart.
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x)
      SetPixel(source, x, y, 0x101010u * static_cast<uint32_t>(1 + x + 3 * y));
  }
  const struct {
    const char* name;
    int32_t x, y;
  } places[] = {{"inside", 1, 1},
                {"at origin", 0, 0},
                {"over right and bottom", 4, 4},
                {"over left and top", -2, -1},
                {"over top only", 2, -1},
                {"wholly right", 6, 0},
                {"wholly below", 0, 5},
                {"wholly left, touching", -3, 0},
                {"far away", -100, -100}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.name);
    TBitmap canvas = NewBlankBitmap(TRect{0, 0, 6, 5}, clWhite);
    canvas.Canvas().Draw(p.x, p.y, source);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        const int sx = x - p.x;
        const int sy = y - p.y;
        // A canvas pixel is expected to change only if it maps back into the 3 x 2 source. At x =
        // -3 the last source column would land on -1, so nothing may be drawn.
        const bool covered = sx >= 0 && sx < 3 && sy >= 0 && sy < 2;
        EXPECT_EQ(canvas.Pixel(x, y), covered ? source.Pixel(sx, sy) : 0xFFFFFFu)
            << "at " << x << "," << y;
      }
    }
  }
}

TEST(TCanvasDraw, SourceLargerThanCanvasCoversIt) {
  TBitmap source = NewBlankBitmap(TRect{0, 0, 10, 10}, 0x204060);
  TBitmap canvas = NewFilledBitmap(4, 3, clWhite, clSilver, 1);
  // Placed at (-2, -3), the source spans columns -2 to 7 and rows -3 to 6. It overlaps the 4 x 3
  // canvas on all sides, so the silver frame must vanish as well.
  canvas.Canvas().Draw(-2, -3, source);
  EXPECT_EQ(PixelsOf(canvas), std::vector<uint32_t>(12, 0x204060u));
}

TBitmap Stretched(const TBitmap& source, int32_t width, int32_t height) {
  // The stretch takes its output size from the target, which is therefore created at the wanted
  // size first. Its white start makes a pixel that was never written visible in most comparisons.
  TBitmap target = NewBlankBitmap(TRect{0, 0, width, height}, clWhite);
  HalftoneStretch(source, target);
  return target;
}

TEST(HalftoneStretch, FlatStaysExactlyFlat) {
  // The three channels differ, so swapped channels show up as well as weights that don't add up to
  // one. The sizes include shrinking, enlarging and, with 2 x 40, both at once.
  TBitmap source = NewBlankBitmap(TRect{0, 0, 37, 23}, 0xC17B3A);
  const struct {
    int32_t width, height;
  } sizes[] = {{37, 23}, {5, 3}, {36, 22}, {1, 1}, {100, 61}, {2, 40}, {1, 23}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
    TBitmap t = Stretched(source, s.width, s.height);
    EXPECT_EQ(PixelsOf(t),
              std::vector<uint32_t>(static_cast<size_t>(s.width * s.height), 0xC17B3Au));
  }
}

TEST(HalftoneStretch, ASingleBrightPixelKeepsItsWeight) {
  TBitmap source = NewBlankBitmap(TRect{0, 0, 4, 4}, clBlack);
  SetPixel(source, 1, 2, 0x0000FF);  // pure red
  TBitmap t = Stretched(source, 2, 2);
  // The pixel at (1, 2) falls into the lower left 2 x 2 block, which is entry 2 of the result. The
  // average must be rounded to 64, not cut to 63.
  EXPECT_EQ(PixelsOf(t), (std::vector<uint32_t>{0, 0, 64, 0}));  // 255 / 4 = 63.75
}

TEST(HalftoneStretch, OnePixelUpscalesToAFlatSquare) {
  TBitmap source = NewBlankBitmap(TRect{0, 0, 1, 1}, 0x5A1E99);
  for (int n : {1, 2, 7, 180}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(PixelsOf(Stretched(source, n, n)),
              std::vector<uint32_t>(static_cast<size_t>(n * n), 0x5A1E99u));
  }
}

TEST(HalftoneStretch, FractionalOverlapsAreCountedExactly) {
  // Three pixels 0, 90, 255 onto two: the middle one is split half and half, so the results are
  // (0 + 45) / 1.5 = 30 and (45 + 255) / 1.5 = 200.
  TBitmap source = Bitmap24(3, 1);
  SetPixel(source, 0, 0, 0x000000);
  SetPixel(source, 1, 0, 0x5A5A5A);
  SetPixel(source, 2, 0, 0xFFFFFF);
  EXPECT_EQ(PixelsOf(Stretched(source, 2, 1)), (std::vector<uint32_t>{0x1E1E1E, 0xC8C8C8}));
}

// Random pictures against an exact rational area average: every target pixel must be a correct
// rounding of the exact mean.
TEST(HalftoneStretch, MatchesTheExactAreaAverage) {
  const struct {
    int sw, sh, dw, dh;
  } cases[] = {{5, 3, 2, 2},         {7, 1, 3, 1},     {1, 7, 1, 3}, {1, 1, 5, 4},
               {3, 3, 7, 7},         {13, 11, 5, 4},   {4, 4, 2, 2}, {10, 10, 3, 7},
               {2, 9, 5, 2},         {64, 48, 17, 13}, {1, 9, 1, 1}, {500, 375, 180, 135},
               {250, 375, 120, 180}, {9, 1, 180, 1}};
  uint32_t state = 12345;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " onto " << c.dw << "x" << c.dh);
    TBitmap source = Bitmap24(c.sw, c.sh);
    std::vector<uint8_t> bgr;
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) {
        // Unsigned arithmetic wraps without undefined behaviour, and the fixed start value yields
        // the same pictures on every run.
        state = state * 1103515245u + 12345u;
        // The lowest bits of such a generator repeat after short cycles, so the 24 bits of colour
        // are taken from above them.
        const uint32_t v = (state >> 8) & 0xFFFFFF;
        SetPixel(source, x, y, v);
        // The copy is kept in the byte order of the bitmap, blue first, so that channel ch of the
        // reference matches byte x * 3 + ch of a target row.
        bgr.push_back(static_cast<uint8_t>(v >> 16));
        bgr.push_back(static_cast<uint8_t>(v >> 8));
        bgr.push_back(static_cast<uint8_t>(v));
      }
    }
    const auto reference = kit::ExactAreaAverage(bgr, c.sw, c.sh, 3, c.dw, c.dh);
    TBitmap t = Stretched(source, c.dw, c.dh);
    ASSERT_EQ(t.Width(), c.dw);
    ASSERT_EQ(t.Height(), c.dh);
    int wrong = 0;
    for (int y = 0; y < c.dh; ++y) {
      const uint8_t* row = t.ScanLine(y);
      for (int x = 0; x < c.dw; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const int value = row[x * 3 + ch];
          // The counter grows with each wrong value, but only the first five are reported; the
          // total is checked after the loops.
          if (!reference.Accepts(x, y, ch, value) && wrong++ < 5) {
            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << ch << ": " << value
                          << ", exact mean rounds to " << reference.Rounded(x, y, ch);
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(HalftoneStretch, GrayPaletteSourceGivesTrueColourAverages) {
  TBitmap source;
  source.SetSize(TPixelFormat::pf8bit, 5, 3);
  for (int j = 0; j < 236; ++j) {
    // Adding 117, about half of 235, rounds the division to nearest. The 236 entries thus spread
    // over 0 to 255: index 100 becomes 109, and index 235 becomes 255.
    const uint32_t level = static_cast<uint32_t>((j * 255 + 117) / 235);
    source.Palette()[static_cast<size_t>(j)] = level * 0x010101u;
  }
  std::vector<uint8_t> expanded;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      // Index and grey level differ for most entries, so a stretch that averaged palette indices
      // instead of the colours behind them would miss the reference.
      const int index = (x * 47 + y * 101) % 236;
      source.ScanLine(y)[x] = static_cast<uint8_t>(index);
      const uint32_t level = source.Palette()[static_cast<size_t>(index)] & 0xFF;
      expanded.insert(expanded.end(), 3, static_cast<uint8_t>(level));
    }
  }
  const auto reference = kit::ExactAreaAverage(expanded, 5, 3, 3, 2, 2);
  TBitmap t = Stretched(source, 2, 2);
  EXPECT_EQ(t.PixelFormat(), TPixelFormat::pf24bit);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 2; ++x) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const uint32_t p = t.Pixel(x, y);
      EXPECT_TRUE(reference.Accepts(x, y, 0, static_cast<int>(p & 0xFF))) << std::hex << p;
      // Equal channels show that the grey stayed neutral, which lets the reference be checked for
      // channel 0 alone.
      EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
      EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
  }
}

// A decoder hands its rows over in strips of its own choosing; how they are grouped must not change
// a pixel, shrinking or enlarging.
TEST(THalftoneStretcher, RowsInStripsGiveTheWholeStretch) {
  // The cases shrink both ways, enlarge both ways, and change only the height, so a target row may
  // need many source rows or a source row may feed several target rows.
  const struct { int sw, sh, dw, dh; } cases[] = {{23, 37, 7, 11}, {7, 11, 23, 37}, {5, 40, 5, 3}};
  uint32_t state = 777;
  for (const auto& c : cases) {
    TBitmap source = Bitmap24(c.sw, c.sh);
    for (int y = 0; y < c.sh; ++y) {
      for (int x = 0; x < c.sw; ++x) SetPixel(source, x, y, kit::NextRandom(state) & 0xFFFFFF);
    }
    const TBitmap whole = Stretched(source, c.dw, c.dh);
    for (const int strip : {1, 2, 5, 16, c.sh}) {
      SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " onto " << c.dw << "x" << c.dh
                                      << " in strips of " << strip);
      TBitmap target = NewBlankBitmap(TRect{0, 0, c.dw, c.dh}, clWhite);
      THalftoneStretcher stretcher(target);
      // Begin announces the format and full size of the source before any row arrives. The rows
      // then have to follow from top to bottom, with none left out.
      stretcher.Begin(TRowShape{TRowFormat::Bgr, c.sw, c.sh, {}});
      for (int y = 0; y < c.sh; y += strip) {
        // The stretcher must not report completion while rows are outstanding, so this is asked
        // before each strip and the opposite once after the last.
        EXPECT_FALSE(stretcher.Complete());
        // The last strip may be shorter: 37 rows in strips of 16 arrive as 16, 16 and 5. Without
        // the minimum, rows beyond the end of the source would be read.
        stretcher.Rows(source.ScanLine(y), source.Stride(), std::min(strip, c.sh - y));
      }
      EXPECT_TRUE(stretcher.Complete());
      EXPECT_EQ(PixelsOf(target), PixelsOf(whole));
    }
  }
}

}  // namespace

// The raster layer: colours, 24-bit and 8-bit gray-palette bitmaps, and a canvas with brush, pen,
// rectangle, plain copy and the halftone (area-averaging) stretch.
//
// Conventions for the whole layer:
// - A bitmap is stored top row first; each row is `Stride()` bytes, the first `Width() * 3`
//   (pf24bit: blue, green, red per pixel) or `Width()` (pf8bit: palette index per pixel) of which
//   carry pixels. Rows are not padded beyond what the pixels need.
// - Rectangles are half-open: (left, top, right, bottom) covers columns left..right-1.
// - Pixel data of any one bitmap is capped at kMaxBitmapBytes; a bitmap that cannot be made
//   (negative size, over the cap, no memory) raises "Out of system resources".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

// Bits 0-7 red, 8-15 green, 16-23 blue. Negative values name a system colour by their low byte.
using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);

constexpr std::size_t kMaxBitmapBytes = std::size_t{1} << 30;

// The plain 0x00BBGGRR value a colour is drawn with: system colours come from a fixed table of the
// usual values (clBtnFace is $F0F0F0); every other value keeps its three low bytes, so clNone
// paints white.
uint32_t ColorToRGB(TColor color);

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  int32_t Width() const { return Right - Left; }
  int32_t Height() const { return Bottom - Top; }
  friend bool operator==(const TRect&, const TRect&) = default;
};

enum class TPixelFormat { pf8bit, pf24bit };

struct TBrush {
  TColor Color = clWhite;
};

struct TPen {
  TColor Color = clBlack;
  int32_t Width = 1;
};

enum class TStretchMode { Plain, Halftone };

class TBitmap;

// Receives a picture's rows in order, top to bottom: pf24bit pixels or pf8bit palette indices (the
// palette is given once, before the first row), `count` rows of `stride` bytes each.
class TRowSink {
 public:
  virtual ~TRowSink() = default;
  virtual void Begin(TPixelFormat format, int32_t width, int32_t height,
                     const std::array<uint32_t, 256>& palette) = 0;
  virtual void Rows(const uint8_t* first, std::size_t stride, int32_t count) = 0;
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& owner) : owner_(owner) {}
  TBrush Brush;
  TPen Pen;
  TStretchMode StretchMode = TStretchMode::Plain;

  // The whole bitmap: (0, 0, width, height).
  TRect ClipRect() const;

  // Fills the inside with the brush and strokes the outline with the pen. The outline runs along
  // the outermost rows and columns of the rectangle; a pen wider than one pixel is centred on it,
  // so (width + 1) / 2 pixels of it fall inside.
  void Rectangle(const TRect& r);

  // Plain pixel-for-pixel copy of source with its top-left corner at (x, y), clipped to this
  // bitmap.
  void Draw(int32_t x, int32_t y, const TBitmap& source);

  // Stretches the whole source onto dest. In halftone mode every target pixel takes the average
  // colour of the source area that maps onto it (fractional coverage counted exactly).
  void StretchDraw(const TRect& dest, const TBitmap& source);

 private:
  TBitmap& owner_;
};

class TBitmap {
 public:
  TBitmap();
  TBitmap(TBitmap&& other) noexcept;
  TBitmap& operator=(TBitmap&& other) noexcept;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  ~TBitmap();

  // Sizes the bitmap; new pixels start white (palette index 255 for pf8bit).
  void SetSize(int32_t width, int32_t height);
  void SetPixelFormat(TPixelFormat format);
  void SetWidth(int32_t width) { SetSize(width, height_); }
  void SetHeight(int32_t height) { SetSize(width_, height); }

  // Sizes the bitmap without painting it, for a caller that writes every pixel itself.
  void SetSizeUninitialised(TPixelFormat format, int32_t width, int32_t height);

  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  TPixelFormat PixelFormat() const { return format_; }
  std::size_t Stride() const { return stride_; }
  bool Empty() const { return width_ <= 0 || height_ <= 0; }

  uint8_t* ScanLine(int32_t row) { return pixels_.get() + static_cast<std::size_t>(row) * stride_; }
  const uint8_t* ScanLine(int32_t row) const {
    return pixels_.get() + static_cast<std::size_t>(row) * stride_;
  }

  // The palette of a pf8bit bitmap as 0x00BBGGRR values.
  std::array<uint32_t, 256>& Palette() { return palette_; }
  const std::array<uint32_t, 256>& Palette() const { return palette_; }

  // The colour of one pixel as 0x00BBGGRR, through the palette for pf8bit.
  uint32_t Pixel(int32_t x, int32_t y) const;

  TCanvas& Canvas() { return canvas_; }

 private:
  void Allocate(TPixelFormat format, int32_t width, int32_t height);

  TPixelFormat format_ = TPixelFormat::pf24bit;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::size_t stride_ = 0;
  std::unique_ptr<uint8_t[]> pixels_;
  std::array<uint32_t, 256> palette_{};
  TCanvas canvas_{*this};
};

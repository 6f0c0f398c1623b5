// The raster layer: colours, 24-bit and 8-bit gray-palette bitmaps, a canvas with brush, pen,
// rectangle and plain copy, and the sink through which a decoder hands over its rows. The halftone
// (area-averaging) stretch is Halftone.h.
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

// Inks to blue, green, red, count pixels: four samples in (cyan, magenta, yellow, black), three
// out. Inverted inks (Adobe's, as nearly every CMYK JPEG stores them) read 255 as no ink.
void InksToBgr(const uint8_t* in, uint8_t* out, int32_t count, bool inverted);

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

class TBitmap;

// How a decoder's rows are laid out: palette indices (8 bits a pixel), blue, green, red (24 bits),
// or four inks as stored, 0 meaning no ink (CMYK) or 255 meaning no ink (Adobe's inverted CMYK).
enum class TRowFormat { Indexed, Bgr, Cmyk, CmykInverted };

struct TRowShape {
  TRowFormat Format = TRowFormat::Bgr;
  int32_t Width = 0;
  int32_t Height = 0;
  std::array<uint32_t, 256> Palette{};  // 0x00BBGGRR, for Indexed rows
};

// Receives a picture's rows in order, top to bottom: `count` rows of `stride` bytes each, laid out
// as the shape given once before the first row says.
class TRowSink {
 public:
  virtual ~TRowSink() = default;
  virtual void Begin(const TRowShape& shape) = 0;
  virtual void Rows(const uint8_t* first, std::size_t stride, int32_t count) = 0;
};

// Takes rows and keeps nothing, for a decode that only has to show whether the data decodes.
class TDiscardRows : public TRowSink {
 public:
  void Begin(const TRowShape&) override {}
  void Rows(const uint8_t*, std::size_t, int32_t) override {}
};

class TCanvas {
 public:
  explicit TCanvas(TBitmap& owner) : owner_(owner) {}
  TBrush Brush;
  TPen Pen;

  // The whole bitmap: (0, 0, width, height).
  TRect ClipRect() const;

  // Fills the inside with the brush and strokes the outline with the pen. The outline runs along
  // the outermost rows and columns of the rectangle; a pen wider than one pixel is centred on it,
  // so (width + 1) / 2 pixels of it fall inside; a pen as wide as the rectangle fills it.
  void Rectangle(const TRect& r);

  // Plain pixel-for-pixel copy of source with its top-left corner at (x, y), clipped to this
  // bitmap.
  void Draw(int32_t x, int32_t y, const TBitmap& source);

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

  // Sizes the bitmap; every pixel starts white (palette index 255, made white, for pf8bit).
  void SetSize(TPixelFormat format, int32_t width, int32_t height);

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

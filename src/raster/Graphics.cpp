#include "Graphics.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "SysUtils.h"

namespace {

// The usual values of the system colours by index, written as 0xRRGGBB for reading.
constexpr uint32_t kSystemColorsRgb[] = {
    0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xFFFFE1, 0x000000, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0,
};

uint32_t SwapRedBlue(uint32_t rgb) {
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Fills count pixels of a 24-bit row with one colour.
void FillPixels(uint8_t* row, int32_t count, uint32_t color) {
  const uint8_t b = static_cast<uint8_t>(color >> 16);
  const uint8_t g = static_cast<uint8_t>(color >> 8);
  const uint8_t r = static_cast<uint8_t>(color);
  for (int32_t i = 0; i < count; ++i, row += 3) {
    row[0] = b;
    row[1] = g;
    row[2] = r;
  }
}

// Fills the part of rect that lies inside the bitmap.
void FillRect(TBitmap& bitmap, TRect rect, uint32_t color) {
  rect.Left = std::max(rect.Left, 0);
  rect.Top = std::max(rect.Top, 0);
  rect.Right = std::min(rect.Right, bitmap.Width());
  rect.Bottom = std::min(rect.Bottom, bitmap.Height());
  if (rect.Left >= rect.Right || rect.Top >= rect.Bottom) return;
  const std::size_t bytes = static_cast<std::size_t>(rect.Width()) * 3;
  uint8_t* first = bitmap.ScanLine(rect.Top) + static_cast<std::size_t>(rect.Left) * 3;
  FillPixels(first, rect.Width(), color);
  for (int32_t y = rect.Top + 1; y < rect.Bottom; ++y) {
    std::memcpy(bitmap.ScanLine(y) + static_cast<std::size_t>(rect.Left) * 3, first, bytes);
  }
}

}  // namespace

uint32_t ColorToRGB(TColor color) {
  if (color < 0) {
    const uint32_t index = static_cast<uint32_t>(color) & 0xFF;
    const uint32_t rgb = index < std::size(kSystemColorsRgb) ? kSystemColorsRgb[index] : 0;
    return SwapRedBlue(rgb);
  }
  return static_cast<uint32_t>(color) & 0xFFFFFF;
}

void InksToBgr(const uint8_t* in, uint8_t* out, int32_t count, bool inverted) {
  for (int32_t x = 0; x < count; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = static_cast<uint8_t>((y * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

TBitmap::TBitmap() = default;
TBitmap::~TBitmap() = default;

TBitmap::TBitmap(TBitmap&& other) noexcept {
  *this = std::move(other);
}

TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
  if (this == &other) return *this;
  format_ = other.format_;
  width_ = std::exchange(other.width_, 0);
  height_ = std::exchange(other.height_, 0);
  stride_ = std::exchange(other.stride_, 0);
  pixels_ = std::move(other.pixels_);
  palette_ = other.palette_;
  // The canvas stays bound to this bitmap; only its drawing state moves.
  canvas_.Brush = other.canvas_.Brush;
  canvas_.Pen = other.canvas_.Pen;
  return *this;
}

void TBitmap::Allocate(TPixelFormat format, int32_t width, int32_t height) {
  if (width < 0 || height < 0) RaiseOutOfResources();
  const std::size_t bytesPerPixel = format == TPixelFormat::pf24bit ? 3 : 1;
  const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
  const std::size_t bytes = stride * static_cast<std::size_t>(height);
  if (bytes > kMaxBitmapBytes) RaiseOutOfResources();
  std::unique_ptr<uint8_t[]> pixels;
  if (bytes > 0) pixels = AllocateBuffer(bytes);
  format_ = format;
  width_ = width;
  height_ = height;
  stride_ = stride;
  pixels_ = std::move(pixels);
}

void TBitmap::SetSizeUninitialised(TPixelFormat format, int32_t width, int32_t height) {
  Allocate(format, width, height);
}

void TBitmap::SetSize(TPixelFormat format, int32_t width, int32_t height) {
  Allocate(format, width, height);
  if (Empty()) return;
  if (format_ == TPixelFormat::pf24bit) {
    FillRect(*this, TRect{0, 0, width_, height_}, 0xFFFFFF);
  } else {
    palette_[255] = 0xFFFFFF;
    std::memset(pixels_.get(), 255, stride_ * static_cast<std::size_t>(height_));
  }
}

uint32_t TBitmap::Pixel(int32_t x, int32_t y) const {
  assert(x >= 0 && x < width_ && y >= 0 && y < height_);
  const uint8_t* row = ScanLine(y);
  if (format_ == TPixelFormat::pf8bit) return palette_[row[x]];
  const uint8_t* p = row + static_cast<std::size_t>(x) * 3;
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

TRect TCanvas::ClipRect() const {
  return TRect{0, 0, owner_.Width(), owner_.Height()};
}

void TCanvas::Rectangle(const TRect& r) {
  assert(owner_.PixelFormat() == TPixelFormat::pf24bit);
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  const uint32_t brush = ColorToRGB(Brush.Color);
  const uint32_t pen = ColorToRGB(Pen.Color);
  // The pen is centred on the outermost rows and columns, so (width + 1) / 2 of it lies inside;
  // worked out in 64 bits and kept within the rectangle, so that any width is a band that at most
  // fills it.
  const int64_t half = (int64_t{std::max(Pen.Width, 1)} + 1) / 2;
  const auto band = static_cast<int32_t>(std::min<int64_t>(half, std::max(r.Width(), r.Height())));
  if (2 * int64_t{band} < r.Width() && 2 * int64_t{band} < r.Height()) {
    FillRect(owner_, TRect{r.Left + band, r.Top + band, r.Right - band, r.Bottom - band}, brush);
  }
  FillRect(owner_, TRect{r.Left, r.Top, r.Right, r.Top + std::min(band, r.Height())}, pen);
  FillRect(owner_, TRect{r.Left, r.Bottom - std::min(band, r.Height()), r.Right, r.Bottom}, pen);
  FillRect(owner_, TRect{r.Left, r.Top, r.Left + std::min(band, r.Width()), r.Bottom}, pen);
  FillRect(owner_, TRect{r.Right - std::min(band, r.Width()), r.Top, r.Right, r.Bottom}, pen);
}

void TCanvas::Draw(int32_t x, int32_t y, const TBitmap& source) {
  assert(owner_.PixelFormat() == TPixelFormat::pf24bit);
  // Work in 64 bits: offsets near the 32-bit limits must not wrap into the bitmap.
  const int64_t left = std::max<int64_t>(x, 0);
  const int64_t top = std::max<int64_t>(y, 0);
  const int64_t right = std::min<int64_t>(int64_t{x} + source.Width(), owner_.Width());
  const int64_t bottom = std::min<int64_t>(int64_t{y} + source.Height(), owner_.Height());
  if (left >= right || top >= bottom) return;
  const auto width = static_cast<std::size_t>(right - left);
  const auto sourceLeft = static_cast<std::size_t>(left - x);
  for (int64_t row = top; row < bottom; ++row) {
    uint8_t* out = owner_.ScanLine(static_cast<int32_t>(row)) + static_cast<std::size_t>(left) * 3;
    const uint8_t* in = source.ScanLine(static_cast<int32_t>(row - y));
    if (source.PixelFormat() == TPixelFormat::pf24bit) {
      std::memcpy(out, in + sourceLeft * 3, width * 3);
    } else {
      for (std::size_t i = 0; i < width; ++i, out += 3) {
        const uint32_t c = source.Palette()[in[sourceLeft + i]];
        out[0] = static_cast<uint8_t>(c >> 16);
        out[1] = static_cast<uint8_t>(c >> 8);
        out[2] = static_cast<uint8_t>(c);
      }
    }
  }
}

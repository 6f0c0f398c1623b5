/*
 * Holds what picture readers share: picking a reduced scale, refusing costly files, wording
 * failures, and turning decoded rows into plain 24-bit pixels. The size and memory checks work on
 * figures alone, so they can run before any large buffer exists. A decode drives the bitmap sink
 * by calling Begin once and then Rows for successive bands, with a running row number joining the
 * bands.
 */
#include "Picture.h"

#include <algorithm>
#include <string>

TJPEGScale ChooseDecodeScale(int32_t width, int32_t height, int32_t targetEdge) {
  const int32_t longer = width < height ? height : width;
  // Checked first because a floating-point division by zero would not raise: it gives infinity,
  // which would select an eighth, or NaN, which would select full size.
  if (targetEdge == 0) {
    throw Exception(longer == 0 ? QT_TRANSLATE_NOOP("Failure", "Invalid floating point operation")
                                : QT_TRANSLATE_NOOP("Failure", "Floating point division by zero"));
  }
  // The comparisons are strict so that the result never falls below the target. With a target of
  // 500, a longer side of 4000 gives exactly 8 and takes a quarter (1000), while 4001 takes an
  // eighth (501, rounded up). A negative target gives full size.
  const double quotient = static_cast<double>(longer) / targetEdge;
  if (quotient > 8) return jsEighth;
  if (quotient > 4) return jsQuarter;
  if (quotient > 2) return jsHalf;
  return jsFullSize;
}

// Fields not set here, such as the allowances per stream byte, keep their defaults.
TDecodeLimits TDecodeLimits::ForFuzzing() {
  TDecodeLimits limits;
  // A quarter megapixel reaches every road (every sampling, scale and orientation) and decodes in
  // about a millisecond under the sanitizers.
  limits.MaxDecoderMemory = 64L << 20;
  limits.MaxDeclaredPixels = uint64_t{1} << 18;
  limits.MaxScans = 20;
  limits.FreeCoefficientBytes = uint64_t{1} << 20;
  limits.FreeBlockVisits = uint64_t{32} << 10;
  limits.FreeDecodePixels = uint64_t{1} << 16;
  return limits;
}

const char* FormatTitle(TImageFormat format) {
  switch (format) {
    case TImageFormat::Png:
      return "PNG";
    case TImageFormat::Webp:
      return "WebP";
    case TImageFormat::Avif:
      return "AVIF";
    case TImageFormat::Heif:
      return "HEIF";
    case TImageFormat::Tiff:
      return "TIFF";
    case TImageFormat::Jpeg:
      break;
  }
  return "JPEG";
}

void RaiseDamaged(TImageFormat format, std::string_view reason) {
  throw Exception(
      TText(QT_TRANSLATE_NOOP("Failure", "The %1 file is damaged: %2"),
            {TText::Verbatim(FormatTitle(format)), TText::Verbatim(std::string(reason))}));
}

void RaiseNotEncoded(TImageFormat format, std::string_view reason) {
  throw Exception(
      TText(QT_TRANSLATE_NOOP("Failure", "The %1 thumbnail could not be encoded: %2"),
            {TText::Verbatim(FormatTitle(format)), TText::Verbatim(std::string(reason))}));
}

void RaiseCancelled() {
  throw Exception(TText(QT_TRANSLATE_NOOP("Failure", "Cancelled")));
}

void CheckDeclaredSize(TImageFormat format, int64_t width, int64_t height, uint64_t streamBytes,
                       const TDecodeLimits& limits, bool costlyPerPixel) {
  if (width <= 0 || height <= 0) RaiseDamaged(format, "the picture has no pixels");
  // Both sides are positive by now, so the casts to unsigned keep their values.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  // A file carries at least a little for each pixel it makes; past that, it is a bomb, however
  // small its declared picture looks beside the cap.
  const uint64_t carried = limits.FreeDecodePixels + streamBytes * limits.DecodePixelsPerStreamByte;
  // With the default limits, a 1000-byte file of a costly format may declare 33,554,432 + 512,000
  // pixels.
  if (pixels > limits.MaxDeclaredPixels || (costlyPerPixel && pixels > carried)) {
    throw Exception(TText(QT_TRANSLATE_NOOP("Failure", "The picture is too large (%1 x %2 pixels)"),
                          {TText::Number(width), TText::Number(height)}));
  }
}

void CheckDecodeMemory(uint64_t bytes, const TDecodeLimits& limits) {
  if (bytes > static_cast<uint64_t>(limits.MaxDecoderMemory)) RaiseOutOfResources();
}

// The bitmap starts uninitialised, so rows that never arrive hold no meaningful pixels;
// RowsReceived tells how many were written.
void TBitmapSink::Begin(const TRowShape& shape) {
  shape_ = shape;
  row_ = 0;
  bitmap_.SetSizeUninitialised(TPixelFormat::pf24bit, shape.Width, shape.Height);
}

void TBitmapSink::Rows(const uint8_t* first, std::size_t stride, int32_t count) {
  // The row number carries over between calls, and rows past the bitmap's height are dropped
  // rather than written outside it.
  for (int32_t i = 0; i < count && row_ < bitmap_.Height(); ++i, ++row_) {
    const uint8_t* in = first + static_cast<std::size_t>(i) * stride;
    uint8_t* out = bitmap_.ScanLine(row_);
    const int32_t width = shape_.Width;
    switch (shape_.Format) {
      case TRowFormat::Bgr:
        std::copy(in, in + static_cast<std::size_t>(width) * 3, out);
        break;
      case TRowFormat::Indexed:
        for (int32_t x = 0; x < width; ++x) {
          const uint32_t color = shape_.Palette[in[x]];
          // Palette entries hold blue in bits 16 to 23, so 0x00112233 is written as 0x11, 0x22,
          // 0x33.
          out[3 * x] = static_cast<uint8_t>(color >> 16);
          out[3 * x + 1] = static_cast<uint8_t>(color >> 8);
          out[3 * x + 2] = static_cast<uint8_t>(color);
        }
        break;
      case TRowFormat::Cmyk:
      case TRowFormat::CmykInverted:
        InksToBgr(in, out, width, shape_.Format == TRowFormat::CmykInverted);
        break;
    }
  }
}

void LayOnMatte(const uint8_t* bgra, uint8_t* out, int32_t count, uint32_t matte) {
  // Unpacked as blue, green, red, so that one index serves the pixel, the matte and the output.
  const uint32_t matteSample[3] = {(matte >> 16) & 0xFF, (matte >> 8) & 0xFF, matte & 0xFF};
  for (int32_t x = 0; x < count; ++x, bgra += 4, out += 3) {
    const uint32_t alpha = bgra[3];
    for (int c = 0; c < 3; ++c) {
      // alpha * sample + (255 - alpha) * matte, divided by 255 and rounded.
      const uint32_t sum = alpha * bgra[c] + (255 - alpha) * matteSample[c] + 128;
      // Shifts stand in for the division: alpha 128, sample 100 and matte 255 make sum 45313, then
      // (45313 + 177) >> 8 = 177, as 45185 / 255 rounds to.
      out[c] = static_cast<uint8_t>((sum + (sum >> 8)) >> 8);
    }
  }
}

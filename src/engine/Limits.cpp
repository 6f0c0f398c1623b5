#include "Limits.h"

#include <algorithm>
#include <cstdint>

#include "Geometry.h"
#include "Graphics.h"
#include "Output.h"
#include "Picture.h"

namespace {

// Every pixel of a picture in memory takes three bytes (Graphics.h).
constexpr uint64_t kMostPixelsInMemory = kMaxBitmapBytes / 3;

// What a format holds of a thumbnail that its own reader then takes back whole (VerifyPicture);
// 0 where there is no limit of that kind.
struct TFormatLimits {
  int64_t Side = 0;     // pixels on either side
  uint64_t Pixels = 0;  // pixels in all
};

TFormatLimits LimitsOf(TImageFormat format) {
  // Every reader but JPEG's refuses a picture past the default limits' declared pixels
  // (CheckDeclaredSize), so a thumbnail past them never passes its check.
  const uint64_t readBack = TDecodeLimits{}.MaxDeclaredPixels;
  switch (format) {
    case TImageFormat::Jpeg:
      // libjpeg's JPEG_MAX_DIMENSION; the JPEG check reads under a memory limit alone.
      return {65500, 0};
    case TImageFormat::Webp:
      // WEBP_MAX_DIMENSION, the format's own (WebP.cpp).
      return {16383, readBack};
    case TImageFormat::Avif:
      // libavif's reader takes no side above its default imageDimensionLimit, which Avif.cpp
      // leaves as it is.
      return {32768, readBack};
    case TImageFormat::Png:
      // libpng writes and reads no side above its default user limit (PNG_USER_WIDTH_MAX).
      return {1000000, readBack};
    case TImageFormat::Heif:
      // x265's largest side follows the proportions, by the HEVC level it chooses: no fixed side.
    case TImageFormat::Tiff:
      break;
  }
  return {0, readBack};
}

// The picture's box on one side: the side less twice the padding, in 64 bits, where TargetEdge
// wraps as the designed 32-bit arithmetic does.
int64_t BoxSide(int32_t side, int32_t padding) {
  return int64_t{side} - 2 * int64_t{padding};
}

std::optional<TText> SizeProblem(TThumbnailSize size, const TThumbnailSettings& settings) {
  const TText named = TText::Verbatim(SizeName(size));
  if (size.Width < 1 || size.Height < 1) {
    return TText(QT_TRANSLATE_NOOP("Failure",
                                   "The size %1 is smaller than a thumbnail can be: at least 1 "
                                   "pixel a side"),
                 {named});
  }
  const uint64_t pixels = static_cast<uint64_t>(size.Width) * static_cast<uint64_t>(size.Height);
  // With each photograph's own format, a size that one format cannot hold is still made for the
  // photographs of another, and fails only for the others, each with its own words.
  if (settings.Format != TOutputFormat::Same) {
    const TImageFormat written = ThumbnailFormat(settings.Format, TImageFormat::Jpeg);
    const TFormatLimits limits = LimitsOf(written);
    const TText title = TText::Verbatim(FormatTitle(written));
    if (limits.Side > 0 && std::max(size.Width, size.Height) > limits.Side) {
      return TText(QT_TRANSLATE_NOOP("Failure",
                                     "The size %1 is larger than a thumbnail can be: at most %2 "
                                     "pixels a side for %3"),
                   {named, TText::Number(limits.Side), title});
    }
    if (limits.Pixels > 0 && pixels > limits.Pixels) {
      return TText(QT_TRANSLATE_NOOP("Failure",
                                     "The size %1 is larger than a thumbnail can be: at most %2 "
                                     "pixels in all for %3"),
                   {named, TText::Number(static_cast<long long>(limits.Pixels)), title});
    }
  }
  const TText most = TText::Number(static_cast<long long>(kMostPixelsInMemory));
  if (pixels > kMostPixelsInMemory) {
    return TText(QT_TRANSLATE_NOOP("Failure",
                                   "The size %1 is larger than a thumbnail can be: a picture in "
                                   "memory holds at most %2 pixels"),
                 {named, most});
  }
  const TText padding = TText::Number(settings.Padding);
  const int64_t boxWidth = BoxSide(size.Width, settings.Padding);
  const int64_t boxHeight = BoxSide(size.Height, settings.Padding);
  if (boxWidth < 1 || boxHeight < 1) {
    return TText(QT_TRANSLATE_NOOP("Failure",
                                   "A padding of %1 leaves no room for the picture in a size of "
                                   "%2"),
                 {padding, named});
  }
  // A negative padding makes the box larger than the thumbnail, which shows the middle of the
  // picture; the picture fitted into the box is held whole all the same, as large as the box for
  // a fill or a square photograph. Divided, since the product may pass 64 bits.
  if (static_cast<uint64_t>(boxWidth) > kMostPixelsInMemory / static_cast<uint64_t>(boxHeight)) {
    return TText(QT_TRANSLATE_NOOP("Failure",
                                   "A padding of %1 makes the picture too large in a size of %2: "
                                   "a picture in memory holds at most %3 pixels"),
                 {padding, named, most});
  }
  return std::nullopt;
}

}  // namespace

std::optional<TText> SettingsProblem(const TThumbnailSettings& settings) {
  for (const TThumbnailSize size : SizesOf(settings)) {
    if (auto problem = SizeProblem(size, settings)) return problem;
  }
  return std::nullopt;
}

#include "JPEGResizer.h"

#include <algorithm>
#include <memory>

#include "ColorProfile.h"
#include "Halftone.h"
#include "Orientation.h"
#include "SysUtils.h"

namespace {

TBytes EncodeChecked(const TBitmap& canvas, const TThumbnailSettings& settings, TImageFormat format,
                     bool progressive);

}  // namespace

// 1. Load: the reader the photograph's first bytes call for.
TThumbnail MakeThumbnailOf(std::span<const uint8_t> photograph, const TThumbnailSettings& settings,
                           const TDecodeLimits& limits, const std::atomic<bool>* cancelled) {
  if (const auto problem = OutputProblem({}, settings.Format, settings.Quality, false)) {
    throw Exception(*problem);
  }
  const std::unique_ptr<TPictureReader> picture = OpenPicture(photograph, limits);
  picture->Cancelled = cancelled;
  const TPictureHeader& header = picture->Header();
  TThumbnail made;
  made.Photograph = header.Format;
  made.Written = ThumbnailFormat(settings.Format, header.Format);
  const TBitmap canvas = RenderThumbnail(*picture, settings);  // 2 to 7
  // A JPEG thumbnail is progressive exactly when its photograph was a JPEG of several scans.
  made.Bytes = EncodeChecked(canvas, settings, made.Written, header.Progressive);  // 8 and 9
  return made;
}

TBytes MakeThumbnail(std::span<const uint8_t> photograph, const TThumbnailSettings& settings,
                     const TDecodeLimits& limits, const std::atomic<bool>* cancelled) {
  return MakeThumbnailOf(photograph, settings, limits, cancelled).Bytes;
}

// 2 to 5: choose the size, decode into the resample, turn upright, colour-convert.
TBitmap ResizeToFit(TPictureReader& picture, int32_t targetEdge, TFitMode fitMode) {
  const TPictureHeader& header = picture.Header();
  picture.ChooseSize(targetEdge);
  // The fit follows the upright picture, as a viewer shows it. The rows are resampled as stored,
  // into the fitted size turned the same way, and only the small result is turned: the area
  // average treats both axes alike, so turning last gives exactly the pixels of turning first.
  const bool turned = SwapsSides(header.Orientation);
  const TRect fitted = FitRect(turned ? picture.Height() : picture.Width(),
                               turned ? picture.Width() : picture.Height(), fitMode, targetEdge);
  if (fitted.Width() < 0 || fitted.Height() < 0) {
    // A size that cannot be made still decodes first, keeping nothing, so that a damaged file
    // reports its own error; the bitmap below then fails.
    TDiscardRows nothing;
    picture.Decode(nothing);
  }
  TBitmap target =
      NewBlankBitmap(turned ? TRect{0, 0, fitted.Height(), fitted.Width()} : fitted, clWhite);
  DecodeToBitmap(picture, target);
  target = TurnUpright(std::move(target), header.Orientation);
  // Inks were converted on their way into the resample; other colours convert here, where the
  // picture is smallest.
  if (!header.Inks) {
    ConvertToSrgb(target, header.ColorProfile,
                  header.Gray ? TColorLayout::GrayInBgr : TColorLayout::Bgr);
  }
  return target;
}

void DecodeToBitmap(TPictureReader& picture, TBitmap& target) {
  THalftoneStretcher stretcher(target);
  TInkConverter inks(stretcher, picture.Header().ColorProfile);
  picture.Decode(inks);
}

// 6 and 7: make the canvas, place.
TBitmap RenderThumbnail(TPictureReader& picture, const TThumbnailSettings& settings) {
  const int32_t size = settings.Size;
  // What a transparent photograph shows through is the thumbnail's background.
  picture.Matte = ColorToRGB(settings.Background);
  const TBitmap fitted = ResizeToFit(picture, TargetEdge(size, settings.Padding), settings.FitMode);
  TBitmap canvas =
      NewFilledBitmap(size, size, settings.Background, settings.BorderColor, settings.BorderWidth);
  // Placed after the border, so a picture larger than the square covers it.
  if (!fitted.Empty()) {
    canvas.Canvas().Draw(PlacementOffset(size, fitted.Width()),
                         PlacementOffset(size, fitted.Height()), fitted);
  }
  return canvas;
}

TBitmap NewFilledBitmap(int32_t width, int32_t height, TColor brushColor, TColor penColor,
                        int32_t penWidth) {
  TBitmap bitmap;
  // The rectangle below paints every pixel, so the bitmap need not start white.
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush.Color = brushColor;
  // A width of 0 or less keeps the default pen, so a 1-pixel black frame is still drawn.
  if (penWidth > 0) {
    canvas.Pen.Color = penColor;
    canvas.Pen.Width = penWidth;
  }
  canvas.Rectangle(canvas.ClipRect());
  return bitmap;
}

TBitmap NewBlankBitmap(const TRect& rect, TColor color) {
  return NewFilledBitmap(rect.Width(), rect.Height(), color, color, 1);
}

namespace {

// 8 and 9: encode, read back.
TBytes EncodeChecked(const TBitmap& canvas, const TThumbnailSettings& settings, TImageFormat format,
                     bool progressive) {
  const int32_t quality = settings.Quality.value_or(DefaultQuality(format));
  TBytes thumbnail = EncodePicture(canvas, format, quality, progressive);
  // Bytes that do not decode cleanly to Size x Size must never take a photograph's place.
  if (!VerifyPicture(thumbnail.Span(), format, settings.Size, settings.Size)) {
    throw Exception(QT_TRANSLATE_NOOP("Failure", "Thumbnail check failed"));
  }
  return thumbnail;
}

}  // namespace

// Beside the road: what it will hold.
uint64_t ThumbnailMemory(std::span<const uint8_t> photograph, const TThumbnailSettings& settings) {
  std::unique_ptr<TPictureReader> picture;
  const int64_t targetEdge = int64_t{settings.Size} - 2 * int64_t{settings.Padding};
  try {
    picture = OpenPicture(photograph);
    if (targetEdge > 0 && targetEdge <= INT32_MAX) {
      picture->ChooseSize(static_cast<int32_t>(targetEdge));
    }
  } catch (const Exception&) {
    return 0;
  }
  // The fitted picture is at most the target edge square, the canvas the thumbnail's square, and
  // no bitmap exceeds the cap; the encoded thumbnail is smaller than its canvas.
  const auto square = [](int64_t edge) {
    const uint64_t side = static_cast<uint64_t>(std::clamp<int64_t>(edge, 0, int64_t{1} << 20));
    return std::min<uint64_t>(side * side * 3, kMaxBitmapBytes);
  };
  return picture->DecodeMemory() + square(targetEdge) + 2 * square(settings.Size);
}

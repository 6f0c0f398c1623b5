#include "JPEGResizer.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>
#include <memory>

#include "ColorProfile.h"
#include "Halftone.h"
#include "Orientation.h"
#include "SmartCrop.h"
#include "SysUtils.h"

namespace {

TBytes EncodeChecked(const TBitmap& canvas, const TThumbnailSettings& settings, TImageFormat format,
                     bool progressive, TThumbnailSize size);

}  // namespace

std::vector<TThumbnailSize> SizesOf(const TThumbnailSettings& settings) {
  if (!settings.Sizes.empty()) return settings.Sizes;
  return {TThumbnailSize{settings.Size, settings.Size}};
}

// 1. Load: the reader the photograph's first bytes call for.
TThumbnail MakeThumbnailOf(std::span<const uint8_t> photograph, const TThumbnailSettings& settings,
                           const TDecodeLimits& limits, const std::atomic<bool>* cancelled) {
  const std::vector<TThumbnailSize> sizes = SizesOf(settings);
  if (const auto problem = OutputProblem({}, settings.Format, settings.Quality, false, sizes)) {
    throw Exception(*problem);
  }
  const std::unique_ptr<TPictureReader> picture = OpenPicture(photograph, limits);
  picture->Cancelled = cancelled;
  const TPictureHeader& header = picture->Header();
  TThumbnail made;
  made.Photograph = header.Format;
  made.Written = ThumbnailFormat(settings.Format, header.Format);
  const std::vector<TBitmap> canvases = RenderThumbnails(*picture, settings);  // 2 to 7
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    // A JPEG thumbnail is progressive exactly when its photograph was a JPEG of several scans.
    TBytes bytes = EncodeChecked(canvases[i], settings, made.Written, header.Progressive,
                                 sizes[i]);  // 8 and 9
    if (i == 0) {
      made.Bytes = std::move(bytes);
    } else {
      made.Others.push_back(std::move(bytes));
    }
  }
  return made;
}

TBytes MakeThumbnail(std::span<const uint8_t> photograph, const TThumbnailSettings& settings,
                     const TDecodeLimits& limits, const std::atomic<bool>* cancelled) {
  return MakeThumbnailOf(photograph, settings, limits, cancelled).Bytes;
}

namespace {

// Hands each row on to every sink, so that one decode feeds the resample of every size.
class TRowsToEach : public TRowSink {
 public:
  explicit TRowsToEach(std::vector<TRowSink*> sinks) : sinks_(std::move(sinks)) {}
  void Begin(const TRowShape& shape) override {
    for (TRowSink* sink : sinks_) sink->Begin(shape);
  }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    for (TRowSink* sink : sinks_) sink->Rows(first, stride, count);
  }

 private:
  std::vector<TRowSink*> sinks_;
};

// The edge the decode must reach for a size: the designed square's target edge, else the longer
// side of the picture fitted or covering the box.
int32_t NeededEdge(int32_t width, int32_t height, TThumbnailSize size,
                   const TThumbnailSettings& settings) {
  if (settings.Fit == TFit::Pad && size.Square()) return TargetEdge(size.Width, settings.Padding);
  const TRect fitted =
      FittedRect(width, height, size, settings.Padding, settings.Fit, settings.FitMode);
  return std::max(fitted.Width(), fitted.Height());
}

// The edge the one decode must reach: the largest any size needs.
int32_t DecodeEdge(int32_t width, int32_t height, const TThumbnailSettings& settings) {
  int32_t edge = INT32_MIN;
  for (const TThumbnailSize size : SizesOf(settings)) {
    edge = std::max(edge, NeededEdge(width, height, size, settings));
  }
  return edge;
}

// The part of a covering picture that the box keeps.
TBitmap CutToBox(TBitmap cover, TThumbnailSize size, const TThumbnailSettings& settings) {
  const int32_t boxWidth = std::min(cover.Width(), TargetEdge(size.Width, settings.Padding));
  const int32_t boxHeight = std::min(cover.Height(), TargetEdge(size.Height, settings.Padding));
  if (boxWidth == cover.Width() && boxHeight == cover.Height()) return cover;
  const TCropOffset offset = settings.Fit == TFit::Smart
                                 ? SmartCrop(cover, boxWidth, boxHeight)
                                 : CentredCrop(cover.Width(), cover.Height(), boxWidth, boxHeight);
  TBitmap cut;
  cut.SetSizeUninitialised(TPixelFormat::pf24bit, boxWidth, boxHeight);
  cut.Canvas().Draw(-offset.X, -offset.Y, cover);
  return cut;
}

// Hands on only the rows and columns of a window of the picture, as a picture of the window's size:
// what a fill keeps of a picture far longer than its box, resampled without the rest.
class TWindowRows : public TRowSink {
 public:
  TWindowRows(TRowSink& next, const TRect& window) : next_(next), window_(window) {}
  void Begin(const TRowShape& shape) override {
    pixelBytes_ = shape.Format == TRowFormat::Indexed ? 1 : shape.Format == TRowFormat::Bgr ? 3 : 4;
    TRowShape kept = shape;
    kept.Width = window_.Width();
    kept.Height = window_.Height();
    next_.Begin(kept);
  }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    const int32_t from = std::max(row_, window_.Top);
    const int32_t to = std::min(row_ + count, window_.Bottom);
    if (from < to) {
      next_.Rows(first + static_cast<std::size_t>(from - row_) * stride +
                     static_cast<std::size_t>(window_.Left) * pixelBytes_,
                 stride, to - from);
    }
    row_ += count;
  }

 private:
  TRowSink& next_;
  const TRect window_;
  std::size_t pixelBytes_ = 3;
  int32_t row_ = 0;
};

// A cover this many times the box's pixels or more is not made whole for the smart cut: a picture
// that much longer than its box (a panorama strip into a square) is cut about its centre.
constexpr int64_t kMostSmartCover = 8;

// The part of the upright picture, width x height, that a fill keeps for a box when the covering
// picture is not made whole: the box's proportions, about the centre; nothing when it is.
std::optional<TRect> FillWindow(int32_t width, int32_t height, const TRect& cover,
                                TThumbnailSize size, const TThumbnailSettings& settings) {
  const int32_t boxWidth = TargetEdge(size.Width, settings.Padding);
  const int32_t boxHeight = TargetEdge(size.Height, settings.Padding);
  if (settings.Fit == TFit::Pad || boxWidth <= 0 || boxHeight <= 0 || width <= 0 || height <= 0) {
    return std::nullopt;
  }
  if (settings.Fit == TFit::Smart &&
      int64_t{cover.Width()} * cover.Height() < kMostSmartCover * boxWidth * boxHeight) {
    return std::nullopt;
  }
  if (cover.Width() > boxWidth) {
    const int32_t kept = std::clamp(MulDiv(height, boxWidth, boxHeight), 1, width);
    const auto left = static_cast<int32_t>(HalveRoundEven(int64_t{width} - kept));
    return TRect{left, 0, left + kept, height};
  }
  const int32_t kept = std::clamp(MulDiv(width, boxHeight, boxWidth), 1, height);
  const auto top = static_cast<int32_t>(HalveRoundEven(int64_t{height} - kept));
  return TRect{0, top, width, top + kept};
}

// Where an upright window lies in the stored rows of a picture stored storedWidth x
// storedHeight.
TRect StoredWindow(const TRect& upright, int32_t storedWidth, int32_t storedHeight,
                   TOrientation orientation) {
  const int32_t x = upright.Left, y = upright.Top, w = upright.Width(), h = upright.Height();
  const auto rect = [](int32_t left, int32_t top, int32_t width, int32_t height) {
    return TRect{left, top, left + width, top + height};
  };
  switch (orientation) {
    case TOrientation::MirrorHorizontal:
      return rect(storedWidth - x - w, y, w, h);
    case TOrientation::Rotate180:
      return rect(storedWidth - x - w, storedHeight - y - h, w, h);
    case TOrientation::MirrorVertical:
      return rect(x, storedHeight - y - h, w, h);
    case TOrientation::Transpose:
      return rect(y, x, h, w);
    case TOrientation::Rotate90CW:
      return rect(y, storedHeight - x - w, h, w);
    case TOrientation::Transverse:
      return rect(storedWidth - y - h, storedHeight - x - w, h, w);
    case TOrientation::Rotate270CW:
      return rect(storedWidth - y - h, x, h, w);
    case TOrientation::Upright:
      break;
  }
  return upright;
}

}  // namespace

// 2 to 5: choose the size, decode into the resample, turn upright, colour-convert.
TBitmap ResizeToFit(TPictureReader& picture, int32_t targetEdge, TFitMode fitMode) {
  TThumbnailSettings settings;
  settings.Sizes = {TThumbnailSize{targetEdge, targetEdge}};
  settings.Padding = 0;
  settings.FitMode = fitMode;
  return std::move(ResizeToSizes(picture, settings).front());
}

std::vector<TBitmap> ResizeToSizes(TPictureReader& picture, const TThumbnailSettings& settings) {
  const TPictureHeader& header = picture.Header();
  const std::vector<TThumbnailSize> sizes = SizesOf(settings);
  // The fit follows the upright picture, as a viewer shows it. The rows are resampled as stored,
  // into the fitted size turned the same way, and only the small result is turned: the area
  // average treats both axes alike, so turning last gives exactly the pixels of turning first.
  const bool turned = SwapsSides(header.Orientation);
  const auto upright = [&] {
    return std::pair{turned ? picture.Height() : picture.Width(),
                     turned ? picture.Width() : picture.Height()};
  };
  // One decode at the scale the largest size needs; each size is resampled from its rows.
  const auto [fullWidth, fullHeight] = upright();
  picture.ChooseSize(DecodeEdge(fullWidth, fullHeight, settings));
  const auto [width, height] = upright();
  std::vector<TRect> fitted;
  // For a fill of a picture far longer than its box, or any centred fill: the window it keeps.
  std::vector<std::optional<TRect>> windows;
  bool unmakeable = false;
  for (const TThumbnailSize size : sizes) {
    fitted.push_back(
        FittedRect(width, height, size, settings.Padding, settings.Fit, settings.FitMode));
    unmakeable = unmakeable || fitted.back().Width() < 0 || fitted.back().Height() < 0;
    windows.push_back(FillWindow(width, height, fitted.back(), size, settings));
    if (windows.back()) {
      // Resampled from the window alone, straight into the box.
      fitted.back() = TRect{0, 0, TargetEdge(size.Width, settings.Padding),
                            TargetEdge(size.Height, settings.Padding)};
    }
  }
  if (unmakeable) {
    // A size that cannot be made still decodes first, keeping nothing, so that a damaged file
    // reports its own error; the bitmap below then fails.
    TDiscardRows nothing;
    picture.Decode(nothing);
  }
  std::vector<TBitmap> targets;
  targets.reserve(sizes.size());
  for (const TRect& rect : fitted) {
    targets.push_back(
        NewBlankBitmap(turned ? TRect{0, 0, rect.Height(), rect.Width()} : rect, clWhite));
  }
  if (targets.size() == 1 && !windows.front()) {
    DecodeToBitmap(picture, targets.front());
  } else {
    std::vector<std::unique_ptr<THalftoneStretcher>> stretchers;
    std::vector<std::unique_ptr<TWindowRows>> cuts;
    std::vector<TRowSink*> sinks;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      stretchers.push_back(std::make_unique<THalftoneStretcher>(targets[i]));
      sinks.push_back(stretchers.back().get());
      if (windows[i]) {
        cuts.push_back(std::make_unique<TWindowRows>(
            *sinks.back(),
            StoredWindow(*windows[i], picture.Width(), picture.Height(), header.Orientation)));
        sinks.back() = cuts.back().get();
      }
    }
    TRowsToEach each(std::move(sinks));
    TInkConverter inks(each, header.ColorProfile);
    picture.Decode(inks);
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    TBitmap target = TurnUpright(std::move(targets[i]), header.Orientation);
    // Inks were converted on their way into the resample; other colours convert here, where the
    // picture is smallest.
    if (!header.Inks) {
      ConvertToSrgb(target, header.ColorProfile,
                    header.Gray ? TColorLayout::GrayInBgr : TColorLayout::Bgr);
    }
    if (settings.Fit != TFit::Pad && !windows[i]) {
      target = CutToBox(std::move(target), sizes[i], settings);
    }
    targets[i] = std::move(target);
  }
  return targets;
}

void DecodeToBitmap(TPictureReader& picture, TBitmap& target) {
  THalftoneStretcher stretcher(target);
  TInkConverter inks(stretcher, picture.Header().ColorProfile);
  picture.Decode(inks);
}

// 6 and 7: make the canvas, place.
TBitmap RenderThumbnail(TPictureReader& picture, const TThumbnailSettings& settings) {
  TThumbnailSettings first = settings;
  first.Sizes = {SizesOf(settings).front()};
  return std::move(RenderThumbnails(picture, first).front());
}

std::vector<TBitmap> RenderThumbnails(TPictureReader& picture, const TThumbnailSettings& settings) {
  // What a transparent photograph shows through is the thumbnail's background.
  picture.Matte = ColorToRGB(settings.Background);
  const std::vector<TThumbnailSize> sizes = SizesOf(settings);
  const std::vector<TBitmap> fitted = ResizeToSizes(picture, settings);
  std::vector<TBitmap> canvases;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const TThumbnailSize size = sizes[i];
    TBitmap canvas = NewFilledBitmap(size.Width, size.Height, settings.Background,
                                     settings.BorderColor, settings.BorderWidth);
    // Placed after the border, so a picture larger than the square covers it.
    if (!fitted[i].Empty()) {
      canvas.Canvas().Draw(PlacementOffset(size.Width, fitted[i].Width()),
                           PlacementOffset(size.Height, fitted[i].Height()), fitted[i]);
    }
    canvases.push_back(std::move(canvas));
  }
  return canvases;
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
                     bool progressive, TThumbnailSize size) {
  const int32_t quality = settings.Quality.value_or(DefaultQuality(format));
  TBytes thumbnail = EncodePicture(canvas, format, quality, progressive);
  // Bytes that do not decode cleanly to the size's pixels must never take a photograph's place.
  if (!VerifyPicture(thumbnail.Span(), format, size.Width, size.Height)) {
    throw Exception(QT_TRANSLATE_NOOP("Failure", "Thumbnail check failed"));
  }
  return thumbnail;
}

}  // namespace

// Beside the road: what it will hold.
uint64_t ThumbnailMemory(std::span<const uint8_t> photograph, const TThumbnailSettings& settings) {
  const std::vector<TThumbnailSize> sizes = SizesOf(settings);
  std::unique_ptr<TPictureReader> picture;
  bool turned = false;
  try {
    picture = OpenPicture(photograph);
    turned = SwapsSides(picture->Header().Orientation);
    const int32_t width = turned ? picture->Height() : picture->Width();
    const int32_t height = turned ? picture->Width() : picture->Height();
    const int32_t edge = DecodeEdge(width, height, settings);
    if (edge > 0) picture->ChooseSize(edge);
  } catch (const Exception&) {
    return 0;
  }
  // Each size holds its fitted picture (for a fill, the covering one), its canvas and about as
  // much again while it is encoded; no bitmap exceeds the cap.
  const auto pixels = [](int64_t width, int64_t height) {
    const auto side = [](int64_t edge) {
      return static_cast<uint64_t>(std::clamp<int64_t>(edge, 0, int64_t{1} << 20));
    };
    return std::min<uint64_t>(side(width) * side(height) * 3, kMaxBitmapBytes);
  };
  const int32_t width = turned ? picture->Height() : picture->Width();
  const int32_t height = turned ? picture->Width() : picture->Height();
  uint64_t memory = picture->DecodeMemory();
  for (const TThumbnailSize size : sizes) {
    TRect fitted =
        FittedRect(width, height, size, settings.Padding, settings.Fit, settings.FitMode);
    // A fill resampled from the window it keeps holds its box alone.
    if (FillWindow(width, height, fitted, size, settings)) {
      fitted = TRect{0, 0, TargetEdge(size.Width, settings.Padding),
                     TargetEdge(size.Height, settings.Padding)};
    }
    memory += pixels(fitted.Width(), fitted.Height()) + 2 * pixels(size.Width, size.Height);
  }
  return memory;
}

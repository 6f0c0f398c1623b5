// The road of one file, in the order it runs; each stage is named where it happens:
//   1. Load: CreateThumbnail, or the batch, reads the file whole with the identity it had.
//   2. Choose the scale, 3. decode into the resample, 4. turn upright, 5. colour-convert:
//      ResizeToFit, with DecodeToBitmap.
//   6. Make the canvas, 7. place: RenderThumbnail, with NewFilledBitmap.
//   8. Encode, 9. read back: EncodeChecked.
//   10. Replace: ReplaceWithThumbnail, or the batch's commit.
#include "JPEGResizer.h"

#include <algorithm>
#include <optional>
#include <string>

#include "BatchRun.h"
#include "ColorProfile.h"
#include "Halftone.h"
#include "Orientation.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

TExpectedFile ExpectedAt(const fs::path& output, const fs::path& source, const TLoadedFile& file) {
  const TFileIdentity now = IdentityOf(output);
  if (output == source ||
      (now.Exists && now.Device == file.Identity.Device && now.Inode == file.Identity.Inode)) {
    return TExpectedFile{file.Identity, file.Bytes.Span()};
  }
  return TExpectedFile{now, {}};
}

// Runs the batch on one file and raises its failure, if any.
void MakeInPlace(const fs::path& path, const TThumbnailSettings& settings) {
  struct TOne : TBatchObserver {
    std::optional<TFailure> failure;
    void FileMade(std::size_t) override {}
    TFailureChoice FileFailed(std::size_t, const TFailure& failed) override {
      failure = failed;
      return TFailureChoice::Stop;
    }
  } one;
  TBatchOptions options;
  options.Settings = settings;
  options.Jobs = 1;
  const TBatchResult result = RunBatch({path}, options, one);
  if (one.failure) throw Exception(one.failure->Text);
  if (result.Failure) throw Exception(result.Failure->Text);
}

TBytes EncodeChecked(TJPEGImage& picture, const TThumbnailSettings& settings);
void ReplaceWithThumbnail(const fs::path& output, const fs::path& source, const TLoadedFile& file,
                          const TBytes& thumbnail);

}  // namespace

// 1. Load.
void CreateThumbnail(const fs::path& source, const fs::path& dest, int32_t Size, int32_t Padding,
                     TFitMode FitMode, TColor Background, TColor BorderColor, int32_t BorderWidth,
                     bool Overwrite) {
  const TThumbnailSettings settings{Size, Padding, FitMode, Background, BorderColor, BorderWidth};
  // A file replaced in place takes the batch's road, as GO does: a batch of one.
  if (Overwrite && source == dest) {
    MakeInPlace(source, settings);
    return;
  }
  TLoadedFile file = ReadWholeFile(source);  // the bytes, with the identity they were read from
  file.Handle.Reset();                       // from here on memory only: source may be dest
  const TBytes thumbnail = MakeThumbnail(file.Bytes.Span(), settings);
  ReplaceWithThumbnail(FreeOutputName(dest, Overwrite), source, file, thumbnail);
}

TBytes MakeThumbnail(std::span<const uint8_t> jpeg, const TThumbnailSettings& settings,
                     const TDecodeLimits& limits, const std::atomic<bool>* cancelled) {
  TJPEGImage picture;
  picture.Limits = limits;
  picture.Cancelled = cancelled;
  picture.Load(jpeg);
  RenderThumbnail(picture, ReadJpegMetadata(jpeg), settings);  // 2 to 7
  return EncodeChecked(picture, settings);                     // 8 and 9
}

// 2 to 5: choose the scale, decode into the resample, turn upright, colour-convert.
void ResizeToFit(TJPEGImage& picture, const TJpegMetadata& metadata, int32_t targetEdge,
                 TFitMode fitMode) {
  picture.SetScale(ChooseDecodeScale(picture.StoredWidth(), picture.StoredHeight(), targetEdge));
  // The fit follows the upright picture, as a viewer shows it. The rows are resampled as stored,
  // into the fitted size turned the same way, and only the small result is turned: the area
  // average treats both axes alike, so turning last gives exactly the pixels of turning first.
  const bool turned = SwapsSides(metadata.Orientation);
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
  DecodeToBitmap(picture, metadata, target);
  target = TurnUpright(std::move(target), metadata.Orientation);
  // Inks were converted on their way into the resample; other colours convert here, where the
  // picture is smallest.
  if (!picture.Inks()) {
    ConvertToSrgb(target, metadata.ColorProfile,
                  picture.Grayscale() ? TColorLayout::GrayInBgr : TColorLayout::Bgr);
  }
  picture.Assign(std::move(target));
}

void DecodeToBitmap(const TJPEGImage& picture, const TJpegMetadata& metadata, TBitmap& target) {
  THalftoneStretcher stretcher(target);
  TInkConverter inks(stretcher, metadata.ColorProfile);
  picture.Decode(inks);
}

// 6 and 7: make the canvas, place.
void RenderThumbnail(TJPEGImage& picture, const TJpegMetadata& metadata,
                     const TThumbnailSettings& settings) {
  const int32_t size = settings.Size;
  ResizeToFit(picture, metadata, TargetEdge(size, settings.Padding), settings.FitMode);
  TBitmap canvas =
      NewFilledBitmap(size, size, settings.Background, settings.BorderColor, settings.BorderWidth);
  // Placed after the border, so a picture larger than the square covers it.
  if (!picture.Empty()) {
    canvas.Canvas().Draw(PlacementOffset(size, picture.Width()),
                         PlacementOffset(size, picture.Height()), picture.Bitmap());
  }
  picture.Assign(std::move(canvas));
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
TBytes EncodeChecked(TJPEGImage& picture, const TThumbnailSettings& settings) {
  if (const auto problem = OutputProblem({}, settings.Format, settings.Quality, false)) {
    throw Exception(*problem);
  }
  const int32_t quality = settings.Quality.value_or(DefaultQuality(settings.Format));
  TBytes thumbnail;
  if (settings.Format == TOutputFormat::Jpeg) {
    picture.Quality = quality;
    thumbnail = picture.SaveToBytes();
  } else {
    thumbnail = EncodeCanvas(picture.Bitmap(), settings.Format, quality);
  }
  // Bytes that do not decode cleanly to Size x Size must never take a photograph's place.
  if (!VerifyThumbnail(thumbnail.Span(), settings.Format, settings.Size, settings.Size)) {
    throw Exception(QT_TRANSLATE_NOOP("Failure", "Thumbnail check failed"));
  }
  return thumbnail;
}

// 10. Replace.
void ReplaceWithThumbnail(const fs::path& output, const fs::path& source, const TLoadedFile& file,
                          const TBytes& thumbnail) {
  ReplaceFileContents(output, thumbnail.Span(), ExpectedAt(output, source, file));
}

}  // namespace

// Beside the road: what it will hold.
uint64_t ThumbnailMemory(std::span<const uint8_t> jpeg, const TThumbnailSettings& settings) {
  TJPEGImage picture;
  try {
    picture.Load(jpeg);
  } catch (const Exception&) {
    return 0;
  }
  // The fitted picture is at most the target edge square, the canvas the thumbnail's square, and
  // no bitmap exceeds the cap; the encoded thumbnail is smaller than its canvas.
  const auto square = [](int64_t edge) {
    const uint64_t side = static_cast<uint64_t>(std::clamp<int64_t>(edge, 0, int64_t{1} << 20));
    return std::min<uint64_t>(side * side * 3, kMaxBitmapBytes);
  };
  const int64_t targetEdge = int64_t{settings.Size} - 2 * int64_t{settings.Padding};
  return picture.DecodeMemory() + square(targetEdge) + 2 * square(settings.Size);
}

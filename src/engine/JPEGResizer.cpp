#include "JPEGResizer.h"

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include "ColorProfile.h"
#include "Halftone.h"
#include "Orientation.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

bool OverwriteExisting = false;

namespace {

// What replacing output must still find there. When output is the file that was read, that is the
// version read: any change since, a replacement by another program included, must survive us.
// Otherwise it is whatever is there now.
TExpectedFile ExpectedAt(const fs::path& output, const fs::path& source, const TLoadedFile& file) {
  const TFileIdentity now = IdentityOf(output);
  if (output == source ||
      (now.Exists && now.Device == file.Identity.Device && now.Inode == file.Identity.Inode)) {
    return TExpectedFile{file.Identity, file.Bytes.Span()};
  }
  return TExpectedFile{now, {}};
}

}  // namespace

// The road of one file, top to bottom: load, choose the scale, decode into the resample, turn
// upright, colour-convert, make the canvas, place, encode, read back, replace.

void CreateThumbnail(const fs::path& source, const fs::path& dest, int32_t Size, int32_t Padding,
                     TFitMode FitMode, TColor Background, TColor BorderColor, int32_t BorderWidth,
                     bool Overwrite) {
  OverwriteExisting = Overwrite;
  const TThumbnailSettings settings{Size, Padding, FitMode, Background, BorderColor, BorderWidth};
  TLoadedFile file = ReadWholeFile(source);  // the bytes, with the identity they were read from
  file.Handle.Reset();                       // from here on memory only: source may be dest
  const TBytes thumbnail = MakeThumbnail(file.Bytes.Span(), settings);
  const fs::path output = FreeOutputName(dest);
  ReplaceFileContents(output, thumbnail.Span(), ExpectedAt(output, source, file));
}

TBytes MakeThumbnail(std::span<const uint8_t> jpeg, const TThumbnailSettings& settings,
                     const TDecodeLimits& limits, const std::atomic<bool>* cancelled) {
  TJPEGImage picture;
  picture.Limits = limits;
  picture.Cancelled = cancelled;
  picture.Load(jpeg);
  RenderThumbnail(picture, ReadJpegMetadata(jpeg), settings);
  TBytes thumbnail = picture.SaveToBytes();
  // Bytes that do not decode cleanly to Size x Size must never take a photograph's place.
  if (!VerifyJpeg(thumbnail.Span(), settings.Size, settings.Size)) {
    throw Exception("Thumbnail check failed");
  }
  return thumbnail;
}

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

fs::path FreeOutputName(const fs::path& dest) {
  if (OverwriteExisting || !FileExists(dest)) return dest;
  const std::string extension = ExtractFileExt(dest.native());
  for (int n = 1;; ++n) {
    // Always formed from dest itself, never from the previous candidate.
    std::string suffix = "[";
    suffix += std::to_string(n);
    suffix += ']';
    suffix += extension;
    fs::path candidate = ChangeFileExt(dest.native(), suffix);
    if (!FileExists(candidate)) return candidate;
  }
}

// Geometry.

int32_t TargetEdge(int32_t size, int32_t padding) {
  return WrapSub(size, WrapMul(2, padding));
}

TJPEGScale ChooseDecodeScale(int32_t width, int32_t height, int32_t targetEdge) {
  const int32_t longer = width < height ? height : width;
  if (targetEdge == 0) {
    throw Exception(longer == 0 ? "Invalid floating point operation"
                                : "Floating point division by zero");
  }
  const double quotient = static_cast<double>(longer) / targetEdge;
  if (quotient > 8) return jsEighth;
  if (quotient > 4) return jsQuarter;
  if (quotient > 2) return jsHalf;
  return jsFullSize;
}

TRect FitRect(int32_t width, int32_t height, TFitMode mode, int32_t targetEdge) {
  const bool byHeight = mode == fitHeight || (mode == fitLongerSide && height > width);
  if (byHeight) return TRect{0, 0, MulDiv(width, targetEdge, height), targetEdge};
  return TRect{0, 0, targetEdge, MulDiv(height, targetEdge, width)};
}

int32_t PlacementOffset(int32_t size, int32_t extent) {
  // size / 2 - extent / 2 is a whole number or a half; halves go to the even neighbour.
  return static_cast<int32_t>(HalveRoundEven(int64_t{size} - extent));
}

// Accepted names and copies of originals.

bool IsJpegFileName(const fs::path& path) {
  std::string extension = ExtractFileExt(path.native());
  // Letter case is folded in ASCII only: a letter such as the dotless i that upper-cases to an
  // ASCII letter elsewhere would otherwise turn ".jf\u0131f" into a JPEG name.
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension == ".JPG" || extension == ".JPEG" || extension == ".JPE" || extension == ".JFIF";
}

fs::path OriginalCopyName(const fs::path& path) {
  // The extension is kept exactly as it is written: a.jpeg gives a_orig.jpeg, b.JPG b_orig.JPG.
  return ChangeFileExt(path.native(), "_orig" + ExtractFileExt(path.native()));
}

bool OriginalCopyInTheWay(const fs::path& path) {
  const TFileIdentity copy = EntryIdentityOf(OriginalCopyName(path));
  if (!copy.Exists) return false;
  const TFileIdentity file = IdentityOf(path);
  return !(S_ISREG(copy.Mode) && file.Exists && copy.Device == file.Device &&
           copy.Inode == file.Inode);
}

bool SaveOriginal(const fs::path& path) {
  try {
    TLoadedFile file = ReadWholeFile(path);
    return KeepOriginal(path, OriginalCopyName(path), file).Result == TKeepResult::Kept;
  } catch (const Exception&) {
    return false;
  }
}


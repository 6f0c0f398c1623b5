#include "JPEGResizer.h"

#include <string>

#include "Files.h"
#include "Halftone.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

bool OverwriteExisting = false;

// The road of one file.
void CreateThumbnail(const fs::path& source, const fs::path& dest, int32_t Size, int32_t Padding,
                     TFitMode FitMode, TColor Background, TColor BorderColor, int32_t BorderWidth,
                     bool Overwrite) {
  OverwriteExisting = Overwrite;
  TJPEGImage picture;
  picture.LoadFromFile(source);  // read whole, then the file is closed: source may be dest
  RenderThumbnail(picture, Size, Padding, FitMode, Background, BorderColor, BorderWidth);
  const fs::path output = FreeOutputName(dest);
  // When the output is the source itself, any change since it was read must survive us, a
  // replacement by another program (a new file at the same path) included.
  TFileIdentity before = IdentityOf(output);
  const TFileIdentity& read = picture.SourceIdentity();
  if (output == source || (before.Device == read.Device && before.Inode == read.Inode)) {
    before = read;
  }
  const TBytes& jpeg = picture.SaveToBytes();
  // Read back before anything is replaced: bytes that do not decode cleanly to Size x Size must
  // never take the photograph's place.
  if (!VerifyJpeg(jpeg, Size, Size)) throw Exception("Thumbnail check failed");
  ReplaceFileContents(output, jpeg.Begin(), jpeg.Size, before);
}

void RenderThumbnail(TJPEGImage& picture, int32_t Size, int32_t Padding, TFitMode FitMode,
                     TColor Background, TColor BorderColor, int32_t BorderWidth) {
  ResizeToFit(picture, TargetEdge(Size, Padding), FitMode);
  TBitmap canvas = NewFilledBitmap(Size, Size, Background, BorderColor, BorderWidth);
  if (!picture.Empty()) {
    // Drawn after the border, so a picture larger than the square covers it.
    canvas.Canvas().Draw(PlacementOffset(Size, picture.Width()),
                         PlacementOffset(Size, picture.Height()), picture.Bitmap());
  }
  picture.Assign(std::move(canvas));
}

void ResizeToFit(TJPEGImage& picture, int32_t targetEdge, TFitMode fitMode) {
  picture.SetScale(ChooseDecodeScale(picture.StoredWidth(), picture.StoredHeight(), targetEdge));
  // The fit follows the upright picture, as a viewer shows it.
  const TOrientation orientation = picture.Orientation();
  const bool swap = SwapsSides(orientation);
  const TRect fitted = FitRect(swap ? picture.Height() : picture.Width(),
                               swap ? picture.Width() : picture.Height(), fitMode, targetEdge);
  TBitmap target;
  if (fitted.Width() >= 0 && fitted.Height() >= 0) {
    // The usual road: decoded rows go straight into the resample, so the decoded picture is never
    // held whole. They are resampled as stored, into the fitted size turned the same way, and only
    // the small result is turned upright and colour-converted: the area average treats both axes
    // alike, so turning last gives exactly the pixels of turning first.
    target = NewBlankBitmap(swap ? TRect{0, 0, fitted.Height(), fitted.Width()} : fitted, clWhite);
    THalftoneStretcher stretcher(target);
    picture.Decode(stretcher);
    picture.ConvertToSrgb(target);
    target = TurnUpright(std::move(target), orientation);
  } else {
    // A size that cannot be made still decodes first, so a damaged file reports its own error.
    const TBitmap decoded = DecodeToBitmap(picture);
    const TRect clip{0, 0, decoded.Width(), decoded.Height()};
    target = NewBlankBitmap(FitRect(clip.Width(), clip.Height(), fitMode, targetEdge), clWhite);
    target.Canvas().StretchMode = TStretchMode::Halftone;
    target.Canvas().StretchDraw(target.Canvas().ClipRect(), decoded);
  }
  picture.Assign(std::move(target));
}

TBitmap DecodeToBitmap(TJPEGImage& picture) {
  return picture.Decode();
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

bool SaveOriginal(const fs::path& path) {
  return CopyFileNoReplace(path, OriginalCopyName(path));
}

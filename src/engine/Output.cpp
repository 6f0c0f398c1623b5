#include "Output.h"

#include <sys/stat.h>

#include "Avif.h"
#include "JPEG.h"
#include "Names.h"
#include "SysUtils.h"
#include "WebP.h"

namespace fs = std::filesystem;

int32_t DefaultQuality(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Webp:
      return 80;
    case TOutputFormat::Avif:
      return 60;
    case TOutputFormat::Jpeg:
      break;
  }
  return 90;
}

std::optional<TOutputFormat> FormatNamed(std::string_view name) {
  for (const TOutputFormat format :
       {TOutputFormat::Jpeg, TOutputFormat::Webp, TOutputFormat::Avif}) {
    if (name == FormatName(format)) return format;
  }
  return std::nullopt;
}

std::string_view FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Webp:
      return "webp";
    case TOutputFormat::Avif:
      return "avif";
    case TOutputFormat::Jpeg:
      break;
  }
  return "jpeg";
}

bool ReplacesInPlace(const TDestination& destination, TOutputFormat format) {
  return destination.Folder.empty() && format == TOutputFormat::Jpeg;
}

std::optional<TText> OutputProblem(const TDestination& destination, TOutputFormat format,
                                   std::optional<int32_t> quality, bool keepOriginal) {
  if (quality && (*quality < 1 || *quality > 100)) {
    return TText(QT_TRANSLATE_NOOP("Failure", "The quality must be from 1 to 100, not %1"),
                 {TText::Number(*quality)});
  }
  // A run that writes new files touches no photograph, so there is no original to keep; a copy
  // would only be a stray file that a later restore could mistake for the photograph's own.
  if (keepOriginal && !ReplacesInPlace(destination, format)) {
    return TText(QT_TRANSLATE_NOOP("Failure",
                                   "Originals are kept only when the photographs are replaced in "
                                   "place, not with another folder or format"));
  }
  return std::nullopt;
}

fs::path ThumbnailFolder(const fs::path& photo, const TDestination& destination) {
  const fs::path own = photo.has_parent_path() ? photo.parent_path() : fs::path(".");
  if (destination.Folder.empty()) return own;
  if (destination.Folder.is_absolute()) return destination.Folder;
  return own / destination.Folder;
}

std::string ThumbnailLeaf(const fs::path& photo, TOutputFormat format) {
  const std::string leaf = photo.filename().string();
  if (format == TOutputFormat::Jpeg) return leaf;
  return ChangeFileExt(leaf, format == TOutputFormat::Webp ? ".webp" : ".avif");
}

TWrittenFile WriteThumbnailElsewhere(const fs::path& photo, std::span<const uint8_t> thumbnail,
                                     const TDestination& destination, TOutputFormat format,
                                     const std::function<bool(const TFileIdentity&)>& keep) {
  const fs::path folder = ThumbnailFolder(photo, destination);
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0) {
    struct stat own;
    const fs::path photoFolder = photo.has_parent_path() ? photo.parent_path() : fs::path(".");
    const mode_t mode = ::stat(photoFolder.c_str(), &own) == 0 ? own.st_mode : 0755;
    MakeFolders(folder, mode);
  }
  const std::string leaf = ThumbnailLeaf(photo, format);
  TNewFilePlace place;
  place.Folder = folder;
  place.Name = [&leaf](int n) { return n == 0 ? leaf : NumberedName(leaf, n).string(); };
  place.Overwrite = destination.Overwrite;
  place.Keep = keep;
  return WriteNewFile(place, thumbnail);
}

TBytes EncodeCanvas(const TBitmap& canvas, TOutputFormat format, int32_t quality) {
  return format == TOutputFormat::Avif ? EncodeAvif(canvas, quality) : EncodeWebp(canvas, quality);
}

bool VerifyThumbnail(std::span<const uint8_t> bytes, TOutputFormat format, int32_t width,
                     int32_t height) {
  switch (format) {
    case TOutputFormat::Webp:
      return VerifyWebp(bytes, width, height);
    case TOutputFormat::Avif:
      return VerifyAvif(bytes, width, height);
    case TOutputFormat::Jpeg:
      break;
  }
  return VerifyJpeg(bytes, width, height);
}

TBitmap DecodeThumbnail(std::span<const uint8_t> bytes, TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Webp:
      return DecodeWebp(bytes);
    case TOutputFormat::Avif:
      return DecodeAvif(bytes);
    case TOutputFormat::Jpeg:
      break;
  }
  TJPEGImage picture;
  picture.Load(bytes);
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, picture.Width(), picture.Height());
  bitmap.Canvas().Draw(0, 0, picture.Bitmap());
  return bitmap;
}

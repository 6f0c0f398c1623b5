#include "Output.h"

#include "Names.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

int32_t DefaultQuality(TImageFormat format) {
  switch (format) {
    case TImageFormat::Webp:
      return 80;
    case TImageFormat::Avif:
      return 60;
    case TImageFormat::Heif:
      return 60;
    case TImageFormat::Jpeg:
    case TImageFormat::Png:
    case TImageFormat::Tiff:
      break;
  }
  return 90;
}

int32_t DefaultQuality(TOutputFormat format) {
  return DefaultQuality(ThumbnailFormat(format, TImageFormat::Jpeg));
}

namespace {

constexpr TOutputFormat kOutputFormats[] = {
    TOutputFormat::Same, TOutputFormat::Jpeg, TOutputFormat::Webp, TOutputFormat::Avif,
    TOutputFormat::Png,  TOutputFormat::Heif, TOutputFormat::Tiff};

}  // namespace

std::optional<TOutputFormat> FormatNamed(std::string_view name) {
  if (name == "heif") return TOutputFormat::Heif;
  if (name == "tif") return TOutputFormat::Tiff;
  for (const TOutputFormat format : kOutputFormats) {
    if (name == FormatName(format)) return format;
  }
  return std::nullopt;
}

std::string_view FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Same:
      return "same";
    case TOutputFormat::Webp:
      return "webp";
    case TOutputFormat::Avif:
      return "avif";
    case TOutputFormat::Png:
      return "png";
    case TOutputFormat::Heif:
      return "heic";
    case TOutputFormat::Tiff:
      return "tiff";
    case TOutputFormat::Jpeg:
      break;
  }
  return "jpeg";
}

TImageFormat ThumbnailFormat(TOutputFormat chosen, TImageFormat photograph) {
  switch (chosen) {
    case TOutputFormat::Same:
      return photograph;
    case TOutputFormat::Webp:
      return TImageFormat::Webp;
    case TOutputFormat::Avif:
      return TImageFormat::Avif;
    case TOutputFormat::Png:
      return TImageFormat::Png;
    case TOutputFormat::Heif:
      return TImageFormat::Heif;
    case TOutputFormat::Tiff:
      return TImageFormat::Tiff;
    case TOutputFormat::Jpeg:
      break;
  }
  return TImageFormat::Jpeg;
}

std::string_view DefaultExtension(TImageFormat format) {
  switch (format) {
    case TImageFormat::Webp:
      return ".webp";
    case TImageFormat::Avif:
      return ".avif";
    case TImageFormat::Png:
      return ".png";
    case TImageFormat::Heif:
      return ".heic";
    case TImageFormat::Tiff:
      return ".tif";
    case TImageFormat::Jpeg:
      break;
  }
  return ".jpg";
}

bool ReplacesInPlace(const TDestination& destination, TOutputFormat format) {
  return destination.Folder.empty() &&
         (format == TOutputFormat::Same || format == TOutputFormat::Jpeg);
}

bool ReplacesPhotograph(const TDestination& destination, TOutputFormat format,
                        TImageFormat photograph) {
  return destination.Folder.empty() && ThumbnailFormat(format, photograph) == photograph;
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

std::string ThumbnailLeaf(const fs::path& photo, TImageFormat photograph, TImageFormat written) {
  const std::string leaf = photo.filename().string();
  // In the photograph's own format the name stays as the user wrote it, whatever it ends in.
  if (written == photograph) return leaf;
  return ChangeFileExt(leaf, DefaultExtension(written));
}

TWrittenFile WriteThumbnailElsewhere(const fs::path& photo, std::span<const uint8_t> thumbnail,
                                     const TDestination& destination, TImageFormat photograph,
                                     TImageFormat written,
                                     const std::function<bool(const TFileIdentity&)>& keep) {
  const fs::path folder = ThumbnailFolder(photo, destination);
  if (!IdentityOf(folder).Exists) {
    const fs::path photoFolder = photo.has_parent_path() ? photo.parent_path() : fs::path(".");
    const TFileIdentity own = IdentityOf(photoFolder);
    MakeFolders(folder, own.Exists ? own.Mode : 0755);
  }
  const std::string leaf = ThumbnailLeaf(photo, photograph, written);
  TNewFilePlace place;
  place.Folder = folder;
  place.Name = [&leaf](int n) { return n == 0 ? leaf : NumberedName(leaf, n).string(); };
  place.Overwrite = destination.Overwrite;
  place.Keep = keep;
  return WriteNewFile(place, thumbnail);
}

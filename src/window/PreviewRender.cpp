#include "PreviewRender.h"

#include <cstring>

#include "Files.h"
#include "JPEGResizer.h"

namespace {

TThumbnailSettings FirstSizeOnly(const TRunSettings& settings) {
  TThumbnailSettings thumbnail = settings.Thumbnail();
  thumbnail.Sizes = {SizesOf(thumbnail).front()};
  return thumbnail;
}

}  // namespace

QByteArray RenderThumbnailJpeg(const std::filesystem::path& path, const TRunSettings& settings) {
  const TLoadedFile file = ReadWholeFile(path);
  const TBytes jpeg = MakeThumbnail(file.Bytes.Span(), FirstSizeOnly(settings));
  return QByteArray(reinterpret_cast<const char*>(jpeg.Begin()), static_cast<qsizetype>(jpeg.Size));
}

QImage RenderThumbnailImage(const std::filesystem::path& path, const TRunSettings& settings) {
  const TLoadedFile file = ReadWholeFile(path);
  const TBytes bytes = MakeThumbnail(file.Bytes.Span(), FirstSizeOnly(settings));
  const TBitmap decoded = DecodePicture(bytes.Span());
  // The bitmap's rows are blue, green, red: Qt's BGR888.
  QImage image(decoded.Width(), decoded.Height(), QImage::Format_BGR888);
  for (int32_t y = 0; y < decoded.Height(); ++y) {
    std::memcpy(image.scanLine(y), decoded.ScanLine(y),
                static_cast<std::size_t>(decoded.Width()) * 3);
  }
  return image;
}

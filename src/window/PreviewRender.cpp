#include "PreviewRender.h"

#include "Files.h"
#include "JPEGResizer.h"

QByteArray RenderThumbnailJpeg(const std::filesystem::path& path, const TRunSettings& settings) {
  const TLoadedFile file = ReadWholeFile(path);
  const TBytes jpeg = MakeThumbnail(file.Bytes.Span(), settings.Thumbnail());
  return QByteArray(reinterpret_cast<const char*>(jpeg.Begin()), static_cast<qsizetype>(jpeg.Size));
}

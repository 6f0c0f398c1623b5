#include "PreviewRender.h"

#include "JPEG.h"
#include "JPEGResizer.h"

QByteArray RenderThumbnailJpeg(const std::filesystem::path& path,
                               const TThumbnailSettings& settings) {
  TJPEGImage picture;
  picture.LoadFromFile(path);
  RenderThumbnail(picture, settings.Size, settings.Padding, fitLongerSide, settings.Background,
                  settings.Border, settings.BorderWidth);
  const TBytes& jpeg = picture.SaveToBytes();
  return QByteArray(reinterpret_cast<const char*>(jpeg.Begin()), static_cast<qsizetype>(jpeg.Size));
}

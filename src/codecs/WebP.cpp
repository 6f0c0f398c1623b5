#include "WebP.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/encode.h>

namespace {

// Frees what libwebp allocated for us, exactly once.
struct TWebpFree {
  void operator()(uint8_t* p) const { WebPFree(p); }
};

}  // namespace

TBytes EncodeWebp(const TBitmap& bitmap, int32_t quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) RaiseOutOfResources();
  config.lossless = 0;
  config.quality = static_cast<float>(quality);
  config.method = 4;  // libwebp's own default: its slower methods gain little on a small picture
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) RaiseOutOfResources();
  picture.width = bitmap.Width();
  picture.height = bitmap.Height();
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool made =
      WebPPictureImportBGR(&picture, bitmap.ScanLine(0), static_cast<int>(bitmap.Stride())) &&
      WebPEncode(&config, &picture);
  const WebPEncodingError error = picture.error_code;
  WebPPictureFree(&picture);
  if (!made) {
    WebPMemoryWriterClear(&writer);
    // A side over 16383 pixels is past the format itself, not past the memory.
    if (error == VP8_ENC_ERROR_BAD_DIMENSION) {
      throw Exception(
          QT_TRANSLATE_NOOP("Failure", "WebP holds no picture larger than 16383 pixels on a side"));
    }
    RaiseOutOfResources();
  }
  TBytes bytes;
  try {
    bytes = CopyToBytes({writer.mem, writer.size});
  } catch (...) {
    WebPMemoryWriterClear(&writer);
    throw;
  }
  WebPMemoryWriterClear(&writer);
  return bytes;
}

TBitmap DecodeWebp(std::span<const uint8_t> stream) {
  int width = 0;
  int height = 0;
  const std::unique_ptr<uint8_t, TWebpFree> pixels(
      WebPDecodeBGR(stream.data(), stream.size(), &width, &height));
  if (!pixels || width <= 0 || height <= 0)
    throw Exception(QT_TRANSLATE_NOOP("Failure", "WebP decode failed"));
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(bitmap.ScanLine(y), pixels.get() + static_cast<std::size_t>(y) * row, row);
  }
  return bitmap;
}

bool VerifyWebp(std::span<const uint8_t> stream, int32_t width, int32_t height) {
  int w = 0;
  int h = 0;
  const std::unique_ptr<uint8_t, TWebpFree> pixels(
      WebPDecodeBGR(stream.data(), stream.size(), &w, &h));
  return pixels && w == width && h == height;
}

// Not written yet: no file is taken as WebP.
bool IsWebp(std::span<const uint8_t>) { return false; }

std::unique_ptr<TPictureReader> NewWebpReader(std::span<const uint8_t>, const TDecodeLimits&) {
  RaiseDamaged(TImageFormat::Webp, "not read yet");
}

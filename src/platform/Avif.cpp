#include "Avif.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <avif/avif.h>

namespace {

// Fast enough that a 200-pixel thumbnail takes milliseconds; the slower speeds gain a few per cent
// of size on a picture this small.
constexpr int kEncodeSpeed = 8;

struct TImageFree {
  void operator()(avifImage* image) const { avifImageDestroy(image); }
};
struct TEncoderFree {
  void operator()(avifEncoder* encoder) const { avifEncoderDestroy(encoder); }
};
struct TDecoderFree {
  void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using TImage = std::unique_ptr<avifImage, TImageFree>;

// what is a source text with one place, for libavif's own words.
[[noreturn]] void Raise(const char* what, avifResult result) {
  throw Exception(TText(what, {TText::Verbatim(avifResultToString(result))}));
}

// Quality 1 to 100 onto AV1's quantizer, 63 (worst) to 0 (lossless), evenly.
int Quantizer(int32_t quality) {
  return (100 - quality) * AVIF_QUANTIZER_WORST_QUALITY / 99;
}

// The rows of a pf24bit bitmap as libavif's view of them: blue, green, red, no alpha.
avifRGBImage RgbView(const avifImage* image, const TBitmap& bitmap) {
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  // libavif takes non-const pixels for both directions; encoding only reads them.
  rgb.pixels = const_cast<uint8_t*>(bitmap.ScanLine(0));
  rgb.rowBytes = static_cast<uint32_t>(bitmap.Stride());
  return rgb;
}

TImage Decode(std::span<const uint8_t> stream) {
  const std::unique_ptr<avifDecoder, TDecoderFree> decoder(avifDecoderCreate());
  TImage image(avifImageCreateEmpty());
  if (!decoder || !image) RaiseOutOfResources();
  decoder->maxThreads = 1;  // the batch already runs a file on every core
  const avifResult result =
      avifDecoderReadMemory(decoder.get(), image.get(), stream.data(), stream.size());
  if (result != AVIF_RESULT_OK)
    Raise(QT_TRANSLATE_NOOP("Failure", "AVIF decode failed: %1"), result);
  return image;
}

}  // namespace

TBytes EncodeAvif(const TBitmap& bitmap, int32_t quality) {
  TImage image(avifImageCreate(static_cast<uint32_t>(bitmap.Width()),
                               static_cast<uint32_t>(bitmap.Height()), 8,
                               AVIF_PIXEL_FORMAT_YUV444));
  if (!image) RaiseOutOfResources();
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  image->yuvRange = AVIF_RANGE_FULL;
  const avifRGBImage rgb = RgbView(image.get(), bitmap);
  if (const avifResult result = avifImageRGBToYUV(image.get(), &rgb); result != AVIF_RESULT_OK) {
    Raise(QT_TRANSLATE_NOOP("Failure", "AVIF encode failed: %1"), result);
  }
  const std::unique_ptr<avifEncoder, TEncoderFree> encoder(avifEncoderCreate());
  if (!encoder) RaiseOutOfResources();
  encoder->maxThreads = 1;
  encoder->speed = kEncodeSpeed;
  encoder->minQuantizer = encoder->maxQuantizer = Quantizer(quality);
  avifRWData out = AVIF_DATA_EMPTY;
  if (const avifResult result = avifEncoderWrite(encoder.get(), image.get(), &out);
      result != AVIF_RESULT_OK) {
    avifRWDataFree(&out);
    Raise(QT_TRANSLATE_NOOP("Failure", "AVIF encode failed: %1"), result);
  }
  TBytes bytes;
  try {
    bytes = CopyToBytes({out.data, out.size});
  } catch (...) {
    avifRWDataFree(&out);
    throw;
  }
  avifRWDataFree(&out);
  return bytes;
}

TBitmap DecodeAvif(std::span<const uint8_t> stream) {
  const TImage image = Decode(stream);
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, static_cast<int32_t>(image->width),
                              static_cast<int32_t>(image->height));
  avifRGBImage rgb = RgbView(image.get(), bitmap);
  if (const avifResult result = avifImageYUVToRGB(image.get(), &rgb); result != AVIF_RESULT_OK) {
    Raise(QT_TRANSLATE_NOOP("Failure", "AVIF decode failed: %1"), result);
  }
  return bitmap;
}

bool VerifyAvif(std::span<const uint8_t> stream, int32_t width, int32_t height) {
  try {
    const TImage image = Decode(stream);
    return image->width == static_cast<uint32_t>(width) &&
           image->height == static_cast<uint32_t>(height);
  } catch (const Exception&) {
    return false;
  }
}

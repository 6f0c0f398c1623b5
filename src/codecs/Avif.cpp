#include "Avif.h"

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>

#include <avif/avif.h>

namespace {

// libavif is opened the first time a picture is encoded or decoded as AVIF: with the AV1 codecs
// and the libraries they bring in, it costs milliseconds at every start of a program, most of
// whose runs never write AVIF. Its name is the library's SONAME, found when the program is built.
struct TAvifLibrary {
  decltype(&::avifImageCreate) avifImageCreate = nullptr;
  decltype(&::avifImageCreateEmpty) avifImageCreateEmpty = nullptr;
  decltype(&::avifImageDestroy) avifImageDestroy = nullptr;
  decltype(&::avifImageRGBToYUV) avifImageRGBToYUV = nullptr;
  decltype(&::avifImageYUVToRGB) avifImageYUVToRGB = nullptr;
  decltype(&::avifRGBImageSetDefaults) avifRGBImageSetDefaults = nullptr;
  decltype(&::avifEncoderCreate) avifEncoderCreate = nullptr;
  decltype(&::avifEncoderDestroy) avifEncoderDestroy = nullptr;
  decltype(&::avifEncoderWrite) avifEncoderWrite = nullptr;
  decltype(&::avifDecoderCreate) avifDecoderCreate = nullptr;
  decltype(&::avifDecoderDestroy) avifDecoderDestroy = nullptr;
  decltype(&::avifDecoderReadMemory) avifDecoderReadMemory = nullptr;
  decltype(&::avifRWDataFree) avifRWDataFree = nullptr;
  decltype(&::avifResultToString) avifResultToString = nullptr;
  std::string failure;  // why it could not be opened; empty when it was
};

const TAvifLibrary& OpenAvif() {
  static const TAvifLibrary library = [] {
    TAvifLibrary opened;
    void* handle = dlopen(THUMBWELL_AVIF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      opened.failure = why != nullptr ? why : THUMBWELL_AVIF_SONAME;
      return opened;
    }
    const auto take = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      if (function == nullptr && opened.failure.empty()) opened.failure = name;
    };
    take(opened.avifImageCreate, "avifImageCreate");
    take(opened.avifImageCreateEmpty, "avifImageCreateEmpty");
    take(opened.avifImageDestroy, "avifImageDestroy");
    take(opened.avifImageRGBToYUV, "avifImageRGBToYUV");
    take(opened.avifImageYUVToRGB, "avifImageYUVToRGB");
    take(opened.avifRGBImageSetDefaults, "avifRGBImageSetDefaults");
    take(opened.avifEncoderCreate, "avifEncoderCreate");
    take(opened.avifEncoderDestroy, "avifEncoderDestroy");
    take(opened.avifEncoderWrite, "avifEncoderWrite");
    take(opened.avifDecoderCreate, "avifDecoderCreate");
    take(opened.avifDecoderDestroy, "avifDecoderDestroy");
    take(opened.avifDecoderReadMemory, "avifDecoderReadMemory");
    take(opened.avifRWDataFree, "avifRWDataFree");
    take(opened.avifResultToString, "avifResultToString");
    return opened;
  }();
  return library;
}

// The library, or what (a source text with one place) with the reason it could not be opened.
const TAvifLibrary& Avif(const char* what) {
  const TAvifLibrary& library = OpenAvif();
  if (!library.failure.empty()) throw Exception(TText(what, {TText::Verbatim(library.failure)}));
  return library;
}

constexpr const char* kEncodeFailed = QT_TRANSLATE_NOOP("Failure", "AVIF encode failed: %1");
constexpr const char* kDecodeFailed = QT_TRANSLATE_NOOP("Failure", "AVIF decode failed: %1");

// Fast enough that a 200-pixel thumbnail takes milliseconds; the slower speeds gain a few per cent
// of size on a picture this small.
constexpr int kEncodeSpeed = 8;

// Made only once the library is open.
struct TImageFree {
  void operator()(avifImage* image) const { OpenAvif().avifImageDestroy(image); }
};
struct TEncoderFree {
  void operator()(avifEncoder* encoder) const { OpenAvif().avifEncoderDestroy(encoder); }
};
struct TDecoderFree {
  void operator()(avifDecoder* decoder) const { OpenAvif().avifDecoderDestroy(decoder); }
};
using TImage = std::unique_ptr<avifImage, TImageFree>;

// what is a source text with one place, for libavif's own words.
[[noreturn]] void Raise(const char* what, avifResult result) {
  throw Exception(TText(what, {TText::Verbatim(OpenAvif().avifResultToString(result))}));
}

// Quality 1 to 100 onto AV1's quantizer, 63 (worst) to 0 (lossless), evenly.
int Quantizer(int32_t quality) {
  return (100 - quality) * AVIF_QUANTIZER_WORST_QUALITY / 99;
}

// The rows of a pf24bit bitmap as libavif's view of them: blue, green, red, no alpha.
avifRGBImage RgbView(const avifImage* image, const TBitmap& bitmap) {
  avifRGBImage rgb;
  OpenAvif().avifRGBImageSetDefaults(&rgb, image);
  rgb.format = AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  // libavif takes non-const pixels for both directions; encoding only reads them.
  rgb.pixels = const_cast<uint8_t*>(bitmap.ScanLine(0));
  rgb.rowBytes = static_cast<uint32_t>(bitmap.Stride());
  return rgb;
}

TImage Decode(std::span<const uint8_t> stream) {
  const TAvifLibrary& avif = Avif(kDecodeFailed);
  const std::unique_ptr<avifDecoder, TDecoderFree> decoder(avif.avifDecoderCreate());
  TImage image(avif.avifImageCreateEmpty());
  if (!decoder || !image) RaiseOutOfResources();
  decoder->maxThreads = 1;  // the batch already runs a file on every core
  const avifResult result =
      avif.avifDecoderReadMemory(decoder.get(), image.get(), stream.data(), stream.size());
  if (result != AVIF_RESULT_OK) Raise(kDecodeFailed, result);
  return image;
}

}  // namespace

TBytes EncodeAvif(const TBitmap& bitmap, int32_t quality) {
  const TAvifLibrary& avif = Avif(kEncodeFailed);
  TImage image(avif.avifImageCreate(static_cast<uint32_t>(bitmap.Width()),
                                    static_cast<uint32_t>(bitmap.Height()), 8,
                                    AVIF_PIXEL_FORMAT_YUV444));
  if (!image) RaiseOutOfResources();
  image->colorPrimaries = AVIF_COLOR_PRIMARIES_BT709;
  image->transferCharacteristics = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  image->yuvRange = AVIF_RANGE_FULL;
  const avifRGBImage rgb = RgbView(image.get(), bitmap);
  if (const avifResult result = avif.avifImageRGBToYUV(image.get(), &rgb);
      result != AVIF_RESULT_OK) {
    Raise(kEncodeFailed, result);
  }
  const std::unique_ptr<avifEncoder, TEncoderFree> encoder(avif.avifEncoderCreate());
  if (!encoder) RaiseOutOfResources();
  encoder->maxThreads = 1;
  encoder->speed = kEncodeSpeed;
  encoder->minQuantizer = encoder->maxQuantizer = Quantizer(quality);
  avifRWData out = AVIF_DATA_EMPTY;
  if (const avifResult result = avif.avifEncoderWrite(encoder.get(), image.get(), &out);
      result != AVIF_RESULT_OK) {
    avif.avifRWDataFree(&out);
    Raise(kEncodeFailed, result);
  }
  TBytes bytes;
  try {
    bytes = CopyToBytes({out.data, out.size});
  } catch (...) {
    avif.avifRWDataFree(&out);
    throw;
  }
  avif.avifRWDataFree(&out);
  return bytes;
}

TBitmap DecodeAvif(std::span<const uint8_t> stream) {
  const TImage image = Decode(stream);
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, static_cast<int32_t>(image->width),
                              static_cast<int32_t>(image->height));
  avifRGBImage rgb = RgbView(image.get(), bitmap);
  if (const avifResult result = OpenAvif().avifImageYUVToRGB(image.get(), &rgb);
      result != AVIF_RESULT_OK) {
    Raise(kDecodeFailed, result);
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

// Not written yet: no file is taken as Avif.
bool IsAvif(std::span<const uint8_t>) { return false; }

std::unique_ptr<TPictureReader> NewAvifReader(std::span<const uint8_t>, const TDecodeLimits&) {
  RaiseDamaged(TImageFormat::Avif, "not read yet");
}

#include "Avif.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include <avif/avif.h>

#include "ColorProfile.h"
#include "OpenedLibrary.h"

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
  decltype(&::avifDecoderSetIOMemory) avifDecoderSetIOMemory = nullptr;
  decltype(&::avifDecoderParse) avifDecoderParse = nullptr;
  decltype(&::avifDecoderNextImage) avifDecoderNextImage = nullptr;
  decltype(&::avifImageSetViewRect) avifImageSetViewRect = nullptr;
  decltype(&::avifRWDataFree) avifRWDataFree = nullptr;
  decltype(&::avifResultToString) avifResultToString = nullptr;
  std::string failure;  // why it could not be opened; empty when it was
};

const TAvifLibrary& OpenAvif() {
  static const TAvifLibrary library = [] {
    TAvifLibrary opened;
    TOpenedLibrary opener(THUMBWELL_AVIF_SONAME);
    opener.Take(opened.avifImageCreate, "avifImageCreate");
    opener.Take(opened.avifImageCreateEmpty, "avifImageCreateEmpty");
    opener.Take(opened.avifImageDestroy, "avifImageDestroy");
    opener.Take(opened.avifImageRGBToYUV, "avifImageRGBToYUV");
    opener.Take(opened.avifImageYUVToRGB, "avifImageYUVToRGB");
    opener.Take(opened.avifRGBImageSetDefaults, "avifRGBImageSetDefaults");
    opener.Take(opened.avifEncoderCreate, "avifEncoderCreate");
    opener.Take(opened.avifEncoderDestroy, "avifEncoderDestroy");
    opener.Take(opened.avifEncoderWrite, "avifEncoderWrite");
    opener.Take(opened.avifDecoderCreate, "avifDecoderCreate");
    opener.Take(opened.avifDecoderDestroy, "avifDecoderDestroy");
    opener.Take(opened.avifDecoderReadMemory, "avifDecoderReadMemory");
    opener.Take(opened.avifDecoderSetIOMemory, "avifDecoderSetIOMemory");
    opener.Take(opened.avifDecoderParse, "avifDecoderParse");
    opener.Take(opened.avifDecoderNextImage, "avifDecoderNextImage");
    opener.Take(opened.avifImageSetViewRect, "avifImageSetViewRect");
    opener.Take(opened.avifRWDataFree, "avifRWDataFree");
    opener.Take(opened.avifResultToString, "avifResultToString");
    opened.failure = opener.Failure();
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

// ---- The reader ----

namespace {

// Rows are converted and handed over this many at a time.
constexpr int32_t kBandRows = 64;
// Each band is converted with this many rows more above and below it, which are not handed over:
// the chroma of a subsampled picture is interpolated from the neighbouring chroma rows, so a band
// converted alone would differ at its edges from the picture converted whole. An even number, as a
// view of a 4:2:0 picture must begin on an even row.
constexpr int32_t kMarginRows = 4;

// libavif's reason, with its detail where it gives one.
[[noreturn]] void RaiseRead(const avifDecoder& decoder, avifResult result) {
  if (result == AVIF_RESULT_OUT_OF_MEMORY) RaiseOutOfResources();
  std::string reason = OpenAvif().avifResultToString(result);
  if (decoder.diag.error[0] != '\0') reason += std::string(": ") + decoder.diag.error;
  RaiseDamaged(TImageFormat::Avif, reason);
}

// libavif refuses a picture past its own limits as it parses, before it tells us the size; its
// detail names the size, which is then refused in our own words.
void RaiseWhenTooLarge(const avifDecoder& decoder, uint64_t streamBytes,
                       const TDecodeLimits& limits) {
  const char* size = std::strstr(decoder.diag.error, "too large [");
  unsigned width = 0;
  unsigned height = 0;
  if (size != nullptr && std::sscanf(size, "too large [%ux%u]", &width, &height) == 2) {
    CheckDeclaredSize(TImageFormat::Avif, width, height, streamBytes, limits, true);
  }
}

// The limits' fields that this libavif has.
template <typename TDecoder>
void SetLibraryLimits(TDecoder& decoder, const TDecodeLimits& limits) {
  if constexpr (requires { decoder.imageSizeLimit; }) {
    // libavif takes no limit of 0, nor one above its default.
    decoder.imageSizeLimit = static_cast<uint32_t>(std::clamp<uint64_t>(
        limits.MaxDeclaredPixels, 1,
        std::min<uint64_t>(decoder.imageSizeLimit, std::numeric_limits<uint32_t>::max())));
  }
  // Its limit of a side (imageDimensionLimit, where it has one) stays libavif's own: our limits
  // bound the pixels, not a side.
}

// The mirror box's one bit: 0 when top and bottom are exchanged, 1 for left and right. libavif
// calls the field mode in some versions and axis in others, with the same meaning of the bit.
template <typename TMirror>
int MirrorBit(const TMirror& mirror) {
  if constexpr (requires { mirror.axis; }) {
    return mirror.axis & 1;
  } else {
    return mirror.mode & 1;
  }
}

// The turn that brings the stored rows upright, from the rotation and mirror boxes, which libavif
// reads but does not apply. The rotation (quarter turns anticlockwise) comes first, then the
// mirror, the order that files are to list them in and that viewers apply.
TOrientation OrientationOf(const avifImage& image) {
  using enum TOrientation;
  // By quarter turns anticlockwise, then by mirror: none, top and bottom, left and right.
  static constexpr TOrientation kOrientations[4][3] = {
      {Upright, MirrorVertical, MirrorHorizontal},
      {Rotate270CW, Transpose, Transverse},
      {Rotate180, MirrorHorizontal, MirrorVertical},
      {Rotate90CW, Transverse, Transpose},
  };
  const int turns = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle & 3 : 0;
  const int mirror =
      (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0 ? 1 + MirrorBit(image.imir) : 0;
  return kOrientations[turns][mirror];
}

bool IsGrayProfile(std::span<const uint8_t> icc) {
  return icc.size() >= 20 && std::memcmp(icc.data() + 16, "GRAY", 4) == 0;
}

class TAvifReader : public TPictureReader {
 public:
  TAvifReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits);

  // AV1 gives no smaller picture for less work: the decode is always whole.
  void ChooseSize(int32_t targetEdge) override {
    ChooseDecodeScale(header_.Width, header_.Height, targetEdge);
  }
  int32_t Width() const override { return header_.Width; }
  int32_t Height() const override { return header_.Height; }
  uint64_t DecodeMemory() const override;
  void Decode(TRowSink& sink) override;

 private:
  void ReadProfile(const avifImage& image);

  TDecodeLimits limits_;
  std::unique_ptr<avifDecoder, TDecoderFree> decoder_;
  bool colourBox_ = false;  // the container says the picture's colour
};

TAvifReader::TAvifReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits)
    : limits_(limits) {
  const TAvifLibrary& avif = Avif(kDecodeFailed);
  header_.Format = TImageFormat::Avif;
  decoder_.reset(avif.avifDecoderCreate());
  if (!decoder_) RaiseOutOfResources();
  avifDecoder& decoder = *decoder_;
  decoder.maxThreads = 1;  // the batch already runs a file on every core
  SetLibraryLimits(decoder, limits);
  // An EXIF orientation is not applied: the container's boxes say how the picture stands.
  decoder.ignoreExif = AVIF_TRUE;
  decoder.ignoreXMP = AVIF_TRUE;
  if (const avifResult result = avif.avifDecoderSetIOMemory(&decoder, bytes.data(), bytes.size());
      result != AVIF_RESULT_OK) {
    RaiseRead(decoder, result);
  }
  if (const avifResult result = avif.avifDecoderParse(&decoder); result != AVIF_RESULT_OK) {
    RaiseWhenTooLarge(decoder, bytes.size(), limits);
    RaiseRead(decoder, result);
  }
  const avifImage& image = *decoder.image;
  CheckDeclaredSize(TImageFormat::Avif, image.width, image.height, bytes.size(), limits, true);
  header_.Width = static_cast<int32_t>(image.width);
  header_.Height = static_cast<int32_t>(image.height);
  header_.Orientation = OrientationOf(image);
  ReadProfile(image);
  // Before the picture is decoded, the colour is known only from the container's colour box.
  colourBox_ = image.icc.size > 0 || image.colorPrimaries != AVIF_COLOR_PRIMARIES_UNSPECIFIED ||
               image.transferCharacteristics != AVIF_TRANSFER_CHARACTERISTICS_UNSPECIFIED;
  CheckDecodeMemory(DecodeMemory(), limits);
}

void TAvifReader::ReadProfile(const avifImage& image) {
  if (image.icc.size > 0) {
    header_.ColorProfile.assign(image.icc.data, image.icc.data + image.icc.size);
    header_.Gray =
        image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400 && IsGrayProfile(header_.ColorProfile);
  } else {
    header_.ColorProfile =
        ProfileForCodePoints(image.colorPrimaries, image.transferCharacteristics);
    header_.Gray = false;
  }
}

uint64_t TAvifReader::DecodeMemory() const {
  const avifImage& image = *decoder_->image;
  const uint64_t pixels = uint64_t{image.width} * image.height;
  // The decoded planes, in quarters of a luma sample a pixel; an unknown sampling taken as 4:4:4.
  uint64_t quarters = 4;
  switch (image.yuvFormat) {
    case AVIF_PIXEL_FORMAT_YUV420:
      quarters += 2;
      break;
    case AVIF_PIXEL_FORMAT_YUV422:
      quarters += 4;
      break;
    case AVIF_PIXEL_FORMAT_YUV400:
      break;
    default:
      quarters += 8;
      break;
  }
  if (decoder_->alphaPresent) quarters += 4;
  const uint64_t sampleBytes = image.depth > 8 ? 2 : 1;
  const uint64_t planes = pixels * quarters / 4 * sampleBytes;
  // The converted band with its margins, and the band laid on the matte.
  const uint64_t channels = decoder_->alphaPresent ? 4 : 3;
  const uint64_t band = uint64_t{image.width} * ((kBandRows + 2 * kMarginRows) * channels +
                                                 (decoder_->alphaPresent ? kBandRows * 3 : 0));
  return planes + band;
}

void TAvifReader::Decode(TRowSink& sink) {
  if (IsCancelled()) RaiseCancelled();
  CheckDecodeMemory(DecodeMemory(), limits_);
  const TAvifLibrary& avif = OpenAvif();
  avifDecoder& decoder = *decoder_;
  if (const avifResult result = avif.avifDecoderNextImage(&decoder); result != AVIF_RESULT_OK) {
    RaiseRead(decoder, result);
  }
  if (IsCancelled()) RaiseCancelled();
  const avifImage& image = *decoder.image;
  if (image.width != static_cast<uint32_t>(header_.Width) ||
      image.height != static_cast<uint32_t>(header_.Height) ||
      image.yuvPlanes[AVIF_CHAN_Y] == nullptr) {
    RaiseDamaged(TImageFormat::Avif, "the decoded picture is not of the size the file declares");
  }
  // Without a colour box, the AV1 stream's own colour description says it, once decoded.
  if (!colourBox_) ReadProfile(image);
  const bool alpha = image.alphaPlane != nullptr;
  const int32_t width = header_.Width;
  const int32_t height = header_.Height;

  TRowShape shape;
  shape.Format = TRowFormat::Bgr;
  shape.Width = width;
  shape.Height = height;
  sink.Begin(shape);
  const TImage view(avif.avifImageCreateEmpty());
  if (!view) RaiseOutOfResources();
  const std::size_t convertedStride = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
  const std::size_t outStride = static_cast<std::size_t>(width) * 3;
  const std::unique_ptr<uint8_t[]> converted =
      AllocateBuffer(convertedStride * (kBandRows + 2 * kMarginRows));
  const std::unique_ptr<uint8_t[]> out = AllocateBuffer(alpha ? outStride * kBandRows : 0);
  for (int32_t first = 0; first < height; first += kBandRows) {
    if (IsCancelled()) RaiseCancelled();
    const int32_t count = std::min(kBandRows, height - first);
    const int32_t top = std::max(0, first - kMarginRows);
    const int32_t bottom = std::min(height, first + count + kMarginRows);
    const avifCropRect rect{0, static_cast<uint32_t>(top), static_cast<uint32_t>(width),
                            static_cast<uint32_t>(bottom - top)};
    if (const avifResult result = avif.avifImageSetViewRect(view.get(), &image, &rect);
        result != AVIF_RESULT_OK) {
      RaiseRead(decoder, result);
    }
    avifRGBImage rgb;
    avif.avifRGBImageSetDefaults(&rgb, view.get());
    rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
    rgb.depth = 8;  // libavif rounds a deeper picture
    rgb.alphaPremultiplied = AVIF_FALSE;
    rgb.pixels = converted.get();
    rgb.rowBytes = static_cast<uint32_t>(convertedStride);
    if (const avifResult result = avif.avifImageYUVToRGB(view.get(), &rgb);
        result != AVIF_RESULT_OK) {
      RaiseRead(decoder, result);
    }
    const uint8_t* rows = converted.get() + static_cast<std::size_t>(first - top) * convertedStride;
    if (!alpha) {
      sink.Rows(rows, convertedStride, count);
      continue;
    }
    for (int32_t i = 0; i < count; ++i) {
      LayOnMatte(rows + static_cast<std::size_t>(i) * convertedStride,
                 out.get() + static_cast<std::size_t>(i) * outStride, width, Matte);
    }
    sink.Rows(out.get(), outStride, count);
  }
}

}  // namespace

bool IsAvif(std::span<const uint8_t> head) {
  if (head.size() < 16 || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
  const uint32_t size = static_cast<uint32_t>(head[0]) << 24 |
                        static_cast<uint32_t>(head[1]) << 16 | static_cast<uint32_t>(head[2]) << 8 |
                        head[3];
  if (size < 16) return false;
  const std::size_t end = std::min<std::size_t>(size, head.size());
  const auto isAvifBrand = [&](std::size_t at) {
    return std::memcmp(head.data() + at, "avif", 4) == 0 ||
           std::memcmp(head.data() + at, "avis", 4) == 0;
  };
  // The major brand, then the compatible ones after the minor version.
  if (isAvifBrand(8)) return true;
  for (std::size_t at = 16; at + 4 <= end; at += 4) {
    if (isAvifBrand(at)) return true;
  }
  return false;
}

std::unique_ptr<TPictureReader> NewAvifReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits) {
  return std::make_unique<TAvifReader>(bytes, limits);
}

// The AVIF reader, with fixtures encoded here through libavif's own API (linked into this program;
// the codec opens the same library when first used).
#include <gtest/gtest.h>

#include <avif/avif.h>
#include <lcms2.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Avif.h"
#include "CodecKit.h"
#include "ColorProfile.h"
#include "Orientation.h"

namespace {

using codeckit::DecodeUpright;
using codeckit::MakeBitmap;
using codeckit::MaxDifference;
using codeckit::MeanColour;
using codeckit::MessageOf;
using codeckit::Near;
using codeckit::Quadrants;
using codeckit::RgbProfile;
using codeckit::StartsWith;

using TFile = std::vector<uint8_t>;

constexpr const char* kDamaged = "The AVIF file is damaged";
constexpr const char* kTooLarge = "The picture is too large";

// ---- Fixtures through libavif ----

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

void Ok(avifResult result) {
  if (result != AVIF_RESULT_OK) throw std::runtime_error(avifResultToString(result));
}

struct TAvifFixture {
  int32_t Width = 64;
  int32_t Height = 48;
  // 0x00BBGGRR; Quadrants when empty.
  std::function<uint32_t(int32_t, int32_t)> Colour{};
  // With it, the picture has an alpha channel; without, none.
  std::function<uint8_t(int32_t, int32_t)> Alpha{};
  uint32_t Depth = 8;
  avifPixelFormat Format = AVIF_PIXEL_FORMAT_YUV444;
  uint16_t Primaries = AVIF_COLOR_PRIMARIES_BT709;
  uint16_t Transfer = AVIF_TRANSFER_CHARACTERISTICS_SRGB;
  TFile Icc{};
  TFile Exif{};
  int Rotation = -1;  // quarter turns anticlockwise; none when negative
  int Mirror = -1;    // 0 top and bottom exchanged, 1 left and right; none when negative
  int Quantizer = 0;
  // libavif turns an EXIF orientation into rotation and mirror boxes as it takes the EXIF; kept
  // only when this is true.
  bool BoxesFromExif = false;
};

TImage MakeImage(const TAvifFixture& f) {
  TImage image(avifImageCreate(static_cast<uint32_t>(f.Width), static_cast<uint32_t>(f.Height),
                               f.Depth, f.Format));
  if (!image) throw std::runtime_error("no image");
  image->colorPrimaries = f.Primaries;
  image->transferCharacteristics = f.Transfer;
  image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
  image->yuvRange = AVIF_RANGE_FULL;
  if (!f.Icc.empty()) avifImageSetProfileICC(image.get(), f.Icc.data(), f.Icc.size());
  if (!f.Exif.empty()) avifImageSetMetadataExif(image.get(), f.Exif.data(), f.Exif.size());
  if (!f.BoxesFromExif) image->transformFlags = AVIF_TRANSFORM_NONE;
  if (f.Rotation >= 0) {
    image->transformFlags |= AVIF_TRANSFORM_IROT;
    image->irot.angle = static_cast<uint8_t>(f.Rotation);
  }
  if (f.Mirror >= 0) {
    image->transformFlags |= AVIF_TRANSFORM_IMIR;
    image->imir.mode = static_cast<uint8_t>(f.Mirror);
  }
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = f.Alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  const uint32_t channels = f.Alpha ? 4 : 3;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(f.Width) * f.Height * channels);
  for (int32_t y = 0; y < f.Height; ++y) {
    for (int32_t x = 0; x < f.Width; ++x) {
      const uint32_t c = f.Colour ? f.Colour(x, y) : Quadrants(x, y, f.Width, f.Height);
      uint8_t* at = &pixels[(static_cast<std::size_t>(y) * f.Width + x) * channels];
      at[0] = static_cast<uint8_t>(c >> 16);
      at[1] = static_cast<uint8_t>(c >> 8);
      at[2] = static_cast<uint8_t>(c);
      if (f.Alpha) at[3] = f.Alpha(x, y);
    }
  }
  rgb.pixels = pixels.data();
  rgb.rowBytes = static_cast<uint32_t>(f.Width) * channels;
  Ok(avifImageRGBToYUV(image.get(), &rgb));
  return image;
}

std::unique_ptr<avifEncoder, TEncoderFree> MakeEncoder(int quantizer) {
  std::unique_ptr<avifEncoder, TEncoderFree> encoder(avifEncoderCreate());
  encoder->maxThreads = 1;
  encoder->speed = 9;
  encoder->minQuantizer = encoder->maxQuantizer = quantizer;
  encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = quantizer;
  return encoder;
}

TFile Taken(avifRWData& out) {
  TFile file(out.data, out.data + out.size);
  avifRWDataFree(&out);
  return file;
}

TFile Encode(const TAvifFixture& f) {
  const TImage image = MakeImage(f);
  const auto encoder = MakeEncoder(f.Quantizer);
  avifRWData out = AVIF_DATA_EMPTY;
  Ok(avifEncoderWrite(encoder.get(), image.get(), &out));
  return Taken(out);
}

// An image sequence of the pictures, one a second.
TFile EncodeSequence(const std::vector<TAvifFixture>& frames) {
  const auto encoder = MakeEncoder(0);
  encoder->timescale = 1;
  for (const TAvifFixture& f : frames) {
    const TImage image = MakeImage(f);
    Ok(avifEncoderAddImage(encoder.get(), image.get(), 1, AVIF_ADD_IMAGE_FLAG_NONE));
  }
  avifRWData out = AVIF_DATA_EMPTY;
  Ok(avifEncoderFinish(encoder.get(), &out));
  return Taken(out);
}

std::unique_ptr<TPictureReader> Open(const TFile& file, uint32_t matte = 0xFFFFFF,
                                     const TDecodeLimits& limits = {}) {
  std::unique_ptr<TPictureReader> reader = NewAvifReader(file, limits);
  reader->Matte = matte;
  return reader;
}

// The whole picture as libavif converts it in one piece (to the same layout as the reader's),
// laid on the matte.
TBitmap WholeConversion(const TFile& file, uint32_t matte) {
  std::unique_ptr<avifDecoder, TDecoderFree> decoder(avifDecoderCreate());
  const TImage image(avifImageCreateEmpty());
  Ok(avifDecoderReadMemory(decoder.get(), image.get(), file.data(), file.size()));
  const bool alpha = image->alphaPlane != nullptr;
  const uint32_t channels = alpha ? 4 : 3;
  avifRGBImage rgb;
  avifRGBImageSetDefaults(&rgb, image.get());
  rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
  rgb.depth = 8;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(image->width) * image->height * channels);
  rgb.pixels = pixels.data();
  rgb.rowBytes = image->width * channels;
  Ok(avifImageYUVToRGB(image.get(), &rgb));
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, static_cast<int32_t>(image->width),
                              static_cast<int32_t>(image->height));
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    const uint8_t* row = &pixels[static_cast<std::size_t>(y) * rgb.rowBytes];
    if (alpha) {
      LayOnMatte(row, bitmap.ScanLine(y), bitmap.Width(), matte);
    } else {
      std::memcpy(bitmap.ScanLine(y), row, rgb.rowBytes);
    }
  }
  return bitmap;
}

// Each quadrant's inside, away from the edges where coding blurs the colours.
void ExpectQuadrants(const TBitmap& bitmap, int tolerance) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  const int32_t mx = w / 8;
  const int32_t my = h / 8;
  EXPECT_TRUE(Near(MeanColour(bitmap, {mx, my, w / 2 - mx, h / 2 - my}), 0x0000FF, tolerance));
  EXPECT_TRUE(Near(MeanColour(bitmap, {w / 2 + mx, my, w - mx, h / 2 - my}), 0x00FF00, tolerance));
  EXPECT_TRUE(Near(MeanColour(bitmap, {mx, h / 2 + my, w / 2 - mx, h - my}), 0xFF0000, tolerance));
  EXPECT_TRUE(
      Near(MeanColour(bitmap, {w / 2 + mx, h / 2 + my, w - mx, h - my}), 0xFFFFFF, tolerance));
}

// The colour that alpha over matte gives, rounded.
uint32_t Over(uint32_t colour, uint8_t alpha, uint32_t matte) {
  uint32_t mixed = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t c = (colour >> shift) & 0xFF;
    const uint32_t m = (matte >> shift) & 0xFF;
    mixed |= ((c * alpha + m * (255 - alpha) + 127) / 255) << shift;
  }
  return mixed;
}

// Every place where a box of the type begins, with its payload after the 8-byte header.
std::vector<std::size_t> BoxesOf(const TFile& file, const char* type) {
  std::vector<std::size_t> found;
  for (std::size_t at = 4; at + 4 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, type, 4) == 0) found.push_back(at - 4);
  }
  return found;
}

void PutBig(TFile& file, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    file[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// ---- Sniffing ----

TEST(AvifReader, KnowsItsFilesByTheirBrands) {
  const TFile file = Encode({.Width = 8, .Height = 8});
  EXPECT_TRUE(IsAvif(file));
  // An 'ftyp' box of 24 bytes: major brand, minor version, two compatible brands.
  const auto ftyp = [](const char* major, const char* first, const char* second, uint32_t size) {
    TFile box(32, 0);
    PutBig(box, 0, size);
    std::memcpy(box.data() + 4, "ftyp", 4);
    std::memcpy(box.data() + 8, major, 4);
    std::memcpy(box.data() + 16, first, 4);
    std::memcpy(box.data() + 20, second, 4);
    std::memcpy(box.data() + 24, "avif", 4);  // past the box when its size is 24
    return box;
  };
  EXPECT_TRUE(IsAvif(ftyp("avif", "mif1", "miaf", 24)));
  EXPECT_TRUE(IsAvif(ftyp("avis", "msf1", "miaf", 24)));
  EXPECT_TRUE(IsAvif(ftyp("mif1", "miaf", "avif", 24)));
  EXPECT_TRUE(IsAvif(ftyp("msf1", "avis", "miaf", 24)));
  EXPECT_FALSE(IsAvif(ftyp("heic", "mif1", "heic", 24)));
  EXPECT_FALSE(IsAvif(ftyp("mif1", "miaf", "heic", 24)));
  EXPECT_TRUE(IsAvif(ftyp("mif1", "miaf", "heic", 28)));
  TFile notFtyp = file;
  std::memcpy(notFtyp.data() + 4, "free", 4);
  EXPECT_FALSE(IsAvif(notFtyp));
}

// ---- Pictures ----

struct TDepthCase {
  uint32_t Depth;
  avifPixelFormat Format;
};

class AvifDepths : public testing::TestWithParam<TDepthCase> {};

TEST_P(AvifDepths, DecodesToEightBitsInItsStoredOrientation) {
  const TDepthCase& c = GetParam();
  const TFile file =
      Encode({.Width = 64, .Height = 48, .Depth = c.Depth, .Format = c.Format, .Quantizer = 10});
  const auto reader = Open(file);
  EXPECT_EQ(reader->Header().Format, TImageFormat::Avif);
  EXPECT_EQ(reader->Header().Width, 64);
  EXPECT_EQ(reader->Header().Height, 48);
  EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
  EXPECT_TRUE(reader->Header().ColorProfile.empty());
  // No smaller size for less work.
  reader->ChooseSize(16);
  EXPECT_EQ(reader->Width(), 64);
  EXPECT_EQ(reader->Height(), 48);
  EXPECT_GE(reader->DecodeMemory(), uint64_t{64} * 48 * (c.Depth > 8 ? 2 : 1));
  TBitmapSink sink;
  reader->Decode(sink);
  EXPECT_EQ(sink.RowsReceived(), 48);
  const TBitmap bitmap = sink.Take();
  ASSERT_EQ(bitmap.Width(), 64);
  ASSERT_EQ(bitmap.Height(), 48);
  ExpectQuadrants(bitmap, 8);
}

INSTANTIATE_TEST_SUITE_P(Depths, AvifDepths,
                         testing::Values(TDepthCase{8, AVIF_PIXEL_FORMAT_YUV444},
                                         TDepthCase{8, AVIF_PIXEL_FORMAT_YUV420},
                                         TDepthCase{10, AVIF_PIXEL_FORMAT_YUV444},
                                         TDepthCase{10, AVIF_PIXEL_FORMAT_YUV420},
                                         TDepthCase{12, AVIF_PIXEL_FORMAT_YUV444}),
                         [](const auto& test) {
                           return std::to_string(test.param.Depth) + "bit" +
                                  avifPixelFormatToString(test.param.Format);
                         });

TEST(AvifReader, GivesAMonochromePictureAsThreeEqualSamples) {
  const TFile file =
      Encode({.Width = 32,
              .Height = 16,
              .Colour = [](int32_t x, int32_t) { return 0x010101u * static_cast<uint32_t>(x * 8); },
              .Format = AVIF_PIXEL_FORMAT_YUV400});
  const auto reader = Open(file);
  EXPECT_FALSE(reader->Header().Gray);
  const TBitmap bitmap = DecodeUpright(*reader);
  for (int32_t x = 0; x < 32; ++x) {
    const uint32_t pixel = bitmap.Pixel(x, 8);
    ASSERT_EQ(pixel & 0xFF, (pixel >> 8) & 0xFF);
    ASSERT_EQ(pixel & 0xFF, (pixel >> 16) & 0xFF);
    EXPECT_NEAR(static_cast<int>(pixel & 0xFF), x * 8, 3);
  }
}

TEST(AvifReader, MemoryGrowsWithTheSampleDepth) {
  const auto memory = [](uint32_t depth) {
    return Open(Encode({.Width = 64, .Height = 64, .Depth = depth}))->DecodeMemory();
  };
  EXPECT_GT(memory(10), memory(8));
}

// The rows are converted in bands; every row, those at the bands' edges too, is as libavif
// converts the picture whole, chroma interpolated across the edges included.
TEST(AvifReader, ConvertsInBandsAsInOnePiece) {
  const auto stripes = [](int32_t x, int32_t y) {
    return (y / 3) % 2 == 0 ? 0x20C040u + static_cast<uint32_t>(x)
                            : 0xC02080u + static_cast<uint32_t>(y);
  };
  const auto alpha = [](int32_t x, int32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 5) & 0xFF);
  };
  for (const avifPixelFormat format : {AVIF_PIXEL_FORMAT_YUV420, AVIF_PIXEL_FORMAT_YUV422}) {
    for (const uint32_t depth : {8u, 10u}) {
      for (const bool withAlpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << avifPixelFormatToString(format) << " " << depth
                                        << " bits" << (withAlpha ? " with alpha" : ""));
        TAvifFixture fixture{.Width = 40,
                             .Height = 203,
                             .Colour = stripes,
                             .Depth = depth,
                             .Format = format,
                             .Quantizer = 20};
        if (withAlpha) fixture.Alpha = alpha;
        const TFile file = Encode(fixture);
        constexpr uint32_t kMatte = 0x336699;
        EXPECT_EQ(MaxDifference(DecodeUpright(*Open(file, kMatte)), WholeConversion(file, kMatte)),
                  0);
      }
    }
  }
}

TEST(AvifReader, LaysAlphaOnTheMatte) {
  constexpr uint32_t kMatte = 0x00FF00;
  const TFile file = Encode(
      {.Width = 64,
       .Height = 48,
       .Colour = [](int32_t x, int32_t) { return x < 32 ? 0x0000FFu : 0xFF0000u; },
       .Alpha = [](int32_t x, int32_t y) -> uint8_t { return x < 32 ? 255 : (y < 24 ? 0 : 128); }});
  const TBitmap bitmap = DecodeUpright(*Open(file, kMatte));
  EXPECT_TRUE(Near(MeanColour(bitmap, {4, 4, 28, 44}), 0x0000FF, 3));
  EXPECT_TRUE(Near(MeanColour(bitmap, {36, 4, 60, 20}), kMatte, 3));
  EXPECT_TRUE(Near(MeanColour(bitmap, {36, 28, 60, 44}), Over(0xFF0000, 128, kMatte), 3));
}

TEST(AvifReader, GivesAnImageSequencesFirstFrame) {
  const TFile file = EncodeSequence(
      {{.Width = 32, .Height = 32, .Colour = [](int32_t, int32_t) { return 0x0000FFu; }},
       {.Width = 32, .Height = 32, .Colour = [](int32_t, int32_t) { return 0xFF0000u; }}});
  EXPECT_TRUE(IsAvif(file));
  const TBitmap bitmap = DecodeUpright(*Open(file));
  ASSERT_EQ(bitmap.Width(), 32);
  EXPECT_TRUE(Near(MeanColour(bitmap, {0, 0, 32, 32}), 0x0000FF, 3));
}

// The reader is also the strict read-back of our own thumbnails.
TEST(AvifReader, ReadsWhatTheWriterWrites) {
  const TBitmap bitmap =
      MakeBitmap(90, 60, [](int32_t x, int32_t y) { return Quadrants(x, y, 90, 60); });
  const TBytes bytes = EncodeAvif(bitmap, 90);
  ASSERT_TRUE(IsAvif(bytes.Span()));
  const auto reader = NewAvifReader(bytes.Span(), {});
  EXPECT_TRUE(reader->Header().ColorProfile.empty());
  const TBitmap decoded = DecodeUpright(*reader);
  ASSERT_EQ(decoded.Width(), 90);
  ASSERT_EQ(decoded.Height(), 60);
  ExpectQuadrants(decoded, 8);
}

// ---- Colour ----

TFile GammaProfile(double gamma) {
  return RgbProfile({{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}}, gamma);
}

// Little CMS stamps a profile with the second it was made; a profile for code points is the
// same bytes whenever it is made, or two readers of one file would disagree about its colour.
TEST(ProfileForCodePoints, IsTheSameBytesASecondLater) {
  const std::vector<uint8_t> first = ProfileForCodePoints(12, 13);
  ASSERT_FALSE(first.empty());
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  std::this_thread::sleep_for(std::chrono::seconds(1) -
                              (now % std::chrono::seconds(1)) + std::chrono::milliseconds(20));
  EXPECT_EQ(ProfileForCodePoints(12, 13), first);
}

TEST(AvifReader, ReportsTheColourOfItsColourBoxOrItsProfile) {
  {
    SCOPED_TRACE("Display P3 in the colour box");
    const auto reader = Open(Encode({.Width = 16,
                                     .Height = 16,
                                     .Primaries = AVIF_COLOR_PRIMARIES_SMPTE432,
                                     .Transfer = AVIF_TRANSFER_CHARACTERISTICS_SRGB}));
    const std::vector<uint8_t> expected = ProfileForCodePoints(12, 13);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(reader->Header().ColorProfile, expected);
    TBitmapSink sink;
    reader->Decode(sink);
    EXPECT_EQ(reader->Header().ColorProfile, expected);
  }
  {
    SCOPED_TRACE("sRGB in the colour box");
    EXPECT_TRUE(Open(Encode({.Width = 16, .Height = 16}))->Header().ColorProfile.empty());
  }
  {
    SCOPED_TRACE("an ICC profile");
    const TFile profile = GammaProfile(1.8);
    const auto reader = Open(Encode({.Width = 16, .Height = 16, .Icc = profile}));
    EXPECT_EQ(reader->Header().ColorProfile, profile);
    EXPECT_FALSE(reader->Header().Gray);
  }
}

// ---- Orientation ----

// The picture as a viewer shows it: turned anticlockwise by quarter turns, then mirrored.
TBitmap Displayed(const TBitmap& stored, int turns, int mirror) {
  TBitmap picture = MakeBitmap(stored.Width(), stored.Height(),
                               [&](int32_t x, int32_t y) { return stored.Pixel(x, y); });
  for (int i = 0; i < turns; ++i) {
    const TBitmap& from = picture;
    const int32_t w = from.Width();
    picture = MakeBitmap(from.Height(), w,
                         [&](int32_t x, int32_t y) { return from.Pixel(w - 1 - y, x); });
  }
  if (mirror < 0) return picture;
  const int32_t w = picture.Width();
  const int32_t h = picture.Height();
  return MakeBitmap(w, h, [&](int32_t x, int32_t y) {
    return mirror == 0 ? picture.Pixel(x, h - 1 - y) : picture.Pixel(w - 1 - x, y);
  });
}

TEST(AvifReader, ReportsTheRotationAndMirrorBoxesAsTheOrientation) {
  constexpr int32_t kWidth = 48;
  constexpr int32_t kHeight = 32;
  const TBitmap stored = MakeBitmap(
      kWidth, kHeight, [](int32_t x, int32_t y) { return Quadrants(x, y, kWidth, kHeight); });
  for (int turns = -1; turns < 4; ++turns) {
    for (int mirror = -1; mirror < 2; ++mirror) {
      SCOPED_TRACE(testing::Message() << "irot " << turns << ", imir " << mirror);
      const auto reader =
          Open(Encode({.Width = kWidth, .Height = kHeight, .Rotation = turns, .Mirror = mirror}));
      EXPECT_EQ(reader->Header().Width, kWidth);
      EXPECT_EQ(reader->Header().Height, kHeight);
      const TBitmap upright = DecodeUpright(*reader);
      const TBitmap expected = Displayed(stored, std::max(turns, 0), mirror);
      ASSERT_EQ(upright.Width(), expected.Width());
      ASSERT_EQ(upright.Height(), expected.Height());
      EXPECT_LE(MaxDifference(upright, expected), 4);
    }
  }
}

// A TIFF structure whose IFD0 holds only the orientation tag, little-endian.
TFile ExifWithOrientation(uint8_t orientation) {
  return {'I', 'I', 42, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
          0,   1,   0,  0, 0, orientation, 0, 0, 0, 0, 0,    0,    0};
}

TEST(AvifReader, LeavesAnExifOrientationUnapplied) {
  const auto reader = Open(Encode({.Width = 32, .Height = 16, .Exif = ExifWithOrientation(6)}));
  EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
}

// libavif's own reading of each EXIF orientation as boxes comes back as that orientation.
TEST(AvifReader, ReadsTheBoxesLibavifMakesOfAnExifOrientationAsThatOrientation) {
  for (uint8_t tag = 1; tag <= 8; ++tag) {
    SCOPED_TRACE(static_cast<int>(tag));
    const auto reader = Open(Encode(
        {.Width = 32, .Height = 16, .Exif = ExifWithOrientation(tag), .BoxesFromExif = true}));
    EXPECT_EQ(reader->Header().Orientation, static_cast<TOrientation>(tag));
  }
}

// ---- Damage and hostile files ----

void DecodeWhole(const TFile& file) {
  const auto reader = Open(file);
  TBitmapSink sink;
  reader->Decode(sink);
  if (sink.RowsReceived() != reader->Height()) throw std::runtime_error("rows missing");
}

TEST(AvifReader, RaisesForATruncatedFile) {
  const TFile file =
      Encode({.Width = 64,
              .Height = 48,
              .Alpha = [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 4); },
              .Quantizer = 10});
  for (const std::size_t keep :
       {std::size_t{0}, std::size_t{12}, std::size_t{40}, file.size() / 2, file.size() - 1}) {
    SCOPED_TRACE(testing::Message() << keep << " of " << file.size() << " bytes");
    const TFile cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
    EXPECT_TRUE(StartsWith(MessageOf([&] { DecodeWhole(cut); }), kDamaged));
  }
}

TEST(AvifReader, RaisesForCorruptBytes) {
  const TFile original = Encode({.Width = 64, .Height = 48, .Quantizer = 10});
  const std::size_t mdat = BoxesOf(original, "mdat").at(0);
  struct TCase {
    const char* Name;
    std::function<void(TFile&)> Spoil;
  };
  for (const TCase& c :
       {TCase{"meta box past the file",
              [](TFile& f) { PutBig(f, BoxesOf(f, "meta").at(0), 0x7FFFFFFF); }},
        TCase{"no primary item", [](TFile& f) { f[BoxesOf(f, "pitm").at(0) + 13] ^= 0x7F; }},
        TCase{"AV1 data replaced", [&](TFile& f) {
                std::fill(f.begin() + static_cast<std::ptrdiff_t>(mdat + 8), f.end(), 0xFF);
              }}}) {
    SCOPED_TRACE(c.Name);
    TFile file = original;
    c.Spoil(file);
    EXPECT_TRUE(StartsWith(MessageOf([&] { DecodeWhole(file); }), kDamaged));
  }
}

// Every byte spoilt in turn: the reader decodes or raises, and never crashes.
TEST(AvifReader, SurvivesEverySpoiltByte) {
  const TFile original =
      Encode({.Width = 24,
              .Height = 16,
              .Alpha = [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 10); },
              .Quantizer = 30});
  for (std::size_t at = 0; at < original.size(); ++at) {
    TFile file = original;
    file[at] ^= 0x5A;
    const std::string message = MessageOf([&] { DecodeWhole(file); });
    EXPECT_TRUE(message.empty() || StartsWith(message, kDamaged) || StartsWith(message, kTooLarge))
        << "at " << at << ": " << message;
  }
}

TEST(AvifReader, RefusesAHugeDeclaredPictureInATinyFile) {
  const TFile original = Encode({.Width = 16, .Height = 16});
  for (const uint32_t side : {16383u, 20000u, 65535u}) {
    SCOPED_TRACE(side);
    TFile file = original;
    for (const std::size_t ispe : BoxesOf(file, "ispe")) {
      PutBig(file, ispe + 12, side);
      PutBig(file, ispe + 16, side);
    }
    EXPECT_TRUE(StartsWith(MessageOf([&] { Open(file); }), kTooLarge));
  }
}

TEST(AvifReader, StopsWhenCancelled) {
  const auto reader = Open(Encode({.Width = 16, .Height = 16}));
  std::atomic<bool> cancelled = true;
  reader->Cancelled = &cancelled;
  TBitmapSink sink;
  EXPECT_EQ(MessageOf([&] { reader->Decode(sink); }), "Cancelled");
  EXPECT_EQ(MessageOf([&] { reader->ChooseSize(0); }), "Floating point division by zero");
}

}  // namespace

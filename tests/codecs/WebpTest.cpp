// The WebP reader, with fixtures encoded here through libwebp. The files libwebp's encoder does not
// make alone (an animation, a profile, an EXIF chunk) are put together here from its chunks, as the
// format lays them out.
#include <gtest/gtest.h>

#include <lcms2.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodecKit.h"
#include "Orientation.h"
#include "WebP.h"

namespace {

using codeckit::DecodeUpright;
using codeckit::MakeBitmap;
using codeckit::MaxDifference;
using codeckit::MeanColour;
using codeckit::MessageOf;
using codeckit::Near;
using codeckit::Quadrants;
using codeckit::SrgbProfile;
using codeckit::StartsWith;

using TFile = std::vector<uint8_t>;

constexpr const char* kDamaged = "The WebP file is damaged";
constexpr const char* kTooLarge = "The picture is too large";

// ---- Fixtures through libwebp ----

// A pixel of colour (0x00BBGGRR) and alpha.
struct TPixel {
  uint32_t Colour = 0;
  uint8_t Alpha = 255;
};
using TPixels = std::function<TPixel(int32_t, int32_t)>;

TFile Taken(uint8_t* data, std::size_t size) {
  if (data == nullptr || size == 0) throw std::runtime_error("libwebp could not encode");
  TFile file(data, data + size);
  WebPFree(data);
  return file;
}

// A WebP file: lossy at quality 95 or lossless; with an alpha channel when withAlpha.
TFile Encode(int32_t width, int32_t height, const TPixels& pixels, bool lossless,
             bool withAlpha = false) {
  std::vector<uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const TPixel pixel = pixels(x, y);
      uint8_t* at = &bgra[(static_cast<std::size_t>(y) * width + x) * 4];
      at[0] = static_cast<uint8_t>(pixel.Colour >> 16);
      at[1] = static_cast<uint8_t>(pixel.Colour >> 8);
      at[2] = static_cast<uint8_t>(pixel.Colour);
      at[3] = withAlpha ? pixel.Alpha : 255;
    }
  }
  uint8_t* out = nullptr;
  const int stride = width * 4;
  const std::size_t size = lossless
                               ? WebPEncodeLosslessBGRA(bgra.data(), width, height, stride, &out)
                               : WebPEncodeBGRA(bgra.data(), width, height, stride, 95, &out);
  return Taken(out, size);
}

TPixels Opaque(std::function<uint32_t(int32_t, int32_t)> colour) {
  return [colour](int32_t x, int32_t y) { return TPixel{colour(x, y), 255}; };
}

TPixels QuadrantPixels(int32_t width, int32_t height) {
  return Opaque([=](int32_t x, int32_t y) { return Quadrants(x, y, width, height); });
}

void PutLe(TFile& file, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) file.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

TFile Chunk(const char* fourcc, const TFile& payload) {
  TFile chunk(fourcc, fourcc + 4);
  PutLe(chunk, static_cast<uint32_t>(payload.size()), 4);
  chunk.insert(chunk.end(), payload.begin(), payload.end());
  if (payload.size() % 2 != 0) chunk.push_back(0);
  return chunk;
}

TFile Riff(const std::vector<TFile>& chunks) {
  TFile body = {'W', 'E', 'B', 'P'};
  for (const TFile& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
  TFile file = {'R', 'I', 'F', 'F'};
  PutLe(file, static_cast<uint32_t>(body.size()), 4);
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// The chunks of a file after its RIFF header: a simple file's picture chunk, or an extended one's.
TFile ChunksOf(const TFile& file) {
  return TFile(file.begin() + 12, file.end());
}

constexpr uint8_t kIccFlag = 0x20;
constexpr uint8_t kAlphaFlag = 0x10;
constexpr uint8_t kExifFlag = 0x08;
constexpr uint8_t kAnimationFlag = 0x02;

TFile Vp8x(uint8_t flags, int32_t canvasWidth, int32_t canvasHeight) {
  TFile payload = {flags, 0, 0, 0};
  PutLe(payload, static_cast<uint32_t>(canvasWidth - 1), 3);
  PutLe(payload, static_cast<uint32_t>(canvasHeight - 1), 3);
  return Chunk("VP8X", payload);
}

// An animation frame at (x, y), both even, holding a file's picture chunks.
TFile Frame(int32_t x, int32_t y, int32_t width, int32_t height, const TFile& simpleFile) {
  TFile payload;
  PutLe(payload, static_cast<uint32_t>(x / 2), 3);
  PutLe(payload, static_cast<uint32_t>(y / 2), 3);
  PutLe(payload, static_cast<uint32_t>(width - 1), 3);
  PutLe(payload, static_cast<uint32_t>(height - 1), 3);
  PutLe(payload, 100, 3);  // duration
  payload.push_back(0);    // blend, keep
  TFile picture = ChunksOf(simpleFile);
  // A lossy picture with alpha comes as VP8X, ALPH and VP8: the frame takes the last two.
  if (std::memcmp(picture.data(), "VP8X", 4) == 0)
    picture.erase(picture.begin(), picture.begin() + 18);
  payload.insert(payload.end(), picture.begin(), picture.end());
  return Chunk("ANMF", payload);
}

TFile Animation(int32_t canvasWidth, int32_t canvasHeight, const std::vector<TFile>& frames) {
  TFile anim;
  PutLe(anim, 0xFF000000, 4);  // background: opaque black, which a viewer may ignore
  PutLe(anim, 0, 2);           // loop for ever
  std::vector<TFile> chunks = {Vp8x(kAnimationFlag | kAlphaFlag, canvasWidth, canvasHeight),
                               Chunk("ANIM", anim)};
  chunks.insert(chunks.end(), frames.begin(), frames.end());
  return Riff(chunks);
}

// A TIFF structure whose IFD0 holds only the orientation tag, little-endian.
TFile TiffWithOrientation(uint16_t orientation) {
  TFile tiff = {'I', 'I', 42, 0};
  PutLe(tiff, 8, 4);  // IFD0's offset
  PutLe(tiff, 1, 2);  // one entry
  PutLe(tiff, 0x0112, 2);
  PutLe(tiff, 3, 2);  // SHORT
  PutLe(tiff, 1, 4);
  PutLe(tiff, orientation, 2);
  PutLe(tiff, 0, 2);
  PutLe(tiff, 0, 4);  // no next IFD
  return tiff;
}

std::unique_ptr<TPictureReader> Open(const TFile& file, uint32_t matte = 0xFFFFFF,
                                     const TDecodeLimits& limits = {}) {
  std::unique_ptr<TPictureReader> reader = NewWebpReader(file, limits);
  reader->Matte = matte;
  return reader;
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

// ---- Sniffing ----

TEST(WebpReader, KnowsItsFilesByTheirFirstBytes) {
  const TFile file = Encode(8, 8, QuadrantPixels(8, 8), true);
  EXPECT_TRUE(IsWebp(file));
  TFile wave = file;
  std::memcpy(wave.data() + 8, "WAVE", 4);
  EXPECT_FALSE(IsWebp(wave));
  EXPECT_FALSE(IsWebp(std::span<const uint8_t>(file.data(), 11)));
}

// ---- Still pictures ----

// libwebp's own decode of the whole file in one call.
TBitmap WholeDecode(const TFile& file) {
  int width = 0;
  int height = 0;
  uint8_t* pixels = WebPDecodeBGR(file.data(), file.size(), &width, &height);
  if (pixels == nullptr) throw std::runtime_error("libwebp could not decode");
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(bitmap.ScanLine(y), pixels + static_cast<std::size_t>(y) * width * 3,
                static_cast<std::size_t>(width) * 3);
  }
  WebPFree(pixels);
  return bitmap;
}

// A colour no coding can predict.
uint32_t Noise(int32_t x, int32_t y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h & 0xFFFFFF;
}

struct TStillCase {
  const char* Name;
  bool Lossless;
  int32_t Width;
  int32_t Height;
  bool Noise;  // a picture that does not compress, so that its file is fed in several pieces
};

class WebpStill : public testing::TestWithParam<TStillCase> {};

TEST_P(WebpStill, DecodesWholeInItsStoredOrientation) {
  const TStillCase& c = GetParam();
  const TPixels pixels = c.Noise ? Opaque(Noise) : QuadrantPixels(c.Width, c.Height);
  const TFile file = Encode(c.Width, c.Height, pixels, c.Lossless);
  // Larger than the pieces the reader gives libwebp at a time.
  if (c.Noise) {
    EXPECT_GT(file.size(), std::size_t{256} << 10);
  }
  const auto reader = Open(file);
  EXPECT_EQ(reader->Header().Format, TImageFormat::Webp);
  EXPECT_EQ(reader->Header().Width, c.Width);
  EXPECT_EQ(reader->Header().Height, c.Height);
  EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
  EXPECT_TRUE(reader->Header().ColorProfile.empty());
  EXPECT_GT(reader->DecodeMemory(), uint64_t(c.Width) * uint64_t(c.Height) * 3);
  TBitmapSink sink;
  reader->Decode(sink);
  EXPECT_EQ(sink.RowsReceived(), c.Height);
  const TBitmap bitmap = sink.Take();
  EXPECT_EQ(MaxDifference(bitmap, WholeDecode(file)), 0);
  if (c.Lossless && !c.Noise) {
    EXPECT_EQ(MaxDifference(bitmap, MakeBitmap(c.Width, c.Height,
                                               [&](int32_t x, int32_t y) {
                                                 return Quadrants(x, y, c.Width, c.Height);
                                               })),
              0);
  }
}

INSTANTIATE_TEST_SUITE_P(Codings, WebpStill,
                         testing::Values(TStillCase{"Lossy", false, 64, 48, false},
                                         TStillCase{"Lossless", true, 64, 48, false},
                                         TStillCase{"LossyInPieces", false, 700, 500, true},
                                         TStillCase{"LosslessInPieces", true, 400, 300, true}),
                         [](const auto& test) { return std::string(test.param.Name); });

// The reader is also the strict read-back of our own thumbnails.
TEST(WebpReader, ReadsWhatTheWriterWrites) {
  const TBitmap bitmap =
      MakeBitmap(90, 60, [](int32_t x, int32_t y) { return Quadrants(x, y, 90, 60); });
  const TBytes bytes = EncodeWebp(bitmap, 90);
  const std::span<const uint8_t> file = bytes.Span();
  ASSERT_TRUE(IsWebp(file));
  const auto reader = NewWebpReader(file, {});
  const TBitmap decoded = DecodeUpright(*reader);
  ASSERT_EQ(decoded.Width(), 90);
  ASSERT_EQ(decoded.Height(), 60);
  EXPECT_TRUE(Near(MeanColour(decoded, {5, 5, 40, 25}), 0x0000FF, 8));
  EXPECT_TRUE(Near(MeanColour(decoded, {50, 35, 85, 55}), 0xFFFFFF, 8));
}

// A picture with alpha is laid on the matte: opaque on the left, transparent at the top right,
// half covered at the bottom right.
TPixel AlphaPixel(int32_t x, int32_t y) {
  if (x < 32) return {0x0000FF, 255};
  if (y < 24) return {0xFF0000, 0};
  return {0xFF0000, 128};
}

class WebpAlpha : public testing::TestWithParam<bool> {};

TEST_P(WebpAlpha, IsLaidOnTheMatte) {
  const bool lossless = GetParam();
  const TFile file = Encode(64, 48, AlphaPixel, lossless, true);
  constexpr uint32_t kMatte = 0x00FF00;
  const auto reader = Open(file, kMatte);
  const TBitmap bitmap = DecodeUpright(*reader);
  const int tolerance = lossless ? 1 : 8;
  EXPECT_TRUE(Near(MeanColour(bitmap, {4, 4, 28, 44}), 0x0000FF, tolerance));
  EXPECT_TRUE(Near(MeanColour(bitmap, {36, 4, 60, 20}), kMatte, tolerance));
  EXPECT_TRUE(Near(MeanColour(bitmap, {36, 28, 60, 44}), Over(0xFF0000, 128, kMatte), tolerance));
}

INSTANTIATE_TEST_SUITE_P(Codings, WebpAlpha, testing::Bool(),
                         [](const auto& test) { return test.param ? "Lossless" : "Lossy"; });

// ---- What the extended format carries ----

TEST(WebpReader, ReportsTheProfileOfItsIccChunk) {
  const TFile profile = SrgbProfile();
  const TFile picture = Encode(32, 32, QuadrantPixels(32, 32), true);
  const TFile file = Riff({Vp8x(kIccFlag, 32, 32), Chunk("ICCP", profile), ChunksOf(picture)});
  const auto reader = Open(file);
  EXPECT_EQ(reader->Header().ColorProfile, profile);
  EXPECT_FALSE(reader->Header().Gray);
  EXPECT_EQ(MaxDifference(
                DecodeUpright(*reader),
                MakeBitmap(32, 32, [](int32_t x, int32_t y) { return Quadrants(x, y, 32, 32); })),
            0);
}

TEST(WebpReader, ReportsTheOrientationOfItsExifChunkWithOrWithoutItsPrefix) {
  const TFile picture = Encode(40, 20, QuadrantPixels(40, 20), true);
  struct TCase {
    uint16_t Tag;
    bool Prefix;
    TOrientation Expected;
  };
  for (const TCase& c :
       {TCase{6, false, TOrientation::Rotate90CW}, TCase{6, true, TOrientation::Rotate90CW},
        TCase{3, false, TOrientation::Rotate180}, TCase{8, true, TOrientation::Rotate270CW},
        TCase{9, false, TOrientation::Upright}}) {
    SCOPED_TRACE(testing::Message() << "tag " << c.Tag << (c.Prefix ? " after Exif\\0\\0" : ""));
    TFile exif = c.Prefix ? TFile{'E', 'x', 'i', 'f', 0, 0} : TFile{};
    const TFile tiff = TiffWithOrientation(c.Tag);
    exif.insert(exif.end(), tiff.begin(), tiff.end());
    const TFile file = Riff({Vp8x(kExifFlag, 40, 20), ChunksOf(picture), Chunk("EXIF", exif)});
    const auto reader = Open(file);
    EXPECT_EQ(reader->Header().Orientation, c.Expected);
    // The header's size is the stored one; the engine turns the rows.
    EXPECT_EQ(reader->Header().Width, 40);
    EXPECT_EQ(reader->Header().Height, 20);
    TBitmapSink sink;
    reader->Decode(sink);
    EXPECT_EQ(sink.Take().Width(), 40);
  }
}

// ---- Animations ----

TEST(WebpReader, GivesAnAnimationsFirstFrameOnItsCanvas) {
  constexpr uint32_t kMatte = 0x808080;
  const TFile red = Encode(32, 24, Opaque([](int32_t, int32_t) { return 0x0000FFu; }), true);
  const TFile halfBlue = Encode(
      32, 24,
      [](int32_t, int32_t) {
        return TPixel{0xFF0000, 128};
      },
      true, true);
  const TFile lossyHalfBlue = Encode(
      32, 24,
      [](int32_t, int32_t) {
        return TPixel{0xFF0000, 128};
      },
      false, true);
  const TFile green = Encode(64, 48, Opaque([](int32_t, int32_t) { return 0x00FF00u; }), true);
  struct TCase {
    const char* Name;
    const TFile& First;
    uint32_t Inside;
  };
  for (const TCase& c :
       {TCase{"opaque", red, 0x0000FF},
        TCase{"half transparent", halfBlue, Over(0xFF0000, 128, kMatte)},
        TCase{"lossy, half transparent", lossyHalfBlue, Over(0xFF0000, 128, kMatte)}}) {
    SCOPED_TRACE(c.Name);
    const TFile file =
        Animation(64, 48, {Frame(16, 8, 32, 24, c.First), Frame(0, 0, 64, 48, green)});
    const auto reader = Open(file, kMatte);
    EXPECT_EQ(reader->Header().Width, 64);
    EXPECT_EQ(reader->Header().Height, 48);
    // Animations are decoded whole.
    reader->ChooseSize(16);
    EXPECT_EQ(reader->Width(), 64);
    EXPECT_EQ(reader->Height(), 48);
    const TBitmap bitmap = DecodeUpright(*reader);
    ASSERT_EQ(bitmap.Width(), 64);
    ASSERT_EQ(bitmap.Height(), 48);
    for (int32_t y = 0; y < 48; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const bool inside = x >= 16 && x < 48 && y >= 8 && y < 32;
        ASSERT_TRUE(Near(bitmap.Pixel(x, y), inside ? c.Inside : kMatte, 1))
            << "at " << x << ", " << y;
      }
    }
  }
}

TEST(WebpReader, RefusesAnAnimationWhoseFirstFrameLeavesTheCanvas) {
  const TFile red = Encode(32, 24, Opaque([](int32_t, int32_t) { return 0x0000FFu; }), true);
  const TFile file = Animation(40, 30, {Frame(16, 8, 32, 24, red)});
  EXPECT_TRUE(StartsWith(MessageOf([&] { Open(file); }), kDamaged));
}

// ---- Scaled decodes ----

TEST(WebpReader, ScalesAsItDecodesToTheTargetEdge) {
  struct TCase {
    int32_t Width, Height, Target, ExpectedWidth, ExpectedHeight;
  };
  for (const bool lossless : {false, true}) {
    for (const TCase& c : {TCase{1000, 500, 180, 180, 90}, TCase{500, 1000, 180, 90, 180},
                           TCase{1000, 333, 180, 180, 60}, TCase{1000, 3, 180, 180, 1},
                           TCase{150, 100, 180, 150, 100}, TCase{180, 90, 180, 180, 90},
                           TCase{300, 200, -1, 300, 200}}) {
      SCOPED_TRACE(testing::Message() << (lossless ? "lossless " : "lossy ") << c.Width << "x"
                                      << c.Height << " to " << c.Target);
      const TFile file = Encode(c.Width, c.Height, QuadrantPixels(c.Width, c.Height), lossless);
      const auto reader = Open(file);
      const uint64_t wholeMemory = reader->DecodeMemory();
      reader->ChooseSize(c.Target);
      ASSERT_EQ(reader->Width(), c.ExpectedWidth);
      ASSERT_EQ(reader->Height(), c.ExpectedHeight);
      if (c.ExpectedWidth < c.Width) {
        EXPECT_LT(reader->DecodeMemory(), wholeMemory);
      }
      TBitmapSink sink;
      reader->Decode(sink);
      const TBitmap bitmap = sink.Take();
      ASSERT_EQ(bitmap.Width(), c.ExpectedWidth);
      ASSERT_EQ(bitmap.Height(), c.ExpectedHeight);
      if (bitmap.Height() < 8 || bitmap.Width() < 8) continue;
      // Each quadrant's inside keeps its colour.
      const int32_t w = bitmap.Width();
      const int32_t h = bitmap.Height();
      const int32_t mx = w / 8;
      const int32_t my = h / 8;
      EXPECT_TRUE(Near(MeanColour(bitmap, {mx, my, w / 2 - mx, h / 2 - my}), 0x0000FF, 8));
      EXPECT_TRUE(Near(MeanColour(bitmap, {w / 2 + mx, my, w - mx, h / 2 - my}), 0x00FF00, 8));
      EXPECT_TRUE(Near(MeanColour(bitmap, {mx, h / 2 + my, w / 2 - mx, h - my}), 0xFF0000, 8));
      EXPECT_TRUE(Near(MeanColour(bitmap, {w / 2 + mx, h / 2 + my, w - mx, h - my}), 0xFFFFFF, 8));
    }
  }
}

TEST(WebpReader, RaisesForATargetEdgeOfZero) {
  const TFile file = Encode(16, 16, QuadrantPixels(16, 16), true);
  EXPECT_EQ(MessageOf([&] { Open(file)->ChooseSize(0); }), "Floating point division by zero");
}

TEST(WebpReader, StopsWhenCancelled) {
  const TFile file = Encode(64, 64, QuadrantPixels(64, 64), false);
  const auto reader = Open(file);
  std::atomic<bool> cancelled = true;
  reader->Cancelled = &cancelled;
  TBitmapSink sink;
  EXPECT_EQ(MessageOf([&] { reader->Decode(sink); }), "Cancelled");
}

// ---- Damage ----

// Decodes the file whole: raises, or gives every row.
void DecodeWhole(const TFile& file) {
  const auto reader = Open(file);
  TBitmapSink sink;
  reader->Decode(sink);
  if (sink.RowsReceived() != reader->Height()) throw std::runtime_error("rows missing");
}

TEST(WebpReader, RaisesForATruncatedFile) {
  for (const bool lossless : {false, true}) {
    const TFile file = Encode(96, 64, Opaque(Noise), lossless);
    for (const std::size_t keep : {std::size_t{0}, std::size_t{11}, std::size_t{20},
                                   std::size_t{40}, file.size() / 2, file.size() - 1}) {
      SCOPED_TRACE(testing::Message() << (lossless ? "lossless" : "lossy") << ", " << keep << " of "
                                      << file.size() << " bytes");
      const TFile cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
      EXPECT_TRUE(StartsWith(MessageOf([&] { DecodeWhole(cut); }), kDamaged));
    }
  }
}

TEST(WebpReader, RaisesForCorruptBytes) {
  const TFile lossy = Encode(64, 48, QuadrantPixels(64, 48), false);
  const TFile lossless = Encode(64, 48, QuadrantPixels(64, 48), true);
  struct TCase {
    const char* Name;
    const TFile& File;
    std::size_t At;
    uint8_t Value;
  };
  // A simple file's picture chunk begins at 12, its payload at 20.
  for (const TCase& c :
       {TCase{"VP8 start code", lossy, 23, 0x00}, TCase{"VP8L signature", lossless, 20, 0x00},
        TCase{"VP8L version", lossless, 24, 0xE0},
        TCase{"chunk size past the file", lossy, 19, 0x7F}}) {
    SCOPED_TRACE(c.Name);
    TFile file = c.File;
    file[c.At] = c.Value;
    EXPECT_TRUE(StartsWith(MessageOf([&] { DecodeWhole(file); }), kDamaged));
  }
}

// Every byte spoilt in turn: the reader decodes or raises, and never crashes.
TEST(WebpReader, SurvivesEverySpoiltByte) {
  const TFile alpha = Encode(24, 16, AlphaPixel, false, true);
  const TFile lossless = Encode(24, 16, AlphaPixel, true, true);
  for (const TFile* original : {&alpha, &lossless}) {
    for (std::size_t at = 0; at < original->size(); ++at) {
      TFile file = *original;
      file[at] ^= 0x5A;
      const std::string message = MessageOf([&] { DecodeWhole(file); });
      EXPECT_TRUE(message.empty() || StartsWith(message, kDamaged) ||
                  StartsWith(message, kTooLarge))
          << "at " << at << ": " << message;
    }
  }
}

// ---- Hostile files ----

TEST(WebpReader, RefusesAHugeDeclaredPictureInATinyFile) {
  // A lossless header declaring 16383 x 16383, and nothing else.
  TFile vp8l = {0x2F};
  const uint32_t sides = (16383 - 1) | ((16383 - 1) << 14);
  PutLe(vp8l, sides, 4);
  vp8l.resize(40, 0);
  // A lossy key frame declaring 16383 x 16383.
  TFile vp8 = {0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};
  PutLe(vp8, 16383, 2);
  PutLe(vp8, 16383, 2);
  vp8.resize(40, 0);
  const std::vector<std::pair<const char*, TFile>> cases = {
      {"lossless", Riff({Chunk("VP8L", vp8l)})},
      {"lossy", Riff({Chunk("VP8 ", vp8)})},
      {"animation canvas", Animation(16384, 16384, {})},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(StartsWith(MessageOf([&] { Open(file); }), kTooLarge));
  }
}

}  // namespace

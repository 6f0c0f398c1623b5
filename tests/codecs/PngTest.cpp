/*
 * Tests reading and writing PNG by comparing decoded pictures with ones computed independently. A
 * fixture feeds one sample formula along two paths: packed into rows that libpng writes to a byte
 * vector, and turned by plain arithmetic into the colours expected on the matte. The reader opened
 * on those bytes has to agree within a given difference. Further helpers walk the chunk list,
 * change bytes and recompute checksums, so that damaged or unusual files can be made from good
 * ones. Since the reader refers to the bytes in place, each test keeps its vector alive for as
 * long as its reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <lcms2.h>
#include <png.h>

#include "CodecKit.h"
#include "Png.h"

namespace {

using codeckit::DecodeUpright;
using codeckit::GrayProfile;
using codeckit::MakeBitmap;
using codeckit::MaxDifference;
using codeckit::MessageOf;
using codeckit::RgbProfile;
using codeckit::StartsWith;

// The tests compare just the start of a message with this, so whatever detail follows it may vary.
constexpr char kDamaged[] = "The PNG file is damaged";
// Not white, so that a pixel left unlaid or laid on the wrong colour shows.
constexpr uint32_t kMatte = 0x306090;

// One PNG to write with libpng: its layout, and what it says besides.
struct TFixture {
  uint32_t Width = 13;
  uint32_t Height = 37;  // two bands and a part
  int ColorType = PNG_COLOR_TYPE_RGB;
  int BitDepth = 8;
  bool Interlaced = false;
  bool Transparency = false;  // tRNS: palette alphas, or the colour of pixel (0, 0) transparent
  bool Zeros = false;         // every sample 0 instead of the pattern
  // An empty vector, false or zero in this field and those below means that the matching chunk is
  // left out of the file.
  std::vector<uint8_t> Profile;
  bool Srgb = false;
  double Gamma = 0;
  std::vector<uint8_t> Exif;
};

int Channels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    // Among the colour types used here this is RGB with alpha.
    default:
      return 4;
  }
}

// At 8 bits the palette has 200 entries, fewer than an index byte could address; at lower depths
// it is full, for example 16 entries at 4 bits. SampleAt must keep indices below this number, or
// the written file would point past its palette.
int PaletteSize(const TFixture& f) {
  return f.BitDepth == 8 ? 200 : 1 << f.BitDepth;
}

// Sample c of pixel (x, y) as stored, at the fixture's bit depth (a palette index for a palette).
uint32_t SampleAt(const TFixture& f, uint32_t x, uint32_t y, int c) {
  if (f.Zeros) return 0;
  // Unsigned arithmetic wraps, so the pattern is the same on every run. PackedRows and ExpectedAt
  // both take their samples from here, which is what makes the written file and the expected
  // picture describe the same pixels. At the origin the first channel is 0 whatever the layout.
  const uint32_t hash =
      (x * 73 + y * 151 + static_cast<uint32_t>(c) * 47 + x * y * 7) * 2654435761u;
  if (f.ColorType == PNG_COLOR_TYPE_PALETTE) {
    // The remainder is needed at 8 bits, where a mask could give indices from 200 to 255 that have
    // no entry.
    return (hash >> 16) % static_cast<uint32_t>(PaletteSize(f));
  }
  // The mask keeps as many bits as a sample has: 0x1 at depth 1, 0xFFFF at depth 16.
  return (hash >> 8) & ((1u << f.BitDepth) - 1);
}

// Each component keeps just the low byte of its product, which scatters neighbouring entries.
// Entry 20 has red 740 - 512 = 228, green 255 - 220 = 35 and blue 400 - 256 = 144.
png_color PaletteColour(int i) {
  return {static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
          static_cast<png_byte>(i * i)};
}

// Half of the palette has alphas of its own, from clear to nearly opaque.
std::vector<png_byte> PaletteAlphas(const TFixture& f) {
  // At 1 bit the palette has two entries and this gives one alpha, for entry 0. Entries beyond the
  // end of the list are opaque, which a tRNS chunk shorter than the palette means.
  std::vector<png_byte> alphas(static_cast<std::size_t>(std::max(1, PaletteSize(f) / 2)));
  // Entry 0 gets alpha 0, so pixel (0, 0), whose index is 0, is clear. Entry 1 gets 97, and entry
  // 3 gets 291 - 256 = 35.
  for (std::size_t i = 0; i < alphas.size(); ++i) alphas[i] = static_cast<png_byte>(i * 97);
  return alphas;
}

// A stored sample brought to 8 bits as the reader should: 16 bits rounded, fewer bits scaled up.
uint32_t To8(uint32_t v, int depth) {
  // Adding half the divisor rounds to nearest: 128 gives 65407 / 65535 = 0, and 129 gives 65662 /
  // 65535 = 1. Keeping the high byte alone would give 0 for both.
  if (depth == 16) return (v * 255 + 32767) / 65535;
  // The divisor is the largest sample at this depth, so black and white map to 0 and 255 exactly.
  // At 2 bits the sample 2 becomes 510 / 3 = 170; at 8 bits the value is unchanged.
  return v * 255 / ((1u << depth) - 1);
}

// The colour (0x00BBGGRR) the reader should give for pixel (x, y), laid on kMatte.
uint32_t ExpectedAt(const TFixture& f, uint32_t x, uint32_t y) {
  // Red, green, blue in that order, so that index c matches both the channel number of SampleAt
  // and the byte position in the result.
  uint32_t rgb[3] = {0, 0, 0};
  uint32_t alpha = 255;
  bool matchesOrigin = true;
  // Counts the colour samples of a pixel without its alpha, which makes it also the channel number
  // of the alpha sample below. The palette branch does not use it.
  const int colour = f.ColorType & PNG_COLOR_MASK_COLOR ? 3 : 1;
  if (f.ColorType == PNG_COLOR_TYPE_PALETTE) {
    const auto i = static_cast<int>(SampleAt(f, x, y, 0));
    const png_color entry = PaletteColour(i);
    rgb[0] = entry.red;
    rgb[1] = entry.green;
    rgb[2] = entry.blue;
    const std::vector<png_byte> alphas = PaletteAlphas(f);
    // The bounds test matters because the list covers half of the palette; an index past it keeps
    // alpha 255.
    if (f.Transparency && static_cast<std::size_t>(i) < alphas.size()) {
      alpha = alphas[static_cast<std::size_t>(i)];
    }
  } else {
    for (int c = 0; c < colour; ++c) {
      rgb[c] = To8(SampleAt(f, x, y, c), f.BitDepth);
      // Stored samples are compared, not their 8-bit forms. At 16 bits two different samples can
      // round to the same byte, and a pixel that merely looks like the transparent colour must
      // stay opaque.
      matchesOrigin = matchesOrigin && SampleAt(f, x, y, c) == SampleAt(f, 0, 0, c);
    }
    // Gray has one sample, which stands for all three components.
    if (colour == 1) rgb[1] = rgb[2] = rgb[0];
    if (f.ColorType & PNG_COLOR_MASK_ALPHA) alpha = To8(SampleAt(f, x, y, colour), f.BitDepth);
    // A colour match makes the pixel fully clear, so the matte shows there unmixed. Pixel (0, 0)
    // matches itself and is thus clear in each fixture with transparency.
    if (f.Transparency && matchesOrigin) alpha = 0;
  }
  // The lowest byte is red, so 0x306090 splits into red 0x90, green 0x60 and blue 0x30.
  const uint32_t matte[3] = {kMatte & 0xFF, (kMatte >> 8) & 0xFF, (kMatte >> 16) & 0xFF};
  uint32_t result = 0;
  for (int c = 0; c < 3; ++c) {
    // Adding 127 before the division rounds to nearest. Palette entry 1 has red 37 and alpha 97:
    // (97 * 37 + 158 * 144 + 127) / 255 = 26468 / 255 = 103.
    const uint32_t laid = (alpha * rgb[c] + (255 - alpha) * matte[c] + 127) / 255;
    result |= laid << (8 * c);
  }
  return result;
}

TBitmap ExpectedPicture(const TFixture& f) {
  return MakeBitmap(static_cast<int32_t>(f.Width), static_cast<int32_t>(f.Height),
                    [&](int32_t x, int32_t y) {
                      return ExpectedAt(f, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
                    });
}

// The rows as libpng takes them: samples packed to the bit depth, 16 bits big-endian.
std::vector<uint8_t> PackedRows(const TFixture& f) {
  const int channels = Channels(f.ColorType);
  // Rounds up to whole bytes, as each PNG row starts on a byte: 13 pixels of 1 bit take (13 + 7) /
  // 8 = 2 bytes.
  const std::size_t rowBytes = (std::size_t{f.Width} * channels * f.BitDepth + 7) / 8;
  // The zero filling is needed, because samples below 16 bits are or-ed into their byte. It also
  // leaves the padding bits at a row's end 0.
  std::vector<uint8_t> rows(rowBytes * f.Height);
  for (uint32_t y = 0; y < f.Height; ++y) {
    uint8_t* row = rows.data() + y * rowBytes;
    // The position within the row in bits; it advances by one sample in the inner loop and starts
    // again from 0 for each row.
    std::size_t bit = 0;
    for (uint32_t x = 0; x < f.Width; ++x) {
      for (int c = 0; c < channels; ++c, bit += static_cast<std::size_t>(f.BitDepth)) {
        const uint32_t v = SampleAt(f, x, y, c);
        if (f.BitDepth == 16) {
          row[bit / 8] = static_cast<uint8_t>(v >> 8);
          row[bit / 8 + 1] = static_cast<uint8_t>(v);
        } else {
          // The leftmost pixel goes into the highest bits. At 2 bits the third pixel has bit = 4,
          // hence a shift of 8 - 2 - 4 = 2; at 8 bits the shift is 0.
          const auto shift = static_cast<int>(8 - f.BitDepth - bit % 8);
          row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | (v << shift));
        }
      }
    }
  }
  return rows;
}

// Matches the write callback of libpng. The io pointer is the output vector that WritePng
// registers, and it must live until writing ends.
void AppendWritten(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output goes to memory, so there is nothing to flush. Passing a function of our own keeps libpng
// from using its default, which flushes a FILE.
void FlushNothing(png_structp) {}

// Everything libpng is asked, under its jump buffer; the frame holds nothing with a destructor.
bool CallWrite(png_structp png, png_infop info, const TFixture& f, png_bytepp rows,
               const png_color* palette, const png_byte* alphas, int alphaCount) {
  // An error in a libpng call below jumps back here with a nonzero value, and the function returns
  // false. Such a jump skips destructors, so vectors are built by the caller and come in as raw
  // pointers.
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, f.Width, f.Height, f.BitDepth, f.ColorType,
               f.Interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (f.ColorType == PNG_COLOR_TYPE_PALETTE) {
    png_set_PLTE(png, info, palette, PaletteSize(f));
    if (f.Transparency) png_set_tRNS(png, info, alphas, alphaCount, nullptr);
  } else if (f.Transparency) {
    // For gray libpng writes the gray member, for RGB the other three, so both can be filled
    // without asking which layout it is. The samples are at the stored depth, as tRNS requires.
    png_color_16 origin{};
    origin.gray = static_cast<png_uint_16>(SampleAt(f, 0, 0, 0));
    origin.red = static_cast<png_uint_16>(SampleAt(f, 0, 0, 0));
    origin.green = static_cast<png_uint_16>(SampleAt(f, 0, 0, 1));
    origin.blue = static_cast<png_uint_16>(SampleAt(f, 0, 0, 2));
    png_set_tRNS(png, info, nullptr, 0, &origin);
  }
  if (!f.Profile.empty()) {
    png_set_iCCP(png, info, "profile", PNG_COMPRESSION_TYPE_BASE, f.Profile.data(),
                 static_cast<png_uint_32>(f.Profile.size()));
  }
  if (f.Srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  if (f.Gamma > 0) png_set_gAMA(png, info, f.Gamma);
  if (!f.Exif.empty()) {
    png_set_eXIf_1(png, info, static_cast<png_uint_32>(f.Exif.size()),
                   const_cast<png_bytep>(f.Exif.data()));
  }
  // Writes the chunks that come before the pixels, so everything set on info above has to be in
  // place by now.
  png_write_info(png, info);
  // Takes whole rows for interlaced files too: libpng picks the pixels of each Adam7 pass from
  // them itself.
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

std::vector<uint8_t> WritePng(const TFixture& f) {
  std::vector<uint8_t> packed = PackedRows(f);
  // The test for zero guards the division; the rows are equally long, so the length follows from
  // the total.
  const std::size_t rowBytes = f.Height == 0 ? 0 : packed.size() / f.Height;
  std::vector<png_bytep> rows;
  // These point into packed, which therefore must not be resized or destroyed before CallWrite
  // returns.
  for (uint32_t y = 0; y < f.Height; ++y) rows.push_back(packed.data() + y * rowBytes);
  std::vector<png_color> palette;
  for (int i = 0; i < PaletteSize(f); ++i) palette.push_back(PaletteColour(i));
  const std::vector<png_byte> alphas = PaletteAlphas(f);
  std::vector<uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, AppendWritten, FlushNothing);
  const bool written = CallWrite(png, info, f, rows.data(), palette.data(), alphas.data(),
                                 static_cast<int>(alphas.size()));
  // Runs on success and failure alike, since CallWrite reports an error as a result. The check
  // comes afterwards so that a failing one leaves nothing allocated.
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(written);
  return out;
}

std::unique_ptr<TPictureReader> Open(const std::vector<uint8_t>& bytes,
                                     const TDecodeLimits& limits = {}) {
  std::unique_ptr<TPictureReader> reader = NewPngReader(bytes, limits);
  // The matte is set before the reader is handed out, so each decode lays its pixels on the colour
  // that ExpectedAt uses.
  reader->Matte = kMatte;
  return reader;
}
// The reader reads the bytes where they are: they must outlive it.
void Open(std::vector<uint8_t>&&, const TDecodeLimits& = {}) = delete;

// The message of opening and decoding the whole file.
std::string DecodeMessage(const std::vector<uint8_t>& bytes) {
  // Opening happens inside the lambda as well, because damage may show while the header is read or
  // not until the pixels are. An empty string means that nothing was raised.
  return MessageOf([&] {
    TBitmapSink sink;
    Open(bytes)->Decode(sink);
  });
}

// A chunk of a file: where its data starts, its length and name.
struct TChunk {
  std::size_t Data = 0;
  uint32_t Length = 0;
  std::string Name;
};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

std::vector<TChunk> ChunksOf(const std::vector<uint8_t>& bytes) {
  std::vector<TChunk> chunks;
  // Starts behind the 8-byte signature and goes on while the 12 bytes of length, name and checksum
  // still fit. A length reaching past the end closes the walk, but that chunk is still listed.
  // IHDR begins at 8, has its data at 16 and takes 12 + 13 bytes, so the next chunk begins at 33.
  for (std::size_t at = 8; at + 12 <= bytes.size();) {
    TChunk chunk;
    chunk.Length = BigEndian32(&bytes[at]);
    chunk.Name.assign(reinterpret_cast<const char*>(&bytes[at + 4]), 4);
    chunk.Data = at + 8;
    chunks.push_back(chunk);
    at += 12 + std::size_t{chunk.Length};
  }
  return chunks;
}

// The result refers into chunks, so the vector must outlive it, or the caller must copy the
// element. With no match a test failure is recorded and an empty chunk at offset 0 comes back.
const TChunk& FirstChunk(const std::vector<TChunk>& chunks, const std::string& name) {
  for (const TChunk& chunk : chunks) {
    if (chunk.Name == name) return chunk;
  }
  static const TChunk kNone;
  ADD_FAILURE() << "no " << name << " chunk";
  return kNone;
}

uint32_t Crc32(const uint8_t* data, std::size_t length) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    // The subtraction yields all ones when the low bit is set and 0 otherwise, so the polynomial
    // is applied without a branch. With the initial ones and the final inversion this is the
    // CRC-32 that PNG prescribes.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Writes the checksum a chunk's (changed) name and data call for, so that only the change shows.
void FixCrc(std::vector<uint8_t>& bytes, const TChunk& chunk) {
  // The checksum covers the 4 bytes of the name and the data but not the length, hence the start
  // at Data - 4. It is stored right behind the data.
  PutBigEndian32(&bytes[chunk.Data + chunk.Length],
                 Crc32(&bytes[chunk.Data - 4], chunk.Length + 4));
}

// The file with its IHDR declaring another size, the checksum made right.
std::vector<uint8_t> WithDeclaredSize(std::vector<uint8_t> bytes, uint32_t width, uint32_t height) {
  // Copied out of the temporary list. IHDR comes first in a PNG, and its data begins with the
  // width followed by the height.
  const TChunk header = ChunksOf(bytes).front();
  PutBigEndian32(&bytes[header.Data], width);
  PutBigEndian32(&bytes[header.Data + 4], height);
  FixCrc(bytes, header);
  return bytes;
}

// RGB with wider primaries than sRGB's and a gamma of 1.8.
std::vector<uint8_t> WideRgbProfile() {
  return RgbProfile({{0.68, 0.32, 1.0}, {0.265, 0.69, 1.0}, {0.15, 0.06, 1.0}}, 1.8);
}

// A TIFF structure holding IFD0 with the orientation tag alone, as an eXIf chunk carries it.
std::vector<uint8_t> ExifWithOrientation(uint16_t orientation, bool bigEndian) {
  std::vector<uint8_t> tiff;
  const auto u16 = [&](uint16_t v) {
    if (bigEndian)
      tiff.insert(tiff.end(), {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    else
      tiff.insert(tiff.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
  };
  // Splits the value into halves and lets u16 order the bytes of each. The 8 below becomes 00 00
  // 00 08 in big-endian and 08 00 00 00 in little-endian order.
  const auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(bigEndian ? v >> 16 : v));
    u16(static_cast<uint16_t>(bigEndian ? v : v >> 16));
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  u16(42);
  // The offset of IFD0, which follows directly after this 8-byte header.
  u32(8);
  u16(1);       // one entry
  u16(0x0112);  // orientation
  u16(3);       // SHORT
  u32(1);
  // A SHORT stands in the first two bytes of the 4-byte value field in either byte order, so the
  // filler comes after it.
  u16(orientation);
  u16(0);
  u32(0);  // no next IFD
  return tiff;
}

// ---------------------------------------------------------------------------------------------
// Every colour type at every bit depth it has, stored row by row and interlaced.

struct TLayout {
  const char* Name;
  int ColorType;
  int BitDepth;
  bool Transparency;
};

const TLayout kLayouts[] = {
    {"Rgb8", PNG_COLOR_TYPE_RGB, 8, false},
    {"Rgb16", PNG_COLOR_TYPE_RGB, 16, false},
    {"Rgb8Trns", PNG_COLOR_TYPE_RGB, 8, true},
    {"Rgba8", PNG_COLOR_TYPE_RGB_ALPHA, 8, false},
    {"Rgba16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false},
    {"Gray8", PNG_COLOR_TYPE_GRAY, 8, false},
    {"Gray16", PNG_COLOR_TYPE_GRAY, 16, false},
    {"Gray16Trns", PNG_COLOR_TYPE_GRAY, 16, true},
    {"Gray1", PNG_COLOR_TYPE_GRAY, 1, false},
    {"Gray2", PNG_COLOR_TYPE_GRAY, 2, false},
    {"Gray4", PNG_COLOR_TYPE_GRAY, 4, false},
    {"GrayAlpha8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false},
    {"GrayAlpha16", PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
    {"Palette8", PNG_COLOR_TYPE_PALETTE, 8, false},
    {"Palette8Trns", PNG_COLOR_TYPE_PALETTE, 8, true},
    {"Palette1Trns", PNG_COLOR_TYPE_PALETTE, 1, true},
    {"Palette2", PNG_COLOR_TYPE_PALETTE, 2, false},
    {"Palette4Trns", PNG_COLOR_TYPE_PALETTE, 4, true},
};

// The parameter pairs a layout with whether it is stored interlaced.
class PngLayoutTest : public ::testing::TestWithParam<std::tuple<TLayout, bool>> {};

TEST_P(PngLayoutTest, DecodesToTheStoredColoursOnTheMatte) {
  const auto [layout, interlaced] = GetParam();
  TFixture f;
  f.ColorType = layout.ColorType;
  f.BitDepth = layout.BitDepth;
  f.Transparency = layout.Transparency;
  f.Interlaced = interlaced;
  const std::vector<uint8_t> bytes = WritePng(f);
  const auto reader = Open(bytes);
  EXPECT_EQ(reader->Header().Format, TImageFormat::Png);
  EXPECT_EQ(reader->Width(), 13);
  EXPECT_EQ(reader->Height(), 37);
  EXPECT_TRUE(reader->Header().ColorProfile.empty());
  // Stays false for gray layouts too: as the profile test below shows, it goes with a gray
  // profile, not with the colour type.
  EXPECT_FALSE(reader->Header().Gray);
  EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
  // One level of difference is allowed for rounding, since scaling a sample to 8 bits and laying
  // it on the matte both round.
  EXPECT_LE(MaxDifference(DecodeUpright(*reader), ExpectedPicture(f)), 1);
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, PngLayoutTest,
                         ::testing::Combine(::testing::ValuesIn(kLayouts), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PngLayoutTest::ParamType>& param) {
                           // gtest needs unique names made of letters, digits and underscores, so
                           // the flag becomes a suffix: Rgb8 and Rgb8Interlaced.
                           return std::string(std::get<0>(param.param).Name) +
                                  (std::get<1>(param.param) ? "Interlaced" : "");
                         });

TEST(PngReader, OddSizesDecodeWhole) {
  // Narrow and flat pictures leave some Adam7 passes without pixels. With a width of 1 the second,
  // fourth and sixth passes are empty, as they start at columns 4, 2 and 1; with a height of 1 the
  // third, fifth and seventh are.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {1, 40}, {40, 1}, {17, 3}, {3, 17}};
  for (const auto& [width, height] : sizes) {
    for (const bool interlaced : {false, true}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) +
                   (interlaced ? " interlaced" : ""));
      TFixture f;
      f.Width = width;
      f.Height = height;
      f.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
      f.Interlaced = interlaced;
      const std::vector<uint8_t> bytes = WritePng(f);
      const auto reader = Open(bytes);
      EXPECT_EQ(MaxDifference(DecodeUpright(*reader), ExpectedPicture(f)), 0);
    }
  }
}

TEST(PngReader, DecodesAgainAndChoosesTheWholePicture) {
  TFixture f;
  const std::vector<uint8_t> bytes = WritePng(f);
  const auto reader = Open(bytes);
  reader->ChooseSize(4);
  EXPECT_EQ(reader->Width(), 13);
  EXPECT_EQ(reader->Height(), 37);
  // Decoded twice with the same reader: a decode must not use it up.
  EXPECT_EQ(MaxDifference(DecodeUpright(*reader), ExpectedPicture(f)), 0);
  EXPECT_EQ(MaxDifference(DecodeUpright(*reader), ExpectedPicture(f)), 0);
  EXPECT_EQ(MessageOf([&] { reader->ChooseSize(0); }), "Floating point division by zero");
}

TEST(PngReader, StopsWhenCancelled) {
  const std::vector<uint8_t> bytes = WritePng(TFixture{});
  const auto reader = Open(bytes);
  // Set before decoding starts, so the outcome does not depend on timing.
  const std::atomic<bool> cancelled{true};
  reader->Cancelled = &cancelled;
  TBitmapSink sink;
  EXPECT_EQ(MessageOf([&] { reader->Decode(sink); }), "Cancelled");
}

// ---------------------------------------------------------------------------------------------
// Colour: the profile reported, or a file gamma corrected.

TEST(PngReader, ReportsTheProfileAndCorrectsAGammaOnlyWithoutOne) {
  const std::vector<uint8_t> wide = WideRgbProfile();
  const std::vector<uint8_t> gray = GrayProfile();
  // A linear file's rows shown on an sRGB screen: raised by 1/2.2 as libpng does.
  const auto linear = [](uint32_t v) {
    return static_cast<uint32_t>(std::lround(255 * std::pow(v / 255.0, 1 / 2.2)));
  };
  const auto asStored = [](uint32_t v) { return v; };
  struct TCase {
    const char* Name;
    int ColorType;
    std::vector<uint8_t> Profile;
    bool Srgb;
    double Gamma;
    bool Gray;
    std::function<uint32_t(uint32_t)> Sample;
  };
  // A file gamma of 1 / 2.2 already suits the screen and needs no correction. Where a profile is
  // present the samples stay as stored even with a linear gamma, since correcting them would make
  // the reported profile wrong for them.
  const TCase cases[] = {
      {"nothing said", PNG_COLOR_TYPE_RGB, {}, false, 0, false, asStored},
      {"RGB profile", PNG_COLOR_TYPE_RGB, wide, false, 0, false, asStored},
      {"gray profile", PNG_COLOR_TYPE_GRAY, gray, false, 0, true, asStored},
      {"sRGB", PNG_COLOR_TYPE_RGB, {}, true, 0, false, asStored},
      {"gamma of sRGB", PNG_COLOR_TYPE_RGB, {}, false, 1 / 2.2, false, asStored},
      {"linear gamma", PNG_COLOR_TYPE_RGB, {}, false, 1.0, false, linear},
      {"linear gamma, gray", PNG_COLOR_TYPE_GRAY, {}, false, 1.0, false, linear},
      {"linear gamma and a profile", PNG_COLOR_TYPE_RGB, wide, false, 1.0, false, asStored},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFixture f;
    f.ColorType = c.ColorType;
    f.Profile = c.Profile;
    f.Srgb = c.Srgb;
    f.Gamma = c.Gamma;
    const std::vector<uint8_t> bytes = WritePng(f);
    const auto reader = Open(bytes);
    EXPECT_EQ(reader->Header().ColorProfile, c.Profile);
    EXPECT_EQ(reader->Header().Gray, c.Gray);
    const TBitmap expected = MakeBitmap(13, 37, [&](int32_t x, int32_t y) {
      const uint32_t stored = ExpectedAt(f, static_cast<uint32_t>(x), static_cast<uint32_t>(y));
      uint32_t colour = 0;
      // Applies the curve to each of the three bytes separately. This can follow ExpectedAt
      // because these fixtures are opaque, so no matte colour is mixed into the values.
      for (int s = 0; s < 24; s += 8) colour |= c.Sample((stored >> s) & 0xFF) << s;
      return colour;
    });
    EXPECT_LE(MaxDifference(DecodeUpright(*reader), expected), 1);
  }
}

TEST(PngReader, ReportsTheExifOrientation) {
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    TFixture f;
    // Orientation 6 asks for a quarter turn clockwise, so the 13 x 37 picture comes out as 37 x
    // 13.
    f.Exif = ExifWithOrientation(6, bigEndian);
    const std::vector<uint8_t> bytes = WritePng(f);
    const auto reader = Open(bytes);
    EXPECT_EQ(reader->Header().Orientation, TOrientation::Rotate90CW);
    const TBitmap upright = DecodeUpright(*reader);
    EXPECT_EQ(upright.Width(), 37);
    EXPECT_EQ(upright.Height(), 13);
  }
}

// ---------------------------------------------------------------------------------------------
// The writer.

TEST(PngWriter, RoundTripsExactlyWithAnSrgbChunkAlone) {
  for (const auto& [width, height] : {std::pair{1, 1}, std::pair{21, 19}, std::pair{64, 3}}) {
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    const TBitmap canvas = MakeBitmap(width, height, [](int32_t x, int32_t y) {
      // From x = 7 on, x * 40 exceeds 255 and reaches into the green byte. The value still fits 24
      // bits, and the canvas serves as its own expected picture.
      return static_cast<uint32_t>((x * 40) | (y * 13) << 8 | ((x ^ y) * 29 % 256) << 16);
    });
    const TBytes encoded = EncodePng(canvas);
    // Copied into a vector because Open, ChunksOf and the checks below work on one.
    const std::vector<uint8_t> bytes(encoded.Begin(), encoded.Begin() + encoded.Size);
    ASSERT_TRUE(IsPng(bytes));
    const auto reader = Open(bytes);
    EXPECT_TRUE(reader->Header().ColorProfile.empty());
    EXPECT_EQ(MaxDifference(DecodeUpright(*reader), canvas), 0);

    std::vector<std::string> names;
    for (const TChunk& chunk : ChunksOf(bytes)) {
      // Neighbours of the same name count once, so the check holds however many IDAT chunks the
      // pixels are split into.
      if (names.empty() || names.back() != chunk.Name) names.push_back(chunk.Name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"IHDR", "sRGB", "IDAT", "IEND"}));
    // Kept in a variable, because the reference from FirstChunk points into it.
    const std::vector<TChunk> chunks = ChunksOf(bytes);
    const TChunk& header = FirstChunk(chunks, "IHDR");
    // IHDR holds width and height in bytes 0 to 7, then depth, colour type, compression, filter
    // and interlacing in bytes 8 to 12.
    EXPECT_EQ(bytes[header.Data + 8], 8);                   // bit depth
    EXPECT_EQ(bytes[header.Data + 9], PNG_COLOR_TYPE_RGB);  // colour type
    EXPECT_EQ(bytes[header.Data + 12], PNG_INTERLACE_NONE);
    EXPECT_EQ(bytes[FirstChunk(chunks, "sRGB").Data], PNG_sRGB_INTENT_PERCEPTUAL);
  }
}

TEST(PngWriter, RaisesForAnEmptyCanvas) {
  const TBitmap empty;
  EXPECT_TRUE(
      StartsWith(MessageOf([&] { EncodePng(empty); }), "The PNG thumbnail could not be encoded: "));
}

// ---------------------------------------------------------------------------------------------
// Damage and hostile files.

TEST(PngReader, IsPngByItsSignature) {
  const std::vector<uint8_t> bytes = WritePng(TFixture{});
  EXPECT_TRUE(IsPng(bytes));
  // One byte short of the signature: too little input has to give false.
  EXPECT_FALSE(IsPng(std::span(bytes).first(7)));
  std::vector<uint8_t> changed = bytes;
  // The signature has a carriage return at this place, so a line feed there no longer matches.
  changed[4] = '\n';
  EXPECT_FALSE(IsPng(changed));
}

TEST(PngReader, RaisesForDamage) {
  TFixture f;
  f.Width = 40;
  f.Height = 40;
  const std::vector<uint8_t> good = WritePng(f);
  // The unchanged file must decode first, or the failures below would prove nothing about the
  // damage.
  ASSERT_TRUE(DecodeMessage(good).empty());
  const std::vector<TChunk> chunks = ChunksOf(good);
  const TChunk data = FirstChunk(chunks, "IDAT");
  const auto cut = [&](std::size_t size) {
    return std::vector<uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
  };
  const auto changed = [&](std::size_t at, bool fixCrc) {
    std::vector<uint8_t> bytes = good;
    // Flips one bit. With the chunk checksum left stale the CRC gives the change away; with it
    // recomputed the change gets through to zlib. In zlib's first byte the bit is worth 4096,
    // which is no multiple of 31, so the header check fails.
    bytes[at] ^= 0x10;
    if (fixCrc) FixCrc(bytes, data);
    return bytes;
  };
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"cut after the signature", cut(8)},
      {"cut inside IHDR", cut(20)},
      {"cut at the pixels", cut(data.Data)},
      {"cut inside the pixels", cut(data.Data + data.Length / 2)},
      {"cut before the checksum of the pixels", cut(data.Data + data.Length)},
      {"cut before IEND", cut(good.size() - 12)},
      {"a byte of the pixels changed", changed(data.Data + data.Length / 2, false)},
      {"the checksum of the pixels changed", changed(data.Data + data.Length, false)},
      {"zlib's header changed", changed(data.Data, true)},
      {"the compressed pixels changed", changed(data.Data + data.Length / 2, true)},
      {"zlib's checksum changed", changed(data.Data + data.Length - 1, true)},
      {"more pixels than declared", WithDeclaredSize(good, 40, 39)},
      {"fewer pixels than declared", WithDeclaredSize(good, 40, 41)},
      {"no pixels", WithDeclaredSize(good, 0, 40)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    const std::string message = DecodeMessage(bytes);
    EXPECT_TRUE(StartsWith(message, kDamaged)) << message;
  }
}

// A chunk of name and data, its checksum right unless told.
std::vector<uint8_t> Chunk(const std::string& name, const std::vector<uint8_t>& data,
                           bool rightCrc = true) {
  // Length and name take 8 bytes, and the name must have at least 4 characters. Without rightCrc
  // the checksum stays at four zero bytes.
  std::vector<uint8_t> chunk(8);
  PutBigEndian32(chunk.data(), static_cast<uint32_t>(data.size()));
  std::memcpy(&chunk[4], name.data(), 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  chunk.resize(chunk.size() + 4);
  if (rightCrc) PutBigEndian32(&chunk[chunk.size() - 4], Crc32(&chunk[4], data.size() + 4));
  return chunk;
}

// An iCCP chunk's data for profile bytes: a name, and the bytes as a zlib stream of one stored
// block (no compression, so that no zlib is needed here).
std::vector<uint8_t> IccpData(const std::vector<uint8_t>& profile) {
  std::vector<uint8_t> data = {'x', 0, 0, 0x78, 0x01, 0x01};
  const auto length = static_cast<uint16_t>(profile.size());
  // A stored block gives its length and the complement of it, both low byte first: 400 = 0x0190
  // becomes 90 01 6F FE. Sixteen bits limit the profile to 65535 bytes.
  data.insert(data.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                           static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
  data.insert(data.end(), profile.begin(), profile.end());
  // The Adler-32 sum with which a zlib stream ends, taken over the uncompressed bytes and stored
  // high byte first, unlike the lengths above.
  uint32_t a = 1;
  uint32_t b = 0;
  for (const uint8_t byte : profile) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  data.resize(data.size() + 4);
  PutBigEndian32(&data[data.size() - 4], b << 16 | a);
  return data;
}

TEST(PngReader, PassesOverChunksThatLoseNothingOfThePicture) {
  std::vector<uint8_t> odd(400, 0x55);  // no profile at all, whatever its chunk says
  // An ICC profile begins with its own size. Giving the right one makes the rest of the contents
  // the thing to be turned down, not a wrong length.
  PutBigEndian32(odd.data(), 400);
  std::vector<uint8_t> gray = GrayProfile();  // on an RGB picture
  ASSERT_LT(gray.size(), std::size_t{65535});
  const std::vector<uint8_t> zeroZipped = {'a', 0, 1, 'x'};  // compressed by an unknown method
  const std::pair<const char*, std::vector<uint8_t>> beforePixels[] = {
      {"text with a broken checksum", Chunk("tEXt", {'a', 0, 'b', 'c'}, false)},
      {"a compressed text of an unknown method", Chunk("zTXt", zeroZipped)},
      {"a profile that is none", Chunk("iCCP", IccpData(odd))},
      {"a gray profile on an RGB picture", Chunk("iCCP", IccpData(gray))},
      {"an unknown chunk", Chunk("quIt", {1, 2, 3})},
  };
  TFixture f;
  const std::vector<uint8_t> good = WritePng(f);
  const std::size_t afterHeader = 33;  // the signature and IHDR
  // IEND has no data and takes 12 bytes, so this offset lies between the pixels and the end chunk.
  const std::size_t beforeEnd = good.size() - 12;
  for (const auto& [name, chunk] : beforePixels) {
    for (const std::size_t at : {afterHeader, beforeEnd}) {
      SCOPED_TRACE(std::string(name) + (at == afterHeader ? " before" : " after") + " the pixels");
      std::vector<uint8_t> bytes = good;
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), chunk.begin(), chunk.end());
      // Opening and decoding run inside MessageOf, so an exception shows up as a message that
      // differs from the empty one expected.
      EXPECT_EQ(MessageOf([&] {
                  const auto reader = Open(bytes);
                  EXPECT_TRUE(reader->Header().ColorProfile.empty());
                  EXPECT_EQ(MaxDifference(DecodeUpright(*reader), ExpectedPicture(f)), 0);
                }),
                "");
    }
  }
}

TEST(PngReader, RaisesForAPictureTooLargeAtOpen) {
  const std::vector<uint8_t> bytes = WithDeclaredSize(WritePng(TFixture{}), 100000, 100000);
  // No decode is asked for, so the message must come from opening. The file holds far fewer pixels
  // than its header declares.
  EXPECT_EQ(MessageOf([&] { NewPngReader(bytes, {}); }),
            "The picture is too large (100000 x 100000 pixels)");
}

TEST(PngReader, AnInterlacedPictureIsHeldWholeAndChecked) {
  TFixture f;
  f.Width = 1000;
  f.Height = 1000;
  // Zeros compress well, which keeps the file small while the decoded picture is large.
  f.Zeros = true;
  TDecodeLimits limits;
  // 1 MiB, well below the 3,000,000 bytes of the whole picture at 3 bytes a pixel. Stored row by
  // row the picture fits this limit; interlaced it needs the whole and is refused at opening.
  limits.MaxDecoderMemory = 1 << 20;
  const std::vector<uint8_t> stored = WritePng(f);
  EXPECT_LT(Open(stored, limits)->DecodeMemory(), uint64_t{1} << 20);
  f.Interlaced = true;
  const std::vector<uint8_t> interlaced = WritePng(f);
  EXPECT_GE(Open(interlaced)->DecodeMemory(), uint64_t{1000} * 1000 * 3);
  EXPECT_EQ(MessageOf([&] { NewPngReader(interlaced, limits); }), "Out of system resources");
}

// Takes rows and keeps the largest sample seen, the whole picture never held.
class TLargestSample : public TRowSink {
 public:
  // Has to come before the rows, with a width of at least 1, because the index of a row's last
  // byte is computed from it.
  void Begin(const TRowShape& shape) override { width_ = shape.Width; }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, ++rows_) {
      const uint8_t* row = first + static_cast<std::size_t>(i) * stride;
      // Looks at the first and last byte of each row at 3 bytes a pixel, so at a width of 16000
      // these are row[0] and row[47999].
      largest_ = std::max({largest_, row[0], row[static_cast<std::size_t>(width_) * 3 - 1]});
    }
  }
  int32_t Rows() const { return rows_; }
  uint8_t Largest() const { return largest_; }

 private:
  int32_t width_ = 0;
  int32_t rows_ = 0;
  uint8_t largest_ = 0;
};

TEST(PngReader, ABombDecodesInABandAndACutOneFailsEarly) {
  // A quarter of a gigapixel of zeros in a few tens of kilobytes.
  TFixture f;
  f.Width = 16000;
  f.Height = 16000;
  f.ColorType = PNG_COLOR_TYPE_GRAY;
  f.BitDepth = 1;
  f.Zeros = true;
  const std::vector<uint8_t> bytes = WritePng(f);
  EXPECT_LT(bytes.size(), std::size_t{64} << 10);
  const auto reader = Open(bytes);
  // 64 rows of 48000 bytes make 3,072,000, against 768,000,000 for the whole picture.
  EXPECT_LT(reader->DecodeMemory(), uint64_t{64} * 16000 * 3);
  TLargestSample sink;
  reader->Decode(sink);
  EXPECT_EQ(sink.Rows(), 16000);
  EXPECT_EQ(sink.Largest(), 0);

  // A copy is needed here, as the list of chunks is a temporary that ends with this statement.
  const TChunk data = FirstChunk(ChunksOf(bytes), "IDAT");
  // Keeps 100 bytes of the first IDAT, so the compressed data breaks off near its beginning.
  const std::vector<uint8_t> cut(bytes.begin(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(data.Data + 100));
  EXPECT_TRUE(StartsWith(DecodeMessage(cut), kDamaged));
}

}  // namespace

/*
 * Writes small TIFF files with libtiff from computed pixels, decodes them through the TIFF reader
 * and compares the result with a picture worked out separately from the same formulas. A fixture
 * describes one page; the page writer asks for its samples in stored form, while the expected
 * bitmap is computed from the source colours without going through the file. Tests of damaged or
 * hostile input take a well-formed file and patch its directory entries or data bytes. Temporary
 * files are read back into memory and removed, so the readers work on byte vectors.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <lcms2.h>
#include <tiffio.h>
#include <unistd.h>

#include "CodecKit.h"
#include "ColorProfile.h"
#include "Tiff.h"

namespace {

using codeckit::DecodeUpright;
using codeckit::GrayProfile;
using codeckit::MaxDifference;
using codeckit::MessageOf;
using codeckit::SrgbProfile;

// Tests compare this with the start of the message, so the reader may add detail after it.
constexpr char kDamaged[] = "The TIFF file is damaged";

// What the fixtures' pixels are made of, 8 bits each; a layout stores them its own way.
struct TSource {
  uint8_t R, G, B, A;
};

// The divisor 149 makes the green ramp end exactly at 255 in the last row of the default 150-row
// fixture. Wider pictures wrap: x = 26 gives 260, stored as 4. This does no harm, because the
// stored samples and the expected picture both come from here.
TSource SourceAt(uint32_t x, uint32_t y) {
  return {static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 255 / 149),
          static_cast<uint8_t>((x * 10 + y) / 2), static_cast<uint8_t>((x * 29 + y * 7) % 256)};
}

// Chooses which samples a page holds, apart from the photometric tag: Gray serves both
// min-is-black and min-is-white, and Rgb also serves YCbCr JPEG, where libtiff is handed RGB rows.
enum class TKind { Rgb, Gray, Palette, Cmyk };

// One page to write with libtiff: how it is laid out, and its samples.
struct TFixture {
  // The defaults make a complete page, 24 x 150 uncompressed 8-bit RGB in one strip, so a test
  // sets only what it varies.
  uint32_t Width = 24;
  uint32_t Height = 150;
  TKind Kind = TKind::Rgb;
  uint16_t Photometric = PHOTOMETRIC_RGB;
  uint16_t Bits = 8;
  // Counts the alpha sample too: RGB with alpha needs 4 here and gray with alpha needs 2, as
  // setting Alpha does not change it.
  uint16_t Samples = 3;
  uint16_t Planar = PLANARCONFIG_CONTIG;
  uint16_t Compression = COMPRESSION_NONE;
  uint16_t Alpha = 0;         // EXTRASAMPLE_ASSOCALPHA or _UNASSALPHA with one sample more
  uint32_t RowsPerStrip = 0;  // 0: a single strip
  // TIFF wants tile sides in multiples of 16. When this is set, RowsPerStrip is not used.
  uint32_t Tile = 0;          // the side of square tiles; 0: strips
  uint16_t Orientation = ORIENTATION_TOPLEFT;
  std::vector<uint8_t> Profile;
  const char* Copyright = nullptr;
  bool JpegFromRgb = false;  // YCbCr in JPEG, libtiff converting from the RGB rows given
  // Its samples are taken as red, green, blue whatever Kind says, so it belongs with RGB layouts.
  // Width and Height are not derived from it and must be set to match.
  std::shared_ptr<const TBitmap> Picture;  // when set, its colours instead of the source's
};

// Fixtures are copied freely by the helpers and case tables; a shared pointer lets the copies
// refer to one read-only bitmap.
std::shared_ptr<const TBitmap> Shared(TBitmap&& bitmap) {
  return std::make_shared<const TBitmap>(std::move(bitmap));
}

// TIFF colour maps hold 16-bit values. Multiplying by 257 repeats the byte in both halves, so 255
// becomes 65535 and a shift right by 8 returns the exact byte. Index 200, for example, has red
// 200, green 55 and blue 1400 % 256 = 120.
uint16_t PaletteEntry(int i, int channel) {
  const int values[3] = {i, 255 - i, (i * 7) % 256};
  return static_cast<uint16_t>(values[channel] * 257);
}

uint8_t PaletteIndex(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>((x + y * 3) % 256);
}

// Black ink stays within 0 to 127, at most about half coverage: x = 23, y = 149 gives 356 % 128 =
// 100.
uint8_t InkK(uint32_t x, uint32_t y) {
  return static_cast<uint8_t>((x * 9 + y) % 128);
}

// Sample s of pixel (x, y) as the fixture stores it, in 8 bits (16-bit layouts store it * 257).
uint8_t StoredSample(const TFixture& f, uint32_t x, uint32_t y, uint16_t s) {
  if (f.Picture) {
    // Pixel gives red in the lowest byte, then green and blue, so sample 0 is red. A fourth sample
    // takes the top byte.
    const uint32_t colour = f.Picture->Pixel(static_cast<int32_t>(x), static_cast<int32_t>(y));
    return static_cast<uint8_t>(colour >> (8 * s));
  }
  const TSource source = SourceAt(x, y);
  // Associated alpha means the file holds colours already multiplied by alpha. Adding 127 before
  // dividing rounds to the nearest value: 200 with alpha 128 is 25727 / 255 = 100. With other
  // fixtures the colour passes unchanged.
  const auto premultiply = [&](uint8_t c) {
    return f.Alpha == EXTRASAMPLE_ASSOCALPHA ? static_cast<uint8_t>((c * source.A + 127) / 255) : c;
  };
  switch (f.Kind) {
    case TKind::Rgb: {
      const uint8_t samples[4] = {premultiply(source.R), premultiply(source.G),
                                  premultiply(source.B), source.A};
      return samples[s];
    }
    case TKind::Gray: {
      if (s == 1) return source.A;
      const uint8_t gray = premultiply(source.R);
      // Min-is-white stores the inverse, so a source gray of 230 is written as 25 and the reader
      // has to turn it back.
      return f.Photometric == PHOTOMETRIC_MINISWHITE ? static_cast<uint8_t>(255 - gray) : gray;
    }
    case TKind::Palette:
      return PaletteIndex(x, y);
    case TKind::Cmyk: {
      const uint8_t samples[4] = {source.R, source.G, source.B, InkK(x, y)};
      return samples[s];
    }
  }
  return 0;
}

// The upright colours a reader should give for the fixture's source, laid on white.
TBitmap ExpectedPicture(const TFixture& f) {
  return codeckit::MakeBitmap(
      static_cast<int32_t>(f.Width), static_cast<int32_t>(f.Height), [&](int32_t x, int32_t y) {
        const auto ux = static_cast<uint32_t>(x);
        const auto uy = static_cast<uint32_t>(y);
        const TSource source = SourceAt(ux, uy);
        uint8_t bgra[4] = {source.B, source.G, source.R, 255};
        switch (f.Kind) {
          case TKind::Rgb:
            break;
          case TKind::Gray:
            bgra[0] = bgra[1] = bgra[2] = source.R;
            break;
          case TKind::Palette: {
            const int i = PaletteIndex(ux, uy);
            // Channel 0 of the palette is red, which sits at index 2 in BGR order; the shift
            // undoes the * 257 of PaletteEntry.
            for (int c = 0; c < 3; ++c) bgra[2 - c] = static_cast<uint8_t>(PaletteEntry(i, c) >> 8);
            break;
          }
          case TKind::Cmyk: {
            const uint8_t inks[4] = {source.R, source.G, source.B, InkK(ux, uy)};
            InksToBgr(inks, bgra, 1, false);
            break;
          }
        }
        if (f.Alpha != 0) bgra[3] = source.A;
        uint8_t out[3];
        LayOnMatte(bgra, out, 1, 0xFFFFFF);
        // Packs blue into the high byte and red into the low one, the order in which StoredSample
        // takes a picture's colours apart.
        return uint32_t{out[0]} << 16 | uint32_t{out[1]} << 8 | out[2];
      });
}

// Tags go in before any pixel data, since libtiff needs the layout to size and encode strips or
// tiles. A failed assertion leaves only this function, so the caller still closes the file.
void WritePage(TIFF* tif, const TFixture& f) {
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, f.Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, f.Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, f.Bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, f.Samples);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, f.Planar);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, f.Photometric);
  // Must come before the predictor and JPEG tags below: libtiff knows those tags only once the
  // codec that owns them has been chosen.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, f.Compression);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, f.Orientation);
  if (f.Compression == COMPRESSION_ADOBE_DEFLATE || f.Compression == COMPRESSION_LZW) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  if (f.Copyright != nullptr) TIFFSetField(tif, TIFFTAG_COPYRIGHT, f.Copyright);
  if (f.JpegFromRgb) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (f.Alpha != 0) {
    const uint16_t kind = f.Alpha;
    // Says what the sample beyond the colours means. It must follow the samples per pixel, because
    // libtiff refuses more extra samples than a pixel has.
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (f.Photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  std::vector<uint16_t> map[3];
  if (f.Kind == TKind::Palette) {
    for (int c = 0; c < 3; ++c) {
      for (int i = 0; i < 256; ++i) map[c].push_back(PaletteEntry(i, c));
    }
    // libtiff reads 1 << BitsPerSample entries from each of the three arrays, hence 256 of them
    // and the bit depth set earlier.
    TIFFSetField(tif, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  }
  if (!f.Profile.empty()) {
    // The cast matters: arguments after the tag are variadic and are not converted, and libtiff
    // takes the length as 32 bits.
    TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(f.Profile.size()),
                 f.Profile.data());
  }
  // In separate planes each sample is written as its own one-sample image: RGB gives 3 planes of 1
  // sample a pixel, where the contiguous layout gives 1 plane of 3.
  const bool planar = f.Planar == PLANARCONFIG_SEPARATE;
  const uint16_t planes = planar ? f.Samples : 1;
  const uint16_t perPixel = planar ? 1 : f.Samples;
  const std::size_t sampleBytes = f.Bits / 8;
  // One plane's samples of a rectangle of the picture, zero outside it, as libtiff takes them.
  const auto fill = [&](uint32_t left, uint32_t top, uint32_t w, uint32_t h, uint16_t plane) {
    std::vector<uint8_t> out(std::size_t{w} * h * perPixel * sampleBytes);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        // Tiles are written whole even where they overhang the picture. With 16-pixel tiles on a
        // 24-pixel width, the second column has 8 pixels of picture and 8 left at zero.
        if (left + x >= f.Width || top + y >= f.Height) continue;
        for (uint16_t s = 0; s < perPixel; ++s) {
          const uint8_t v = StoredSample(f, left + x, top + y, planar ? plane : s);
          // Byte position of the sample within the rectangle. For 16-bit RGB 24 wide, pixel (2,
          // 1), sample 1 is at ((24 + 2) * 3 + 1) * 2 = 158.
          const std::size_t at = ((std::size_t{y} * w + x) * perPixel + s) * sampleBytes;
          if (sampleBytes == 1) {
            out[at] = v;
          } else {
            // Full scale stays full scale, 255 becoming 65535. The value is in the machine's byte
            // order, which is what libtiff expects from a caller.
            const uint16_t wide = static_cast<uint16_t>(v * 257);
            std::memcpy(&out[at], &wide, 2);
          }
        }
      }
    }
    return out;
  };
  if (f.Tile != 0) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, f.Tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, f.Tile);
    for (uint16_t p = 0; p < planes; ++p) {
      for (uint32_t y = 0; y < f.Height; y += f.Tile) {
        for (uint32_t x = 0; x < f.Width; x += f.Tile) {
          std::vector<uint8_t> tile = fill(x, y, f.Tile, f.Tile, p);
          ASSERT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, p), 0);
        }
      }
    }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, f.RowsPerStrip != 0 ? f.RowsPerStrip : f.Height);
    // Planes are the outer loop so that scanlines reach libtiff in order within a strip; a
    // compressed strip cannot be left half done and resumed for another plane's rows.
    for (uint16_t p = 0; p < planes; ++p) {
      for (uint32_t y = 0; y < f.Height; ++y) {
        std::vector<uint8_t> row = fill(0, y, f.Width, 1, p);
        ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, p), 0);
      }
    }
  }
  // Ends this page's directory, so that the next call on the same handle starts a new page.
  ASSERT_TRUE(TIFFWriteDirectory(tif));
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The process id keeps test processes running side by side apart, and the counter keeps files
// within one process apart.
std::string TempPath() {
  static int counter = 0;
  return testing::TempDir() + "thumbwell_tiff_" + std::to_string(getpid()) + "_" +
         std::to_string(counter++) + ".tif";
}

// The file of the given pages, written by libtiff.
std::vector<uint8_t> WriteTiff(const std::vector<const TFixture*>& pages, const char* mode = "w") {
  const std::string path = TempPath();
  TIFF* tif = TIFFOpen(path.c_str(), mode);
  EXPECT_NE(tif, nullptr);
  if (tif == nullptr) return {};
  for (const TFixture* page : pages) WritePage(tif, *page);
  // Closing flushes what libtiff still holds, so it has to happen before the file is read back.
  TIFFClose(tif);
  std::vector<uint8_t> bytes = ReadAll(path);
  std::remove(path.c_str());
  return bytes;
}

std::vector<uint8_t> WriteTiff(const TFixture& fixture) {
  // The braces hold a pointer, which picks the overload taking a list of pages and not this one
  // again.
  return WriteTiff({&fixture});
}

// The place of tag's entry in the first directory of a classic little-endian file, as libtiff
// writes them on this machine; 0 when it has none.
std::size_t EntryOf(const std::vector<uint8_t>& file, uint16_t tag) {
  uint32_t directory = 0;
  std::memcpy(&directory, &file[4], 4);
  uint16_t count = 0;
  std::memcpy(&count, &file[directory], 2);
  for (uint16_t i = 0; i < count; ++i) {
    const std::size_t entry = directory + 2 + std::size_t{12} * i;
    uint16_t entryTag = 0;
    std::memcpy(&entryTag, &file[entry], 2);
    if (entryTag == tag) return entry;
  }
  return 0;
}

// The first SHORT or LONG value of tag.
uint32_t ValueOf(const std::vector<uint8_t>& file, uint16_t tag) {
  const std::size_t entry = EntryOf(file, tag);
  EXPECT_NE(entry, 0u) << tag;
  uint16_t type = 0;
  uint32_t count = 0;
  std::memcpy(&type, &file[entry + 2], 2);
  std::memcpy(&count, &file[entry + 4], 4);
  const std::size_t size = type == TIFF_SHORT ? 2 : 4;
  std::size_t at = entry + 8;
  // Values that fit in 4 bytes sit in the entry itself; longer arrays are stored elsewhere and the
  // entry holds their offset. Three planes with LONG strip offsets take 12 bytes, so the first
  // offset is read through the pointer.
  if (count * size > 4) {
    uint32_t pointer = 0;
    std::memcpy(&pointer, &file[at], 4);
    at = pointer;
  }
  // Starts at zero because a SHORT fills only the low two bytes.
  uint32_t value = 0;
  std::memcpy(&value, &file[at], size);
  return value;
}

// Makes tag hold the single LONG value.
void SetValue(std::vector<uint8_t>& file, uint16_t tag, uint32_t value) {
  const std::size_t entry = EntryOf(file, tag);
  ASSERT_NE(entry, 0u) << tag;
  const uint16_t type = TIFF_LONG;
  const uint32_t count = 1;
  std::memcpy(&file[entry + 2], &type, 2);
  std::memcpy(&file[entry + 4], &count, 4);
  std::memcpy(&file[entry + 8], &value, 4);
}

// A profile whose header names CMYK: the reader looks at nothing more.
std::vector<uint8_t> CmykHeaderProfile() {
  std::vector<uint8_t> bytes = SrgbProfile();
  // Bytes 16 to 19 of an ICC header are the signature of the profile's colour space. The rest
  // stays an RGB profile, so this one is not fit for a real conversion.
  std::memcpy(&bytes[16], "CMYK", 4);
  return bytes;
}

// Keeps the rows a reader gives as a bitmap, and the format they came in.
class TShapeSink : public TRowSink {
 public:
  void Begin(const TRowShape& shape) override {
    Format = shape.Format;
    bitmap_.Begin(shape);
  }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    bitmap_.Rows(first, stride, count);
  }
  TBitmap Take() { return bitmap_.Take(); }
  // Means something only after Begin has run; until then it is just the default.
  TRowFormat Format = TRowFormat::Bgr;

 private:
  TBitmapSink bitmap_;
};

TBitmap Decoded(const std::vector<uint8_t>& file, const TDecodeLimits& limits = {}) {
  const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, limits);
  return DecodeUpright(*reader);
}

// Name becomes part of the gtest test name, so it must be unique and made of letters, digits or
// underscores.
struct TLayoutCase {
  const char* Name;
  TFixture Fixture;
  // Leaves room for rounding: associated colours, for instance, have already lost precision when
  // they were stored.
  int Tolerance = 2;
};

// gtest finds this by argument-dependent lookup and prints the case's name in messages instead of
// the raw bytes of the struct.
void PrintTo(const TLayoutCase& c, std::ostream* out) {
  *out << c.Name;
}

TFixture Layout(TKind kind, uint16_t photometric, uint16_t bits, uint16_t samples) {
  TFixture f;
  f.Kind = kind;
  f.Photometric = photometric;
  f.Bits = bits;
  f.Samples = samples;
  return f;
}

// Takes the fixture by value, so a base layout can be reused. It overwrites all five fields, also
// with the defaults: a second call on the result would reset the tile size, planes and alpha given
// in the first.
TFixture With(TFixture f, uint16_t compression, uint32_t rowsPerStrip = 0, uint32_t tile = 0,
              uint16_t planar = PLANARCONFIG_CONTIG, uint16_t alpha = 0) {
  f.Compression = compression;
  f.RowsPerStrip = rowsPerStrip;
  f.Tile = tile;
  f.Planar = planar;
  f.Alpha = alpha;
  return f;
}

std::vector<TLayoutCase> LayoutCases() {
  const TFixture rgb8 = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3);
  const TFixture rgb16 = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 16, 3);
  const TFixture rgba8 = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 4);
  const TFixture rgba16 = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 16, 4);
  const TFixture black8 = Layout(TKind::Gray, PHOTOMETRIC_MINISBLACK, 8, 1);
  const TFixture white8 = Layout(TKind::Gray, PHOTOMETRIC_MINISWHITE, 8, 1);
  const TFixture black16 = Layout(TKind::Gray, PHOTOMETRIC_MINISBLACK, 16, 1);
  const TFixture white16 = Layout(TKind::Gray, PHOTOMETRIC_MINISWHITE, 16, 1);
  const TFixture grayAlpha = Layout(TKind::Gray, PHOTOMETRIC_MINISBLACK, 8, 2);
  const TFixture palette = Layout(TKind::Palette, PHOTOMETRIC_PALETTE, 8, 1);
  const TFixture cmyk8 = Layout(TKind::Cmyk, PHOTOMETRIC_SEPARATED, 8, 4);
  const TFixture cmyk16 = Layout(TKind::Cmyk, PHOTOMETRIC_SEPARATED, 16, 4);
  // The 16 rows a strip are needed: with 2 x 2 chroma subsampling, libtiff's default for YCbCr, a
  // JPEG strip must be a multiple of 16 rows.
  TFixture jpeg = With(Layout(TKind::Rgb, PHOTOMETRIC_YCBCR, 8, 3), COMPRESSION_JPEG, 16);
  jpeg.JpegFromRgb = true;
  constexpr uint16_t kPlanar = PLANARCONFIG_SEPARATE;
  constexpr uint16_t kContig = PLANARCONFIG_CONTIG;
  // The sizes mostly do not divide the 24 x 150 picture, so short last strips and overhanging
  // tiles are covered: strips of 7 rows leave a last one of 3, and a 32-pixel tile is wider than
  // the picture. JPEG gets a tolerance of 12 because it is lossy and its chroma is subsampled.
  return {
      {"Rgb8OneStripNone", With(rgb8, COMPRESSION_NONE)},
      {"Rgb8OneStripDeflate", With(rgb8, COMPRESSION_ADOBE_DEFLATE)},
      {"Rgb8StripsLzw", With(rgb8, COMPRESSION_LZW, 7)},
      {"Rgb8StripsPackBits", With(rgb8, COMPRESSION_PACKBITS, 1)},
      {"Rgb8TilesDeflate", With(rgb8, COMPRESSION_ADOBE_DEFLATE, 0, 16)},
      {"Rgb8PlanarStripsDeflate", With(rgb8, COMPRESSION_ADOBE_DEFLATE, 7, 0, kPlanar)},
      {"Rgb8PlanarTilesNone", With(rgb8, COMPRESSION_NONE, 0, 16, kPlanar)},
      {"Rgb16OneStripDeflate", With(rgb16, COMPRESSION_ADOBE_DEFLATE)},
      {"Rgb16PlanarStripsLzw", With(rgb16, COMPRESSION_LZW, 10, 0, kPlanar)},
      {"Rgb16TilesNone", With(rgb16, COMPRESSION_NONE, 0, 32)},
      {"Gray8MinIsBlackLzw", With(black8, COMPRESSION_LZW, 5)},
      {"Gray8MinIsWhiteNone", With(white8, COMPRESSION_NONE)},
      {"Gray8MinIsWhiteTilesPackBits", With(white8, COMPRESSION_PACKBITS, 0, 16)},
      {"Gray16MinIsBlackDeflate", With(black16, COMPRESSION_ADOBE_DEFLATE)},
      {"Gray16MinIsWhiteTilesNone", With(white16, COMPRESSION_NONE, 0, 16)},
      {"GrayAlphaUnassociated",
       With(grayAlpha, COMPRESSION_LZW, 0, 0, kContig, EXTRASAMPLE_UNASSALPHA)},
      {"GrayAlphaAssociated",
       With(grayAlpha, COMPRESSION_NONE, 0, 0, kContig, EXTRASAMPLE_ASSOCALPHA)},
      {"Palette8PackBits", With(palette, COMPRESSION_PACKBITS, 9)},
      {"Palette8TilesDeflate", With(palette, COMPRESSION_ADOBE_DEFLATE, 0, 16)},
      {"Rgba8Unassociated",
       With(rgba8, COMPRESSION_ADOBE_DEFLATE, 0, 0, kContig, EXTRASAMPLE_UNASSALPHA)},
      {"Rgba8Associated", With(rgba8, COMPRESSION_NONE, 3, 0, kContig, EXTRASAMPLE_ASSOCALPHA)},
      {"Rgba8PlanarUnassociated",
       With(rgba8, COMPRESSION_LZW, 0, 0, kPlanar, EXTRASAMPLE_UNASSALPHA)},
      {"Rgba8TilesAssociated",
       With(rgba8, COMPRESSION_PACKBITS, 0, 16, kContig, EXTRASAMPLE_ASSOCALPHA)},
      {"Rgba16Unassociated",
       With(rgba16, COMPRESSION_ADOBE_DEFLATE, 0, 0, kContig, EXTRASAMPLE_UNASSALPHA)},
      {"Rgba16PlanarAssociated",
       With(rgba16, COMPRESSION_NONE, 0, 0, kPlanar, EXTRASAMPLE_ASSOCALPHA)},
      {"Cmyk8Lzw", With(cmyk8, COMPRESSION_LZW, 11)},
      {"Cmyk8Tiles", With(cmyk8, COMPRESSION_NONE, 0, 16)},
      {"Cmyk8Planar", With(cmyk8, COMPRESSION_ADOBE_DEFLATE, 0, 0, kPlanar)},
      {"Cmyk16Deflate", With(cmyk16, COMPRESSION_ADOBE_DEFLATE)},
      {"YCbCrJpeg", jpeg, 12},
  };
}

class TiffLayout : public testing::TestWithParam<TLayoutCase> {};

TEST_P(TiffLayout, DecodesToTheSourceColours) {
  const TLayoutCase& c = GetParam();
  const std::vector<uint8_t> file = WriteTiff(c.Fixture);
  ASSERT_TRUE(IsTiff(file));
  const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
  EXPECT_EQ(reader->Width(), 24);
  EXPECT_EQ(reader->Height(), 150);
  EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
  EXPECT_TRUE(reader->Header().ColorProfile.empty());
  EXPECT_GT(reader->DecodeMemory(), 0u);
  EXPECT_LE(MaxDifference(DecodeUpright(*reader), ExpectedPicture(c.Fixture)), c.Tolerance);
}

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayout, testing::ValuesIn(LayoutCases()),
                         [](const testing::TestParamInfo<TLayoutCase>& p) {
                           return std::string(p.param.Name);
                         });

TEST(Tiff, MattesAreLaidUnderTransparentPixels) {
  // Fully transparent pixels show the matte, whichever way alpha is stored.
  for (const uint16_t alpha :
       {uint16_t{EXTRASAMPLE_UNASSALPHA}, uint16_t{EXTRASAMPLE_ASSOCALPHA}}) {
    SCOPED_TRACE(alpha);
    TFixture f = With(Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 4), COMPRESSION_NONE, 0, 0,
                      PLANARCONFIG_CONTIG, alpha);
    f.Width = 4;
    f.Height = 2;
    f.Picture = Shared(codeckit::MakeBitmap(4, 2, [](int32_t, int32_t) { return 0u; }));
    const std::vector<uint8_t> file = WriteTiff(f);  // black, and its alpha samples 0
    const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
    // Set before decoding, as the rows are laid on it then. Its three bytes differ, so swapped red
    // and blue would fail the test.
    reader->Matte = 0x336699;
    const TBitmap bitmap = DecodeUpright(*reader);
    EXPECT_EQ(bitmap.Pixel(0, 0), 0x336699u);
  }
}

TEST(Tiff, EveryOrientationStandsUpright) {
  // Each value's stored picture is the upright one turned the other way.
  const TOrientation inverse[9] = {
      TOrientation::Upright,     TOrientation::Upright,        TOrientation::MirrorHorizontal,
      TOrientation::Rotate180,   TOrientation::MirrorVertical, TOrientation::Transpose,
      TOrientation::Rotate270CW, TOrientation::Transverse,     TOrientation::Rotate90CW};
  const auto quadrants = [](int32_t x, int32_t y) { return codeckit::Quadrants(x, y, 32, 20); };
  const TBitmap upright = codeckit::MakeBitmap(32, 20, quadrants);
  // Strips and tiles read row by row, and planes read by libtiff's RGBA interface.
  struct TStorage {
    uint32_t Tile;
    uint16_t Planar;
  };
  for (const TStorage storage :
       {TStorage{0, PLANARCONFIG_CONTIG}, TStorage{16, PLANARCONFIG_CONTIG},
        TStorage{0, PLANARCONFIG_SEPARATE}}) {
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " tile " << storage.Tile
                                      << " planar " << storage.Planar);
      TFixture f;
      f.Picture =
          Shared(TurnUpright(codeckit::MakeBitmap(32, 20, quadrants), inverse[orientation]));
      // Taken from the turned picture, because orientations 5 to 8 swap the sides: 32 x 20 is
      // stored as 20 x 32.
      f.Width = static_cast<uint32_t>(f.Picture->Width());
      f.Height = static_cast<uint32_t>(f.Picture->Height());
      f.Orientation = orientation;
      f.Tile = storage.Tile;
      f.Planar = storage.Planar;
      f.RowsPerStrip = 3;
      f.Compression = COMPRESSION_ADOBE_DEFLATE;
      const std::vector<uint8_t> file = WriteTiff(f);
      const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
      // The cast relies on the enumerators having the same numbers as the TIFF tag.
      EXPECT_EQ(reader->Header().Orientation, TOrientation(orientation));
      EXPECT_EQ(MaxDifference(DecodeUpright(*reader), upright), 0);
    }
  }
}

TEST(Tiff, SubsampledYCbCrIsReadInBlocks) {
  // Blocks of 2 x 2 luma samples and their chroma, written as stored: a light top half and a dark
  // bottom one, in strips of 4 rows (2 rows of blocks), read in bands by libtiff's RGBA interface.
  constexpr uint32_t kWidth = 16;
  constexpr uint32_t kHeight = 200;
  const std::string path = TempPath();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, 2, 2);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 4);
  std::vector<uint8_t> strip;
  for (uint32_t top = 0; top < kHeight; top += 4) {
    strip.clear();
    // A strip of 4 rows holds 2 rows of 8 blocks, so 16 blocks of 6 bytes, 96 bytes in all. Chroma
    // 128 is neutral, which makes red, green and blue equal to the luma: 200 is 0xC8 and 60 is
    // 0x3C. The change at row 100 falls between two strips.
    for (uint32_t block = 0; block < kWidth / 2 * 2; ++block) {
      const uint8_t luma = top < kHeight / 2 ? 200 : 60;
      strip.insert(strip.end(), {luma, luma, luma, luma, 128, 128});
    }
    ASSERT_GE(
        TIFFWriteEncodedStrip(tif, top / 4, strip.data(), static_cast<tmsize_t>(strip.size())), 0);
  }
  // No directory has been written explicitly here; closing the file writes it.
  TIFFClose(tif);
  const std::vector<uint8_t> file = ReadAll(path);
  std::remove(path.c_str());
  const TBitmap expected = codeckit::MakeBitmap(kWidth, kHeight, [](int32_t, int32_t y) {
    return y < int32_t{kHeight / 2} ? 0xC8C8C8u : 0x3C3C3Cu;
  });
  EXPECT_LE(MaxDifference(Decoded(file), expected), 1);
}

TEST(Tiff, ReportsProfilesThatFitTheRows) {
  struct TCase {
    const char* Name;
    TFixture Fixture;
    std::vector<uint8_t> Profile;
    bool Kept, Gray, Inks;
    TRowFormat Rows;
  };
  const TFixture rgb = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3);
  const TFixture gray = Layout(TKind::Gray, PHOTOMETRIC_MINISBLACK, 8, 1);
  const TFixture cmyk = Layout(TKind::Cmyk, PHOTOMETRIC_SEPARATED, 8, 4);
  const TFixture cmykPlanar = With(cmyk, COMPRESSION_NONE, 0, 0, PLANARCONFIG_SEPARATE);
  // Judged by the cases, a profile is kept if its colour space suits the rows: gray rows accept
  // gray or RGB, RGB rows refuse gray, and ink rows refuse RGB while still being reported as inks.
  // Gray is set only for a gray profile that is kept, and those rows still arrive as BGR.
  const TCase cases[] = {
      {"rgb", rgb, SrgbProfile(), true, false, false, TRowFormat::Bgr},
      {"gray", gray, GrayProfile(), true, true, false, TRowFormat::Bgr},
      {"gray on rgb", rgb, GrayProfile(), false, false, false, TRowFormat::Bgr},
      {"rgb on gray", gray, SrgbProfile(), true, false, false, TRowFormat::Bgr},
      {"cmyk", cmyk, CmykHeaderProfile(), true, false, true, TRowFormat::Cmyk},
      {"rgb on cmyk", cmyk, SrgbProfile(), false, false, true, TRowFormat::Cmyk},
      // CMYK in planes is converted by libtiff itself: its rows are no longer inks.
      {"cmyk planes", cmykPlanar, CmykHeaderProfile(), false, false, false, TRowFormat::Bgr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFixture f = c.Fixture;
    f.Profile = c.Profile;
    const std::vector<uint8_t> file = WriteTiff(f);
    const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
    const TPictureHeader& header = reader->Header();
    EXPECT_EQ(header.ColorProfile, c.Kept ? c.Profile : std::vector<uint8_t>{});
    EXPECT_EQ(header.Gray, c.Gray);
    EXPECT_EQ(header.Inks, c.Inks);
    TShapeSink sink;
    reader->Decode(sink);
    EXPECT_EQ(sink.Format, c.Rows);
    // The expected picture knows nothing of the profile, so this also shows that the reader
    // reports the profile without applying it.
    EXPECT_LE(MaxDifference(sink.Take(), ExpectedPicture(f)), 1);
  }
}

TEST(Tiff, InksWithoutProfileGetThePlainConversion) {
  // As the engine converts them: through the ink converter, with no profile to use.
  const TFixture f = With(Layout(TKind::Cmyk, PHOTOMETRIC_SEPARATED, 8, 4), COMPRESSION_LZW, 16);
  const std::vector<uint8_t> file = WriteTiff(f);
  const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
  ASSERT_TRUE(reader->Header().Inks);
  TBitmapSink bitmap;
  // The converter stands between reader and bitmap: Decode feeds it ink rows and it passes colours
  // on. The header's profile is empty here, so the result must equal the plain InksToBgr
  // conversion used by ExpectedPicture.
  TInkConverter converter(bitmap, reader->Header().ColorProfile);
  reader->Decode(converter);
  EXPECT_EQ(MaxDifference(bitmap.Take(), ExpectedPicture(f)), 0);
}

TEST(Tiff, ReadsTheFirstPage) {
  // The two pages differ in size and colour, red against blue, so reading the wrong one cannot
  // pass.
  TFixture first;
  first.Width = 8;
  first.Height = 8;
  first.Picture = Shared(codeckit::MakeBitmap(8, 8, [](int32_t, int32_t) { return 0x0000FFu; }));
  TFixture second;
  second.Width = 16;
  second.Height = 4;
  second.Picture = Shared(codeckit::MakeBitmap(16, 4, [](int32_t, int32_t) { return 0xFF0000u; }));
  const std::vector<uint8_t> file = WriteTiff({&first, &second});
  const TBitmap bitmap = Decoded(file);
  ASSERT_EQ(bitmap.Width(), 8);
  ASSERT_EQ(bitmap.Height(), 8);
  EXPECT_EQ(MaxDifference(bitmap, *first.Picture), 0);
}

TEST(Tiff, ReadsBigTiff) {
  const TFixture f = With(Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3), COMPRESSION_ADOBE_DEFLATE, 8);
  const std::vector<uint8_t> file = WriteTiff({&f}, "w8");
  // Version 43 marks a BigTIFF where a classic file has 42, so this proves that the mode took
  // effect.
  ASSERT_EQ(file[2], 43);
  ASSERT_TRUE(IsTiff(file));
  EXPECT_EQ(MaxDifference(Decoded(file), ExpectedPicture(f)), 0);
}

TEST(Tiff, WrittenFilesReadBackExactly) {
  // The factors keep red and green within a byte, at most 36 * 7 = 252 and 22 * 11 = 242, so no
  // channel spills into the next. A row is 111 bytes, not a multiple of 4, so mixing up padded and
  // tight rows would shift the picture.
  const TBitmap picture = codeckit::MakeBitmap(37, 23, [](int32_t x, int32_t y) {
    return static_cast<uint32_t>((x * 7) | (y * 11) << 8 | ((x * y) % 256) << 16);
  });
  const TBytes bytes = EncodeTiff(picture);
  const std::vector<uint8_t> file(bytes.Begin(), bytes.Begin() + bytes.Size);
  ASSERT_TRUE(IsTiff(file));
  EXPECT_EQ(MaxDifference(Decoded(file), picture), 0);

  // Deflate with the horizontal predictor, top left, RGB, and no profile.
  const std::string path = TempPath();
  // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
  // before libtiff opens the file.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  uint16_t compression = 0, predictor = 0, photometric = 0, orientation = 0, samples = 0;
  uint32_t profileSize = 0;
  void* profile = nullptr;
  TIFFGetField(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  // The orientation tag may be left out, in which case this call supplies top left.
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  EXPECT_EQ(compression, COMPRESSION_ADOBE_DEFLATE);
  EXPECT_EQ(predictor, PREDICTOR_HORIZONTAL);
  EXPECT_EQ(photometric, PHOTOMETRIC_RGB);
  EXPECT_EQ(orientation, ORIENTATION_TOPLEFT);
  EXPECT_EQ(samples, 3);
  EXPECT_FALSE(TIFFGetField(tif, TIFFTAG_ICCPROFILE, &profileSize, &profile));
  TIFFClose(tif);
  std::remove(path.c_str());
}

TEST(Tiff, AnEmptyCanvasIsNotEncoded) {
  TBitmap empty;
  // Searching backwards from position 0 can match only at the start: the result is 0 if the
  // message begins with this text, whatever follows it.
  EXPECT_EQ(
      MessageOf([&] { EncodeTiff(empty); }).rfind("The TIFF thumbnail could not be encoded", 0),
      0u);
}

TEST(Tiff, KnowsItsFirstBytes) {
  const uint8_t classicLittle[] = {'I', 'I', 42, 0};
  const uint8_t classicBig[] = {'M', 'M', 0, 42};
  const uint8_t bigLittle[] = {'I', 'I', 43, 0};
  const uint8_t png[] = {0x89, 'P', 'N', 'G'};
  // Its three bytes are right, but the fourth needed to settle the version is absent.
  const uint8_t shortHead[] = {'I', 'I', 42};
  EXPECT_TRUE(IsTiff(classicLittle));
  EXPECT_TRUE(IsTiff(classicBig));
  EXPECT_TRUE(IsTiff(bigLittle));
  EXPECT_FALSE(IsTiff(png));
  EXPECT_FALSE(IsTiff(shortHead));
}

TEST(Tiff, UnknownTagsPass) {
  TFixture f = With(Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3), COMPRESSION_LZW, 16);
  f.Copyright = "someone";
  std::vector<uint8_t> file = WriteTiff(f);
  // The highest tag written becomes one nobody knows, the directory still in ascending order.
  const std::size_t entry = EntryOf(file, TIFFTAG_COPYRIGHT);
  ASSERT_NE(entry, 0u);
  const uint16_t unknown = 65000;
  // Only the tag number changes. Type, count and the pointer to the text remain valid, so the
  // entry is well formed but unrecognised.
  std::memcpy(&file[entry], &unknown, 2);
  EXPECT_EQ(MaxDifference(Decoded(file), ExpectedPicture(f)), 0);
}

TEST(Tiff, DamagedDataRaises) {
  enum class TDamage { FewerBytes, PastTheEnd, Overwritten };
  struct TCase {
    const char* Name;
    TFixture Fixture;
    TDamage Damage;
  };
  TFixture rgb = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3);
  rgb.Width = 64;
  rgb.Height = 64;
  // The cases that rewrite an offset or a count have a single strip or tile, since SetValue leaves
  // just one value. Overwriting is tried on compressed data only: in plain data any byte is a
  // valid sample, so nothing could be noticed.
  const TCase cases[] = {
      {"deflate strip cut short", With(rgb, COMPRESSION_ADOBE_DEFLATE), TDamage::FewerBytes},
      {"deflate strip past the end", With(rgb, COMPRESSION_ADOBE_DEFLATE), TDamage::PastTheEnd},
      {"plain strip past the end", With(rgb, COMPRESSION_NONE), TDamage::PastTheEnd},
      {"plain tile past the end", With(rgb, COMPRESSION_NONE, 0, 64), TDamage::PastTheEnd},
      {"corrupt deflate strip", With(rgb, COMPRESSION_ADOBE_DEFLATE), TDamage::Overwritten},
      {"corrupt deflate tile", With(rgb, COMPRESSION_ADOBE_DEFLATE, 0, 64), TDamage::Overwritten},
      {"corrupt lzw strip", With(rgb, COMPRESSION_LZW), TDamage::Overwritten},
      {"corrupt deflate planes", With(rgb, COMPRESSION_ADOBE_DEFLATE, 0, 0, PLANARCONFIG_SEPARATE),
       TDamage::Overwritten},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<uint8_t> file = WriteTiff(c.Fixture);
    const bool tiled = c.Fixture.Tile != 0;
    const uint16_t offsets = tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS;
    const uint16_t counts = tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS;
    const uint32_t offset = ValueOf(file, offsets);
    const uint32_t size = ValueOf(file, counts);
    switch (c.Damage) {
      case TDamage::FewerBytes:
        SetValue(file, counts, size / 2);
        break;
      case TDamage::PastTheEnd:
        // The first strip or tile starts where only half of it is left in the file.
        SetValue(file, offsets, static_cast<uint32_t>(file.size() - size / 2));
        break;
      case TDamage::Overwritten:
        // XOR with a nonzero mask is certain to change each of the 24 bytes. Starting a third of
        // the way in leaves the beginning of the compressed stream intact, so the error comes up
        // during decoding.
        for (uint32_t i = size / 3; i < size / 3 + 24; ++i) file[offset + i] ^= 0x5A;
        break;
    }
    // The lambda both opens and decodes, so the error may come from either step.
    const std::string message = MessageOf([&] { Decoded(file); });
    EXPECT_EQ(message.rfind(kDamaged, 0), 0u) << message;
  }
}

TEST(Tiff, FilesCutShortRaise) {
  // libtiff writes the directory after the pixels: a file cut anywhere loses it or its pixels.
  std::vector<uint8_t> file =
      WriteTiff(With(Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3), COMPRESSION_ADOBE_DEFLATE, 16));
  // Three bytes are less than a header, eight are a header whose directory is gone, and the last
  // cut loses just the file's final 8 bytes.
  for (const std::size_t size :
       {std::size_t{3}, std::size_t{8}, file.size() / 2, file.size() - 8}) {
    SCOPED_TRACE(size);
    const std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_EQ(MessageOf([&] { Decoded(cut); }).rfind(kDamaged, 0), 0u);
  }
}

TEST(Tiff, HostileFilesAreRefusedCheaply) {
  TFixture rgb = Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3);
  rgb.Width = 64;
  rgb.Height = 64;
  TDecodeLimits limits;
  limits.MaxDecoderMemory = 16L << 20;

  // A huge declared picture, refused from its header.
  std::vector<uint8_t> huge = WriteTiff(With(rgb, COMPRESSION_ADOBE_DEFLATE));
  SetValue(huge, TIFFTAG_IMAGEWIDTH, 100000);
  SetValue(huge, TIFFTAG_IMAGELENGTH, 100000);
  // Only the reader is constructed here, so the refusal comes before any decoding. The declared
  // picture would take 30 GB at 3 bytes a pixel.
  EXPECT_EQ(MessageOf([&] { NewTiffReader(huge, limits); }),
            "The picture is too large (100000 x 100000 pixels)");

  // A single strip that says it holds gigabytes, in a file of a few kilobytes: compressed, it
  // runs past the end of the file; plain, libtiff takes its size from the picture's instead.
  std::vector<uint8_t> deflate = WriteTiff(With(rgb, COMPRESSION_ADOBE_DEFLATE));
  SetValue(deflate, TIFFTAG_STRIPBYTECOUNTS, 0xF0000000u);
  EXPECT_EQ(MessageOf([&] { Decoded(deflate, limits); }).rfind(kDamaged, 0), 0u);
  const TFixture plain = With(rgb, COMPRESSION_NONE);
  std::vector<uint8_t> plainFile = WriteTiff(plain);
  SetValue(plainFile, TIFFTAG_STRIPBYTECOUNTS, 0xF0000000u);
  EXPECT_EQ(MaxDifference(Decoded(plainFile, limits), ExpectedPicture(plain)), 0);

  // One strip that would decode to 768 MB: its rows are read a band at a time, so no more than
  // the file carries is decoded before its data runs out.
  std::vector<uint8_t> big = WriteTiff(With(rgb, COMPRESSION_ADOBE_DEFLATE));
  SetValue(big, TIFFTAG_IMAGEWIDTH, 16000);
  SetValue(big, TIFFTAG_IMAGELENGTH, 16000);
  // Raised with the height so that the file's one strip still covers the whole picture; left at
  // 64, 250 strips would be expected. A row is now 48000 bytes, while the strip decodes to only 64
  // * 64 * 3 = 12288, so the data runs out within the first row.
  SetValue(big, TIFFTAG_ROWSPERSTRIP, 16000);
  const std::unique_ptr<TPictureReader> streamed = NewTiffReader(big, limits);
  EXPECT_LE(streamed->DecodeMemory(), uint64_t{16} << 20);
  EXPECT_EQ(MessageOf([&] { DecodeUpright(*streamed); }).rfind(kDamaged, 0), 0u);

  // The same in planes, which libtiff decodes a whole strip at a time: refused before it starts.
  std::vector<uint8_t> planes =
      WriteTiff(With(rgb, COMPRESSION_ADOBE_DEFLATE, 0, 0, PLANARCONFIG_SEPARATE));
  SetValue(planes, TIFFTAG_IMAGEWIDTH, 16000);
  SetValue(planes, TIFFTAG_IMAGELENGTH, 16000);
  SetValue(planes, TIFFTAG_ROWSPERSTRIP, 16000);
  // One plane's strip would decode to 256 MB, far beyond the 16 MB limit.
  EXPECT_EQ(MessageOf([&] { Decoded(planes, limits); }), "Out of system resources");

  // Tiles of absurd size on a small picture: their buffer is past the limit before any is read.
  std::vector<uint8_t> tiles = WriteTiff(With(rgb, COMPRESSION_ADOBE_DEFLATE, 0, 64));
  // A tile would take 3 * 2^40 bytes, a product that needs 64-bit arithmetic. Either message will
  // do, as the refusal may come from the memory limit or from the file being rejected as damaged.
  SetValue(tiles, TIFFTAG_TILEWIDTH, 1u << 20);
  SetValue(tiles, TIFFTAG_TILELENGTH, 1u << 20);
  const std::string message = MessageOf([&] { Decoded(tiles, limits); });
  EXPECT_TRUE(message == "Out of system resources" || message.rfind(kDamaged, 0) == 0) << message;
}

TEST(Tiff, ZeroTargetEdgeRaisesAsTheScaleDoes) {
  const std::vector<uint8_t> file = WriteTiff(Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3));
  const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
  EXPECT_EQ(MessageOf([&] { reader->ChooseSize(0); }), "Floating point division by zero");
  // The reader still works after the failed call, and asking for a small edge leaves the size at
  // 24 x 150: this reader offers no reduced decode.
  reader->ChooseSize(10);
  EXPECT_EQ(reader->Width(), 24);
  EXPECT_EQ(reader->Height(), 150);
}

TEST(Tiff, CancelledDecodesStop) {
  const std::vector<uint8_t> file = WriteTiff(Layout(TKind::Rgb, PHOTOMETRIC_RGB, 8, 3));
  const std::unique_ptr<TPictureReader> reader = NewTiffReader(file, {});
  std::atomic<bool> cancelled{true};
  // The reader holds a pointer to the flag, so the flag must live until Decode returns. It is
  // already set when decoding starts, which makes the outcome independent of timing.
  reader->Cancelled = &cancelled;
  TDiscardRows sink;
  EXPECT_EQ(MessageOf([&] { reader->Decode(sink); }), "Cancelled");
}

}  // namespace

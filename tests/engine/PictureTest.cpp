// The JPEG picture: header facts, decode settings (scaled sizes, gray palette), what the decoder
// makes of damaged data, the limits of one decode, and the encoder's output (JFIF header, sampling,
// quantisation tables, progression, no extra markers).
#include <gtest/gtest.h>

#include <algorithm>

#include "Bytes.h"
#include "HostileFiles.h"
#include "JPEG.h"
#include "JPEGResizer.h"
#include "Markers.h"
#include "Pictures.h"
#include "RowNames.h"

namespace {

using kit::Bytes;
using kit::JpegRecipe;
using kit::LoadedJpeg;
using kit::MessageOf;
using kit::Pattern;

// No pixels are asked for in this test, so the size, colour and progression facts have to be known
// as soon as the stream is loaded. The recipe that built each file is also its expectation. Just
// the two colour flags are spelled out per row, because the recipe gives a component count and not
// a yes or no.
TEST(TJPEGImage, ReadsTheHeaderFacts) {
  const struct {
    const char* name;
    JpegRecipe recipe;
    bool grayscale;
    // True for the four-component rows, whether the file holds CMYK directly or as YCCK. The
    // default lets the gray and three-component rows leave it out.
    bool inks = false;
  } cases[] = {
      {"baseline colour", {.width = 61, .height = 23}, false},
      {"progressive colour", {.width = 61, .height = 23, .progressive = true}, false},
      {"gray", {.width = 5, .height = 40, .components = 1}, true},
      {"progressive gray", {.width = 5, .height = 40, .components = 1, .progressive = true}, true},
      {"4:4:4", {.width = 17, .height = 9, .hSampling = 1, .vSampling = 1}, false},
      {"4:2:2 with restarts",
       {.width = 17, .height = 9, .vSampling = 1, .restartInterval = 1},
       false},
      {"CMYK", {.width = 19, .height = 7, .components = 4}, false, true},
      {"YCCK", {.width = 19, .height = 7, .components = 4, .ycck = true}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedJpeg jpeg(kit::MakeJpeg(c.recipe));
    const TJPEGImage& picture = jpeg.Picture;
    EXPECT_EQ(picture.StoredWidth(), c.recipe.width);
    EXPECT_EQ(picture.StoredHeight(), c.recipe.height);
    // No scale has been set yet, so the output size still equals the stored size. After SetScale
    // the two may differ.
    EXPECT_EQ(picture.Width(), c.recipe.width);
    EXPECT_EQ(picture.Height(), c.recipe.height);
    EXPECT_EQ(picture.Grayscale(), c.grayscale);
    EXPECT_EQ(picture.Inks(), c.inks);
    EXPECT_EQ(picture.ProgressiveEncoding, c.recipe.progressive);
    EXPECT_FALSE(picture.Empty());
  }
}

// Each side is divided by the scale's denominator and rounded up: at one eighth, 1001 gives
// 125.125 and so 126, and 333 gives 41.6 and so 42. Rounding up also keeps a 1x1 picture at 1x1
// instead of nothing, while 4000x3000 divides evenly and gains no extra pixel.
TEST(TJPEGImage, ScaledSizesRoundUp) {
  const struct {
    int width, height;
    TJPEGScale scale;
    int expectedWidth, expectedHeight;
  } cases[] = {{1001, 333, jsFullSize, 1001, 333},
               {1001, 333, jsHalf, 501, 167},
               {1001, 333, jsQuarter, 251, 84},
               {1001, 333, jsEighth, 126, 42},
               {1, 1, jsEighth, 1, 1},
               {4000, 3000, jsEighth, 500, 375},
               {9, 17, jsEighth, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " scale " << c.scale);
    // A flat picture is enough, since the checks below are about sizes and pixel format and never
    // about content.
    LoadedJpeg jpeg(
        kit::MakeJpeg({.width = c.width, .height = c.height, .pattern = Pattern::Flat}));
    TJPEGImage& picture = jpeg.Picture;
    picture.SetScale(c.scale);
    // Width and Height are read before the decode, so they must already follow the new scale. The
    // bitmap checked afterwards has to come out at exactly the size announced here.
    EXPECT_EQ(picture.Width(), c.expectedWidth);
    EXPECT_EQ(picture.Height(), c.expectedHeight);
    const TBitmap& decoded = picture.Bitmap();
    EXPECT_EQ(decoded.Width(), c.expectedWidth);
    EXPECT_EQ(decoded.Height(), c.expectedHeight);
    EXPECT_EQ(decoded.PixelFormat(), TPixelFormat::pf24bit);
  }
}

TEST(TJPEGImage, ColourDecodeMatchesAnIndependentDecode) {
  const struct {
    const char* name;
    // Most of these sizes are not multiples of the block size, so the right and bottom edges end
    // in partly used blocks. In the 4:2:0 row, 67x45 covers four whole 16-pixel units and 3 pixels
    // across, and two units and 13 pixels down.
    JpegRecipe recipe;
  } cases[] = {
      {"4:2:0 gradient", {.width = 67, .height = 45}},
      {"4:4:4 noise",
       {.width = 33, .height = 17, .hSampling = 1, .vSampling = 1, .pattern = Pattern::Noise}},
      {"progressive 4:2:2", {.width = 40, .height = 31, .progressive = true, .vSampling = 1}},
      {"one pixel", {.width = 1, .height = 1, .pattern = Pattern::Flat, .fill = 0x3080C0}},
      {"one row", {.width = 29, .height = 1}},
      {"one column", {.width = 1, .height = 29}},
      {"arithmetic coded", {.width = 24, .height = 24, .arithmetic = true}},
      {"Adobe CMYK", {.width = 21, .height = 13, .components = 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedJpeg jpeg(kit::MakeJpeg(c.recipe));
    const kit::Decoded reference = kit::DecodeJpeg(jpeg.Stream);
    const TBitmap& bitmap = jpeg.Picture.Bitmap();
    // A fatal assertion, because the loops below walk the reference's size and would read outside
    // a smaller bitmap.
    ASSERT_EQ(bitmap.Width(), reference.width);
    ASSERT_EQ(bitmap.Height(), reference.height);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf24bit);
    // Keeping just the largest distance gives one verdict per picture in place of a possible
    // failure for each pixel.
    int worst = 0;
    for (int y = 0; y < reference.height; ++y) {
      for (int x = 0; x < reference.width; ++x) {
        worst = std::max(worst, kit::Distance(reference, x, y, kit::ToRgb(bitmap.Pixel(x, y))));
      }
    }
    // Float against integer inverse DCT, and block smoothing on a file with one scan: a few levels.
    EXPECT_LE(worst, 6);
  }
}

TEST(TJPEGImage, GrayDecodesToTheDitheredPaletteOf236Levels) {
  for (const uint32_t level : {0x000000u, 0x808080u, 0x3C3C3Cu, 0xFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << std::hex << level);
    LoadedJpeg jpeg(kit::MakeJpeg(
        {.width = 48, .height = 40, .components = 1, .pattern = Pattern::Flat, .fill = level}));
    const TBitmap& bitmap = jpeg.Picture.Bitmap();
    // The palette and the one-byte-per-pixel indexes read below exist only in this format, so
    // another format has to stop the test here.
    ASSERT_EQ(bitmap.PixelFormat(), TPixelFormat::pf8bit);
    ASSERT_EQ(bitmap.Width(), 48);
    for (int j = 0; j < 236; ++j) {
      // Level j is j * 255 / 235 rounded to the nearest whole number, 117 being half of 235. Level
      // 0 gives 0, level 118 gives 30207 / 235 = 128, and level 235 gives 255. Multiplying by
      // 0x010101 copies the value into the three channels, so 128 becomes 0x808080.
      const uint32_t gray = static_cast<uint32_t>((j * 255 + 117) / 235);
      ASSERT_EQ(bitmap.Palette()[static_cast<size_t>(j)], gray * 0x010101u) << "level " << j;
    }
    long sum = 0;
    for (int y = 0; y < bitmap.Height(); ++y) {
      for (int x = 0; x < bitmap.Width(); ++x) {
        const uint8_t index = bitmap.ScanLine(y)[x];
        // The palette loop checked entries 0 to 235, so an index beyond them would show a colour
        // that nothing here has verified.
        ASSERT_LT(index, 236) << "at " << x << "," << y;
        // One channel is enough, because the palette entries were shown above to have three equal
        // channels.
        sum += bitmap.Pixel(x, y) & 0xFF;
      }
    }
    const double mean = static_cast<double>(sum) / (48 * 40);
    // Dithering may give neighbouring pixels of a flat area different levels, so single pixels are
    // not compared with the input. Their average over the 1920 pixels must still come back to it.
    EXPECT_NEAR(mean, static_cast<double>(level & 0xFF), 1.5);
  }
}

// What the decoder makes of each kind of damage, at every scale: a picture that cannot be decoded
// whole is refused with what is wrong with it; damage that loses no picture data passes.
struct DamageCase {
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture anything. The stream is
  // built when the test runs, not when the table is registered.
  Bytes (*make)();
  const char* message;  // "" when the picture decodes; nullptr: either decodes or is corrupt
};

// Both texts are compared whole, so a change of wording in the engine has to be made here too.
constexpr char kEndsEarly[] = "The file ends early: the picture is incomplete.";
constexpr char kCorrupt[] = "The file is damaged: its picture data is corrupt.";

// The damage cases start from the same picture, so they differ just in the damage and in whether
// the file is progressive.
Bytes NoisePicture(bool progressive) {
  return kit::Photo(160, 120, progressive, 5);
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DamageCase. Without it a parameter would be printed as raw bytes, pointers included.
void PrintTo(const DamageCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeOfDamage : public testing::TestWithParam<DamageCase> {};

TEST_P(DecodeOfDamage, RefusesWhatCannotBeDecodedWhole) {
  const Bytes stream = GetParam().make();
  for (const TJPEGScale scale : {jsFullSize, jsHalf, jsQuarter, jsEighth}) {
    SCOPED_TRACE(testing::Message() << "scale " << scale);
    // Loading is inside the guarded call because damage may already show while the header is read.
    // A new picture for each scale keeps one failed decode from influencing the next.
    const std::string message = MessageOf([&] {
      LoadedJpeg jpeg(stream);
      jpeg.Picture.SetScale(scale);
      TDiscardRows nothing;
      jpeg.Picture.Decode(nothing);
    });
    // The null case must come first, since the other branch dereferences the message to see
    // whether it is empty. An empty message is turned into the text that MessageOf returns when
    // nothing was thrown.
    if (GetParam().message == nullptr) {
      EXPECT_TRUE(message == "(no exception)" || message == kCorrupt) << message;
    } else {
      EXPECT_EQ(message, *GetParam().message ? GetParam().message : "(no exception)");
    }
  }
}

// The whole header up to the end of the segment at offset, and nothing more.
Bytes HeaderTo(std::size_t (*offset)(const Bytes&)) {
  // The offset is found in the same bytes that are then cut. The frame case adds 19 because a
  // three-component frame takes 2 marker bytes and a 17-byte segment, so the cut falls exactly
  // behind it.
  const Bytes whole = NoisePicture(false);
  return kit::Cut(whole, offset(whole));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeOfDamage,
    testing::Values(
        DamageCase{"Whole", [] { return NoisePicture(false); }, ""},
        DamageCase{"WholeProgressive", [] { return NoisePicture(true); }, ""},
        DamageCase{"WithoutEndMarker",
                   [] {
                     const Bytes whole = NoisePicture(false);
                     // The end marker is two bytes long and follows the last picture data, so
                     // dropping it loses no pixels and the picture must still decode.
                     return kit::Cut(whole, whole.size() - 2);
                   },
                   ""},
        DamageCase{"ProgressiveWithoutEndMarker",
                   [] {
                     const Bytes whole = NoisePicture(true);
                     return kit::Cut(whole, whole.size() - 2);
                   },
                   ""},
        DamageCase{"ExtraneousBytesBeforeTheFrame",
                   [] { return kit::WithExtraneousBytes(NoisePicture(false)); }, ""},
        DamageCase{"CutInHalf",
                   [] {
                     const Bytes whole = NoisePicture(false);
                     return kit::Cut(whole, whole.size() / 2);
                   },
                   kEndsEarly},
        DamageCase{"CutInTheLastBlockRow",
                   [] {
                     const Bytes whole = NoisePicture(false);
                     // Unlike the two-byte cut above, this one takes picture data with it. Even a
                     // small loss near the end must be refused.
                     return kit::Cut(whole, whole.size() - 200);
                   },
                   kEndsEarly},
        DamageCase{"ProgressiveCutInHalf",
                   [] {
                     const Bytes whole = NoisePicture(true);
                     // The early scans of a progressive file may already cover the whole area
                     // coarsely, so this cut can cost detail and not rows. That still counts as
                     // incomplete.
                     return kit::Cut(whole, whole.size() / 2);
                   },
                   kEndsEarly},
        DamageCase{"ProgressiveCutBetweenScans",
                   [] { return kit::CutBetweenScans(NoisePicture(true)); }, kEndsEarly},
        DamageCase{"HeaderCutRightAfterTheFrame",
                   [] { return HeaderTo([](const Bytes& b) { return kit::FindFrame(b) + 19; }); },
                   kEndsEarly},
        DamageCase{"HeaderCutInsideTheTables",
                   [] {
                     return HeaderTo(
                         [](const Bytes& b) { return kit::FindSegment(b, kit::kDht) + 9; });
                   },
                   kEndsEarly},
        DamageCase{
            "HeaderCutBeforeTheScan",
            [] { return HeaderTo([](const Bytes& b) { return kit::FindSegment(b, kit::kSos); }); },
            kEndsEarly},
        DamageCase{"HeaderCutInsideTheScanHeader",
                   [] {
                     return HeaderTo(
                         [](const Bytes& b) { return kit::FindSegment(b, kit::kSos) + 4; });
                   },
                   kEndsEarly},
        DamageCase{"CutRightAfterTheScanHeader",
                   [] {
                     const Bytes whole = NoisePicture(false);
                     // Here the headers are complete, and no byte of picture data follows them.
                     return kit::Cut(whole, kit::ScanData(whole));
                   },
                   kEndsEarly},
        DamageCase{"AMarkerWhereDataShouldBe",
                   [] { return kit::WithCorruptData(NoisePicture(false)); }, kCorrupt},
        DamageCase{"ProgressiveAMarkerWhereDataShouldBe",
                   [] { return kit::WithCorruptData(NoisePicture(true)); }, kCorrupt},
        // libjpeg-turbo's fast Huffman path, which a stream held whole in memory takes for most
        // of a baseline scan, decodes a code that no table has as a zero and says nothing; only
        // the slow path near the end of the data reports it. Refusing it would mean starving the
        // decoder of its fast path for every photograph, so here the damage may pass.
        DamageCase{"InvalidCodeMidScan", [] { return kit::WithInvalidCode(NoisePicture(false)); },
                   nullptr},
        DamageCase{"InvalidCodeNearTheEnd",
                   [] { return kit::WithInvalidCode(NoisePicture(false), 0.95); }, kCorrupt},
        DamageCase{"ProgressiveInvalidCode",
                   [] { return kit::WithInvalidCode(NoisePicture(true)); }, kCorrupt}),
    kit::CaseName());

TEST(TJPEGImage, EmptyAndForeignStreamsFailWithLibjpegNumbers) {
  {
    // An empty stream loads without an exception and reports a size of zero. The error comes only
    // when the bitmap is asked for.
    LoadedJpeg jpeg(Bytes{});
    EXPECT_EQ(jpeg.Picture.Width(), 0);
    EXPECT_EQ(jpeg.Picture.Height(), 0);
    EXPECT_TRUE(jpeg.Picture.Empty());
    EXPECT_EQ(MessageOf([&] { jpeg.Picture.Bitmap(); }), "The file is empty (JPEG error #42).");
  }
  EXPECT_EQ(MessageOf([] {
              // Foreign bytes, in contrast, already fail while loading, so constructing the
              // picture is enough.
              LoadedJpeg jpeg(Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0});
            }),
            "This is not a JPEG file (JPEG error #53).");
}

// The limits of one decode: the declared size against its cap, and the work a stream of this
// size may cause.
TEST(TJPEGImage, RefusesWhatAStreamCannotHold) {
  // Real small pictures whose frame header is then patched, so the declared size grows while the
  // file stays tiny.
  const Bytes small = kit::MakeJpeg({.width = 48, .height = 32});
  const Bytes smallProgressive = kit::MakeJpeg({.width = 48, .height = 32, .progressive = true});
  const struct {
    const char* name;
    Bytes stream;
    // Empty braces mean the default limits. The sizes sit close to their caps: 1025 x 1024 is one
    // column above the 1024 x 1024 allowed. The 40000 x 6000 picture has 240 million pixels, fewer
    // than the 268 million of the first row, so it is refused for its tiny file and not for the
    // pixel cap.
    TDecodeLimits limits;
    const char* message;
  } cases[] = {
      {"over the pixel cap",
       kit::WithFrameSize(small, 16384, 16385),
       {},
       "The picture is larger than this program can read (JPEG error #41)."},
      {"a lower pixel cap",
       kit::WithFrameSize(small, 1025, 1024),
       {.MaxDeclaredPixels = 1024 * 1024},
       "The picture is larger than this program can read (JPEG error #41)."},
      {"a huge multi-scan picture in a tiny file",
       kit::WithFrameSize(smallProgressive, 40000, 6000),
       {},
       "The file is damaged: it claims far more picture than a file of its size can hold."},
      {"more scans than allowed",
       smallProgressive,
       {.MaxScans = 3},
       "The picture is stored in more than 3 scans, more than this program reads."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading and decoding are both inside, so a row does not fix which of the two steps refuses
    // the stream.
    EXPECT_EQ(MessageOf([&] {
                LoadedJpeg jpeg(c.stream, c.limits);
                jpeg.Picture.Bitmap();
              }),
              c.message);
  }
}

TEST(TJPEGImage, EncodesJfifQuality90With420Sampling) {
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    // The loaded file matters only for its progressive flag, which has to survive the new bitmap
    // and decide how the output is written. Its size of 30x20 differs from the bitmap's, so a
    // stale width would show.
    LoadedJpeg jpeg(kit::MakeJpeg({.width = 30, .height = 20, .progressive = progressive}));
    TJPEGImage& picture = jpeg.Picture;
    EXPECT_EQ(picture.ProgressiveEncoding, progressive);
    picture.Assign(NewFilledBitmap(21, 21, 0x3366CC, clSilver, 2));
    EXPECT_EQ(picture.ProgressiveEncoding, progressive) << "assigning a bitmap keeps the flag";
    EXPECT_EQ(picture.Width(), 21);
    const Bytes out = kit::BytesOf(picture.SaveToBytes());
    kit::ExpectThumbnailHeader(out, 21, progressive);
    const kit::Decoded decoded = kit::DecodeJpeg(out);
    EXPECT_EQ(decoded.progressive, progressive);
    // The bitmap's fill has red in its lowest byte, while the comparison takes red in the highest,
    // so 0x3366CC turns into 0xCC6633. Pixel 10,10 is the centre of the 21x21 picture, and the
    // tolerance allows for lossy coding.
    EXPECT_LE(kit::Distance(decoded, 10, 10, 0xCC6633), 8);
  }
}

// The engine's decode against libjpeg driven directly with the decided settings: float inverse
// DCT, fancy upsampling, block smoothing, and gray reduced to 236 dithered levels. The same
// library with the same settings gives the same pixels, at every scale.
TEST(TJPEGImage, DecodesWithTheDecidedSettingsAtEveryScale) {
  const struct {
    const char* name;
    Bytes jpeg;
    // Chooses both the reference's reduction to 236 levels and the pixel format expected of the
    // engine.
    bool gray = false;
  } cases[] = {
      {"baseline 4:2:0", kit::MakeJpeg({.width = 203, .height = 101, .pattern = Pattern::Noise})},
      {"progressive 4:2:2", kit::MakeJpeg({.width = 97,
                                           .height = 130,
                                           .progressive = true,
                                           .vSampling = 1,
                                           .pattern = Pattern::Noise})},
      {"4:4:4 gradient",
       kit::MakeJpeg({.width = 77, .height = 45, .hSampling = 1, .vSampling = 1})},
      {"gray",
       kit::MakeJpeg({.width = 131, .height = 67, .components = 1, .pattern = Pattern::Noise}),
       true},
      {"progressive gray",
       kit::MakeJpeg({.width = 64, .height = 99, .components = 1, .progressive = true}), true},
      // Block smoothing only shows while coefficients are missing: a progressive file whose later
      // scans were never written.
      {"progressive, first scan only", kit::HostileBytes("FirstScanOnly")},
  };
  for (const auto& c : cases) {
    for (const TJPEGScale scale : {jsFullSize, jsHalf, jsQuarter, jsEighth}) {
      SCOPED_TRACE(testing::Message() << c.name << ", scale " << scale);
      // The shift relies on the scale values counting up from 0 for full size: jsQuarter is 2 and
      // gives 4, jsEighth is 3 and gives 8. Renumbering them would compare different sizes.
      const kit::Decoded reference = kit::DecodeJpeg(c.jpeg, {.scaleDenominator = 1 << scale,
                                                              .floatDct = true,
                                                              .fancyUpsampling = true,
                                                              .blockSmoothing = true,
                                                              .grayLevels = c.gray ? 236 : 0});
      LoadedJpeg jpeg(c.jpeg);
      jpeg.Picture.SetScale(scale);
      const TBitmap& bitmap = jpeg.Picture.Bitmap();
      ASSERT_EQ(bitmap.Width(), reference.width);
      ASSERT_EQ(bitmap.Height(), reference.height);
      EXPECT_EQ(bitmap.PixelFormat(), c.gray ? TPixelFormat::pf8bit : TPixelFormat::pf24bit);
      int differing = 0;
      for (int y = 0; y < reference.height; ++y) {
        for (int x = 0; x < reference.width; ++x) {
          const uint32_t rgb = kit::ToRgb(bitmap.Pixel(x, y));
          // The count goes up for each differing pixel, but only the first three are reported one
          // by one. With 500 differences the log holds three pixels, and the check after the loops
          // gives the total.
          if (kit::Distance(reference, x, y, rgb) != 0 && differing++ < 3) {
            ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << rgb;
          }
        }
      }
      EXPECT_EQ(differing, 0);
    }
  }
  // Without smoothing the first-scan-only file would decode otherwise: the row above shows it.
  const Bytes firstScan = kit::HostileBytes("FirstScanOnly");
  const kit::Decoded smoothed = kit::DecodeJpeg(firstScan, {.floatDct = true});
  const kit::Decoded plain =
      kit::DecodeJpeg(firstScan, {.floatDct = true, .blockSmoothing = false});
  // If both decodes were equal, the first-scan-only row would pass whether or not the engine
  // smooths. This inequality proves that the row can tell the two apart.
  EXPECT_NE(smoothed.rgb, plain.rgb);
}

}  // namespace

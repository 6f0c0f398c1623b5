// The eighth-size decode of a single-scan file by our own decoder: the picture it makes is sample
// for sample libjpeg's, and so the thumbnail byte for byte, over samplings, colour models,
// restarts, Huffman tables, qualities, metadata and odd sizes; what it cannot show to be sound
// libjpeg reads; and every damaged file, wherever the damage is, gets the outcome libjpeg gives it.
//
// Comparing our own output of the two roads is the point here, so samples and bytes are compared.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "HostileFiles.h"
#include "JPEG.h"
#include "JPEGResizer.h"
#include "Markers.h"
#include "Metadata.h"
#include "Pictures.h"
#include "RowNames.h"

#include <jpeglib.h>

namespace {

using kit::Bytes;
using kit::JpegRecipe;
using kit::Pattern;

constexpr char kEndsEarly[] = "The file ends early: the picture is incomplete.";
constexpr char kCorrupt[] = "The file is damaged: its picture data is corrupt.";

// The picture at an eighth as the chosen road decodes it, its samples and palette as bytes, or
// the message it was refused with; and the road the decode took.
struct Eighth {
  std::string outcome;
  TDecodeRoad road = TDecodeRoad::Whole;
};

Eighth DecodeAtAnEighth(const Bytes& jpeg, bool ownDecoder) {
  Eighth result;
  TJPEGImage image;
  image.Limits.PassOverAcScans = ownDecoder;
  const std::string message = kit::MessageOf([&] {
    image.Load({jpeg.data(), jpeg.size()});
    image.SetScale(jsEighth);
    const TBitmap& bitmap = image.Bitmap();
    for (int32_t y = 0; y < bitmap.Height(); ++y) {
      result.outcome.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), bitmap.Stride());
    }
    if (bitmap.PixelFormat() == TPixelFormat::pf8bit) {
      result.outcome.append(reinterpret_cast<const char*>(bitmap.Palette().data()),
                            sizeof bitmap.Palette());
    }
  });
  if (message != "(no exception)") result.outcome = message;
  result.road = image.LastRoad();
  return result;
}

// A 40-pixel thumbnail: any source longer than 8 x 36 pixels decodes at an eighth.
TThumbnailSettings SmallThumbnail() {
  TThumbnailSettings settings;
  settings.Size = 40;
  settings.Padding = 2;
  return settings;
}

// The thumbnail's bytes, or the message it was refused with.
std::string Thumbnail(const Bytes& jpeg, bool ownDecoder) {
  TDecodeLimits limits;
  limits.PassOverAcScans = ownDecoder;
  std::string result;
  const std::string message = kit::MessageOf([&] {
    const TBytes thumbnail = MakeThumbnail({jpeg.data(), jpeg.size()}, SmallThumbnail(), limits);
    result.assign(thumbnail.Begin(), thumbnail.Begin() + thumbnail.Size);
  });
  return message == "(no exception)" ? result : message;
}

JpegRecipe Baseline(int width, int height, int components = 3, int h = 2, int v = 2) {
  return kit::NoiseRecipe(width, height, components, h, v);
}

using kit::With;

struct SameCase {
  const char* name;
  JpegRecipe recipe;
};

const SameCase kSameCases[] = {
    {"Simple420", Baseline(330, 250)},
    {"Simple422", Baseline(330, 250, 3, 2, 1)},
    {"Simple444", Baseline(330, 250, 3, 1, 1)},
    {"Simple440", Baseline(250, 330, 3, 1, 2)},
    {"Gray", Baseline(330, 250, 1)},
    {"Restarts420", With(Baseline(330, 250), [](JpegRecipe& r) { r.restartInterval = 1; })},
    {"Restarts422",
     With(Baseline(330, 250, 3, 2, 1), [](JpegRecipe& r) { r.restartInterval = 3; })},
    {"RestartsGray", With(Baseline(330, 250, 1), [](JpegRecipe& r) { r.restartInterval = 1; })},
    {"OrientationAndProfile",
     With(Baseline(330, 250),
          [](JpegRecipe& r) {
            r.markers = kit::IccMarkers(kit::AdobeRgbProfile(), 2);
            r.markers.insert(r.markers.begin(), {kit::kApp1, kit::OrientationBlock(false, 6)});
          })},
    {"OddSize420", Baseline(301, 203)},
    {"OddSize422", Baseline(203, 301, 3, 2, 1)},
    {"OddSizeGray", Baseline(299, 201, 1)},
    {"ThinRow420", Baseline(397, 9)},
    {"ThinColumnGray", Baseline(9, 397, 1)},
    {"OneBlockHigh444", Baseline(401, 7, 3, 1, 1)},
    {"OnePixelHigh420", Baseline(401, 1)},
    // Large values and codes longer than any lookup takes.
    {"Quality100", With(Baseline(330, 250), [](JpegRecipe& r) { r.quality = 100; })},
    {"Quality100Gray", With(Baseline(330, 250, 1), [](JpegRecipe& r) { r.quality = 100; })},
    // Steps of up to 255, where samples come out of the inverse DCT far past their range.
    {"Quality1", With(Baseline(330, 250), [](JpegRecipe& r) { r.quality = 1; })},
    {"Gradient420", With(Baseline(330, 250), [](JpegRecipe& r) { r.pattern = Pattern::Gradient; })},
    {"FlatGray", With(Baseline(330, 250, 1),
                      [](JpegRecipe& r) {
                        r.pattern = Pattern::Flat;
                        r.fill = 0x7F7F7F;
                      })},
    {"Large420", Baseline(2400, 1600)},
};

void PrintTo(const SameCase& c, std::ostream* os) {
  *os << c.name;
}

class OwnDecoderAtAnEighth : public testing::TestWithParam<SameCase> {};

TEST_P(OwnDecoderAtAnEighth, MakesLibjpegsSamplesAndTheSameThumbnail) {
  const Bytes jpeg = kit::MakeJpeg(GetParam().recipe);
  const Eighth libjpeg = DecodeAtAnEighth(jpeg, false);
  ASSERT_EQ(libjpeg.road, TDecodeRoad::Whole);
  ASSERT_GT(libjpeg.outcome.size(), 20u) << libjpeg.outcome;
  const Eighth own = DecodeAtAnEighth(jpeg, true);
  EXPECT_EQ(own.road, TDecodeRoad::BaselineEighth);
  EXPECT_TRUE(own.outcome == libjpeg.outcome);
  const std::string thumbnail = Thumbnail(jpeg, false);
  ASSERT_GT(thumbnail.size(), 200u) << thumbnail;
  EXPECT_TRUE(Thumbnail(jpeg, true) == thumbnail);
}

INSTANTIATE_TEST_SUITE_P(Files, OwnDecoderAtAnEighth, testing::ValuesIn(kSameCases),
                         kit::CaseName());

// The offsets of the restart markers in the first scan's data.
std::vector<std::size_t> RestartMarkers(const Bytes& jpeg) {
  std::vector<std::size_t> at;
  const std::size_t end = kit::ScanDataEnd(jpeg);
  for (std::size_t i = kit::ScanData(jpeg); i + 1 < end; ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] & 0xF8) == 0xD0) at.push_back(i);
  }
  return at;
}

Bytes Inserted(Bytes jpeg, std::size_t at, const Bytes& bytes) {
  jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), bytes.begin(), bytes.end());
  return jpeg;
}

Bytes WithRestarts(JpegRecipe recipe) {
  recipe.restartInterval = 2;
  return kit::MakeJpeg(recipe);
}

struct OtherCase {
  const char* name;
  std::function<Bytes()> make;
  const char* refusal;  // nullptr when the file makes a picture; "" for libjpeg's own words
  TDecodeRoad road;     // the road our decode takes
};

const OtherCase kOtherCases[] = {
    {"Cmyk", [] { return kit::MakeJpeg(Baseline(330, 250, 4)); }, nullptr, TDecodeRoad::Whole},
    {"Ycck",
     [] {
       return kit::MakeJpeg(With(Baseline(330, 250, 4), [](JpegRecipe& r) { r.ycck = true; }));
     },
     nullptr, TDecodeRoad::Whole},
    {"ArithmeticCoding",
     [] {
       return kit::MakeJpeg(With(Baseline(330, 250), [](JpegRecipe& r) { r.arithmetic = true; }));
     },
     nullptr, TDecodeRoad::Whole},
    // A warning while the header is read: libjpeg decides.
    {"ExtraneousBytesBeforeTheFrame",
     [] { return kit::WithExtraneousBytes(kit::MakeJpeg(Baseline(330, 250))); }, nullptr,
     TDecodeRoad::Whole},
    {"BytesAfterTheEndMarker",
     [] {
       Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       jpeg.insert(jpeg.end(), {0x12, 0xFF, 0xD8, 0x00});
       return jpeg;
     },
     nullptr, TDecodeRoad::BaselineEighth},
    {"NoEndMarker",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return kit::Cut(jpeg, jpeg.size() - 2);
     },
     nullptr, TDecodeRoad::Whole},
    {"FillBytesBeforeTheEndMarker",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return Inserted(jpeg, jpeg.size() - 2, {0xFF, 0xFF});
     },
     nullptr, TDecodeRoad::Whole},
    {"CommentAfterTheScan",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return Inserted(jpeg, jpeg.size() - 2, {0xFF, 0xFE, 0x00, 0x04, 'h', 'i'});
     },
     nullptr, TDecodeRoad::Whole},
    {"BytesBeforeTheEndMarker",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return Inserted(jpeg, jpeg.size() - 2, Bytes(12, 0x5A));
     },
     kCorrupt, TDecodeRoad::Whole},
    {"CutInTheData",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return kit::Cut(jpeg, (kit::ScanData(jpeg) + kit::ScanDataEnd(jpeg)) / 2);
     },
     kEndsEarly, TDecodeRoad::Whole},
    {"CutInTheLastRowOfBlocks",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return kit::Cut(jpeg, kit::ScanDataEnd(jpeg) - 40);
     },
     kEndsEarly, TDecodeRoad::Whole},
    {"MarkerInTheData", [] { return kit::WithCorruptData(kit::MakeJpeg(Baseline(330, 250))); },
     kCorrupt, TDecodeRoad::Whole},
    {"InvalidCode", [] { return kit::WithInvalidCode(kit::MakeJpeg(Baseline(330, 250))); },
     kCorrupt, TDecodeRoad::Whole},
    {"RestartOutOfOrder",
     [] {
       Bytes jpeg = WithRestarts(Baseline(330, 250));
       const std::size_t at = RestartMarkers(jpeg).at(3);
       jpeg[at + 1] = uint8_t(0xD0 | ((jpeg[at + 1] + 1) & 7));
       return jpeg;
     },
     kCorrupt, TDecodeRoad::Whole},
    {"RestartMissing",
     [] {
       Bytes jpeg = WithRestarts(Baseline(330, 250, 3, 1, 1));
       const std::size_t at = RestartMarkers(jpeg).at(2);
       jpeg.erase(jpeg.begin() + std::ptrdiff_t(at), jpeg.begin() + std::ptrdiff_t(at + 2));
       return jpeg;
     },
     kCorrupt, TDecodeRoad::Whole},
    {"ExtraRestartBeforeTheEnd",
     [] {
       const Bytes jpeg = WithRestarts(Baseline(330, 250, 1));
       const uint8_t next = uint8_t(0xD0 | ((RestartMarkers(jpeg).size()) & 7));
       return Inserted(jpeg, jpeg.size() - 2, {0xFF, next});
     },
     "", TDecodeRoad::Whole},
    // libjpeg has read these ahead with the data before the marker, and decodes on.
    {"BytesBeforeARestart",
     [] {
       const Bytes jpeg = WithRestarts(Baseline(330, 250));
       return Inserted(jpeg, RestartMarkers(jpeg).at(1), {0x33, 0x44});
     },
     nullptr, TDecodeRoad::Whole},
    {"ManyBytesBeforeARestart",
     [] {
       const Bytes jpeg = WithRestarts(Baseline(330, 250));
       return Inserted(jpeg, RestartMarkers(jpeg).at(1), Bytes(40, 0x33));
     },
     kCorrupt, TDecodeRoad::Whole},
    {"DnlMarkerAfterTheScan",
     [] {
       const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
       return Inserted(jpeg, jpeg.size() - 2, {0xFF, 0xDC, 0x00, 0x04, 0x00, 0xFA});
     },
     "", TDecodeRoad::Whole},
};

void PrintTo(const OtherCase& c, std::ostream* os) {
  *os << c.name;
}

class OtherFilesAtAnEighth : public testing::TestWithParam<OtherCase> {};

TEST_P(OtherFilesAtAnEighth, GetLibjpegsOutcome) {
  const Bytes jpeg = GetParam().make();
  const Eighth libjpeg = DecodeAtAnEighth(jpeg, false);
  if (GetParam().refusal == nullptr) {
    ASSERT_GT(libjpeg.outcome.size(), 200u) << libjpeg.outcome;
  } else if (*GetParam().refusal != 0) {
    EXPECT_TRUE(libjpeg.outcome == GetParam().refusal) << libjpeg.outcome.substr(0, 80);
  } else {
    EXPECT_TRUE(kit::IsPictureRefusal(libjpeg.outcome) || libjpeg.outcome.size() > 200u)
        << libjpeg.outcome;
  }
  const Eighth own = DecodeAtAnEighth(jpeg, true);
  EXPECT_EQ(own.road, GetParam().road);
  EXPECT_TRUE(own.outcome == libjpeg.outcome) << own.outcome.substr(0, 80);
  EXPECT_TRUE(Thumbnail(jpeg, true) == Thumbnail(jpeg, false));
}

INSTANTIATE_TEST_SUITE_P(Files, OtherFilesAtAnEighth, testing::ValuesIn(kOtherCases),
                         kit::CaseName());

// libjpeg's encoder writing into memory, for the files below that no recipe makes.
class TMemoryEncoder {
 public:
  TMemoryEncoder(int width, int height, J_COLOR_SPACE colours) {
    cinfo.err = jpeg_std_error(&err_);
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer_, &size_);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = colours;
    jpeg_set_defaults(&cinfo);
  }
  ~TMemoryEncoder() {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer_);
  }
  TMemoryEncoder(const TMemoryEncoder&) = delete;
  TMemoryEncoder& operator=(const TMemoryEncoder&) = delete;

  Bytes Finish() {
    jpeg_finish_compress(&cinfo);
    return Bytes(buffer_, buffer_ + size_);
  }

  jpeg_compress_struct cinfo;

 private:
  jpeg_error_mgr err_;
  unsigned char* buffer_ = nullptr;
  unsigned long size_ = 0;
};

// A 4:2:0 file written coefficient by coefficient with libjpeg: every block zero but the first
// block of blue chroma, whose DC and first odd AC coefficient (row 1, column 1) are given, with a
// chroma quantisation table of one step throughout (16-bit when the step is past 255). No encoder
// writes such blocks from pixels; damage can make them.
Bytes HandMade420(int dc, int ac, unsigned step) {
  TMemoryEncoder encoder(320, 160, JCS_YCbCr);
  jpeg_compress_struct& cinfo = encoder.cinfo;
  unsigned steps[DCTSIZE2];
  std::fill(std::begin(steps), std::end(steps), step);
  jpeg_add_quant_table(&cinfo, 1, steps, 100, FALSE);
  jvirt_barray_ptr arrays[3];
  for (int c = 0; c < 3; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const JDIMENSION across = (320 * component.h_samp_factor + 15) / 16;
    const JDIMENSION down = (160 * component.v_samp_factor + 15) / 16;
    arrays[c] = (*cinfo.mem->request_virt_barray)(
        reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, TRUE,
        (across + component.h_samp_factor - 1) / component.h_samp_factor * component.h_samp_factor,
        (down + component.v_samp_factor - 1) / component.v_samp_factor * component.v_samp_factor,
        JDIMENSION(component.v_samp_factor));
  }
  jpeg_write_coefficients(&cinfo, arrays);
  JBLOCKARRAY rows = (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo),
                                                      arrays[1], 0, 1, TRUE);
  rows[0][0][0] = JCOEF(dc);
  rows[0][0][9] = JCOEF(ac);
  return encoder.Finish();
}

// Noise with chroma sampled as given too (libjpeg's recipes sample chroma 1x1), as some encoders
// write their 4:2:2 (2x2 luma, 1x2 chroma).
Bytes WithChromaSampling(int lumaH, int lumaV, int chromaH, int chromaV) {
  const JpegRecipe recipe = kit::NoiseRecipe(330, 250);
  const Bytes rgb = kit::PatternPixels(recipe);
  TMemoryEncoder encoder(recipe.width, recipe.height, JCS_RGB);
  jpeg_compress_struct& cinfo = encoder.cinfo;
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.comp_info[0].h_samp_factor = lumaH;
  cinfo.comp_info[0].v_samp_factor = lumaV;
  for (int c = 1; c < 3; ++c) {
    cinfo.comp_info[c].h_samp_factor = chromaH;
    cinfo.comp_info[c].v_samp_factor = chromaV;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rgb.data()) +
                   std::size_t(cinfo.next_scanline) * 3 * std::size_t(recipe.width);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  return encoder.Finish();
}

TEST(OwnDecoderAtAnEighth, ChromaSampledAsLumaOrHalfItOneWay) {
  const struct {
    const char* name;
    int lumaH, lumaV, chromaH, chromaV;
  } layouts[] = {{"2x2 with 1x2 chroma", 2, 2, 1, 2},
                 {"2x2 with 2x1 chroma", 2, 2, 2, 1},
                 {"2x1 with 2x1 chroma", 2, 1, 2, 1}};
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const Bytes jpeg =
        WithChromaSampling(layout.lumaH, layout.lumaV, layout.chromaH, layout.chromaV);
    const Eighth libjpeg = DecodeAtAnEighth(jpeg, false);
    ASSERT_GT(libjpeg.outcome.size(), 200u) << libjpeg.outcome;
    const Eighth own = DecodeAtAnEighth(jpeg, true);
    EXPECT_EQ(own.road, TDecodeRoad::BaselineEighth);
    EXPECT_TRUE(own.outcome == libjpeg.outcome);
  }
}

struct HandMadeCase {
  const char* name;
  int dc, ac;
  unsigned step;
  TDecodeRoad road;
};

void PrintTo(const HandMadeCase& c, std::ostream* os) {
  *os << c.name;
}

// libjpeg-turbo's 2x2 inverse DCT of 4:2:0 chroma is its SSE2 form, which keeps 16-bit values
// and saturates where the C form keeps wider ones and wraps. Our decoder is libjpeg's while the
// values stay within those bounds; past them it hands the file to libjpeg.
const HandMadeCase kHandMadeCases[] = {
    {"LargeButWithinBounds", 200, -50, 8, TDecodeRoad::BaselineEighth},
    {"SamplePastTheRangeLimit", 600, 0, 8, TDecodeRoad::Whole},
    {"DequantisedPast16Bits", 2, 0, 20000, TDecodeRoad::Whole},
    {"FirstPassPast16Bits", 0, 100, 255, TDecodeRoad::Whole},
};

class HandMadeChroma : public testing::TestWithParam<HandMadeCase> {};

TEST_P(HandMadeChroma, GetsLibjpegsSamples) {
  const HandMadeCase& c = GetParam();
  const Bytes jpeg = HandMade420(c.dc, c.ac, c.step);
  const Eighth libjpeg = DecodeAtAnEighth(jpeg, false);
  ASSERT_GT(libjpeg.outcome.size(), 200u) << libjpeg.outcome;
  const Eighth own = DecodeAtAnEighth(jpeg, true);
  EXPECT_EQ(own.road, c.road);
  EXPECT_TRUE(own.outcome == libjpeg.outcome);
}

INSTANTIATE_TEST_SUITE_P(Blocks, HandMadeChroma, testing::ValuesIn(kHandMadeCases),
                         kit::CaseName());

// Damage anywhere in the data: a flipped bit, a byte overwritten, a cut, a marker or a 0xFF put
// in. Whatever each variant makes on libjpeg's road, picture or refusal, it makes on ours.
TEST(OwnDecoderAtAnEighth, DamagedFilesGetLibjpegsOutcome) {
  const Bytes sources[] = {
      WithRestarts(Baseline(250, 170)),
      kit::MakeJpeg(Baseline(250, 170, 3, 2, 1)),
      kit::MakeJpeg(With(Baseline(250, 170, 1), [](JpegRecipe& r) { r.quality = 100; })),
  };
  uint32_t random = 0x5EED;
  int ours = 0;
  for (const Bytes& source : sources) {
    const std::size_t begin = kit::ScanData(source);
    for (int variant = 0; variant < 120; ++variant) {
      Bytes jpeg = source;
      const std::size_t at = begin + kit::NextRandom(random) % (jpeg.size() - begin - 2);
      const uint32_t kind = kit::NextRandom(random) % 5;
      const uint32_t value = kit::NextRandom(random);
      switch (kind) {
        case 0:
          jpeg[at] ^= uint8_t(1u << (value % 8));
          break;
        case 1:
          jpeg[at] = uint8_t(value);
          break;
        case 2:
          jpeg = kit::Cut(jpeg, at);
          break;
        case 3:
          jpeg[at] = 0xFF;
          jpeg[at + 1] = uint8_t(0xD0 + value % 16);  // restarts, SOI, EOI, SOS, DQT, ...
          break;
        default:
          jpeg = Inserted(jpeg, at, {0xFF});
          break;
      }
      SCOPED_TRACE("kind " + std::to_string(kind) + " at " + std::to_string(at));
      const Eighth own = DecodeAtAnEighth(jpeg, true);
      ours += own.road == TDecodeRoad::BaselineEighth;
      EXPECT_TRUE(own.outcome == DecodeAtAnEighth(jpeg, false).outcome)
          << own.outcome.substr(0, 80);
    }
  }
  // Damage that changes no code the decoder meets still takes our road.
  EXPECT_GT(ours, 0);
}

TEST(OwnDecoderAtAnEighth, StopsWhenCancelled) {
  const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
  const std::atomic<bool> cancelled{true};
  TJPEGImage image;
  image.Cancelled = &cancelled;
  image.Load({jpeg.data(), jpeg.size()});
  image.SetScale(jsEighth);
  EXPECT_EQ(kit::MessageOf([&] { (void)image.Bitmap(); }), "Cancelled");
  EXPECT_EQ(image.LastRoad(), TDecodeRoad::BaselineEighth);
}

// A file whose blocks are far more than its size can hold: refused by the limits as before.
TEST(OwnDecoderAtAnEighth, LimitsHoldAsBefore) {
  const Bytes jpeg = kit::MakeJpeg(Baseline(330, 250));
  TDecodeLimits limits;
  limits.FreeBlockVisits = 16;
  limits.BlockVisitsPerStreamByte = 0;
  for (const bool own : {true, false}) {
    limits.PassOverAcScans = own;
    TJPEGImage image;
    image.Limits = limits;
    image.Load({jpeg.data(), jpeg.size()});
    image.SetScale(jsEighth);
    EXPECT_TRUE(kit::IsPictureRefusal(kit::MessageOf([&] { (void)image.Bitmap(); })));
  }
}

}  // namespace

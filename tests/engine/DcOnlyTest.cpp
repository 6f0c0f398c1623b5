// The eighth-size decode of a progressive file that passes over its AC scans: the thumbnail it
// makes is byte for byte the one of the decode that reads every scan, over scripts, samplings,
// colour models, restarts, metadata and odd sizes; where that cannot be shown the whole file is
// read; and damage is refused as before wherever the decode reads.
//
// Comparing our own output of the two roads is the point here, so bytes are compared.
#include <gtest/gtest.h>

#include <functional>
#include <set>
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

namespace {

using kit::Bytes;
using kit::JpegRecipe;
using kit::Pattern;
using kit::Scan;

constexpr char kEndsEarly[] = "The file ends early: the picture is incomplete.";
constexpr char kCorrupt[] = "The file is damaged: its picture data is corrupt.";

// A 40-pixel thumbnail: any source longer than 8 x 36 pixels decodes at an eighth.
TThumbnailSettings SmallThumbnail() {
  TThumbnailSettings settings;
  settings.Size = 40;
  settings.Padding = 2;
  return settings;
}

// The thumbnail's bytes, or the message it was refused with.
std::string Outcome(const Bytes& jpeg, bool passOverAcScans, TDecodeLimits limits = {}) {
  limits.PassOverAcScans = passOverAcScans;
  std::string result;
  const std::string message = kit::MessageOf([&] {
    const TBytes thumbnail = MakeThumbnail({jpeg.data(), jpeg.size()}, SmallThumbnail(), limits);
    result.assign(thumbnail.Begin(), thumbnail.Begin() + thumbnail.Size);
  });
  return message == "(no exception)" ? result : message;
}

// A scan as the file holds it: from its header's marker to the marker after its data.
struct ScanInFile {
  std::size_t header = 0;
  std::size_t data = 0;
  std::size_t end = 0;
  std::set<int> components;  // by index in the frame
  int ss = 0;
};

std::vector<ScanInFile> ScansOf(const Bytes& jpeg) {
  std::vector<ScanInFile> scans;
  std::vector<int> ids;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != kit::kEoi) {
    const int code = jpeg[at + 1];
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    if (code == kit::kSof2) {
      for (int c = 0; c < jpeg[at + 9]; ++c) ids.push_back(jpeg[at + 10 + 3 * std::size_t(c)]);
    }
    if (code != kit::kSos) {
      at += 2 + length;
      continue;
    }
    ScanInFile scan;
    scan.header = at;
    scan.data = at + 2 + length;
    const int n = jpeg[at + 4];
    for (int k = 0; k < n; ++k) {
      const int id = jpeg[at + 5 + 2 * std::size_t(k)];
      scan.components.insert(int(std::find(ids.begin(), ids.end(), id) - ids.begin()));
    }
    scan.ss = jpeg[at + 5 + 2 * std::size_t(n)];
    std::size_t i = scan.data;
    while (i + 1 < jpeg.size() &&
           !(jpeg[i] == 0xFF && jpeg[i + 1] != 0 && (jpeg[i + 1] & 0xF8) != 0xD0)) {
      ++i;
    }
    scan.end = i;
    scans.push_back(scan);
    at = i;
  }
  return scans;
}

// The stream with the entropy-coded data of the AC scans of these components replaced by bytes
// that decode to nothing sensible.
Bytes WithAcScansGarbled(Bytes jpeg, const std::set<int>& components) {
  for (const ScanInFile& scan : ScansOf(jpeg)) {
    if (scan.ss == 0 || !components.contains(*scan.components.begin())) continue;
    for (std::size_t i = scan.data; i < scan.end; ++i) jpeg[i] = uint8_t(0x35 + i % 7);
  }
  return jpeg;
}

const std::vector<Scan> kNonInterleavedDc = {
    {{0}, 0, 0, 0, 1},  {{1}, 0, 0, 0, 1},  {{2}, 0, 0, 0, 1},
    {{0}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0},
    {{0}, 0, 0, 1, 0},  {{1}, 0, 0, 1, 0},  {{2}, 0, 0, 1, 0}};
const std::vector<Scan> kWithoutSuccessiveApproximation = {{{0, 1, 2}, 0, 0, 0, 0},
                                                           {{0}, 1, 9, 0, 0},
                                                           {{0}, 10, 63, 0, 0},
                                                           {{1}, 1, 63, 0, 0},
                                                           {{2}, 1, 63, 0, 0}};
const std::vector<Scan> kDcRefinementLast = {
    {{0, 1, 2}, 0, 0, 0, 2}, {{0}, 1, 5, 0, 1},  {{1}, 1, 63, 0, 0},      {{2}, 1, 63, 0, 0},
    {{0}, 6, 63, 0, 1},      {{0}, 1, 63, 1, 0}, {{0, 1, 2}, 0, 0, 2, 1}, {{0, 1, 2}, 0, 0, 1, 0}};

struct SameCase {
  const char* name;
  JpegRecipe recipe;
  std::set<int> passedOver;  // the components whose AC scans the eighth-size decode passes over
};

JpegRecipe Progressive(int width, int height, int components = 3, int h = 2, int v = 2) {
  return kit::NoiseRecipe(width, height, components, h, v, true);
}

using kit::With;

void PrintTo(const SameCase& c, std::ostream* os) {
  *os << c.name;
}

const SameCase kSameCases[] = {
    {"Simple420", Progressive(330, 250), {0}},
    {"Simple422", Progressive(330, 250, 3, 2, 1), {0, 1, 2}},
    {"Simple444", Progressive(330, 250, 3, 1, 1), {0, 1, 2}},
    {"Simple440", Progressive(250, 330, 3, 1, 2), {0, 1, 2}},
    {"Gray", Progressive(330, 250, 1), {0}},
    {"Cmyk", Progressive(330, 250, 4), {0, 1, 2, 3}},
    {"Ycck420", With(Progressive(330, 250, 4), [](JpegRecipe& r) { r.ycck = true; }), {0}},
    {"Ycck444",
     With(Progressive(330, 250, 4, 1, 1), [](JpegRecipe& r) { r.ycck = true; }),
     {0, 1, 2, 3}},
    {"NonInterleavedDc420",
     With(Progressive(330, 250), [](JpegRecipe& r) { r.script = kNonInterleavedDc; }),
     {0}},
    {"NonInterleavedDc444",
     With(Progressive(330, 250, 3, 1, 1), [](JpegRecipe& r) { r.script = kNonInterleavedDc; }),
     {0, 1, 2}},
    {"WithoutSuccessiveApproximation420",
     With(Progressive(330, 250), [](JpegRecipe& r) { r.script = kWithoutSuccessiveApproximation; }),
     {0}},
    {"WithoutSuccessiveApproximation422",
     With(Progressive(330, 250, 3, 2, 1),
          [](JpegRecipe& r) { r.script = kWithoutSuccessiveApproximation; }),
     {0, 1, 2}},
    {"DcRefinementLast420",
     With(Progressive(330, 250), [](JpegRecipe& r) { r.script = kDcRefinementLast; }),
     {0}},
    {"DcRefinementLast444",
     With(Progressive(330, 250, 3, 1, 1), [](JpegRecipe& r) { r.script = kDcRefinementLast; }),
     {0, 1, 2}},
    {"Restarts420", With(Progressive(330, 250), [](JpegRecipe& r) { r.restartInterval = 1; }), {0}},
    {"Restarts444",
     With(Progressive(330, 250, 3, 1, 1), [](JpegRecipe& r) { r.restartInterval = 2; }),
     {0, 1, 2}},
    {"RestartsGray",
     With(Progressive(330, 250, 1), [](JpegRecipe& r) { r.restartInterval = 1; }),
     {0}},
    {"OrientationAndProfile",
     With(Progressive(330, 250),
          [](JpegRecipe& r) {
            r.markers = kit::IccMarkers(kit::AdobeRgbProfile(), 2);
            r.markers.insert(r.markers.begin(), {kit::kApp1, kit::OrientationBlock(false, 6)});
          }),
     {0}},
    {"CmykWithProfile",
     With(Progressive(330, 250, 4),
          [](JpegRecipe& r) { r.markers = kit::IccMarkers(kit::TestInksProfile()); }),
     {0, 1, 2, 3}},
    {"OddSize420", Progressive(301, 203), {0}},
    {"OddSize422", Progressive(203, 301, 3, 2, 1), {0, 1, 2}},
    {"ThinRow420", Progressive(397, 9), {0}},
    {"ThinColumnGray", Progressive(9, 397, 1), {0}},
    {"OneBlockHigh444", Progressive(401, 7, 3, 1, 1), {0, 1, 2}},
    // Coefficients in blocks of more than 2 MiB, which libjpeg takes as mapped huge pages.
    {"LargeBlocks444", Progressive(1400, 1100, 3, 1, 1), {0, 1, 2}},
};

class AtAnEighth : public testing::TestWithParam<SameCase> {};

TEST_P(AtAnEighth, PassingOverAcScansMakesTheSameThumbnail) {
  const Bytes jpeg = kit::MakeJpeg(GetParam().recipe);
  const std::string whole = Outcome(jpeg, false);
  ASSERT_GT(whole.size(), 200u) << whole;
  EXPECT_TRUE(Outcome(jpeg, true) == whole);
  // Proof that the scans were passed over: with their data garbled, the same thumbnail still.
  const Bytes garbled = WithAcScansGarbled(jpeg, GetParam().passedOver);
  EXPECT_TRUE(Outcome(garbled, true) == whole);
}

INSTANTIATE_TEST_SUITE_P(Files, AtAnEighth, testing::ValuesIn(kSameCases), kit::CaseName());

// The stream with a marker segment inserted right after the first scan's data.
Bytes WithSegmentAfterFirstScan(Bytes jpeg, int code, const Bytes& payload) {
  const std::size_t at = ScansOf(jpeg).front().end;
  Bytes segment = {0xFF, uint8_t(code), uint8_t((payload.size() + 2) >> 8),
                   uint8_t(payload.size() + 2)};
  segment.insert(segment.end(), payload.begin(), payload.end());
  jpeg.insert(jpeg.begin() + std::ptrdiff_t(at), segment.begin(), segment.end());
  return jpeg;
}

// The first AC scan of component 0 with its successive approximation bits set to ah, al.
Bytes WithFirstLumaAcScanBits(Bytes jpeg, int ah, int al) {
  for (const ScanInFile& scan : ScansOf(jpeg)) {
    if (scan.ss == 0 || !scan.components.contains(0)) continue;
    jpeg[scan.data - 1] = uint8_t(ah << 4 | al);
    break;
  }
  return jpeg;
}

// A cut at this fraction of the data of the scan at index (negative: from the end).
Bytes CutInScan(const Bytes& jpeg, int index, double fraction) {
  const std::vector<ScanInFile> scans = ScansOf(jpeg);
  const ScanInFile& scan = scans[std::size_t(index < 0 ? int(scans.size()) + index : index)];
  return kit::Cut(jpeg, scan.data + std::size_t(double(scan.end - scan.data) * fraction));
}

Bytes Made(const JpegRecipe& recipe) {
  return kit::MakeJpeg(recipe);
}

struct WholeCase {
  const char* name;
  std::function<Bytes()> make;
  const char* refusal;  // nullptr when the file makes a thumbnail; "" for libjpeg's own words
  int maxScans = 100;
};

void PrintTo(const WholeCase& c, std::ostream* os) {
  *os << c.name;
}

const WholeCase kWholeCases[] = {
    {"ArithmeticCoding",
     [] { return Made(With(Progressive(330, 250), [](JpegRecipe& r) { r.arithmetic = true; })); },
     nullptr},
    // Block smoothing re-estimates the DC coefficients of these from their neighbours.
    {"NoAcScan",
     [] {
       return Made(With(Progressive(330, 250, 3, 1, 1), [](JpegRecipe& r) {
         r.script = {{{0, 1, 2}, 0, 0, 0, 0}};
       }));
     },
     nullptr},
    {"NoAcScanInOneComponent",
     [] {
       return Made(With(Progressive(330, 250, 3, 1, 1), [](JpegRecipe& r) {
         r.script = {{{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0}};
       }));
     },
     nullptr},
    {"LumaAcOnlyBeyondTheNinth",
     [] {
       return Made(With(Progressive(330, 250, 3, 1, 1), [](JpegRecipe& r) {
         r.script = {
             {{0, 1, 2}, 0, 0, 0, 0}, {{0}, 10, 63, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
       }));
     },
     nullptr},
    // Chroma read whole for its 2x2 inverse DCT, with AC coefficients smoothing would estimate.
    {"ChromaAcNotRefined420",
     [] {
       return Made(With(Progressive(330, 250), [](JpegRecipe& r) {
         r.script = {
             {{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 1}, {{2}, 1, 63, 0, 1}};
       }));
     },
     nullptr},
    {"DnlMarker",
     [] {
       return WithSegmentAfterFirstScan(Made(Progressive(330, 250)), 0xDC, {0x00, 0xFA});
     },
     nullptr},
    {"UnknownMarker",
     [] {
       return WithSegmentAfterFirstScan(Made(Progressive(330, 250)), 0xF0, {1, 2, 3});
     },
     ""},
    {"ExtraneousBytesBeforeTheFrame",
     [] { return kit::WithExtraneousBytes(Made(Progressive(330, 250))); }, nullptr},
    {"BadProgressionInAPassedOverScan",
     [] { return WithFirstLumaAcScanBits(Made(Progressive(330, 250)), 1, 0); }, kCorrupt},
    {"FatalProgressionInAPassedOverScan",
     [] { return WithFirstLumaAcScanBits(Made(Progressive(330, 250)), 3, 0); }, ""},
    {"MoreScansThanAllowed", [] { return Made(Progressive(330, 250)); },
     "The picture is stored in more than 5 scans, more than this program reads.", 5},
    {"CutEarlyInTheFirstAcScan", [] { return CutInScan(Made(Progressive(330, 250)), 1, 0.1); },
     kEndsEarly},
    {"CutInTheMiddleOfTheLastAcScan",
     [] { return CutInScan(Made(Progressive(330, 250, 3, 1, 1)), -1, 0.5); }, kEndsEarly},
    {"CutRightAfterAnAcScanHeader",
     [] { return CutInScan(Made(Progressive(330, 250, 1)), 2, 0.0); }, kEndsEarly},
    {"CutBetweenScans",
     [] {
       const Bytes jpeg = Made(Progressive(330, 250));
       return kit::Cut(jpeg, ScansOf(jpeg)[3].header);
     },
     kEndsEarly},
    {"MarkerInTheDcScan",
     [] {
       Bytes jpeg = Made(Progressive(330, 250));
       const ScanInFile first = ScansOf(jpeg).front();
       const std::size_t middle = (first.data + first.end) / 2;
       jpeg[middle] = 0xFF;
       jpeg[middle + 1] = 0xD3;
       return jpeg;
     },
     kCorrupt},
};

class ReadWhole : public testing::TestWithParam<WholeCase> {};

TEST_P(ReadWhole, WhereItCannotBeShownTheSameOrRefusedAsBefore) {
  const Bytes jpeg = GetParam().make();
  TDecodeLimits limits;
  limits.MaxScans = GetParam().maxScans;
  const std::string whole = Outcome(jpeg, false, limits);
  if (GetParam().refusal == nullptr) {
    ASSERT_GT(whole.size(), 200u) << whole;
  } else if (*GetParam().refusal != 0) {
    EXPECT_EQ(whole, GetParam().refusal);
  } else {
    EXPECT_TRUE(kit::IsPictureRefusal(whole)) << whole;
  }
  EXPECT_TRUE(Outcome(jpeg, true, limits) == whole) << Outcome(jpeg, true, limits).substr(0, 80);
}

INSTANTIATE_TEST_SUITE_P(Files, ReadWhole, testing::ValuesIn(kWholeCases), kit::CaseName());

// What the road rests on, in libjpeg itself: at an eighth, block smoothing leaves the pixels of a
// file with AC scans as they are without it, and changes those of a file without any.
TEST(AtAnEighth, BlockSmoothingMattersOnlyWithoutAcScans) {
  const JpegRecipe withAc = Progressive(330, 250, 3, 1, 1);
  const JpegRecipe withoutAc = With(withAc, [](JpegRecipe& r) {
    r.script = {{{0, 1, 2}, 0, 0, 0, 0}};
  });
  for (const bool hasAc : {true, false}) {
    SCOPED_TRACE(hasAc ? "with AC scans" : "without AC scans");
    const Bytes jpeg = kit::MakeJpeg(hasAc ? withAc : withoutAc);
    kit::DecodeSettings smoothed{.scaleDenominator = 8, .blockSmoothing = true};
    kit::DecodeSettings plain{.scaleDenominator = 8, .blockSmoothing = false};
    EXPECT_EQ(kit::DecodeJpeg(jpeg, smoothed).rgb == kit::DecodeJpeg(jpeg, plain).rgb, hasAc);
  }
}

// The stream without the AC scans of these components.
Bytes WithoutAcScans(const Bytes& jpeg, const std::set<int>& components) {
  Bytes kept;
  std::size_t from = 0;
  for (const ScanInFile& scan : ScansOf(jpeg)) {
    if (scan.ss == 0 || !components.contains(*scan.components.begin())) continue;
    kept.insert(kept.end(), jpeg.begin() + std::ptrdiff_t(from),
                jpeg.begin() + std::ptrdiff_t(scan.header));
    from = scan.end;
  }
  kept.insert(kept.end(), jpeg.begin() + std::ptrdiff_t(from), jpeg.end());
  return kept;
}

// At an eighth, libjpeg upsamples a 4:2:0 file's chroma in a 2x2 inverse DCT, which reads AC
// coefficients, so chroma's AC scans are read there; with any other sampling they are not needed.
TEST(AtAnEighth, OnlyChromaOfA420FileNeedsItsAcScans) {
  const kit::DecodeSettings plain{.scaleDenominator = 8, .blockSmoothing = false};
  for (const bool subsampled : {true, false}) {
    SCOPED_TRACE(subsampled ? "4:2:0" : "4:4:4");
    const Bytes jpeg =
        kit::MakeJpeg(Progressive(330, 250, 3, subsampled ? 2 : 1, subsampled ? 2 : 1));
    const Bytes withoutChromaAc = WithoutAcScans(jpeg, {1, 2});
    ASSERT_LT(withoutChromaAc.size(), jpeg.size());
    EXPECT_EQ(kit::DecodeJpeg(withoutChromaAc, plain).rgb == kit::DecodeJpeg(jpeg, plain).rgb,
              !subsampled);
  }
}

}  // namespace

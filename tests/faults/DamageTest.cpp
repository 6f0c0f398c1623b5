// Damaged photographs whose thumbnail would come out garbled are refused, the file left as it was.
// libjpeg goes on after most damage: when its entropy decoder loses sync it finishes its blocks
// early and skips the rest of the data as extraneous bytes before the next marker. Each variant
// here is first decoded plainly with libjpeg, so that a row states what libjpeg itself reports,
// and then run through the engine as a user meets it.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <string>
#include <utility>
#include <vector>

#include "JPEGResizer.h"
#include "Kit.h"

namespace kit {
namespace {

const std::string kCorrupt = "The file is damaged: its picture data is corrupt.";

// What a plain libjpeg decode, read on to the end marker, says about a stream.
struct Extraneous {
  unsigned count;
  int marker;
};
struct LibjpegReport {
  bool failed = false;  // libjpeg's error_exit
  int warnings = 0;     // every warning but running out of data, which a missing end marker gives
  int extraneousCount = 0;
  Extraneous extraneous[8] = {};
  char first[JMSG_LENGTH_MAX] = {};  // the first warning or the error, for the failure's text
};

struct PlainDecoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jump;
  LibjpegReport report;
};

extern "C" {
[[noreturn]] static void PlainErrorExit(j_common_ptr cinfo) {
  auto* d = static_cast<PlainDecoder*>(cinfo->client_data);
  d->report.failed = true;
  if (d->report.first[0] == 0) cinfo->err->format_message(cinfo, d->report.first);
  std::longjmp(d->jump, 1);
}

static void PlainEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0 || cinfo->err->msg_code == JWRN_JPEG_EOF) return;
  LibjpegReport& report = static_cast<PlainDecoder*>(cinfo->client_data)->report;
  if (report.warnings++ == 0) cinfo->err->format_message(cinfo, report.first);
  if (cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA && report.extraneousCount < 8) {
    report.extraneous[report.extraneousCount++] = {static_cast<unsigned>(cinfo->err->msg_parm.i[0]),
                                                   cinfo->err->msg_parm.i[1]};
  }
}
}

// Its frame holds nothing with a destructor, so the jump from libjpeg skips no clean-up.
void DecodePlainly(PlainDecoder* d, const uint8_t* data, std::size_t size) {
  if (setjmp(d->jump)) return;
  jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d->cinfo, TRUE);
  jpeg_start_decompress(&d->cinfo);
  JSAMPARRAY row = (*d->cinfo.mem->alloc_sarray)(
      reinterpret_cast<j_common_ptr>(&d->cinfo), JPOOL_IMAGE,
      d->cinfo.output_width * static_cast<JDIMENSION>(d->cinfo.output_components), 1);
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    if (jpeg_read_scanlines(&d->cinfo, row, 1) != 1) break;
  }
  jpeg_finish_decompress(&d->cinfo);
}

LibjpegReport ReportOf(const Bytes& jpeg) {
  PlainDecoder d;
  d.cinfo.err = jpeg_std_error(&d.err);
  d.err.error_exit = PlainErrorExit;
  d.err.emit_message = PlainEmitMessage;
  jpeg_create_decompress(&d.cinfo);
  d.cinfo.client_data = &d;
  DecodePlainly(&d, jpeg.data(), jpeg.size());
  jpeg_destroy_decompress(&d.cinfo);
  return d.report;
}

bool ReportsExtraneousBefore(const LibjpegReport& report, int marker) {
  for (int i = 0; i < report.extraneousCount; ++i) {
    if (report.extraneous[i].marker == marker) return true;
  }
  return false;
}

// The ranges of a stream that hold entropy-coded data, restart markers included: from the end of
// each scan header to the marker that ends the scan.
std::vector<std::pair<std::size_t, std::size_t>> EntropyRanges(const Bytes& jpeg) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  std::size_t pos = ScanData(jpeg);
  while (pos < jpeg.size()) {
    std::size_t end = pos;
    while (end + 1 < jpeg.size() &&
           !(jpeg[end] == 0xFF && jpeg[end + 1] != 0 && (jpeg[end + 1] & 0xF8) != 0xD0)) {
      ++end;
    }
    if (end + 1 >= jpeg.size()) break;
    ranges.emplace_back(pos, end);
    // Walk the segments that follow up to the next scan's data, or stop at the end.
    pos = end;
    while (pos + 3 < jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != kEoi) {
      const std::size_t length = (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
      const bool scan = jpeg[pos + 1] == kSos;
      pos += 2 + length;
      if (scan) break;
    }
    if (pos + 1 < jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] == kEoi) break;
  }
  return ranges;
}

Bytes Inserted(Bytes jpeg, std::size_t at, const Bytes& bytes) {
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
  return jpeg;
}

// The offset of the first restart marker in the first scan's data.
std::size_t FirstRestart(const Bytes& jpeg) {
  for (std::size_t i = ScanData(jpeg); i + 1 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] & 0xF8) == 0xD0) return i;
  }
  ADD_FAILURE() << "no restart marker";
  return 0;
}

Bytes Noisy(bool progressive, int restartInterval = 0) {
  return MakeJpeg({.width = 96,
                   .height = 64,
                   .progressive = progressive,
                   .restartInterval = restartInterval,
                   .pattern = Pattern::Noise,
                   .seed = 5});
}

// Stray bytes with no 0xFF among them, so that they make no marker.
Bytes Stray(std::size_t count) {
  return Bytes(count, 0x5A);
}

Bytes Overwritten(Bytes jpeg, std::size_t at, std::size_t length, uint32_t seed) {
  const Bytes run = RandomBytes(length, seed);
  for (std::size_t i = 0; i < length && at + i < jpeg.size() - 2; ++i) jpeg[at + i] = run[i];
  return jpeg;
}

// Where bytes are that libjpeg skips decides: a file is refused once a scan has begun, before the
// end marker too. A few bytes of padding before the end are read ahead with the last scan's data
// and never reported.
struct PlacedBytesCase {
  const char* name;
  Bytes (*make)();
  int marker;  // libjpeg reports extraneous bytes before this marker; at 0 it reports nothing
  bool refused;
};

class PlacedBytes : public ::testing::TestWithParam<PlacedBytesCase> {};

TEST_P(PlacedBytes, RefusedOnceAScanHasBegun) {
  const PlacedBytesCase& row = GetParam();
  const Bytes jpeg = row.make();
  const LibjpegReport report = ReportOf(jpeg);
  ASSERT_FALSE(report.failed) << report.first;
  if (row.marker == 0) {
    ASSERT_EQ(report.warnings, 0) << report.first;
  } else {
    ASSERT_TRUE(ReportsExtraneousBefore(report, row.marker))
        << "libjpeg skips no bytes before marker " << row.marker << "; it says: " << report.first;
  }

  TempDir dir;
  const fs::path path = dir / "photo.jpg";
  WriteFile(path, jpeg);
  const FileState before = Capture(path);
  const std::string message = ThumbnailMessage(path);
  if (row.refused) {
    EXPECT_EQ(message, kCorrupt);
    ExpectSame(before, Capture(path), "the photograph");
  } else {
    EXPECT_EQ(message, "");
    EXPECT_TRUE(IsThumbnail(ReadFile(path))) << "not a 200 x 200 thumbnail";
  }
  EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
}

// The decoder reads a few bytes ahead of what it decodes; a dozen stray bytes are more than it
// takes before a marker, so libjpeg reports them.
constexpr int kRst0 = 0xD0;

const PlacedBytesCase kPlacedBytesCases[] = {
    {"BeforeARestart",
     [] {
       const Bytes jpeg = Noisy(false, 1);
       return Inserted(jpeg, FirstRestart(jpeg), Stray(12));
     },
     kRst0, true},
    {"BetweenProgressiveScans",
     [] {
       const Bytes jpeg = Noisy(true);
       return Inserted(jpeg, ScanDataEnd(jpeg), Stray(12));
     },
     kDht, true},
    {"FewBeforeTheEnd",
     [] {
       const Bytes jpeg = Noisy(false);
       return Inserted(jpeg, jpeg.size() - 2, Bytes(3, 0x00));
     },
     0, false},
    {"DozenBeforeTheEnd",
     [] {
       const Bytes jpeg = Noisy(false);
       return Inserted(jpeg, jpeg.size() - 2, Bytes(12, 0x00));
     },
     kEoi, true},
    {"ManyBeforeTheEnd",
     [] {
       const Bytes jpeg = Noisy(false);
       return Inserted(jpeg, jpeg.size() - 2, Bytes(48, 0x00));
     },
     kEoi, true},
    // A run overwritten in the middle of a single scan: the decoder loses sync, finishes its
    // blocks early and leaves the rest of the data unread.
    {"LostSyncBeforeTheEnd",
     [] {
       const Bytes jpeg = Noisy(false);
       return Overwritten(jpeg, (ScanData(jpeg) + jpeg.size()) / 2, 64, 21);
     },
     kEoi, true},
    // Stray bytes between header segments, as sloppy APP lengths in camera files leave them.
    {"BetweenAppSegments",
     [] {
       const Bytes jpeg =
           MakeJpeg({.pattern = Pattern::Noise,
                     .markers = {{0xE3, Bytes{'o', 'n', 'e'}}, {0xE4, Bytes{'t', 'w', 'o'}}}});
       return Inserted(jpeg, FindSegment(jpeg, 0xE4), {0x00, 0x11, 0x22, 0x33});
     },
     0xE4, false},
};

INSTANTIATE_TEST_SUITE_P(ExtraneousBytes, PlacedBytes, ::testing::ValuesIn(kPlacedBytesCases),
                         CaseName());

// Seeded damage to small photographs: single bit flips and overwritten runs of 64 to 512 bytes at
// positions inside the entropy-coded data. Whatever libjpeg reports as corrupt, the engine
// refuses; damage libjpeg cannot see (a flipped bit that still decodes) is not judged here.
struct SweepCase {
  const char* name;
  bool progressive;
  int restartInterval;
};

class DamageSweep : public ::testing::TestWithParam<SweepCase> {};

constexpr int kVariants = 120;

TEST_P(DamageSweep, WhatLibjpegReportsIsRefused) {
  const SweepCase& row = GetParam();
  const Bytes photo = Noisy(row.progressive, row.restartInterval);
  const auto ranges = EntropyRanges(photo);
  ASSERT_FALSE(ranges.empty());
  std::size_t entropyBytes = 0;
  for (const auto& [begin, end] : ranges) entropyBytes += end - begin;
  ASSERT_GT(entropyBytes, 512u);

  uint32_t state = 0x5EED + static_cast<uint32_t>(row.restartInterval) * 2 + row.progressive;
  int reported = 0;
  for (int i = 0; i < kVariants; ++i) {
    // A position inside the entropy-coded data, counted across its ranges.
    std::size_t offset = NextRandom(state) % entropyBytes;
    std::size_t at = 0;
    for (const auto& [begin, end] : ranges) {
      if (offset < end - begin) {
        at = begin + offset;
        break;
      }
      offset -= end - begin;
    }
    Bytes variant = photo;
    const bool flip = i % 2 == 0;
    if (flip) {
      variant[at] = static_cast<uint8_t>(variant[at] ^ (1u << (NextRandom(state) % 8)));
    } else {
      const std::size_t length = 64 + NextRandom(state) % 449;
      const uint32_t seed = NextRandom(state);
      variant = Overwritten(std::move(variant), at, length, seed);
    }
    const LibjpegReport report = ReportOf(variant);
    if (!report.failed && report.warnings == 0) continue;
    ++reported;
    SCOPED_TRACE(std::string(flip ? "bit flip" : "overwritten run") + " at " + std::to_string(at) +
                 ", variant " + std::to_string(i) + "; libjpeg: " + report.first);
    const std::string message = MessageOf([&] { MakeThumbnail(variant, TThumbnailSettings{}); });
    EXPECT_TRUE(IsPictureRefusal(message)) << "accepted, or failed otherwise: " << message;
  }
  // A sweep that damaged nothing libjpeg could see would check nothing.
  EXPECT_GT(reported, kVariants / 4);
}

INSTANTIATE_TEST_SUITE_P(Photos, DamageSweep,
                         ::testing::Values(SweepCase{"Baseline", false, 0},
                                           SweepCase{"BaselineWithRestarts", false, 1},
                                           SweepCase{"Progressive", true, 0}),
                         CaseName());

}  // namespace
}  // namespace kit

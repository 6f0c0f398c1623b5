// Hostile input: each damaged or hostile file either gives a proper 200 x 200 thumbnail or fails
// with its own message, leaving the file as it was. Each runs in a child process with a bounded
// address space and an alarm, so that a blow-up or a hang fails its row instead of the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JPEGResizer.h"
#include "Kit.h"

namespace kit {
namespace {

enum class Outcome {
  Thumbnail,             // a 200 x 200 thumbnail replaces the file
  Message,               // fails with exactly this message
  ThumbnailOrJpegError,  // damage whose effect depends on where it lands
};

struct HostileCase {
  const char* name;
  Outcome outcome;
  std::string message;
};

// libjpeg's error as the user reads it: in words, its number in brackets.
std::string InWords(const char* words, int code) {
  return std::string(words) + " (JPEG error #" + std::to_string(code) + ").";
}
constexpr char kNotJpeg[] = "This is not a JPEG file";
constexpr char kBrokenTable[] =
    "The file is damaged: a table needed to decode the picture is missing or broken";
constexpr char kBrokenStructure[] =
    "The file is damaged: its structure is not that of a JPEG picture";
constexpr char kTooLarge[] = "The picture is larger than this program can read";

HostileCase Thumbnail(const char* name) {
  return {name, Outcome::Thumbnail, ""};
}
HostileCase Fails(const char* name, std::string message) {
  return {name, Outcome::Message, std::move(message)};
}
HostileCase Either(const char* name) {
  return {name, Outcome::ThumbnailOrJpegError, ""};
}

const std::string kEndsEarly = "The file ends early: the picture is incomplete.";
const std::string kCorrupt = "The file is damaged: its picture data is corrupt.";
const std::string kTooMuch =
    "The file is damaged: it claims far more picture than a file of its size can hold.";

constexpr uint64_t kAddressSpace = uint64_t{3} << 30;

ChildLimits HostileLimits() {
  ChildLimits limits;
  limits.timeoutSeconds = UnderAddressSanitizer() ? 60 : 10;
  limits.addressSpaceBytes = kAddressSpace;
  return limits;
}

void ExpectOutcome(const HostileCase& row, const fs::path& path, const FileState& before,
                   const ChildResult& result) {
  ASSERT_TRUE(result.exited) << result.Describe();
  const FileState after = Capture(path);
  const bool succeeded = result.text.empty();
  switch (row.outcome) {
    case Outcome::Thumbnail:
      EXPECT_EQ(result.text, "");
      break;
    case Outcome::Message:
      EXPECT_EQ(result.text, row.message);
      break;
    case Outcome::ThumbnailOrJpegError:
      if (!succeeded) {
        EXPECT_TRUE(IsPictureRefusal(result.text)) << result.text;
      }
      break;
  }
  if (succeeded) {
    EXPECT_TRUE(IsThumbnail(after.bytes)) << "not a 200 x 200 thumbnail";
    EXPECT_EQ(after.mode, before.mode);
  } else {
    ExpectSame(before, after, "the file");
  }
  EXPECT_EQ(StrayNames(path.parent_path()), std::vector<std::string>{});
}

class HostileBytesTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileBytesTest, ThumbnailOrItsMessage) {
  const HostileCase& row = GetParam();
  TempDir dir;
  const fs::path path = dir / "photo.jpg";
  WriteFile(path, HostileBytes(row.name));
  const FileState before = Capture(path);
  const ChildResult result = RunInChild([&] { return ThumbnailMessage(path); }, HostileLimits());
  ExpectOutcome(row, path, before, result);
}

const HostileCase kHostileCases[] = {
    Fails("Empty", InWords("The file is empty", JERR_INPUT_EMPTY)),
    Fails("OneByte", InWords(kNotJpeg, JERR_NO_SOI)),
    Fails("StartMarkerOnly", InWords(kBrokenStructure, JERR_NO_IMAGE)),
    Fails("StartAndEndOnly", InWords(kBrokenStructure, JERR_NO_IMAGE)),
    // Cut short: a picture that cannot be decoded whole is refused; only the end marker may
    // be missing.
    Fails("HeaderOnly", kEndsEarly),
    Fails("MarkersWithoutScan", kEndsEarly),
    Fails("CutShortBaseline", kEndsEarly),
    Fails("CutShortProgressive", kEndsEarly),
    Fails("CutBetweenScans", kEndsEarly),
    Thumbnail("CutBeforeEndMarker"),
    Fails("CorruptData", kCorrupt),
    Fails("CorruptDataProgressive", kCorrupt),
    Fails("InvalidCodeProgressive", kCorrupt),
    Fails("InvalidCodeAtTheEnd", kCorrupt),
    Thumbnail("ExtraneousBytesBeforeFrame"),
    Fails("BadHuffmanCounts", InWords(kBrokenTable, JERR_BAD_HUFF_TABLE)),
    Fails("OverfullHuffmanCode", InWords(kBrokenTable, JERR_BAD_HUFF_TABLE)),
    Either("FlippedBytesBaseline1"),
    Either("FlippedBytesBaseline2"),
    Either("FlippedBytesProgressive1"),
    Either("FlippedBytesProgressive2"),
    // The content decides, not the name: a PNG under a JPEG name is read as the PNG it is.
    Fails("PngNamedJpg", "The PNG file is damaged: IEND: out of place"),
    Fails("TextNamedJpg", InWords(kNotJpeg, JERR_NO_SOI)),
    Fails("RandomBytes", InWords(kNotJpeg, JERR_NO_SOI)),
    Either("RandomAfterStartMarker"),
    Fails("Claim65000Baseline", InWords(kTooLarge, JERR_IMAGE_TOO_BIG)),
    Fails("Claim65000Progressive", InWords(kTooLarge, JERR_IMAGE_TOO_BIG)),
    Fails("Claim65535Progressive", InWords(kTooLarge, JERR_IMAGE_TOO_BIG)),
    // Tiny files that declare huge multi-scan pictures.
    Fails("ClaimOverDecoderMemory", kTooMuch),
    Fails("Claim40000x6000Progressive", kTooMuch),
    Fails("ZeroWidth", InWords(kBrokenStructure, JERR_EMPTY_IMAGE)),
    Fails("ZeroHeight", InWords(kBrokenStructure, JERR_EMPTY_IMAGE)),
    Thumbnail("Baseline"),
    Thumbnail("Progressive"),
    Fails("ScanBomb", kCorrupt),
    Fails("ManySoundScans",
          "The picture is stored in more than 100 scans, more than this program reads."),
    Thumbnail("Arithmetic"),
    Thumbnail("ArithmeticProgressive"),
    Thumbnail("RestartMarkers"),
    Either("RestartMarkersOutOfSequence"),
    Thumbnail("Tall1x65000"),
    Thumbnail("Wide65000x1"),
    Thumbnail("Cmyk"),
    Thumbnail("Ycck"),
    Thumbnail("CmykProgressive"),
    Thumbnail("Gray"),
    Thumbnail("GrayProgressive"),
    Thumbnail("Sampling4x2"),
    Fails("Precision12", InWords("The picture has more than 8 bits per colour, which this program "
                                 "cannot read",
                                 JERR_BAD_PRECISION)),
    Fails("Precision12Progressive",
          InWords("The picture has more than 8 bits per colour, which this program cannot read",
                  JERR_BAD_PRECISION)),
    Either("Lossless"),
    Either("TooManyComponents"),
    Fails("BadSamplingFactor", InWords(kBrokenStructure, JERR_BAD_SAMPLING)),
    Either("UndefinedHuffmanTable"),
    Either("HugeSegmentLength"),
    Thumbnail("ThousandsOfMarkers"),
    Thumbnail("TrailingGarbage"),
    // Whole as far as it goes: its later scans were never written.
    Thumbnail("FirstScanOnly"),
};

INSTANTIATE_TEST_SUITE_P(Files, HostileBytesTest, ::testing::ValuesIn(kHostileCases), CaseName());

// A hostile file without a row above would never be run through the engine.
TEST(HostileFiles, EachHasItsRow) {
  for (const HostileFile& file : HostileFiles()) {
    const bool listed = std::any_of(std::begin(kHostileCases), std::end(kHostileCases),
                                    [&](const HostileCase& row) { return row.name == file.name; });
    EXPECT_TRUE(listed) << file.name;
  }
}

// Things that are not regular files at all, and nothing at all: refused before reading, never
// blocking.

struct SpecialCase {
  const char* name;
  void (*make)(const fs::path& path);
  int error;
};

class SpecialFile : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialFile, RefusedWithoutBlocking) {
  TempDir dir;
  const fs::path path = dir / "photo.jpg";
  GetParam().make(path);
  const FileState before = Capture(path);
  const auto names = dir.Names();
  const ChildResult result = RunInChild([&] { return ThumbnailMessage(path); }, HostileLimits());
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.text, CannotOpen(path, GetParam().error));
  ExpectSame(before, Capture(path), "the entry");
  EXPECT_EQ(dir.Names(), names);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SpecialFile,
    ::testing::Values(
        SpecialCase{"Missing", [](const fs::path&) {}, ENOENT},
        SpecialCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                    ENODEV},
        SpecialCase{"Folder", [](const fs::path& p) { fs::create_directory(p); }, EISDIR},
        SpecialCase{"SymlinkToDevZero",
                    [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, ENODEV},
        SpecialCase{"SymlinkToDevNull",
                    [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, ENODEV},
        // A sparse file just over the source cap: refused before a byte is read.
        SpecialCase{"LargerThanTheSourceCap",
                    [](const fs::path& p) {
                      WriteFile(p, {0xFF, 0xD8});
                      fs::resize_file(p, kMaxSourceBytes + 1);
                    },
                    EFBIG}),
    CaseName());

}  // namespace
}  // namespace kit

// Hostile input: each damaged or hostile file either gives a proper 200 x 200 thumbnail or fails
// with its own message, leaving the file as it was. Each runs in a child process with a bounded
// address space and an alarm, so that a blow-up or a hang fails its row instead of the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <jerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FaultSupport.h"
#include "HostileFiles.h"
#include "JPEGResizer.h"

namespace faults {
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

std::string JpegError(int code) {
  return "JPEG error #" + std::to_string(code);
}

HostileCase Thumbnail(const char* name) {
  return {name, Outcome::Thumbnail, ""};
}
HostileCase Fails(const char* name, std::string message) {
  return {name, Outcome::Message, std::move(message)};
}
HostileCase Either(const char* name) {
  return {name, Outcome::ThumbnailOrJpegError, ""};
}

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
        EXPECT_TRUE(result.text.starts_with("JPEG error")) << result.text;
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
  fixtures::TempDir dir;
  const fs::path path = dir / "photo.jpg";
  fixtures::WriteFile(path, HostileBytes(row.name));
  const FileState before = Capture(path);
  const ChildResult result = RunInChild([&] { return ThumbnailMessage(path); }, HostileLimits());
  ExpectOutcome(row, path, before, result);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileBytesTest,
    ::testing::Values(
        Fails("Empty", JpegError(JERR_INPUT_EMPTY)), Fails("OneByte", JpegError(JERR_NO_SOI)),
        Fails("StartMarkerOnly", JpegError(JERR_NO_IMAGE)),
        Fails("StartAndEndOnly", JpegError(JERR_NO_IMAGE)),
        // Cut short: libjpeg's warning is ignored and the missing part decodes flat.
        Thumbnail("HeaderOnly"), Fails("MarkersWithoutScan", JpegError(JERR_SOF_NO_SOS)),
        Thumbnail("CutShortBaseline"), Thumbnail("CutShortProgressive"),
        Thumbnail("CutBeforeEndMarker"), Fails("BadHuffmanCounts", JpegError(JERR_BAD_HUFF_TABLE)),
        Fails("OverfullHuffmanCode", JpegError(JERR_BAD_HUFF_TABLE)),
        Either("FlippedBytesBaseline1"), Either("FlippedBytesBaseline2"),
        Either("FlippedBytesProgressive1"), Either("FlippedBytesProgressive2"),
        Fails("PngNamedJpg", JpegError(JERR_NO_SOI)), Fails("RandomBytes", JpegError(JERR_NO_SOI)),
        Either("RandomAfterStartMarker"),
        Fails("Claim65000Baseline", JpegError(JERR_IMAGE_TOO_BIG)),
        Fails("Claim65000Progressive", JpegError(JERR_IMAGE_TOO_BIG)),
        Fails("Claim65535Progressive", JpegError(JERR_IMAGE_TOO_BIG)),
        Fails("ClaimOverDecoderMemory", JpegError(JERR_NO_BACKING_STORE)),
        Thumbnail("Claim40000x6000Progressive"), Fails("ZeroWidth", JpegError(JERR_EMPTY_IMAGE)),
        Fails("ZeroHeight", JpegError(JERR_EMPTY_IMAGE)), Thumbnail("Baseline"),
        Thumbnail("Progressive"), Fails("ScanBomb", "JPEG error: more than 100 scans"),
        Thumbnail("Arithmetic"), Thumbnail("ArithmeticProgressive"), Thumbnail("RestartMarkers"),
        Either("RestartMarkersOutOfSequence"), Thumbnail("Tall1x65000"), Thumbnail("Wide65000x1"),
        Thumbnail("Cmyk"), Thumbnail("Ycck"), Thumbnail("CmykProgressive"), Thumbnail("Gray"),
        Thumbnail("GrayProgressive"), Thumbnail("Sampling4x2"),
        Fails("Precision12", JpegError(JERR_BAD_PRECISION)),
        Fails("Precision12Progressive", JpegError(JERR_BAD_PRECISION)), Either("Lossless"),
        Either("TooManyComponents"), Fails("BadSamplingFactor", JpegError(JERR_BAD_SAMPLING)),
        Either("UndefinedHuffmanTable"), Either("HugeSegmentLength"),
        Thumbnail("ThousandsOfMarkers"), Thumbnail("TrailingGarbage"), Thumbnail("FirstScanOnly")),
    CaseName());

// Things that are not regular files at all: refused before reading, never blocking.

struct SpecialCase {
  const char* name;
  void (*make)(const fs::path& path);
  int error;
};

class SpecialFile : public ::testing::TestWithParam<SpecialCase> {};

TEST_P(SpecialFile, RefusedWithoutBlocking) {
  fixtures::TempDir dir;
  const fs::path path = dir / "photo.jpg";
  GetParam().make(path);
  const FileState before = Capture(path);
  const ChildResult result = RunInChild([&] { return ThumbnailMessage(path); }, HostileLimits());
  ASSERT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.text, CannotOpen(path, GetParam().error));
  ExpectSame(before, Capture(path), "the entry");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    Entries, SpecialFile,
    ::testing::Values(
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
                      fixtures::WriteFile(p, {0xFF, 0xD8});
                      fs::resize_file(p, kMaxSourceBytes + 1);
                    },
                    EFBIG}),
    CaseName());

}  // namespace
}  // namespace faults

// Every way the content of a file or the settings make CreateThumbnail fail: the exact message, the
// file byte-identical, and no stray file beside it. (Failures of the file system, special files,
// permissions and failing disks are the fault suite's.)
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "BatchRun.h"
#include "Bytes.h"
#include "CreateThumbnail.h"
#include "Markers.h"
#include "Pictures.h"
#include "RowNames.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::MessageOf;
using kit::TempDir;

Bytes SmallPicture(bool progressive = false) {
  return kit::MakeJpeg({.width = 48, .height = 32, .progressive = progressive});
}

// The header and the first few bytes of picture data.
Bytes CutShort() {
  const Bytes whole = SmallPicture();
  return kit::Cut(whole, kit::ScanData(whole) + 16);
}

Bytes Claiming(int width, int height, bool progressive = false) {
  return kit::WithFrameSize(SmallPicture(progressive), width, height);
}

struct FailureCase {
  const char* name;
  Bytes source;
  int32_t size;
  int32_t padding;
  std::string message;
  bool prefixOnly = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, RaisesTheExactTextAndLeavesTheFileAlone) {
  const FailureCase& c = GetParam();
  TempDir dir;
  const fs::path path = dir / "a.jpg";
  kit::WriteFile(path, c.source);

  const std::string message = MessageOf([&] {
    CreateThumbnail(path, path, c.size, c.padding, fitLongerSide, clWhite, clSilver, 1, true);
  });

  if (c.prefixOnly) {
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << "whole text: " << message;
  } else {
    EXPECT_EQ(message, c.message);
  }
  EXPECT_EQ(kit::ReadFile(path), c.source);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    testing::Values(
        FailureCase{"EmptySource", Bytes{}, 200, 10, "The file is empty (JPEG error #42)."},
        FailureCase{"NotAJpeg", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, 200, 10,
                    "This is not a JPEG file (JPEG error #53)."},
        FailureCase{"TextFile", Bytes(100, 'x'), 200, 10,
                    "This is not a JPEG file (JPEG error #53)."},
        FailureCase{"Claims65500Square", Claiming(65500, 65500), 200, 10,
                    "The picture is larger than this program can read (JPEG error #41)."},
        FailureCase{"ProgressiveClaims65500Square", Claiming(65500, 65500, true), 200, 10,
                    "The picture is larger than this program can read (JPEG error #41)."},
        FailureCase{"ClaimsJustOverThePixelCap", Claiming(16384, 16385), 200, 10,
                    "The picture is larger than this program can read (JPEG error #41)."},
        FailureCase{"ClaimsWiderThan65500", Claiming(65535, 8), 200, 10,
                    "The picture is larger than this program can read (JPEG error #41)."},
        FailureCase{"ZeroTargetEdge", SmallPicture(), 20, 10, "Floating point division by zero"},
        FailureCase{"EmptySourceAndZeroTargetEdge", Bytes{}, 20, 10,
                    "Invalid floating point operation"},
        FailureCase{"NegativeTargetEdge", SmallPicture(), 20, 20, "Out of system resources"},
        // A damaged file reports its own error before the size that cannot be made.
        FailureCase{"NegativeTargetEdgeOfADamagedFile", CutShort(), 20, 20,
                    "The file ends early: the picture is incomplete."},
        FailureCase{"CanvasOverTheBitmapCap", SmallPicture(), 20000, 9990,
                    "Out of system resources"},
        FailureCase{"SizeZeroWithNegativePadding", SmallPicture(), 0, -10,
                    "The thumbnail could not be written as a JPEG picture (JPEG error #", true}),
    kit::CaseName());

// The declared-pixel cap is inclusive: a header of exactly 2^28 pixels passes it, and the decode
// goes on to find the end marker of the 48 x 32 pixels' data where the claimed picture's data
// should go on.
TEST(CreateThumbnail, AHeaderAtThePixelCapIsStillDecoded) {
  TempDir dir;
  const fs::path path = dir / "a.jpg";
  const Bytes source = Claiming(16384, 16384);
  kit::WriteFile(path, source);
  EXPECT_EQ(MessageOf([&] {
              CreateThumbnail(path, path, 50, 5, fitLongerSide, clWhite, clSilver, 1, true);
            }),
            "The file is damaged: its picture data is corrupt.");
  EXPECT_EQ(kit::ReadFile(path), source);
}

// A text's places are filled once: a path that holds "%1" or "%2" is shown as it is, and a text
// that names its file is not named again.
TEST(FailureText, PlacesInAPathAreNotFilled) {
  TempDir dir;
  for (const char* name : {"100%2 sure.jpg", "%1%2.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir / name;
    const auto textOf = [&] {
      try {
        CreateThumbnail(path, path, 200, 10, fitLongerSide, clWhite, clSilver, 1, true);
      } catch (const Exception& e) {
        return e.Text();
      }
      return TText();
    };
    kit::WriteFile(path, Bytes(40, 'x'));
    EXPECT_EQ(NamingFile(path, textOf()).English(),
              path.string() + ": This is not a JPEG file (JPEG error #53).");
    fs::remove(path);
    EXPECT_EQ(NamingFile(path, textOf()).English(),
              "Cannot open file \"" + path.string() + "\". No such file or directory.");
  }
}

}  // namespace

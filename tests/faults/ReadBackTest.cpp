// The read-back of every thumbnail before it replaces anything: the encoded bytes must decode
// strictly (no error and no warning) to exactly Size x Size.
#include <gtest/gtest.h>

#include "JPEG.h"
#include "JPEGResizer.h"
#include "Kit.h"

namespace kit {
namespace {

// A thumbnail as the engine encodes it, from a noisy source.
Bytes EngineThumbnail(bool progressive) {
  LoadedJpeg jpeg(Photo(400, 300, progressive));
  jpeg.Render({.Size = 200, .Padding = 10});
  return BytesOf(jpeg.Picture.SaveToBytes());
}

struct ReadBackCase {
  const char* name;
  bool progressive;
  Bytes (*damage)(Bytes);
  int width;
  int height;
  bool accepted;
};

Bytes Unchanged(Bytes b) {
  return b;
}
Bytes CutInHalf(Bytes b) {
  b.resize(b.size() / 2);
  return b;
}
Bytes WithoutEndMarker(Bytes b) {
  b.resize(b.size() - 2);
  return b;
}
// The last bytes of entropy-coded data gone, the end marker kept: libjpeg warns of the early
// marker and fills the rest, which a thumbnail must never need.
Bytes EntropyDataCut(Bytes b) {
  b.erase(b.end() - 42, b.end() - 2);
  return b;
}
Bytes Emptied(Bytes) {
  return {};
}
Bytes Garbage(Bytes b) {
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131 + 7);
  return b;
}

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

TEST_P(ReadBack, AcceptsOnlyAWholeStreamOfTheExpectedSize) {
  const ReadBackCase& row = GetParam();
  const Bytes bytes = row.damage(EngineThumbnail(row.progressive));
  EXPECT_EQ(VerifyJpeg(bytes, row.width, row.height), row.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ReadBack,
    ::testing::Values(ReadBackCase{"Baseline", false, Unchanged, 200, 200, true},
                      ReadBackCase{"Progressive", true, Unchanged, 200, 200, true},
                      ReadBackCase{"NarrowerThanExpected", false, Unchanged, 201, 200, false},
                      ReadBackCase{"ShorterThanExpected", false, Unchanged, 200, 199, false},
                      ReadBackCase{"CutInHalf", false, CutInHalf, 200, 200, false},
                      ReadBackCase{"ProgressiveCutInHalf", true, CutInHalf, 200, 200, false},
                      ReadBackCase{"WithoutEndMarker", false, WithoutEndMarker, 200, 200, false},
                      ReadBackCase{"EntropyDataCut", false, EntropyDataCut, 200, 200, false},
                      ReadBackCase{"ProgressiveEntropyDataCut", true, EntropyDataCut, 200, 200,
                                   false},
                      ReadBackCase{"Empty", false, Emptied, 200, 200, false},
                      ReadBackCase{"Garbage", false, Garbage, 200, 200, false},
                      ReadBackCase{"ZeroSize", false, Unchanged, 0, 0, false}),
    CaseName());

// The read-back checks what the engine really wrote at every size it can make, down to 1 x 1.
TEST(ReadBackOfThumbnails, EverySizePasses) {
  for (const int size : {1, 2, 7, 8, 9, 15, 16, 17, 200, 333}) {
    SCOPED_TRACE(size);
    for (const bool progressive : {false, true}) {
      LoadedJpeg jpeg(Photo(97, 61, progressive));
      jpeg.Render({.Size = size, .Padding = 0});
      EXPECT_TRUE(VerifyJpeg(jpeg.Picture.SaveToBytes().Span(), size, size));
    }
  }
}

}  // namespace
}  // namespace kit

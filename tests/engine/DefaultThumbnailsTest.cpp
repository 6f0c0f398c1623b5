// The thumbnails of the designed square, made with no new choice, are pinned by their digests:
// they stay byte for byte what they were before the engine learnt several sizes and fits.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "Codecs.h"
#include "JPEGResizer.h"
#include "Journal.h"
#include "Pictures.h"
#include "RowNames.h"

namespace {

struct PinnedCase {
  const char* name;
  std::function<kit::Bytes()> photograph;
  std::function<void(TThumbnailSettings&)> settings;
  const char* digest;
};

std::ostream& operator<<(std::ostream& os, const PinnedCase& c) {
  return os << c.name;
}

// A PNG photograph, written by the engine's own encoder from a JPEG's decode.
kit::Bytes PngPhoto() {
  const kit::Bytes jpeg = kit::Photo(500, 700, false, 3);
  const TBitmap bitmap = DecodePicture(jpeg);
  const TBytes png = EncodePicture(bitmap, TImageFormat::Png, 90, false);
  return kit::Bytes(png.Span().begin(), png.Span().end());
}

class DefaultThumbnails : public testing::TestWithParam<PinnedCase> {};

TEST_P(DefaultThumbnails, AreByteForByteAsPinned) {
  const PinnedCase& row = GetParam();
  TThumbnailSettings settings;
  row.settings(settings);
  const kit::Bytes photograph = row.photograph();
  const TBytes thumbnail = MakeThumbnail(photograph, settings);
  EXPECT_EQ(kit::DigestHex(Sha256(thumbnail.Span())), row.digest);
}

const auto kDefault = [](TThumbnailSettings&) {};

INSTANTIATE_TEST_SUITE_P(
    Engine, DefaultThumbnails,
    testing::Values(PinnedCase{"Baseline", [] { return kit::Photo(640, 480); }, kDefault,
                               "ca1a6dc73e710a211221602a9605af160015b56aee43092904290239875019ce"},
                    PinnedCase{"ProgressiveAtAnEighth",
                               [] { return kit::Photo(2400, 1600, true, 5); }, kDefault,
                               "32391e115f79e8ed6a793eb7e8c8e1cd65bbea6c4b572747a37e504ef186a224"},
                    PinnedCase{"TallAtAQuarter", [] { return kit::Photo(600, 1100, false, 9); },
                               kDefault,
                               "77183d5426fb9f2b69151fe323634b973a95c480c5885f877fd6b147721930d2"},
                    PinnedCase{"FlatWithColours", [] { return kit::DarkPicture(320, 200); },
                               [](TThumbnailSettings& s) {
                                 s.Size = 150;
                                 s.Padding = 0;
                                 s.BorderWidth = 3;
                                 s.Background = 0x2020C0;
                                 s.BorderColor = 0x20C020;
                               },
                               "d80f1709ddcfcdb9523975045f40e2bf578fb4020332b37a4cbed0d32d92996b"},
                    PinnedCase{"Enlarged", [] { return kit::Photo(120, 90, false, 2); },
                               [](TThumbnailSettings& s) {
                                 s.Size = 400;
                                 s.Padding = 25;
                               },
                               "5918120bf9c16392b8c375073f05270d8eacd1a05fb56987d23c66cf466b5c17"},
                    PinnedCase{"Sliver", [] { return kit::Photo(1000, 60, false, 4); }, kDefault,
                               "5d2860df27f64dab13b39eb016a3e9304d41bd453b70aad2068e9ac694b8348c"},
                    PinnedCase{"Png", PngPhoto, kDefault,
                               "206c89e4a46be7c85f3a86453736a60cf9838595efc4f732e2ba24977a206db3"}),
    kit::CaseName());

}  // namespace

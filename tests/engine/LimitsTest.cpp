// Settings that can make no thumbnail, said before a run: the words for each choice and its
// limit, the limits where the codecs' own thumbnails stop, and thumbwell-cli refusing such
// settings as a usage error that touches no file.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "JPEGResizer.h"
#include "Limits.h"
#include "Pictures.h"
#include "Processes.h"
#include "RowNames.h"

namespace {

using kit::Bytes;

// A row holds the settings a run would be given and the one sentence expected back. The sentence
// is compared whole, so a change of wording in the engine has to be made here too.
struct LimitCase {
  const char* name;
  std::vector<TThumbnailSize> sizes;
  // Taken from both ends of a side, so it counts twice: a size of 21 with a padding of 10 leaves 1
  // pixel. A negative value enlarges the picture instead.
  int32_t padding;
  TOutputFormat format;
  std::optional<std::string> problem;  // nothing: the settings make thumbnails
};

class SettingsProblemTest : public testing::TestWithParam<LimitCase> {};

TEST_P(SettingsProblemTest, NamesTheChoiceAndItsLimit) {
  const LimitCase& c = GetParam();
  TThumbnailSettings settings;
  settings.Sizes = c.sizes;
  settings.Padding = c.padding;
  settings.Format = c.format;
  const std::optional<TText> problem = SettingsProblem(settings);
  // ASSERT rather than EXPECT: it leaves the test when only one of the two holds a sentence, so
  // c.problem cannot be empty where it is dereferenced below.
  ASSERT_EQ(problem.has_value(), c.problem.has_value())
      << (problem ? problem->English() : std::string("no problem"));
  if (problem) {
    EXPECT_EQ(problem->English(), *c.problem);
  }
}

constexpr TOutputFormat kOwn = TOutputFormat::Same;
// Holds the padding of 10 in its text, so rows with another padding, such as 15, write out their
// whole sentence.
constexpr char kNoRoom[] = "A padding of 10 leaves no room for the picture in a size of ";
constexpr char kLarger[] = "is larger than a thumbnail can be: ";
// The total is width times height: 18918 x 18918 is 357890724 and fits, while 18919 x 18919 is
// 357928561 and does not.
constexpr char kInMemory[] = "a picture in memory holds at most 357913941 pixels";

TThumbnailSize Square(int32_t side) {
  return TThumbnailSize{side, side};
}

std::string Larger(const std::string& size, const std::string& limit) {
  return "The size " + size + " " + kLarger + limit;
}

// Several limits are pinned from both sides, and so is the order of the checks. A size of 0 with a
// padding of 10 is reported as too small, not as lacking room. Twice 0x40000001 is 2147483650,
// which wraps to -2147483646 in 32 bits and would seem to leave plenty of room. A padding of
// -20000 makes a side 200 + 40000 = 40200, past what memory holds. For 99999 the limit of a chosen
// format is named before that of memory. 16385 x 16384 is 268451840, just over 268435456.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsProblemTest,
    testing::Values(
        LimitCase{"TheDefaults", {Square(200)}, 10, kOwn, std::nullopt},
        LimitCase{"SizeZero",
                  {Square(0)},
                  10,
                  kOwn,
                  "The size 0 is smaller than a thumbnail can be: at least 1 pixel a side"},
        LimitCase{"NegativeSize",
                  {Square(-5)},
                  0,
                  kOwn,
                  "The size -5 is smaller than a thumbnail can be: at least 1 pixel a side"},
        LimitCase{"RectangleOfNoHeight",
                  {{300, 0}},
                  0,
                  kOwn,
                  "The size 300x0 is smaller than a thumbnail can be: at least 1 pixel a side"},
        LimitCase{"OnePixelWithoutPadding", {Square(1)}, 0, kOwn, std::nullopt},
        LimitCase{"PaddingTakesTheWholeSize", {Square(20)}, 10, kOwn, kNoRoom + std::string("20")},
        LimitCase{"PaddingPastTheSize",
                  {Square(20)},
                  15,
                  kOwn,
                  "A padding of 15 leaves no room for the picture in a size of 20"},
        LimitCase{"PaddingLeavesOnePixel", {Square(21)}, 10, kOwn, std::nullopt},
        LimitCase{"PaddingTakesARectanglesHeight",
                  {{300, 20}},
                  10,
                  kOwn,
                  kNoRoom + std::string("300x20")},
        // Twice the padding wraps to a negative number in 32 bits; it is still no room.
        LimitCase{"PaddingWhoseDoubleWraps",
                  {Square(200)},
                  0x40000001,
                  kOwn,
                  "A padding of 1073741825 leaves no room for the picture in a size of 200"},
        // A negative padding shows the middle of a picture larger than the thumbnail.
        LimitCase{"NegativePaddingCrops", {Square(64)}, -8, kOwn, std::nullopt},
        LimitCase{"NegativePaddingPastMemory",
                  {Square(200)},
                  -20000,
                  kOwn,
                  "A padding of -20000 makes the picture too large in a size of 200: " +
                      std::string(kInMemory)},
        LimitCase{"NegativePaddingWhoseDoubleWraps",
                  {Square(200)},
                  -0x40000001,
                  kOwn,
                  "A padding of -1073741825 makes the picture too large in a size of 200: " +
                      std::string(kInMemory)},
        LimitCase{"LargestSquareInMemory", {Square(18918)}, 0, kOwn, std::nullopt},
        LimitCase{"SquareJustPastMemory", {Square(18919)}, 0, kOwn, Larger("18919", kInMemory)},
        LimitCase{
            "Size99999InEachOwnFormat", {Square(99999)}, 10, kOwn, Larger("99999", kInMemory)},
        LimitCase{"Size99999InJpeg",
                  {Square(99999)},
                  10,
                  TOutputFormat::Jpeg,
                  Larger("99999", "at most 65500 pixels a side for JPEG")},
        LimitCase{"Size99999InWebp",
                  {Square(99999)},
                  10,
                  TOutputFormat::Webp,
                  Larger("99999", "at most 16383 pixels a side for WebP")},
        // A PNG or TIFF photograph's own thumbnail can be that wide; a JPEG's fails by itself.
        LimitCase{"Rectangle70000x10InEachOwnFormat", {{70000, 10}}, 0, kOwn, std::nullopt},
        LimitCase{"Rectangle70000x10InPng", {{70000, 10}}, 0, TOutputFormat::Png, std::nullopt},
        LimitCase{"Rectangle70000x10InJpeg",
                  {{70000, 10}},
                  0,
                  TOutputFormat::Jpeg,
                  Larger("70000x10", "at most 65500 pixels a side for JPEG")},
        LimitCase{"TallRectangleInAvif",
                  {{16, 32769}},
                  0,
                  TOutputFormat::Avif,
                  Larger("16x32769", "at most 32768 pixels a side for AVIF")},
        LimitCase{"PngPastItsReadBack",
                  {{16385, 16384}},
                  0,
                  TOutputFormat::Png,
                  Larger("16385x16384", "at most 268435456 pixels in all for PNG")},
        LimitCase{"PngAtItsReadBack", {Square(16384)}, 0, TOutputFormat::Png, std::nullopt},
        LimitCase{"HeifPastItsReadBack",
                  {{16385, 16384}},
                  0,
                  TOutputFormat::Heif,
                  Larger("16385x16384", "at most 268435456 pixels in all for HEIF")},
        LimitCase{"SeveralSizesOneWithoutRoom",
                  {Square(200), Square(20), Square(400)},
                  10,
                  kOwn,
                  kNoRoom + std::string("20")},
        LimitCase{"SeveralSizesTheFirstBadNamed",
                  {Square(200), Square(99999), Square(0)},
                  10,
                  TOutputFormat::Webp,
                  Larger("99999", "at most 16383 pixels a side for WebP")}),
    kit::CaseName());

// The window's Size box is the square only while no sizes are given.
TEST(SettingsProblem, JudgesTheSizesTheRunMakes) {
  TThumbnailSettings settings;
  settings.Size = 0;
  EXPECT_TRUE(SettingsProblem(settings));
  // Size is still 0, so this passes only if it goes unread once Sizes has entries.
  settings.Sizes = {Square(200), Square(400)};
  EXPECT_FALSE(SettingsProblem(settings));
}

// What the limits let through is made, and one pixel more fails, for each format with a limit of
// its side: the limits are where the codecs' own thumbnails stop.
TEST(SettingsProblem, EachFormatsSideStopsWhereItsThumbnailsDo) {
  const Bytes photo = kit::MakeJpeg({.width = 48, .height = 32});
  const struct {
    TOutputFormat format;
    // The widest side still accepted. For PNG, 1000000 x 16 is 16000000 pixels, far below its
    // limit in all, so here the side is what stops it.
    int32_t largest;
  } formats[] = {{TOutputFormat::Jpeg, 65500},
                 {TOutputFormat::Webp, 16383},
                 {TOutputFormat::Avif, 32768},
                 {TOutputFormat::Png, 1000000}};
  for (const auto& c : formats) {
    for (const int32_t width : {c.largest, c.largest + 1}) {
      TThumbnailSettings settings;
      // A height of 16 keeps even the widest case, 1000001 x 16 = 16000016 pixels, within the
      // limits on pixels in all, so the width alone decides.
      settings.Sizes = {{width, 16}};
      // With 16 rows, a padding of 8 or more would be refused for lack of room at both widths and
      // hide what is tested.
      settings.Padding = 0;
      settings.Format = c.format;
      SCOPED_TRACE(std::string(FormatName(c.format)) + " " + SizeName(settings.Sizes.front()));
      const bool refused = SettingsProblem(settings).has_value();
      EXPECT_EQ(refused, width > c.largest);
      // Called for the refused width too, so that the check is held against what MakeThumbnail
      // does and not only against the numbers in the table.
      const std::string made = kit::MessageOf([&] { MakeThumbnail(photo, settings); });
      // Both directions matter: an accepted size that throws means the limit is too high, a
      // refused one that succeeds means it is too low.
      EXPECT_EQ(made == "(no exception)", !refused) << made;
    }
  }
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  std::string problem;
};

class RefusedByTheDriver : public testing::TestWithParam<UsageCase> {};

TEST_P(RefusedByTheDriver, AsAUsageErrorTouchingNoFile) {
  const UsageCase& c = GetParam();
  kit::TempDir dir;
  const Bytes photo = kit::DarkPicture(64, 48);
  kit::WriteFile(dir / "a.jpg", photo);
  std::vector<std::string> args = c.args;
  args.push_back((dir / "a.jpg").string());
  const kit::BenchResult run = kit::RunBench(args);
  // 2 is the exit code for a usage error; files that fail during a run give 1 instead.
  EXPECT_EQ(run.exitCode, 2);
  // The first line, after the program's name, is the problem in the engine's words.
  EXPECT_NE(run.errors.find(": " + c.problem + "\n"), std::string::npos) << run.errors;
  // Bytes and listing are checked together: the first catches a photograph overwritten in place,
  // the second a new file or folder beside it.
  EXPECT_EQ(kit::ReadFile(dir / "a.jpg"), photo);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
}

// In the last row 200 is fine and 20000 is over 16383, so one bad size refuses the whole command.
// Its relative output folder would be made in the photograph's own folder, where the listing would
// show it. Without --format the size 99999 meets the limit of memory, not that of one codec.
INSTANTIATE_TEST_SUITE_P(
    Driver, RefusedByTheDriver,
    testing::Values(
        UsageCase{"SizeZero",
                  {"--size", "0"},
                  "The size 0 is smaller than a thumbnail can be: at least 1 pixel a side"},
        UsageCase{"Size99999", {"--size", "99999"}, Larger("99999", kInMemory)},
        UsageCase{
            "PaddingWithoutRoom", {"--size", "20", "--padding", "10"}, kNoRoom + std::string("20")},
        UsageCase{"OneOfSeveralSizesTooWideForWebp",
                  {"--size", "200,20000x16", "--format", "webp", "--output", "thumbs"},
                  Larger("20000x16", "at most 16383 pixels a side for WebP")}),
    kit::CaseName());

}  // namespace

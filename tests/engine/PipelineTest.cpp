// The whole road of one file: CreateThumbnail on files made with libjpeg, checked through an
// independent decode of the result.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <filesystem>
#include <ostream>
#include <string>

#include "AreaAverage.h"
#include "Bytes.h"
#include "CreateThumbnail.h"
#include "Pictures.h"
#include "RowNames.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::DarkPicture;
using kit::Decoded;
using kit::Distance;
using kit::JpegRecipe;
using kit::kDark;
using kit::Luma;
using kit::Pattern;
using kit::TempDir;

// Replaces dir/a.jpg (made from source) by its thumbnail and returns the independent decode.
Decoded ThumbnailOf(const TempDir& dir, const Bytes& source, const TThumbnailSettings& s = {}) {
  const fs::path path = dir / "a.jpg";
  kit::WriteFile(path, source);
  // Source and destination are the same path and the last argument allows overwriting, so the
  // thumbnail takes over the photograph's own name. Callers that pass no settings rely on the
  // defaults giving a 200-pixel canvas with a 10-pixel padding, as the 4000 x 3000 test does.
  CreateThumbnail(path, path, s.Size, s.Padding, s.FitMode, s.Background, s.BorderColor,
                  s.BorderWidth, true);
  // This is an EXPECT because a fatal assertion cannot be used in a function that returns a value.
  // The listing catches a temporary or numbered file left beside the result.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
  return kit::DecodeJpeg(kit::ReadFile(path));
}

// A rectangle in canvas coordinates. x and y may be negative when the picture is cropped by the
// canvas, and a width or height of 0 is allowed and contains no pixel.
struct Placed {
  int x, y, width, height;
  bool Contains(int px, int py) const {
    return px >= x && px < x + width && py >= y && py < y + height;
  }
  // Chebyshev distance from a pixel outside to the rectangle.
  int DistanceTo(int px, int py) const {
    // The last column is x + width - 1, so for {10, 32, 180, 135} it is 189: px 191 gives 2, px 7
    // gives 3, and a column inside gives 0. For a height of 0 at y 100, rows 99 and 100 both come
    // out at distance 1.
    const int dx = std::max({x - px, px - (x + width - 1), 0});
    const int dy = std::max({y - py, py - (y + height - 1), 0});
    return std::max(dx, dy);
  }
};

// A dark picture at `picture` on a white canvas with a one-pixel ring of the given luma. Pixels
// right beside an edge may ring a little in JPEG, so they are judged more loosely.
void ExpectLayout(const Decoded& d, int size, const Placed& picture, int ringLuma) {
  // The loops below index the decode by size, so wrong dimensions must stop here. A fatal
  // assertion leaves only this helper; the calling test carries on after it.
  ASSERT_EQ(d.width, size);
  ASSERT_EQ(d.height, size);
  ASSERT_EQ(d.components, 3);
  int faults = 0;
  // Counts each wrong pixel but reports just the first eight, because a misplaced picture on a 200
  // x 200 canvas could otherwise print thousands of failures. The total is checked at the end.
  auto fault = [&](int x, int y, const char* what) {
    if (faults++ < 8) {
      ADD_FAILURE() << what << " at " << x << "," << y << ": luma " << Luma(d, x, y);
    }
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const int luma = Luma(d, x, y);
      // The picture is judged before the ring because it may lie over it: {-8, -8, 80, 80} on a
      // 64-pixel canvas hides the ring entirely, and {-8, 12, 80, 40} hides it at the left and
      // right in rows 12 to 51.
      const bool inPicture = picture.Contains(x, y);
      const bool onRing = x == 0 || y == 0 || x == size - 1 || y == size - 1;
      if (inPicture) {
        if (luma >= 150) fault(x, y, "picture missing");
      } else if (onRing) {
        // With a ring luma of 192 this accepts 172 to 212. The picture must stay below 150 and the
        // background reach at least 215, so the three ranges do not overlap and one part cannot
        // pass for another.
        if (std::abs(luma - ringLuma) > 20) fault(x, y, "ring wrong");
      } else {
        // Distance to the nearest canvas edge. The ring itself is 0 and was handled above, so 1
        // means the pixel directly beside it.
        const int fromRing = std::min({x, y, size - 1 - x, size - 1 - y});
        const bool nearEdge = fromRing <= 1 || picture.DistanceTo(x, y) <= 1;
        if (luma < (nearEdge ? 215 : 245)) fault(x, y, "background not white");
      }
    }
  }
  EXPECT_EQ(faults, 0);
}

// One row: the source's dimensions, the canvas settings and the rectangle where the picture must
// land. The name identifies the row in reports.
struct PlacementCase {
  const char* name;
  int sourceWidth, sourceHeight;
  int size, padding;
  Placed expected;
};

// GoogleTest prints a parameter through this operator, so a failure shows the row's name and not a
// dump of its bytes.
std::ostream& operator<<(std::ostream& os, const PlacementCase& c) {
  return os << c.name;
}

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, PictureSitsWhereTheWorkedExamplesPutIt) {
  const PlacementCase& c = GetParam();
  TempDir dir;
  // The border settings are left out, so the default silver ring is tested along with the
  // placement; 0xC0C0C0 has a luma of 192.
  const Decoded d = ThumbnailOf(dir, DarkPicture(c.sourceWidth, c.sourceHeight),
                                {.Size = c.size, .Padding = c.padding});
  ExpectLayout(d, c.size, c.expected, 192);
}

// The picture is fitted into size - 2 * padding and centred, with halves of a pixel dropped. 4000
// x 3000 in a box of 180 gives 180 x 135 and y = (200 - 135) / 2 = 32. 17 x 9 in a box of 40 gives
// a height of 21.2, so 21, at y 14. A padding of -8 on 64 makes a box of 80 starting at -8. 10000
// x 10 gives a height of 0.18, which rounds to 0 and leaves only background and ring.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, PlacementTest,
    testing::Values(PlacementCase{"Landscape4000x3000", 4000, 3000, 200, 10, {10, 32, 180, 135}},
                    PlacementCase{"Portrait2000x3000", 2000, 3000, 200, 10, {40, 10, 120, 180}},
                    PlacementCase{"Square1000", 1000, 1000, 200, 10, {10, 10, 180, 180}},
                    PlacementCase{"Small300x200", 300, 200, 200, 10, {10, 40, 180, 120}},
                    PlacementCase{"Enlarged100x50", 100, 50, 200, 10, {10, 55, 180, 90}},
                    PlacementCase{"QuotientExactly2", 360, 100, 200, 10, {10, 75, 180, 50}},
                    PlacementCase{"Size201Width180", 180, 181, 201, 10, {10, 10, 180, 181}},
                    PlacementCase{"Size201Width179", 179, 181, 201, 10, {11, 10, 179, 181}},
                    PlacementCase{"OnePixel", 1, 1, 50, 5, {5, 5, 40, 40}},
                    PlacementCase{"OneColumn", 1, 37, 50, 5, {24, 5, 1, 40}},
                    PlacementCase{"OneRow", 37, 1, 50, 5, {5, 24, 40, 1}},
                    PlacementCase{"Odd3x5", 3, 5, 50, 5, {13, 5, 24, 40}},
                    PlacementCase{"Odd17x9", 17, 9, 50, 5, {5, 14, 40, 21}},
                    PlacementCase{"NegativePaddingCrops", 200, 100, 64, -8, {-8, 12, 80, 40}},
                    PlacementCase{"NegativePaddingCoversAll", 100, 100, 64, -8, {-8, -8, 80, 80}},
                    PlacementCase{"HeightRoundsToZero", 10000, 10, 200, 10, {10, 100, 180, 0}}),
    kit::CaseName());

TEST(CreateThumbnail, PictureMatchesAnIndependentDecodeOfTheSource) {
  // The worked example: 4000 x 3000 decoded at an eighth, fitted to 180 x 135 at (10, 32).
  const JpegRecipe recipe{.width = 4000, .height = 3000};
  // The same bytes feed both sides: the thumbnail under test and a full-size decode averaged
  // exactly down to 180 x 135. The loss from compressing the source is therefore common to both
  // and does not count as a difference.
  const Bytes source = kit::MakeJpeg(recipe);
  const Decoded full = kit::DecodeJpeg(source);
  const auto reference = kit::ExactAreaAverage(full.rgb, 4000, 3000, 3, 180, 135);
  TempDir dir;
  const Decoded d = ThumbnailOf(dir, source);
  ASSERT_EQ(d.width, 200);
  int worst = 0;
  long total = 0;
  std::string where;
  // Three pixels in from the picture's edges, where the JPEG edge against white has no say.
  for (int y = 3; y < 135 - 3; ++y) {
    for (int x = 3; x < 180 - 3; ++x) {
      // Packed as 0xRRGGBB, the form Distance is given everywhere here. The reference starts at
      // the picture's own corner, so the thumbnail is read 10 columns and 32 rows further on.
      const uint32_t expected =
          static_cast<uint32_t>(reference.Rounded(x, y, 0) << 16 | reference.Rounded(x, y, 1) << 8 |
                                reference.Rounded(x, y, 2));
      const int diff = Distance(d, 10 + x, 32 + y, expected);
      total += diff;
      // Only the worst pixel is described, so a failure names one place. The values got are
      // printed in decimal, the expected colour in hexadecimal.
      if (diff > worst) {
        worst = diff;
        where = (testing::Message() << x << "," << y << " got " << int{d.R(10 + x, 32 + y)} << " "
                                    << int{d.G(10 + x, 32 + y)} << " " << int{d.B(10 + x, 32 + y)}
                                    << " expected " << std::hex << expected)
                    .GetString();
      }
    }
  }
  // Saturated colours beside the white gap bleed a little through the halved chroma.
  EXPECT_LE(worst, 12) << where;
  // The divisor is the number of pixels compared: (180 - 6) * (135 - 6). A low mean catches a
  // slight shift or tint over the whole picture that the looser limit for a single pixel would let
  // through.
  EXPECT_LE(static_cast<double>(total) / (174 * 129), 2.0);
  // The silver ring and the white gap, away from the picture.
  EXPECT_LE(Distance(d, 100, 0, 0xC0C0C0), 12);
  EXPECT_LE(Distance(d, 0, 100, 0xC0C0C0), 12);
  EXPECT_LE(Distance(d, 199, 199, 0xC0C0C0), 12);
  // The picture covers rows 32 to 166, so rows 15 and 184 lie in the white gap, well away from
  // both the ring and the picture.
  EXPECT_LE(Distance(d, 100, 15, 0xFFFFFF), 6);
  EXPECT_LE(Distance(d, 100, 184, 0xFFFFFF), 6);
}

// The pen width asked for, the thickness in pixels of the band it must leave inside the canvas,
// and the band's luma.
struct BandCase {
  int32_t width;
  int band;
  int luma;
};

// The band is half the pen rounded up: 3 gives 2, 5 gives 3, and INT32_MAX gives 2^30, which must
// not overflow on the way. Widths of 0 and below still give one pixel, but black (luma 0) and not
// the 0x404040 (luma 64) that was asked for.
TEST(CreateThumbnail, BorderWidthGivesABandOfHalfThePen) {
  // The widest pen leaves no background at all.
  const BandCase cases[] = {{-2, 1, 0}, {0, 1, 0},  {1, 1, 64}, {2, 1, 64},
                            {3, 2, 64}, {4, 2, 64}, {5, 3, 64}, {INT32_MAX, 1 << 30, 64}};
  const Bytes source = DarkPicture(16, 16);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "border width " << c.width);
    TempDir dir;
    // Size 40 with padding 12 leaves a box of 16, so the picture covers 12 to 27. The probes go at
    // most 5 pixels deep from an edge and never touch it.
    const Decoded d = ThumbnailOf(
        dir, source, {.Size = 40, .Padding = 12, .BorderColor = 0x404040, .BorderWidth = c.width});
    ASSERT_EQ(d.width, 40);
    // Across each edge at its middle and at both corners: band, then white.
    for (int along : {0, 20, 39}) {
      for (int depth = 0; depth < 6; ++depth) {
        // At along 0 and 39 the probe runs down a side of the canvas and is in the band at any
        // depth. For the widest pen 40 - c.band is far below zero, so each point counts as band.
        const bool inBand = depth < c.band || along < c.band || along >= 40 - c.band;
        const int points[4][2] = {
            {along, depth}, {along, 39 - depth}, {depth, along}, {39 - depth, along}};
        for (const auto& p : points) {
          const int luma = Luma(d, p[0], p[1]);
          if (inBand) {
            EXPECT_NEAR(luma, c.luma, 24) << "band at " << p[0] << "," << p[1];
          } else {
            EXPECT_GE(luma, 200) << "background at " << p[0] << "," << p[1];
          }
        }
      }
    }
  }
}

// A TColor holds red in its lowest byte, so 0xCC6633 must come out as RGB 0x3366CC. clNone and
// clBtnFace are not plain colour values and must be resolved before painting.
TEST(CreateThumbnail, ColoursAreDrawnAsRedGreenBlue) {
  const struct {
    const char* name;
    TColor background;
    uint32_t rgb;
  } cases[] = {{"blue-ish", 0xCC6633, 0x3366CC},
               {"none paints white", clNone, 0xFFFFFF},
               {"button face", clBtnFace, 0xF0F0F0},
               {"black", clBlack, 0x000000}};
  const Bytes source = DarkPicture(8, 8);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Decoded d = ThumbnailOf(dir, source,
                                  {.Size = 96,
                                   .Padding = 40,
                                   .Background = c.background,
                                   .BorderColor = 0x0020E0,
                                   .BorderWidth = 5});
    // Points whose 16 x 16 chroma blocks hold neither the band nor the picture.
    for (const auto& p : {std::pair{24, 24}, std::pair{72, 24}, std::pair{24, 72}}) {
      EXPECT_LE(Distance(d, p.first, p.second, c.rgb), 6) << "at " << p.first << "," << p.second;
    }
    // The border (red 0xE0, green 0x20): chroma at a 3-pixel band bleeds a little.
    EXPECT_LE(Distance(d, 1, 48, 0xE02000), 48);
    // With red and blue swapped the border would be mostly blue, so this checks the order of the
    // channels apart from the wide tolerance above.
    EXPECT_GT(d.R(1, 48), d.B(1, 48) + 100);
  }
}

TEST(CreateThumbnail, ProgressiveExactlyWhenTheSourceWasAndNoMetadata) {
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};
  Bytes icc = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
  // The resize keeps the 14 bytes of the profile's header and fills up to 200 with a repeated
  // value.
  icc.resize(200, 7);
  const Bytes comment = {'s', 'h', 'o', 't', ' ', 'b', 'y', ' ', 'a', 'n', 'n'};
  for (const bool progressive : {false, true}) {
    for (const int components : {1, 3}) {
      SCOPED_TRACE(testing::Message() << (progressive ? "progressive" : "baseline") << ", "
                                      << components << " components");
      TempDir dir;
      const Bytes source = kit::MakeJpeg({.width = 300,
                                          .height = 200,
                                          .components = components,
                                          .progressive = progressive,
                                          .markers = {{0xE1, exif}, {0xFE, comment}, {0xE2, icc}}});
      // The decode returned here is not needed: the scan type and the markers are looked up in the
      // raw bytes of the file.
      ThumbnailOf(dir, source);
      kit::ExpectThumbnailHeader(kit::ReadFile(dir / "a.jpg"), 200, progressive);
    }
  }
}

TEST(CreateThumbnail, GraySourceGivesGrayColourPixels) {
  TempDir dir;
  const Decoded d = ThumbnailOf(dir, kit::MakeJpeg({.width = 90,
                                                    .height = 60,
                                                    .components = 1,
                                                    .pattern = Pattern::Flat,
                                                    .fill = 0x707070}));
  EXPECT_EQ(d.components, 3);
  // 90 x 60 is fitted to 180 x 120 at (10, 40), and the samples stay at least 4 pixels inside it.
  // A step of 7 shifts against the 8-pixel JPEG blocks, so different positions within a block are
  // reached.
  for (int y = 45; y < 155; y += 7) {
    for (int x = 14; x < 186; x += 7) {
      ASSERT_LE(Distance(d, x, y, 0x707070), 4) << "at " << x << "," << y;
    }
  }
}

TEST(CreateThumbnail, SizeOneGivesOnePixel) {
  TempDir dir;
  const Decoded d = ThumbnailOf(dir, DarkPicture(64, 48), {.Size = 1, .Padding = 0});
  ASSERT_EQ(d.width, 1);
  ASSERT_EQ(d.height, 1);
  // The single pixel is both ring and picture. It must show the picture, so the picture has to be
  // drawn over the border; the fitted height of 0.75 rounds to 1.
  EXPECT_LE(Distance(d, 0, 0, kDark), 6);
}

TEST(CreateThumbnail, CmykAndYcckSourcesGiveNormalColours) {
  for (const bool ycck : {false, true}) {
    SCOPED_TRACE(ycck ? "YCCK" : "Adobe CMYK");
    TempDir dir;
    const Decoded d = ThumbnailOf(dir, kit::MakeJpeg({.width = 120,
                                                      .height = 120,
                                                      .components = 4,
                                                      .ycck = ycck,
                                                      .pattern = Pattern::Flat,
                                                      .fill = 0x2080C0}));
    // 120 x 120 is enlarged to 180 x 180 at (10, 10), so the three points lie inside the picture.
    // Inverted inks or a skipped YCCK conversion would move the colour far beyond the tolerance.
    for (const auto& p : {std::pair{100, 100}, std::pair{20, 30}, std::pair{170, 160}}) {
      EXPECT_LE(Distance(d, p.first, p.second, 0x2080C0), 8) << "at " << p.first << "," << p.second;
    }
  }
}

// A picture that cannot be decoded whole is not turned into a thumbnail with a made-up remainder:
// the photograph stays as it is.
TEST(CreateThumbnail, ACutShortSourceIsRefusedAndKept) {
  const Bytes whole = kit::MakeJpeg({.width = 400, .height = 400, .pattern = Pattern::Noise});
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
  TempDir dir;
  const fs::path path = dir / "a.jpg";
  kit::WriteFile(path, cut);
  EXPECT_EQ(kit::MessageOf([&] {
              CreateThumbnail(path, path, 200, 0, fitLongerSide, clWhite, clSilver, 1, true);
            }),
            "The file ends early: the picture is incomplete.");
  // Although overwriting is allowed, a refusal must leave the source byte for byte as it was and
  // no partly written file beside it.
  EXPECT_EQ(kit::ReadFile(path), cut);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
}

TEST(CreateThumbnail, OverwriteFalseNumbersTheOutput) {
  TempDir dir;
  const Bytes source = DarkPicture(300, 200);
  const fs::path path = dir / "a.jpg";
  kit::WriteFile(path, source);
  // The second round finds a[1].jpg already there and must move on to a[2].jpg. The source is
  // compared in each round, since it is also the destination that was asked for.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    CreateThumbnail(path, path, 200, 10, fitLongerSide, clWhite, clSilver, 1, false);
    EXPECT_EQ(kit::ReadFile(path), source);
    const fs::path numbered = dir / ("a[" + std::to_string(round) + "].jpg");
    ExpectLayout(kit::DecodeJpeg(kit::ReadFile(numbered)), 200, {10, 40, 180, 120}, 192);
  }
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "a[1].jpg", "a[2].jpg"}));
}

TEST(CreateThumbnail, ASeparateDestinationIsCreatedAndTheSourceKept) {
  TempDir dir;
  const Bytes source = DarkPicture(300, 200);
  kit::WriteFile(dir / "in.jpg", source);
  // Overwriting is allowed here, but it concerns the destination only: in.jpg must keep its bytes
  // while out.jpg is made.
  CreateThumbnail(dir / "in.jpg", dir / "out.jpg", 200, 10, fitLongerSide, clWhite, clSilver, 1,
                  true);
  EXPECT_EQ(kit::ReadFile(dir / "in.jpg"), source);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.jpg", "out.jpg"}));
  ExpectLayout(kit::DecodeJpeg(kit::ReadFile(dir / "out.jpg")), 200, {10, 40, 180, 120}, 192);
}

TEST(CreateThumbnail, ReplacementKeepsPermissionBits) {
  for (const mode_t mode : {0640, 0604, 0600, 0755}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    TempDir dir;
    const fs::path path = dir / "a.jpg";
    kit::WriteFile(path, DarkPicture(30, 20));
    // The bits are set after the file is written, so the process's umask has no part in them. 0604
    // lets others read what the group may not, which shows that the bits are carried over and not
    // derived from a default.
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    CreateThumbnail(path, path, 50, 5, fitLongerSide, clWhite, clSilver, 1, true);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    // A width of 50 proves that the 30 x 20 source really was replaced. Without this check, a run
    // that did nothing would keep the permission bits too.
    EXPECT_EQ(kit::DecodeJpeg(kit::ReadFile(path)).width, 50);
  }
}

TEST(CreateThumbnail, ALinkedDestinationIsReplacedAtItsTarget) {
  TempDir dir;
  fs::create_directory(dir / "real");
  const Bytes source = DarkPicture(300, 200);
  kit::WriteFile(dir / "real" / "photo.jpg", source);
  // The target is relative, so it is resolved from the folder that holds the link and not from the
  // working directory.
  fs::create_symlink("real/photo.jpg", dir / "link.jpg");
  CreateThumbnail(dir / "link.jpg", dir / "link.jpg", 200, 10, fitLongerSide, clWhite, clSilver, 1,
                  true);
  EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  EXPECT_EQ(fs::read_symlink(dir / "link.jpg"), fs::path("real/photo.jpg"));
  // Neither folder may hold a leftover: the outer one only the link and the subfolder, the inner
  // one only the photograph.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"link.jpg", "real"}));
  EXPECT_EQ(fs::directory_iterator(dir / "real")->path().filename(), "photo.jpg");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 1);
  ExpectLayout(kit::DecodeJpeg(kit::ReadFile(dir / "real" / "photo.jpg")), 200, {10, 40, 180, 120},
               192);
}

TEST(CreateThumbnail, RunsTwiceOnItsOwnOutput) {
  TempDir dir;
  const Bytes source = DarkPicture(300, 200);
  ThumbnailOf(dir, source);
  // The thumbnail of the thumbnail: 200 x 200 source, fitted 180 x 180.
  const fs::path path = dir / "a.jpg";
  CreateThumbnail(path, path, 200, 10, fitLongerSide, clWhite, clSilver, 1, true);
  const Decoded d = kit::DecodeJpeg(kit::ReadFile(path));
  ASSERT_EQ(d.width, 200);
  EXPECT_LE(Distance(d, 100, 100, kDark), 8);
  // The second run puts the 200 x 200 thumbnail at (10, 10), scaled by 0.9. Row 12 is the third
  // row of the picture and covers source rows 2.2 to 3.3, past the one-pixel ring and inside the
  // first white gap.
  EXPECT_GT(Luma(d, 100, 12), 200) << "the first run's white gap, scaled, is still light";
}

}  // namespace

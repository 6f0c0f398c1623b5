// Several sizes from one decode, the fits that fill and cut, rectangles, the names of new files,
// dates kept, and the file managers' previews forgotten: in the engine, then through
// thumbwell-cli as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <utility>
#include <vector>

#include "BatchRun.h"
#include "Bytes.h"
#include "Codecs.h"
#include "JPEGResizer.h"
#include "Output.h"
#include "Pictures.h"
#include "PreviewCache.h"
#include "Markers.h"
#include "Metadata.h"
#include "Processes.h"
#include "RowNames.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::RunBench;
using kit::TempDir;

// A reader that counts its decodes and remembers the edge it was sized for.
class TCountingReader : public TPictureReader {
 public:
  explicit TCountingReader(std::unique_ptr<TPictureReader> inner) : inner_(std::move(inner)) {
    header_ = inner_->Header();
  }
  void ChooseSize(int32_t targetEdge) override {
    edges.push_back(targetEdge);
    inner_->ChooseSize(targetEdge);
  }
  int32_t Width() const override { return inner_->Width(); }
  int32_t Height() const override { return inner_->Height(); }
  uint64_t DecodeMemory() const override { return inner_->DecodeMemory(); }
  void Decode(TRowSink& sink) override {
    ++decodes;
    inner_->Matte = Matte;
    inner_->Decode(sink);
  }

  int decodes = 0;
  std::vector<int32_t> edges;

 private:
  std::unique_ptr<TPictureReader> inner_;
};

// The mean difference of two bitmaps of one size, over every sample.
double MeanDifference(const TBitmap& a, const TBitmap& b) {
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  uint64_t sum = 0;
  for (int32_t y = 0; y < a.Height(); ++y) {
    for (int32_t x = 0; x < a.Width(); ++x) {
      const uint32_t p = a.Pixel(x, y);
      const uint32_t q = b.Pixel(x, y);
      for (int shift : {0, 8, 16}) {
        sum += static_cast<uint64_t>(std::abs(int(p >> shift & 0xFF) - int(q >> shift & 0xFF)));
      }
    }
  }
  return static_cast<double>(sum) / (3.0 * a.Width() * a.Height());
}

// Whether a pixel is within a few levels of a colour, both 0xRRGGBB.
bool Near(uint32_t rgb, uint32_t colour, int within = 24) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(int(rgb >> shift & 0xFF) - int(colour >> shift & 0xFF)) > within) return false;
  }
  return true;
}

uint32_t RgbAt(const TBitmap& bitmap, int x, int y) {
  return kit::ToRgb(bitmap.Pixel(x, y));
}

// RGB pixels of width x height on a plain ground, with a rectangle of noisy colour (the subject).
Bytes PictureWithSubject(int width, int height, int left, int top, int right, int bottom) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 3, 0xF0);
  uint32_t state = 12345;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      for (int c = 0; c < 3; ++c) {
        state = state * 1103515245u + 12345u;
        pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
            static_cast<uint8_t>(40 + (state >> 16) % 180);
      }
    }
  }
  return kit::MakeJpegFromPixels(width, height, 3, pixels, {.quality = 95});
}

// Smooth ramps with hard-edged shapes on them, as photographs have: unlike noise, whose every
// pixel changes with the decode's scale, its thumbnails at two scales differ only a little.
Bytes Scene(int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(60 + 140 * x / width);
      p[1] = static_cast<uint8_t>(80 + 120 * y / height);
      p[2] = static_cast<uint8_t>(150);
      for (const auto [cx, cy, r] : {std::tuple{width / 3, height / 2, height / 4},
                                     std::tuple{width * 3 / 4, height / 3, height / 6}}) {
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) {
          p[0] = 230;
          p[1] = static_cast<uint8_t>(((x / 16 + y / 16) % 2) * 180);
          p[2] = 30;
        }
      }
    }
  }
  return kit::MakeJpegFromPixels(width, height, 3, pixels, {.quality = 92});
}

TEST(SeveralSizes, OneDecodeAtTheLargestsScaleGivesEverySizeCloseToItsOwnRun) {
  const Bytes photo = Scene(2400, 1600);
  TThumbnailSettings settings;
  settings.Sizes = {{200, 200}, {400, 400}, {800, 800}, {300, 200}};
  TCountingReader reader(OpenPicture(photo));
  const std::vector<TBitmap> canvases = RenderThumbnails(reader, settings);
  EXPECT_EQ(reader.decodes, 1);
  // Sized once, for the largest: 800 less its padding.
  EXPECT_EQ(reader.edges, std::vector<int32_t>{780});
  ASSERT_EQ(canvases.size(), settings.Sizes.size());
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    SCOPED_TRACE(SizeName(settings.Sizes[i]));
    EXPECT_EQ(canvases[i].Width(), settings.Sizes[i].Width);
    EXPECT_EQ(canvases[i].Height(), settings.Sizes[i].Height);
    TThumbnailSettings alone = settings;
    alone.Sizes = {settings.Sizes[i]};
    const std::unique_ptr<TPictureReader> own = OpenPicture(photo);
    // A smaller size alone is decoded at a smaller scale, so its pixels differ a little.
    EXPECT_LT(MeanDifference(canvases[i], RenderThumbnail(*own, alone)), 2.0);
  }
}

TEST(SeveralSizes, EachIsEncodedAndCheckedInTheRunsFormat) {
  TThumbnailSettings settings;
  settings.Sizes = {{120, 120}, {240, 160}};
  settings.Format = TOutputFormat::Webp;
  const TThumbnail made = MakeThumbnailOf(kit::Photo(640, 480), settings);
  ASSERT_EQ(made.Others.size(), 1u);
  EXPECT_EQ(made.Written, TImageFormat::Webp);
  for (const auto& [bytes, size] :
       {std::pair{&made.Bytes, settings.Sizes[0]}, std::pair{&made.Others[0], settings.Sizes[1]}}) {
    EXPECT_EQ(SniffFormat(bytes->Span()), TImageFormat::Webp);
    const TBitmap decoded = DecodePicture(bytes->Span());
    EXPECT_EQ(decoded.Width(), size.Width);
    EXPECT_EQ(decoded.Height(), size.Height);
  }
}

TEST(SeveralSizes, TheDefaultIsTheSizeSquareAndOneSquareInTheListIsTheSameBytes) {
  const Bytes photo = kit::Photo(900, 700, true, 3);
  TThumbnailSettings plain;
  TThumbnailSettings listed;
  listed.Sizes = {{200, 200}};
  EXPECT_EQ(MakeThumbnail(photo, plain).Span().size(), MakeThumbnail(photo, listed).Span().size());
  EXPECT_TRUE(
      std::ranges::equal(MakeThumbnail(photo, plain).Span(), MakeThumbnail(photo, listed).Span()));
}

// Fill on a picture of bands: a red quarter, a green half, a blue quarter.
TEST(Fits, FillCoversTheThumbnailCutAboutItsCentre) {
  Bytes pixels(400 * 200 * 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) {
      const uint32_t rgb = x < 100 ? 0xD02020 : x < 300 ? 0x20B020 : 0x2020D0;
      for (int c = 0; c < 3; ++c) {
        pixels[(y * 400 + x) * 3 + c] = static_cast<uint8_t>(rgb >> (16 - 8 * c));
      }
    }
  }
  const Bytes photo = kit::MakeJpegFromPixels(400, 200, 3, pixels, {.quality = 95});
  TThumbnailSettings settings;
  settings.Fit = TFit::Fill;
  settings.Padding = 10;
  const std::unique_ptr<TPictureReader> reader = OpenPicture(photo);
  const TBitmap canvas = RenderThumbnail(*reader, settings);
  ASSERT_EQ(canvas.Width(), 200);
  ASSERT_EQ(canvas.Height(), 200);
  // The padding and the border as in the padded fit: silver frame, white gap.
  EXPECT_EQ(RgbAt(canvas, 0, 100), kit::ToRgb(clSilver));
  EXPECT_EQ(RgbAt(canvas, 5, 100), 0xFFFFFFu);
  EXPECT_EQ(RgbAt(canvas, 100, 5), 0xFFFFFFu);
  // The 180-pixel box is all green: the picture's middle, covering it from edge to edge.
  for (const auto [x, y] : {std::pair{12, 12}, {187, 12}, {12, 187}, {187, 187}, {100, 100}}) {
    EXPECT_TRUE(Near(RgbAt(canvas, x, y), 0x20B020))
        << x << "," << y << std::hex << " " << RgbAt(canvas, x, y);
  }
}

struct SubjectCase {
  const char* name;
  int width, height;             // the photograph
  int left, top, right, bottom;  // its subject
};

std::ostream& operator<<(std::ostream& os, const SubjectCase& c) {
  return os << c.name;
}

class SmartFill : public testing::TestWithParam<SubjectCase> {};

// The subject lands inside the smart cut, where the centred cut loses it.
TEST_P(SmartFill, KeepsASubjectPlacedOffCentre) {
  const SubjectCase& row = GetParam();
  const Bytes photo =
      PictureWithSubject(row.width, row.height, row.left, row.top, row.right, row.bottom);
  TThumbnailSettings settings;
  settings.Padding = 0;
  settings.Size = 100;
  // The subject's share of the thumbnail: pixels far from the plain ground.
  const auto subjectPixels = [&](TFit fit) {
    settings.Fit = fit;
    const std::unique_ptr<TPictureReader> reader = OpenPicture(photo);
    const TBitmap canvas = RenderThumbnail(*reader, settings);
    int count = 0;
    for (int y = 1; y < 99; ++y) {
      for (int x = 1; x < 99; ++x) count += Near(RgbAt(canvas, x, y), 0xF0F0F0, 12) ? 0 : 1;
    }
    return count;
  };
  // The cover is 100 pixels across the short side: the subject's area at that scale.
  const double scale = 100.0 / std::min(row.width, row.height);
  const double area = (row.right - row.left) * scale * (row.bottom - row.top) * scale;
  EXPECT_GT(subjectPixels(TFit::Smart), 0.85 * area);
  EXPECT_LT(subjectPixels(TFit::Fill), 0.3 * area);
}

INSTANTIATE_TEST_SUITE_P(Fits, SmartFill,
                         testing::Values(SubjectCase{"AtTheLeft", 600, 200, 10, 50, 150, 150},
                                         SubjectCase{"AtTheRight", 600, 200, 440, 20, 590, 120},
                                         SubjectCase{"AtTheTop", 200, 500, 40, 15, 160, 140},
                                         SubjectCase{"AtTheBottom", 240, 720, 60, 560, 200, 700}),
                         kit::CaseName());

// Four quadrants of their own colours, stored 400x200 and to be shown turned as orientation says.
Bytes Quadrants(int orientation) {
  constexpr uint32_t kColours[4] = {0xD02020, 0x20B020, 0x2020D0, 0xE0C020};
  Bytes pixels(400 * 200 * 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) {
      const uint32_t rgb = kColours[(y < 100 ? 0 : 2) + (x < 200 ? 0 : 1)];
      for (int c = 0; c < 3; ++c) {
        pixels[(y * 400 + x) * 3 + c] = static_cast<uint8_t>(rgb >> (16 - 8 * c));
      }
    }
  }
  kit::JpegRecipe settings;
  settings.hSampling = settings.vSampling = 1;
  settings.quality = 95;
  settings.markers = {
      {kit::kApp1, kit::OrientationBlock(false, static_cast<uint16_t>(orientation))}};
  return kit::MakeJpegFromPixels(400, 200, 3, pixels, settings);
}

// A fill keeps the middle of the upright picture, whichever way its rows are stored: its corners
// show the colours the whole picture shows at its own corners, padded.
TEST(Fits, FillCutsTheUprightPictureInEveryOrientation) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const Bytes photo = Quadrants(orientation);
    TThumbnailSettings settings;
    settings.Sizes = {{120, 120}};
    settings.Padding = 0;
    const auto canvas = [&](TFit fit) {
      settings.Fit = fit;
      const std::unique_ptr<TPictureReader> reader = OpenPicture(photo);
      return RenderThumbnail(*reader, settings);
    };
    const TBitmap padded = canvas(TFit::Pad);
    const TBitmap filled = canvas(TFit::Fill);
    // The padded picture's own corners: 120 across its longer side, 60 across the other.
    const bool tall = orientation >= 5;
    const int left = tall ? 30 : 0, top = tall ? 0 : 30;
    const int right = tall ? 89 : 119, bottom = tall ? 119 : 89;
    const std::pair<int, int> corners[4][2] = {{{left + 4, top + 4}, {6, 6}},
                                               {{right - 4, top + 4}, {113, 6}},
                                               {{left + 4, bottom - 4}, {6, 113}},
                                               {{right - 4, bottom - 4}, {113, 113}}};
    for (const auto& [whole, cut] : corners) {
      EXPECT_TRUE(
          Near(RgbAt(filled, cut.first, cut.second), RgbAt(padded, whole.first, whole.second)))
          << std::hex << RgbAt(filled, cut.first, cut.second) << " vs "
          << RgbAt(padded, whole.first, whole.second);
    }
  }
}

// A strip far longer than its box is resampled from the part the box keeps, not made whole first
// (a 6000x2 picture filled into 200 would otherwise be a bitmap of 540000x180).
TEST(Fits, AStripIsFilledFromThePartItKeeps) {
  const Bytes photo = kit::Photo(6000, 16, false, 4);
  for (const TFit fit : {TFit::Fill, TFit::Smart}) {
    TThumbnailSettings settings;
    settings.Fit = fit;
    EXPECT_LT(ThumbnailMemory(photo, settings), uint64_t{4} << 20);
    const TThumbnail made = MakeThumbnailOf(photo, settings);
    const TBitmap decoded = DecodePicture(made.Bytes.Span());
    EXPECT_EQ(decoded.Width(), 200);
    EXPECT_EQ(decoded.Height(), 200);
  }
}

TEST(Fits, ARectangleIsPaddedAndFramedAsTheSquareIs) {
  TThumbnailSettings settings;
  settings.Sizes = {{300, 200}};
  settings.BorderWidth = 3;  // two pixels of it inside
  const Bytes photo = kit::DarkPicture(400, 400);
  const std::unique_ptr<TPictureReader> reader = OpenPicture(photo);
  const TBitmap canvas = RenderThumbnail(*reader, settings);
  ASSERT_EQ(canvas.Width(), 300);
  ASSERT_EQ(canvas.Height(), 200);
  // The square picture fits the 280x180 box by its height: 180 across, centred at 60..239.
  for (const auto [x, y] : {std::pair{0, 0}, {299, 199}, {1, 100}, {150, 198}, {298, 50}}) {
    EXPECT_EQ(RgbAt(canvas, x, y), kit::ToRgb(clSilver)) << x << "," << y;
  }
  for (const auto [x, y] : {std::pair{30, 100}, {270, 100}, {150, 5}}) {
    EXPECT_EQ(RgbAt(canvas, x, y), 0xFFFFFFu) << x << "," << y;
  }
  for (const auto [x, y] : {std::pair{61, 11}, {238, 188}, {150, 100}}) {
    EXPECT_FALSE(Near(RgbAt(canvas, x, y), 0xFFFFFF)) << x << "," << y;
  }
  EXPECT_EQ(RgbAt(canvas, 58, 100), 0xFFFFFFu);
  EXPECT_EQ(RgbAt(canvas, 241, 100), 0xFFFFFFu);
}

struct LeafCase {
  const char* name;
  const char* photo;
  TImageFormat photograph, written;
  const char* nameTemplate;
  TThumbnailSize size;
  const char* leaf;
};

std::ostream& operator<<(std::ostream& os, const LeafCase& c) {
  return os << c.name;
}

class Leaves : public testing::TestWithParam<LeafCase> {};

TEST_P(Leaves, FollowTheTemplate) {
  const LeafCase& row = GetParam();
  EXPECT_EQ(ThumbnailLeaf(row.photo, row.photograph, row.written, row.nameTemplate, row.size),
            row.leaf);
}

constexpr auto kJpeg = TImageFormat::Jpeg;
constexpr auto kWebp = TImageFormat::Webp;

INSTANTIATE_TEST_SUITE_P(
    Names, Leaves,
    testing::Values(
        LeafCase{"DefaultKeepsTheNameAsWritten",
                 "t/a.JPEG",
                 kJpeg,
                 kJpeg,
                 "{name}.{ext}",
                 {200, 200},
                 "a.JPEG"},
        LeafCase{"DefaultChangesTheExtension",
                 "t/a.b.jpg",
                 kJpeg,
                 kWebp,
                 "{name}.{ext}",
                 {200, 200},
                 "a.b.webp"},
        LeafCase{"Double", "a.jpg", kJpeg, kWebp, "{name}@2x.{ext}", {400, 400}, "a@2x.webp"},
        LeafCase{"Square", "a.jpeg", kJpeg, kJpeg, "{name}-{size}.{ext}", {400, 400}, "a-400.jpeg"},
        LeafCase{
            "Rectangle", "a.jpg", kJpeg, kJpeg, "{name}-{size}.{ext}", {300, 200}, "a-300x200.jpg"},
        LeafCase{"Sides", "a.jpg", kJpeg, kWebp, "{width}w/{height}", {300, 200}, "300w/200"},
        LeafCase{"NoExtension", "scan", kJpeg, kJpeg, "{name}-{size}.{ext}", {64, 64}, "scan-64"},
        LeafCase{"OtherTextKept",
                 "a b.jpg",
                 kJpeg,
                 kJpeg,
                 "thumb of {name} (small).{ext}",
                 {64, 64},
                 "thumb of a b (small).jpg"}),
    kit::CaseName());

TEST(Names, SeveralSizesGetDistinctDefaultNames) {
  using Sizes = std::vector<TThumbnailSize>;
  const auto names = [](const Sizes& sizes) {
    std::vector<std::string> made;
    for (std::size_t i = 0; i < sizes.size(); ++i) made.push_back(DefaultNameTemplate(sizes, i));
    return made;
  };
  EXPECT_EQ(names({{200, 200}}), (std::vector<std::string>{"{name}.{ext}"}));
  EXPECT_EQ(names({{200, 200}, {400, 400}}),
            (std::vector<std::string>{"{name}.{ext}", "{name}@2x.{ext}"}));
  EXPECT_EQ(names({{600, 400}, {300, 200}}),
            (std::vector<std::string>{"{name}@2x.{ext}", "{name}.{ext}"}));
  EXPECT_EQ(names({{200, 200}, {400, 400}, {800, 800}}),
            (std::vector<std::string>{"{name}-{size}.{ext}", "{name}-{size}.{ext}",
                                      "{name}-{size}.{ext}"}));
  EXPECT_EQ(names({{200, 200}, {300, 300}}),
            (std::vector<std::string>{"{name}-{size}.{ext}", "{name}-{size}.{ext}"}));
}

TEST(Names, TemplatesThatCannotNameARunsFilesAreRefused) {
  using Sizes = std::vector<TThumbnailSize>;
  const Sizes one = {{200, 200}};
  const Sizes two = {{200, 200}, {400, 400}};
  const Sizes sameWidth = {{200, 100}, {200, 300}};
  for (const auto& [text, sizes] :
       std::vector<std::pair<const char*, Sizes>>{{"{nam}.{ext}", one},
                                                  {"{name.{ext}", one},
                                                  {"{name}}.jpg", one},
                                                  {"../{name}", one},
                                                  {".{ext}", one},
                                                  {"", one},
                                                  {"{name}.{ext}", two},
                                                  {"{name}@2x.{ext}", two},
                                                  {"{name}-{width}.{ext}", sameWidth}}) {
    EXPECT_TRUE(NameTemplateProblem(text, sizes).has_value()) << text << " " << SizesName(sizes);
  }
  for (const auto& [text, sizes] :
       std::vector<std::pair<const char*, Sizes>>{{"{name}.{ext}", one},
                                                  {"{name}@2x.{ext}", one},
                                                  {"{name}_{width}.{ext}", two},
                                                  {"{name}-{height}.{ext}", sameWidth}}) {
    EXPECT_FALSE(NameTemplateProblem(text, sizes).has_value()) << text << " " << SizesName(sizes);
  }
  EXPECT_TRUE(OutputProblem({}, TOutputFormat::Webp, std::nullopt, false, {{200, 200}, {200, 200}})
                  .has_value());
  // A photograph whose name makes "." or ".." of a name is refused, not written as a folder's.
  EXPECT_THROW(ThumbnailLeaf("t/..jpg", kJpeg, kJpeg, "{name}", {200, 200}), Exception);
}

TEST(Names, SeveralSizesOrATemplateOfTheUsersNeverReplaceInPlace) {
  EXPECT_TRUE(ReplacesInPlace({}, TOutputFormat::Same, 1));
  EXPECT_FALSE(ReplacesInPlace({}, TOutputFormat::Same, 2));
  EXPECT_FALSE(ReplacesInPlace({.NameTemplate = "{name}@2x.{ext}"}, TOutputFormat::Same, 1));
  EXPECT_TRUE(ReplacesInPlace({.NameTemplate = "{name}.{ext}"}, TOutputFormat::Same, 1));
  EXPECT_TRUE(OutputProblem({}, TOutputFormat::Same, std::nullopt, true, {{1, 1}, {2, 2}, {3, 3}})
                  .has_value());
}

// Through thumbwell-cli, as a user runs it.
class SizesRun : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "trip");
    photo = dir / "trip" / "a.jpg";
    original = kit::Photo(800, 600, false, 5);
    kit::WriteFile(photo, original);
  }
  static std::pair<int32_t, int32_t> SizeOf(const fs::path& path) {
    const TBitmap bitmap = DecodePicture(kit::ReadFile(path));
    return {bitmap.Width(), bitmap.Height()};
  }
  kit::BenchResult Run(std::vector<std::string> args) const {
    args.push_back(photo.string());
    return RunBench(args);
  }

  TempDir dir;
  fs::path photo;
  Bytes original;
};

TEST_F(SizesRun, SeveralSizesAreNewFilesNamedApartAndAClashIsNumbered) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> made;
  };
  const std::vector<Case> cases = {
      {{"--size", "200,400", "--output", "thumbs"},
       {{"trip/thumbs/a.jpg", {200, 200}}, {"trip/thumbs/a@2x.jpg", {400, 400}}}},
      {{"--size", "100, 300x200", "--format", "webp"},
       {{"trip/a-100.webp", {100, 100}}, {"trip/a-300x200.webp", {300, 200}}}},
      {{"--size", "64,128,256", "--output", "t3", "--name", "{name}_{width}.{ext}"},
       {{"trip/t3/a_64.jpg", {64, 64}},
        {"trip/t3/a_128.jpg", {128, 128}},
        {"trip/t3/a_256.jpg", {256, 256}}}},
      // Again into the same folder: new names beside the first run's, nothing overwritten.
      {{"--size", "200,400", "--output", "thumbs"},
       {{"trip/thumbs/a[1].jpg", {200, 200}}, {"trip/thumbs/a@2x[1].jpg", {400, 400}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const kit::BenchResult run = Run(c.args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    for (const auto& [name, size] : c.made) EXPECT_EQ(SizeOf(dir / name), size) << name;
    EXPECT_EQ(kit::ReadFile(photo), original);
  }
  EXPECT_EQ(SizeOf(dir / "trip/thumbs/a.jpg"), (std::pair<int32_t, int32_t>{200, 200}));
  // With --overwrite the run's own names are taken again.
  ASSERT_EQ(Run({"--size", "200,400", "--output", "thumbs", "--overwrite"}).exitCode, 0);
  EXPECT_FALSE(fs::exists(dir / "trip/thumbs/a[2].jpg"));
}

// Beside the photograph in its own format, "a.jpg" is the photograph: no size may ask for it, or
// the size would be numbered into a name that may hold another file of the user's.
TEST_F(SizesRun, BesideThePhotographEachSizeIsNamedForItsSize) {
  const Bytes other = kit::DarkPicture(64, 64);
  kit::WriteFile(dir / "trip/a[1].jpg", other);
  const kit::BenchResult run = Run({"--size", "200,400", "--overwrite"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(SizeOf(dir / "trip/a-200.jpg"), (std::pair<int32_t, int32_t>{200, 200}));
  EXPECT_EQ(SizeOf(dir / "trip/a-400.jpg"), (std::pair<int32_t, int32_t>{400, 400}));
  EXPECT_EQ(kit::ReadFile(dir / "trip/a[1].jpg"), other);
  EXPECT_EQ(kit::ReadFile(photo), original);
  // In another format the photograph's name is free: the pair's names hold.
  ASSERT_EQ(Run({"--size", "200,400", "--format", "webp"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(dir / "trip/a.webp"));
  EXPECT_TRUE(fs::exists(dir / "trip/a@2x.webp"));
}

// A size that cannot be written fails the photograph whole: the sizes written before it are taken
// back, and a second name of the photograph shares its failure rather than its sizes.
TEST_F(SizesRun, ASizeThatCannotBeWrittenLeavesNoneOfThePhotographsSizes) {
  fs::create_directories(dir / "trip/thumbs/a@2x.jpg");  // a folder at the larger size's name
  const kit::BenchResult run =
      RunBench({"--size", "200,400", "--output", "thumbs", "--overwrite", "--keep-going",
                photo.string(), (dir / "trip/./a.jpg").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("1 of 2 files failed"), std::string::npos) << run.errors;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "trip/thumbs"), fs::directory_iterator()),
            1);
  EXPECT_TRUE(fs::is_directory(dir / "trip/thumbs/a@2x.jpg"));
  EXPECT_EQ(kit::ReadFile(photo), original);
}

TEST_F(SizesRun, APresetGivesItsChoicesAndTheCommandLineWins) {
  kit::BenchResult run = Run({"--preset", "webp-1x-2x"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(SizeOf(dir / "trip/thumbs/a.webp"), (std::pair<int32_t, int32_t>{200, 200}));
  EXPECT_EQ(SizeOf(dir / "trip/thumbs/a@2x.webp"), (std::pair<int32_t, int32_t>{400, 400}));
  run = Run({"--preset", "webp-1x-2x", "--output", "small", "--size", "50,100"});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(SizeOf(dir / "trip/small/a@2x.webp"), (std::pair<int32_t, int32_t>{100, 100}));
  EXPECT_EQ(kit::ReadFile(photo), original);
  run = Run({"--preset", "no-such-preset"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find("no-such-preset"), std::string::npos);
}

TEST_F(SizesRun, UsageErrorsTouchNothing) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--size", "200,abc"},
                                             {"--size", "300x"},
                                             {"--fit", "stretch"},
                                             {"--name", "{nope}.{ext}"},
                                             {"--name", "sub/{name}.{ext}"},
                                             {"--size", "200,400", "--name", "{name}.{ext}"},
                                             {"--size", "200,400", "--keep-original"}}) {
    const kit::BenchResult run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args[0] << " " << args[1] << ": " << run.errors;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "trip"), fs::directory_iterator()), 1);
  EXPECT_EQ(kit::ReadFile(photo), original);
}

TEST_F(SizesRun, KeptDatesInPlaceAndElsewhere) {
  // 2001-02-03 04:05:06.123456789 UTC.
  const timespec when[2] = {{981173106, 123456789}, {981173106, 123456789}};
  const auto modified = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return std::pair{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  };
  const std::pair<time_t, long> expected{981173106, 123456789};
  ASSERT_EQ(::utimensat(AT_FDCWD, photo.c_str(), when, 0), 0);
  ASSERT_EQ(Run({"--keep-dates", "--size", "100,200", "--output", "thumbs"}).exitCode, 0);
  EXPECT_EQ(modified(dir / "trip/thumbs/a.jpg"), expected);
  EXPECT_EQ(modified(dir / "trip/thumbs/a@2x.jpg"), expected);
  ASSERT_EQ(Run({"--output", "plain"}).exitCode, 0);
  EXPECT_NE(modified(dir / "trip/plain/a.jpg"), expected);
  ASSERT_EQ(Run({"--keep-dates", "--keep-original"}).exitCode, 0);
  EXPECT_NE(kit::ReadFile(photo), original);
  EXPECT_EQ(modified(photo), expected);
  EXPECT_EQ(kit::ReadFile(dir / "trip/a_orig.jpg"), original);
}

// A PNG of one pixel carrying the Thumb::URI text, as file managers write their previews (the
// chunks' checksums are not looked at).
Bytes CachedPreview(const std::string& uri) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&](const std::string& type, const std::string& data) {
    const uint32_t length = static_cast<uint32_t>(data.size());
    for (int shift : {24, 16, 8, 0}) png.push_back(static_cast<uint8_t>(length >> shift));
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), data.begin(), data.end());
    for (int i = 0; i < 4; ++i) png.push_back(0);
  };
  chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13));
  chunk("tEXt", std::string("Thumb::URI") + '\0' + uri);
  chunk("IEND", "");
  return png;
}

std::string Md5Hex(const std::string& text) {
  const std::string command = "printf '%s' '" + text + "' | md5sum";
  FILE* pipe = ::popen(command.c_str(), "r");
  char digest[33] = {};
  EXPECT_EQ(std::fread(digest, 1, 32, pipe), 32u);
  ::pclose(pipe);
  return digest;
}

TEST_F(SizesRun, AnInPlaceRunForgetsTheFileManagersPreviewsOfThePhotograph) {
  const fs::path cache = dir / "cache";
  const char* before = std::getenv("XDG_CACHE_HOME");
  const std::optional<std::string> saved =
      before ? std::optional<std::string>(before) : std::nullopt;
  ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
  const std::string uri = PreviewCacheUri(fs::absolute(photo));
  const fs::path preview = cache / "thumbnails/normal" / (Md5Hex(uri) + ".png");
  const fs::path large = cache / "thumbnails/large" / (Md5Hex(uri) + ".png");
  fs::create_directories(preview.parent_path());
  fs::create_directories(large.parent_path());
  kit::WriteFile(preview, CachedPreview(uri));
  kit::WriteFile(large, CachedPreview(uri));
  // Written elsewhere, the photograph is as it was, and so are its previews.
  ASSERT_EQ(Run({"--output", "thumbs"}).exitCode, 0);
  EXPECT_TRUE(fs::exists(preview));
  ASSERT_EQ(Run({}).exitCode, 0);
  EXPECT_FALSE(fs::exists(preview));
  EXPECT_FALSE(fs::exists(large));
  if (saved) {
    ::setenv("XDG_CACHE_HOME", saved->c_str(), 1);
  } else {
    ::unsetenv("XDG_CACHE_HOME");
  }
}

}  // namespace

// The HEIF reader and writer, with fixtures made here through libheif's own API (linked into this
// program; the codec opens its own copy when first used).
#include <gtest/gtest.h>

#include <lcms2.h>
#include <libheif/heif.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CodecKit.h"
#include "ColorProfile.h"
#include "Heif.h"
#include "Orientation.h"

namespace {

using codeckit::GrayProfile;
using codeckit::MakeBitmap;
using codeckit::MeanColour;
using codeckit::MessageOf;
using codeckit::Near;
using codeckit::Quadrants;
using codeckit::RgbProfile;
using codeckit::StartsWith;

using TFile = std::vector<uint8_t>;

constexpr const char* kDamaged = "The HEIF file is damaged";
constexpr const char* kTooLarge = "The picture is too large";

// ---- Fixtures through libheif ----

void Ok(const heif_error& error) {
  if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
}

heif_error Collect(heif_context*, const void* data, size_t size, void* file) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  static_cast<TFile*>(file)->insert(static_cast<TFile*>(file)->end(), bytes, bytes + size);
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

struct THeifFixture {
  int32_t Width = 64;
  int32_t Height = 48;
  // 0x00BBGGRR; Quadrants when empty.
  std::function<uint32_t(int32_t, int32_t)> Colour;
  // With it, the picture has an alpha channel; without, none.
  std::function<uint8_t(int32_t, int32_t)> Alpha;
  bool Premultiplied = false;
  int Depth = 8;
  const char* Chroma = "444";
  std::optional<std::array<uint16_t, 3>> Nclx;  // primaries, transfer, matrix
  std::vector<uint8_t> Icc;
  std::vector<uint8_t> Exif;  // a bare TIFF structure
  heif_orientation Orientation = heif_orientation_normal;
  int ThumbnailBox = 0;  // the thumbnail's longer side; none when 0
  // A thumbnail of its own (any proportions) assigned to the primary.
  std::optional<std::array<int32_t, 2>> OtherThumbnail;
};

uint32_t ColourAt(const THeifFixture& fixture, int32_t x, int32_t y) {
  return fixture.Colour ? fixture.Colour(x, y) : Quadrants(x, y, fixture.Width, fixture.Height);
}

struct TImageRelease {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
using TImage = std::unique_ptr<heif_image, TImageRelease>;

TImage MakeImage(const THeifFixture& fixture, int32_t width, int32_t height) {
  const bool alpha = static_cast<bool>(fixture.Alpha);
  const bool deep = fixture.Depth > 8;
  const heif_chroma chroma =
      deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
           : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* made = nullptr;
  Ok(heif_image_create(width, height, heif_colorspace_RGB, chroma, &made));
  TImage image(made);
  Ok(heif_image_add_plane(made, heif_channel_interleaved, width, height, fixture.Depth));
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(made, heif_channel_interleaved, &stride);
  const int channels = alpha ? 4 : 3;
  const uint32_t top = (1u << fixture.Depth) - 1;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t colour = ColourAt(fixture, x, y);
      const uint32_t a = alpha ? fixture.Alpha(x, y) : 255;
      for (int c = 0; c < channels; ++c) {
        uint32_t value = c < 3 ? (colour >> (8 * c)) & 0xFF : a;
        if (c < 3 && fixture.Premultiplied) value = (value * a + 127) / 255;
        value = (value * top + 127) / 255;
        uint8_t* at = plane + y * stride + (x * channels + c) * (deep ? 2 : 1);
        if (deep) {
          at[0] = static_cast<uint8_t>(value);
          at[1] = static_cast<uint8_t>(value >> 8);
        } else {
          at[0] = static_cast<uint8_t>(value);
        }
      }
    }
  }
  if (fixture.Premultiplied) heif_image_set_premultiplied_alpha(made, 1);
  if (fixture.Nclx) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    nclx->color_primaries = static_cast<heif_color_primaries>((*fixture.Nclx)[0]);
    nclx->transfer_characteristics = static_cast<heif_transfer_characteristics>((*fixture.Nclx)[1]);
    nclx->matrix_coefficients = static_cast<heif_matrix_coefficients>((*fixture.Nclx)[2]);
    nclx->full_range_flag = 1;
    const heif_error error = heif_image_set_nclx_color_profile(made, nclx);
    heif_nclx_color_profile_free(nclx);
    Ok(error);
  }
  if (!fixture.Icc.empty()) {
    Ok(heif_image_set_raw_color_profile(made, "prof", fixture.Icc.data(), fixture.Icc.size()));
  }
  return image;
}

TFile MakeHeif(const THeifFixture& fixture) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  heif_encoding_options* options = heif_encoding_options_alloc();
  TFile file;
  try {
    Ok(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder));
    Ok(heif_encoder_set_lossy_quality(encoder, 92));
    Ok(heif_encoder_set_parameter(encoder, "chroma", fixture.Chroma));
    Ok(heif_encoder_set_parameter(encoder, "preset", "veryfast"));
    options->image_orientation = fixture.Orientation;
    options->macOS_compatibility_workaround_no_nclx_profile = 0;  // write the colour box given
    const TImage image = MakeImage(fixture, fixture.Width, fixture.Height);
    heif_image_handle* primary = nullptr;
    Ok(heif_context_encode_image(context, image.get(), encoder, options, &primary));
    if (fixture.ThumbnailBox > 0) {
      heif_image_handle* thumbnail = nullptr;
      Ok(heif_context_encode_thumbnail(context, image.get(), primary, encoder, options,
                                       fixture.ThumbnailBox, &thumbnail));
      if (thumbnail == nullptr) throw std::runtime_error("no thumbnail was made");
      heif_image_handle_release(thumbnail);
    }
    if (fixture.OtherThumbnail) {
      const TImage other =
          MakeImage(fixture, (*fixture.OtherThumbnail)[0], (*fixture.OtherThumbnail)[1]);
      heif_image_handle* thumbnail = nullptr;
      Ok(heif_context_encode_image(context, other.get(), encoder, options, &thumbnail));
      // libheif 1.15 writes the reference the wrong way round (from its first image to its
      // second); the count of thumbnails is checked where this is used.
      Ok(heif_context_assign_thumbnail(context, thumbnail, primary));
      heif_image_handle_release(thumbnail);
    }
    if (!fixture.Exif.empty()) {
      Ok(heif_context_add_exif_metadata(context, primary, fixture.Exif.data(),
                                        static_cast<int>(fixture.Exif.size())));
    }
    Ok(heif_context_set_primary_image(context, primary));
    heif_image_handle_release(primary);
    heif_writer writer{1, Collect};
    Ok(heif_context_write(context, &writer, &file));
  } catch (...) {
    heif_encoding_options_free(options);
    if (encoder != nullptr) heif_encoder_release(encoder);
    heif_context_free(context);
    throw;
  }
  heif_encoding_options_free(options);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return file;
}

// ---- Reading files back ----

std::unique_ptr<TPictureReader> Open(const TFile& file, const TDecodeLimits& limits = {}) {
  return NewHeifReader(file, limits);
}

TBitmap DecodeWhole(const TFile& file, int32_t targetEdge = 0) {
  const auto reader = Open(file);
  return codeckit::DecodeUpright(*reader, targetEdge);
}

// Opens and decodes whole; the message of what raised, empty when nothing did.
std::string DecodeMessage(const TFile& file) {
  return MessageOf([&] {
    const auto reader = Open(file);
    TBitmapSink sink;
    reader->Decode(sink);
  });
}

// The four quadrants' mean colours, a quarter of each side kept clear of the edges between them.
std::array<uint32_t, 4> QuadrantMeans(const TBitmap& bitmap) {
  const int32_t w = bitmap.Width();
  const int32_t h = bitmap.Height();
  const int32_t mx = std::max(1, w / 8);
  const int32_t my = std::max(1, h / 8);
  return {MeanColour(bitmap, {mx, my, w / 2 - mx, h / 2 - my}),
          MeanColour(bitmap, {w / 2 + mx, my, w - mx, h / 2 - my}),
          MeanColour(bitmap, {mx, h / 2 + my, w / 2 - mx, h - my}),
          MeanColour(bitmap, {w / 2 + mx, h / 2 + my, w - mx, h - my})};
}

void ExpectQuadrants(const TBitmap& actual, const TBitmap& expected, int tolerance) {
  ASSERT_EQ(actual.Width(), expected.Width());
  ASSERT_EQ(actual.Height(), expected.Height());
  const auto got = QuadrantMeans(actual);
  const auto want = QuadrantMeans(expected);
  for (int q = 0; q < 4; ++q) {
    EXPECT_TRUE(Near(got[q], want[q], tolerance))
        << "quadrant " << q << ": " << std::hex << got[q] << " for " << want[q];
  }
}

TBitmap FixtureBitmap(const THeifFixture& fixture) {
  return MakeBitmap(fixture.Width, fixture.Height,
                    [&](int32_t x, int32_t y) { return ColourAt(fixture, x, y); });
}

// ---- Editing a file's boxes ----

struct TBoxAt {
  std::string Type;
  std::size_t Offset = 0;  // of the box's size field
  std::size_t Size = 0;
  std::size_t Header = 8;
};

// Every box, the children of the containers that hold the items' properties included.
std::vector<TBoxAt> Boxes(const TFile& file, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, file.size());
  std::vector<TBoxAt> boxes;
  while (from + 8 <= to) {
    const std::size_t size = std::size_t{file[from]} << 24 | std::size_t{file[from + 1]} << 16 |
                             std::size_t{file[from + 2]} << 8 | file[from + 3];
    TBoxAt box{std::string(reinterpret_cast<const char*>(&file[from + 4]), 4), from, size};
    if (size < 8 || from + size > to) break;
    boxes.push_back(box);
    // Where the children start past the header (and a full box's version and flags).
    std::size_t children = 0;
    if (box.Type == "meta") children = 12;
    if (box.Type == "iprp" || box.Type == "ipco") children = 8;
    if (box.Type == "iinf") children = 14;  // version 0: a 16-bit count
    if (children != 0) {
      const auto inner = Boxes(file, from + children, from + size);
      boxes.insert(boxes.end(), inner.begin(), inner.end());
    }
    from += size;
  }
  return boxes;
}

std::vector<TBoxAt> BoxesOfType(const TFile& file, const std::string& type) {
  std::vector<TBoxAt> found;
  for (const TBoxAt& box : Boxes(file)) {
    if (box.Type == type) found.push_back(box);
  }
  return found;
}

void PutBig32(TFile& file, std::size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}
void PutBig16(TFile& file, std::size_t at, uint16_t value) {
  file[at] = static_cast<uint8_t>(value >> 8);
  file[at + 1] = static_cast<uint8_t>(value);
}

// Every 'ispe' that declares width x height now declares newWidth x newHeight.
TFile WithIspe(TFile file, uint32_t width, uint32_t height, uint32_t newWidth, uint32_t newHeight) {
  for (const TBoxAt& ispe : BoxesOfType(file, "ispe")) {
    const std::size_t at = ispe.Offset + 12;
    const TFile declared(file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(at + 8));
    TFile probe(8);
    PutBig32(probe, 0, width);
    PutBig32(probe, 4, height);
    if (declared != probe) continue;
    PutBig32(file, at, newWidth);
    PutBig32(file, at + 4, newHeight);
  }
  return file;
}

// ---- Profiles ----

std::vector<uint8_t> AdobeRgbLikeProfile() {
  return RgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2);
}

// An EXIF TIFF structure, big-endian, whose IFD0 holds only the orientation tag.
std::vector<uint8_t> ExifWithOrientation(uint16_t orientation) {
  return {'M',
          'M',
          0,
          42,
          0,
          0,
          0,
          8,  // header, IFD0 at 8
          0,
          1,  // one entry
          0x01,
          0x12,
          0,
          3,
          0,
          0,
          0,
          1,  // orientation, SHORT, 1
          static_cast<uint8_t>(orientation >> 8),
          static_cast<uint8_t>(orientation),
          0,
          0,
          0,
          0,
          0,
          0};  // no next IFD
}

// ---- Format detection ----

TFile Ftyp(const std::vector<std::string>& brands, uint32_t declaredSize = 0) {
  TFile head(8, 0);
  head[4] = 'f', head[5] = 't', head[6] = 'y', head[7] = 'p';
  for (std::size_t i = 0; i < brands.size(); ++i) {
    head.insert(head.end(), brands[i].begin(), brands[i].end());
    if (i == 0) head.insert(head.end(), {0, 0, 0, 0});  // minor version
  }
  PutBig32(head, 0, declaredSize != 0 ? declaredSize : static_cast<uint32_t>(head.size()));
  head.insert(head.end(), {0, 0, 0, 8, 'm', 'e', 't', 'a'});  // what follows the box
  return head;
}

TEST(HeifDetect, BrandsDecide) {
  struct TCase {
    const char* name;
    TFile head;
    bool heif;
  };
  const TCase cases[] = {
      {"heic major", Ftyp({"heic", "mif1"}), true},
      {"heix major", Ftyp({"heix"}), true},
      {"mif1 compatible only", Ftyp({"abcd", "miaf", "mif1"}), true},
      {"msf1 sequence", Ftyp({"msf1", "hevc"}), true},
      {"AVIF major", Ftyp({"avif", "mif1", "miaf"}), false},
      {"AVIF among compatible", Ftyp({"mif1", "avif"}), false},
      {"AVIF sequence", Ftyp({"msf1", "avis"}), false},
      {"no HEIF brand", Ftyp({"isom", "mp41"}), false},
      // A brand past the box's own size belongs to whatever follows it.
      {"brand past the box", Ftyp({"isom", "mp41", "heic"}, 20), false},
      {"not ftyp", TFile{0, 0, 0, 16, 'm', 'o', 'o', 'v', 'h', 'e', 'i', 'c', 0, 0, 0, 0}, false},
      {"cut short", TFile{0, 0, 0, 16, 'f', 't', 'y', 'p', 'h', 'e'}, false},
      {"empty", TFile{}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsHeif(c.head), c.heif);
  }
}

// ---- The writer, read back by the reader ----

TEST(HeifWriter, QuadrantsComeBackAtEverySize) {
  struct TCase {
    int32_t width;
    int32_t height;
  };
  // Sizes that x265's blocks divide, and odd ones that libheif crops from a padded tile.
  for (const TCase c : {TCase{64, 48}, TCase{33, 17}, TCase{8, 8}, TCase{130, 90}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    const TBitmap source = MakeBitmap(c.width, c.height, [&](int32_t x, int32_t y) {
      return Quadrants(x, y, c.width, c.height);
    });
    const TBytes encoded = EncodeHeif(source, 90);
    const TFile file(encoded.Begin(), encoded.Begin() + encoded.Size);
    EXPECT_TRUE(IsHeif(file));
    const auto reader = Open(file);
    EXPECT_EQ(reader->Header().Format, TImageFormat::Heif);
    EXPECT_EQ(reader->Header().Width, c.width);
    EXPECT_EQ(reader->Header().Height, c.height);
    EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
    EXPECT_TRUE(reader->Header().ColorProfile.empty());
    ExpectQuadrants(codeckit::DecodeUpright(*reader), source, 10);
  }
}

TEST(HeifWriter, SaysSrgbInHevcMainWithNothingElse) {
  const TBitmap source =
      MakeBitmap(40, 30, [](int32_t x, int32_t y) { return Quadrants(x, y, 40, 30); });
  const TBytes encoded = EncodeHeif(source, 80);
  heif_context* context = heif_context_alloc();
  Ok(heif_context_read_from_memory_without_copy(context, encoded.Begin(), encoded.Size, nullptr));
  heif_image_handle* handle = nullptr;
  Ok(heif_context_get_primary_image_handle(context, &handle));
  ASSERT_EQ(heif_image_handle_get_color_profile_type(handle), heif_color_profile_type_nclx);
  heif_color_profile_nclx* nclx = nullptr;
  Ok(heif_image_handle_get_nclx_color_profile(handle, &nclx));
  EXPECT_EQ(nclx->color_primaries, 1);
  EXPECT_EQ(nclx->transfer_characteristics, 13);
  EXPECT_EQ(nclx->matrix_coefficients, 6);
  EXPECT_EQ(nclx->full_range_flag, 1);
  heif_nclx_color_profile_free(nclx);
  EXPECT_EQ(heif_image_handle_get_number_of_thumbnails(handle), 0);
  EXPECT_EQ(heif_image_handle_get_number_of_metadata_blocks(handle, nullptr), 0);
  EXPECT_EQ(heif_image_handle_has_alpha_channel(handle), 0);
  heif_image_handle_release(handle);
  heif_context_free(context);
  // The HEVC configuration (hvcC) names the Main or Main Still Picture profile and 4:2:0 chroma,
  // which every HEIC decoder takes: general_profile_idc in the low bits of its second byte,
  // chroma_format_idc in those of its seventeenth.
  const std::string_view file(reinterpret_cast<const char*>(encoded.Begin()), encoded.Size);
  const std::size_t box = file.find("hvcC");
  ASSERT_NE(box, std::string_view::npos);
  ASSERT_GT(file.size(), box + 4 + 16);
  const int profile = uint8_t(file[box + 4 + 1]) & 0x1F;
  EXPECT_TRUE(profile == 1 || profile == 3) << profile;
  EXPECT_EQ(uint8_t(file[box + 4 + 16]) & 0x03, 1);
}

// At 4:2:0 a one-pixel border shares its chroma with the pixel inside it, but keeps its own
// luminance: it stays a darker, red ring around a lighter inside.
TEST(HeifWriter, OnePixelBorderStaysARing) {
  constexpr int32_t kSide = 32;
  const TBitmap source = MakeBitmap(kSide, kSide, [](int32_t x, int32_t y) -> uint32_t {
    const bool border = x == 0 || y == 0 || x == kSide - 1 || y == kSide - 1;
    return border ? 0x0000FF : 0xFFFFFF;  // red on white
  });
  const TBytes encoded = EncodeHeif(source, 90);
  const TBitmap decoded = DecodeWhole(TFile(encoded.Begin(), encoded.Begin() + encoded.Size));
  const auto green = [](uint32_t colour) { return int(colour >> 8 & 0xFF); };
  for (const auto& [x, y] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{kSide - 1, 20}}) {
    const uint32_t ring = decoded.Pixel(x, y);
    EXPECT_GT(int(ring & 0xFF), 140) << x << "," << y << std::hex << " " << ring;
    const uint32_t inside = decoded.Pixel(x == 0           ? 1
                                          : x == kSide - 1 ? kSide - 2
                                                           : x,
                                          y == 0           ? 1
                                          : y == kSide - 1 ? kSide - 2
                                                           : y);
    EXPECT_GT(green(inside), green(ring) + 60) << x << "," << y << std::hex << " " << inside;
  }
  EXPECT_TRUE(Near(decoded.Pixel(16, 16), 0xFFFFFF, 12)) << std::hex << decoded.Pixel(16, 16);
}

// ---- The reader on what other writers make ----

TEST(HeifReader, AlphaIsLaidOnTheMatte) {
  // Left half opaque blue, right half half-covered red, bottom rows fully transparent.
  THeifFixture fixture;
  fixture.Colour = [](int32_t x, int32_t) -> uint32_t { return x < 32 ? 0xFF0000 : 0x0000FF; };
  fixture.Alpha = [](int32_t x, int32_t y) -> uint8_t {
    if (y >= 32) return 0;
    return x < 32 ? 255 : 128;
  };
  for (const bool premultiplied : {false, true}) {
    SCOPED_TRACE(premultiplied ? "premultiplied" : "straight");
    fixture.Premultiplied = premultiplied;
    const TFile file = MakeHeif(fixture);
    const auto reader = Open(file);
    reader->Matte = 0x00FF00;  // green
    const TBitmap decoded = codeckit::DecodeUpright(*reader);
    EXPECT_TRUE(Near(MeanColour(decoded, {4, 4, 28, 28}), 0xFF0000, 8));
    EXPECT_TRUE(Near(MeanColour(decoded, {36, 4, 60, 28}), 0x008080, 10));
    EXPECT_TRUE(Near(MeanColour(decoded, {4, 36, 60, 46}), 0x00FF00, 8));
  }
}

TEST(HeifReader, TenAndTwelveBitSourcesComeAsEightBits) {
  for (const int depth : {10, 12}) {
    SCOPED_TRACE(depth);
    THeifFixture fixture;
    fixture.Depth = depth;
    TFile file;
    try {
      file = MakeHeif(fixture);
    } catch (const std::exception& e) {
      std::cout << "x265 here does not encode " << depth << " bits: " << e.what() << "\n";
      continue;
    }
    ExpectQuadrants(DecodeWhole(file), FixtureBitmap(fixture), 8);
  }
}

TEST(HeifReader, ReportsTheProfileItCarries) {
  struct TCase {
    const char* name;
    std::optional<std::array<uint16_t, 3>> nclx;
    std::vector<uint8_t> icc;
    std::vector<uint8_t> expected;
    bool gray;
  };
  const std::vector<uint8_t> adobe = AdobeRgbLikeProfile();
  const std::vector<uint8_t> gray = GrayProfile();
  const std::vector<uint8_t> p3 = ProfileForCodePoints(12, 13);
  ASSERT_FALSE(p3.empty());
  const TCase cases[] = {
      {"nclx Display P3", std::array<uint16_t, 3>{12, 13, 6}, {}, p3, false},
      {"nclx sRGB", std::array<uint16_t, 3>{1, 13, 6}, {}, {}, false},
      {"nclx BT.709", std::array<uint16_t, 3>{1, 1, 1}, {}, {}, false},
      {"nothing said", std::nullopt, {}, {}, false},
      {"ICC", std::nullopt, adobe, adobe, false},
      {"gray ICC", std::nullopt, gray, gray, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    THeifFixture fixture;
    fixture.Nclx = c.nclx;
    fixture.Icc = c.icc;
    if (c.gray) fixture.Colour = [](int32_t x, int32_t) { return x < 32 ? 0x404040u : 0xC0C0C0u; };
    const TFile file = MakeHeif(fixture);
    const auto reader = Open(file);
    EXPECT_EQ(reader->Header().ColorProfile, c.expected);
    EXPECT_EQ(reader->Header().Gray, c.gray);
    // The matrix the colour box names is the one the samples are converted with.
    ExpectQuadrants(codeckit::DecodeUpright(*reader), FixtureBitmap(fixture), 8);
  }
}

// libheif turns the picture by the file's rotation and mirror boxes; the EXIF orientation a
// camera also writes says the same turn again, and must not be applied on top.
TEST(HeifReader, ExifOrientationIsNotApplied) {
  THeifFixture fixture;
  fixture.Exif = ExifWithOrientation(6);
  const TFile file = MakeHeif(fixture);
  {
    // The fixture does carry the block.
    heif_context* context = heif_context_alloc();
    Ok(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr));
    heif_image_handle* handle = nullptr;
    Ok(heif_context_get_primary_image_handle(context, &handle));
    EXPECT_EQ(heif_image_handle_get_number_of_metadata_blocks(handle, "Exif"), 1);
    heif_image_handle_release(handle);
    heif_context_free(context);
  }
  const auto reader = Open(file);
  EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
  EXPECT_EQ(reader->Width(), 64);
  EXPECT_EQ(reader->Height(), 48);
  ExpectQuadrants(codeckit::DecodeUpright(*reader), FixtureBitmap(fixture), 8);
}

// libheif writes the rotation (irot) and mirror (imir) boxes for an orientation given as it
// encodes, and applies them as it decodes: the reader hands over the turned picture, with its
// sides swapped for a quarter turn, and leaves nothing more to turn.
TEST(HeifReader, RotationAndMirrorBoxesAreApplied) {
  // 64 x 48 is stored as a cropped tile of a grid, 128 x 64 as a plain image.
  for (const auto& [width, height] : {std::pair{64, 48}, std::pair{128, 64}}) {
    for (int value = 1; value <= 8; ++value) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " orientation " +
                   std::to_string(value));
      THeifFixture fixture;
      fixture.Width = width;
      fixture.Height = height;
      fixture.Orientation = static_cast<heif_orientation>(value);
      const TFile file = MakeHeif(fixture);
      if (value != 1) {
        EXPECT_FALSE(BoxesOfType(file, "irot").empty() && BoxesOfType(file, "imir").empty());
      }
      const auto reader = Open(file);
      const auto orientation = static_cast<TOrientation>(value);
      const bool swapped = SwapsSides(orientation);
      EXPECT_EQ(reader->Header().Orientation, TOrientation::Upright);
      EXPECT_EQ(reader->Header().Width, swapped ? height : width);
      EXPECT_EQ(reader->Header().Height, swapped ? width : height);
      ExpectQuadrants(codeckit::DecodeUpright(*reader),
                      TurnUpright(FixtureBitmap(fixture), orientation), 8);
    }
  }
}

// The file's own thumbnail stands in for the picture when it is at least as large as the
// thumbnail to be made, and of the picture's proportions.
TEST(HeifReader, ThumbnailImageUsedWhenLargeEnough) {
  THeifFixture fixture;
  fixture.Width = 400;
  fixture.Height = 200;
  fixture.ThumbnailBox = 100;  // 100 x 50
  const TFile file = MakeHeif(fixture);
  struct TCase {
    int32_t target;
    int32_t width;
    int32_t height;
  };
  for (const TCase c : {TCase{80, 100, 50}, TCase{100, 100, 50}, TCase{101, 400, 200},
                        TCase{180, 400, 200}, TCase{-1, 400, 200}}) {
    SCOPED_TRACE(c.target);
    const auto reader = Open(file);
    reader->ChooseSize(c.target);
    EXPECT_EQ(reader->Width(), c.width);
    EXPECT_EQ(reader->Height(), c.height);
    const TBitmap decoded = codeckit::DecodeUpright(*reader);
    EXPECT_EQ(decoded.Width(), c.width);
    ExpectQuadrants(
        decoded,
        MakeBitmap(c.width, c.height,
                   [&](int32_t x, int32_t y) { return Quadrants(x, y, c.width, c.height); }),
        10);
    EXPECT_EQ(reader->Header().Width, 400);
  }
  const auto reader = Open(file);
  EXPECT_EQ(MessageOf([&] { reader->ChooseSize(0); }), "Floating point division by zero");
}

TEST(HeifReader, ThumbnailOfOtherProportionsIsPassedOver) {
  THeifFixture fixture;
  fixture.Width = 400;
  fixture.Height = 300;
  fixture.OtherThumbnail = std::array<int32_t, 2>{120, 120};
  const TFile file = MakeHeif(fixture);
  heif_context* context = heif_context_alloc();
  Ok(heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr));
  heif_image_handle* handle = nullptr;
  Ok(heif_context_get_primary_image_handle(context, &handle));
  EXPECT_EQ(heif_image_handle_get_width(handle), 400);
  EXPECT_EQ(heif_image_handle_get_number_of_thumbnails(handle), 1);
  heif_image_handle_release(handle);
  heif_context_free(context);
  const auto reader = Open(file);
  reader->ChooseSize(100);
  EXPECT_EQ(reader->Width(), 400);
  EXPECT_EQ(reader->Height(), 300);
}

TEST(HeifReader, HandsRowsOverInBandsAndStopsWhenCancelled) {
  THeifFixture fixture;
  fixture.Width = 40;
  fixture.Height = 200;
  const TFile file = MakeHeif(fixture);

  struct TCountingSink : TRowSink {
    int32_t rows = 0;
    int32_t calls = 0;
    void Begin(const TRowShape& shape) override { EXPECT_EQ(shape.Height, 200); }
    void Rows(const uint8_t*, std::size_t stride, int32_t count) override {
      EXPECT_EQ(stride, 40u * 3);
      rows += count;
      ++calls;
    }
  } sink;
  Open(file)->Decode(sink);
  EXPECT_EQ(sink.rows, 200);
  EXPECT_GT(sink.calls, 1);

  const std::atomic<bool> cancelled{true};
  const auto reader = Open(file);
  reader->Cancelled = &cancelled;
  TBitmapSink whole;
  EXPECT_EQ(MessageOf([&] { reader->Decode(whole); }), "Cancelled");
}

// ---- Grids ----

// A grid's tiles are put together by libheif, which allocates the picture at the size the grid
// declares, not the one the item's properties declare.
TEST(HeifReader, GridDeclaresTheSizeThatCounts) {
  THeifFixture fixture;  // 64 x 48: one padded tile in a grid
  const TFile file = MakeHeif(fixture);
  const std::vector<TBoxAt> idat = BoxesOfType(file, "idat");
  if (idat.empty()) GTEST_SKIP() << "libheif here writes this size without a grid";
  ASSERT_EQ(idat[0].Size, 16u);  // version, 16-bit fields, one tile, the output size
  ASSERT_EQ(file[idat[0].Offset + 9] & 1, 0);
  ExpectQuadrants(DecodeWhole(file), FixtureBitmap(fixture), 8);

  TFile huge = file;
  PutBig16(huge, idat[0].Offset + 12, 30000);
  PutBig16(huge, idat[0].Offset + 14, 30000);
  EXPECT_TRUE(StartsWith(MessageOf([&] { Open(huge); }), kTooLarge))
      << MessageOf([&] { Open(huge); });

  TFile larger = file;
  PutBig16(larger, idat[0].Offset + 12, 80);
  PutBig16(larger, idat[0].Offset + 14, 80);
  EXPECT_TRUE(StartsWith(DecodeMessage(larger), kDamaged)) << DecodeMessage(larger);
}

// ---- Damage and hostility ----

TEST(HeifReader, DeclaredGiantInATinyFileIsTooLarge) {
  THeifFixture fixture;
  fixture.Width = 64;
  fixture.Height = 64;
  const TFile file = WithIspe(MakeHeif(fixture), 64, 64, 60000, 60000);
  EXPECT_EQ(MessageOf([&] { Open(file); }), "The picture is too large (60000 x 60000 pixels)");
  // A picture within the caps but past what a file this small can carry.
  const TFile modest = WithIspe(MakeHeif(fixture), 64, 64, 7000, 7000);
  EXPECT_TRUE(StartsWith(MessageOf([&] { Open(modest); }), kTooLarge));
}

TEST(HeifReader, DamageRaises) {
  THeifFixture fixture;
  fixture.Width = 64;
  fixture.Height = 64;
  const TFile file = MakeHeif(fixture);
  const std::vector<TBoxAt> mdat = BoxesOfType(file, "mdat");
  const std::vector<TBoxAt> meta = BoxesOfType(file, "meta");
  ASSERT_EQ(mdat.size(), 1u);
  ASSERT_EQ(meta.size(), 1u);

  struct TCase {
    const char* name;
    TFile file;
  };
  std::vector<TCase> cases;
  cases.push_back({"cut in the data", TFile(file.begin(), file.end() - 20)});
  cases.push_back({"cut in the meta box", TFile(file.begin(), file.begin() + 100)});
  cases.push_back({"only the ftyp", TFile(file.begin(), file.begin() + 32)});
  TFile nal = file;
  PutBig32(nal, mdat[0].Offset + 8, 0x7FFFFF00);  // the first NAL unit's length
  cases.push_back({"NAL length past the data", nal});
  TFile metaSize = file;
  PutBig32(metaSize, meta[0].Offset, 0x00FFFFFF);
  cases.push_back({"meta box past the file", metaSize});
  TFile ispe = WithIspe(file, 64, 64, 0, 0);
  cases.push_back({"no pixels", ispe});
  TFile noPicture = file;
  std::memset(&noPicture[mdat[0].Offset + 8], 0, mdat[0].Size - 8);
  cases.push_back({"data zeroed", noPicture});
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = DecodeMessage(c.file);
    EXPECT_TRUE(StartsWith(message, kDamaged)) << message;
  }
}

// Whatever one byte is changed to, the reader raises one of its own failures or decodes the
// picture at the size it announced; it never crashes.
TEST(HeifReader, EveryByteChangedIsSurvived) {
  THeifFixture fixture;
  fixture.Width = 48;
  fixture.Height = 40;
  fixture.Alpha = [](int32_t x, int32_t) -> uint8_t { return x < 24 ? 255 : 100; };
  const TFile file = MakeHeif(fixture);
  for (std::size_t at = 0; at < file.size(); ++at) {
    for (const uint8_t change : {uint8_t{0xFF}, uint8_t{0x01}}) {
      TFile damaged = file;
      damaged[at] ^= change;
      SCOPED_TRACE(std::to_string(at) + " ^ " + std::to_string(change));
      const std::string message = MessageOf([&] {
        const auto reader = Open(damaged, TDecodeLimits::ForFuzzing());
        reader->ChooseSize(20);
        TBitmapSink sink;
        reader->Decode(sink);
        EXPECT_EQ(sink.RowsReceived(), reader->Height());
      });
      EXPECT_TRUE(message.empty() || StartsWith(message, kDamaged) ||
                  StartsWith(message, kTooLarge) || message == "Out of system resources")
          << message;
    }
  }
}

}  // namespace

// thumbwell-corpus: writes one large photo-like JPEG, the same bytes for the same arguments and
// libjpeg-turbo version.
//
//   thumbwell-corpus --width W --height H [--sampling 420|422|444|gray] [--progressive]
//                    [--quality Q] [--seed S] [--exif-orientation N] [--icc p3|adobe] OUT.jpg
//
// Like a camera's file it can carry an EXIF block (APP1) with the orientation tag, and an ICC
// profile (APP2) of a wide-gamut colour space, so that the work a reader does for them is measured
// too.
//
// A flat or purely random picture would make the benchmark lie: flat pictures cost the entropy
// decoder almost nothing and white noise costs far more than photographs. So the picture mixes
// what photographs have: large smooth gradients (sky, walls), regions with hard curved edges
// between them (objects), straight repeated edges (buildings), fine texture whose strength varies
// over the picture (foliage beside out-of-focus areas) and sensor grain. At quality 90 with 4:2:0
// it comes to about 2.5 bits per pixel, as camera photographs of that quality do.
//
// All arithmetic is integer and every random value comes from a hash of its coordinates and the
// seed, so the output does not depend on the compiler or on the order of evaluation. Rows are
// made one at a time and handed to the encoder: memory stays at a row however large the picture.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>

namespace {

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  h *= 0x846CA68Bu;
  h ^= h >> 16;
  return h;
}

// Smoothstep of a fraction in 1/256ths: 3t^2 - 2t^3, still in 1/256ths.
int32_t Ease(int32_t t) {
  return (t * t * (768 - 2 * t)) >> 16;
}

// Value noise: random lattice values 0..255 every `cell` pixels, eased bilinear in between.
// Returns 0..255.
int32_t Noise(int32_t x, int32_t y, int32_t cell, uint32_t seed) {
  const auto cx = static_cast<uint32_t>(x / cell);
  const auto cy = static_cast<uint32_t>(y / cell);
  const int32_t fx = Ease((x % cell) * 256 / cell);
  const int32_t fy = Ease((y % cell) * 256 / cell);
  const auto v00 = static_cast<int32_t>(Hash(cx, cy, seed) & 255);
  const auto v10 = static_cast<int32_t>(Hash(cx + 1, cy, seed) & 255);
  const auto v01 = static_cast<int32_t>(Hash(cx, cy + 1, seed) & 255);
  const auto v11 = static_cast<int32_t>(Hash(cx + 1, cy + 1, seed) & 255);
  const int32_t top = v00 * 256 + (v10 - v00) * fx;
  const int32_t bottom = v01 * 256 + (v11 - v01) * fx;
  return (top * 256 + (bottom - top) * fy) >> 16;
}

struct TRGB {
  int32_t r, g, b;
};

// Colours of the regions: sky, foliage, brick, stone, skin, shadow, water, sand.
constexpr std::array<TRGB, 8> kPalette{{{120, 160, 215},
                                        {70, 110, 45},
                                        {160, 80, 60},
                                        {135, 130, 120},
                                        {215, 170, 140},
                                        {40, 38, 45},
                                        {50, 95, 120},
                                        {205, 185, 140}}};

uint8_t Clamp(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

class TScene {
 public:
  TScene(int32_t width, int32_t height, uint32_t seed)
      : width_(width), height_(height), seed_(seed), longer_(width > height ? width : height) {}

  // One row of RGB (or gray, the luma of the same picture) pixels.
  void Row(int32_t y, bool gray, uint8_t* out) const {
    for (int32_t x = 0; x < width_; ++x) {
      // Regions with hard, curved borders: bands of a slow noise.
      const int32_t regionNoise = Noise(x, y, longer_ / 6, seed_ + 1) * 3 +
                                  Noise(x, y, longer_ / 24, seed_ + 2);  // 0..1020
      const int32_t region = (regionNoise * 8 / 1021 + static_cast<int32_t>(seed_)) & 7;
      const TRGB base = kPalette[static_cast<std::size_t>(region)];

      // Light falling across the scene, and a soft vignette toward the top.
      const int32_t light = Noise(x, y, longer_ / 3, seed_ + 3) - 128 + (y * 40 / height_) - 20;

      // How busy this part of the picture is: some areas nearly smooth, some full of detail.
      const int32_t busy = Noise(x, y, longer_ / 10, seed_ + 4);  // 0..255
      const int32_t detail = (Noise(x, y, 37, seed_ + 5) - 128) * 2 +
                             (Noise(x, y, 9, seed_ + 6) - 128) * 2 +
                             (Noise(x, y, 3, seed_ + 7) - 128);  // about -640..640
      const int32_t strength = 48 + busy * 3 / 4;                // 48..239
      int32_t texture = detail * strength * strength / (255 * 255 * 3);

      // Windows and bricks: straight edges on a grid, in two of the regions.
      if (region == 2 || region == 3) {
        const int32_t pitch = 24 + region * 8;
        if ((x % pitch) < 3 || (y % (pitch / 2)) < 2) texture -= 45;
      }

      const uint32_t grain = Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed_ + 8);
      const auto grainY = static_cast<int32_t>(grain & 7) + static_cast<int32_t>(grain >> 28) - 11;
      const auto grainR = static_cast<int32_t>((grain >> 8) & 3) - 2;
      const auto grainB = static_cast<int32_t>((grain >> 12) & 3) - 2;

      const int32_t shade = light + texture + grainY;
      const uint8_t r = Clamp(base.r + shade + grainR);
      const uint8_t g = Clamp(base.g + shade + (texture >> 2));
      const uint8_t b = Clamp(base.b + shade + grainB);
      if (gray) {
        out[x] = static_cast<uint8_t>((r * 77 + g * 150 + b * 29 + 128) >> 8);
      } else {
        out[3 * x] = r;
        out[3 * x + 1] = g;
        out[3 * x + 2] = b;
      }
    }
  }

 private:
  int32_t width_;
  int32_t height_;
  uint32_t seed_;
  int32_t longer_;
};

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v & 255));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// An EXIF block as cameras write it, little-endian: IFD0 with make, model, orientation and the
// resolution tags (the strings and rationals stored after the IFD).
std::vector<uint8_t> ExifBlock(int orientation) {
  const std::string make = "Thumbwell Bench";
  const std::string model = "Synthetic Camera 1";
  constexpr uint32_t kEntries = 5;
  constexpr uint32_t kIfdStart = 8;
  constexpr uint32_t kDataStart = kIfdStart + 2 + kEntries * 12 + 4;
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  Put32(tiff, kIfdStart);
  Put16(tiff, kEntries);
  uint32_t data = kDataStart;
  const auto entry = [&](uint32_t tag, uint32_t type, uint32_t count, uint32_t value) {
    Put16(tiff, tag);
    Put16(tiff, type);
    Put32(tiff, count);
    Put32(tiff, value);
  };
  const auto makeSize = static_cast<uint32_t>(make.size() + 1);
  const auto modelSize = static_cast<uint32_t>(model.size() + 1);
  entry(0x010F, 2, makeSize, data);  // Make, ASCII
  data += makeSize;
  entry(0x0110, 2, modelSize, data);  // Model, ASCII
  data += modelSize;
  entry(0x0112, 3, 1, static_cast<uint32_t>(orientation));  // Orientation, SHORT in place
  entry(0x011A, 5, 1, data);                                // XResolution, RATIONAL
  entry(0x011B, 5, 1, data + 8);                            // YResolution, RATIONAL
  Put32(tiff, 0);                                           // no IFD1
  tiff.insert(tiff.end(), make.begin(), make.end());
  tiff.push_back(0);
  tiff.insert(tiff.end(), model.begin(), model.end());
  tiff.push_back(0);
  for (int i = 0; i < 2; ++i) {
    Put32(tiff, 72);
    Put32(tiff, 1);
  }
  std::vector<uint8_t> block = {'E', 'x', 'i', 'f', 0, 0};
  block.insert(block.end(), tiff.begin(), tiff.end());
  return block;
}

// A matrix-shaper RGB profile made by Little CMS: Display P3 (sRGB's tone curve) or Adobe RGB
// (gamma 563/256), both with the D65 white.
std::vector<uint8_t> IccProfile(const std::string& name) {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const cmsCIExyYTRIPLE adobe{{0.640, 0.330, 1.0}, {0.210, 0.710, 1.0}, {0.150, 0.060, 1.0}};
  const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = name == "p3" ? cmsBuildParametricToneCurve(nullptr, 4, srgbCurve)
                                     : cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, name == "p3" ? &p3 : &adobe, curves);
  cmsFreeToneCurve(curve);
  const std::string description = name == "p3" ? "Display P3 (synthetic)" : "Adobe RGB (synthetic)";
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", description.c_str());
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
  cmsSetHeaderRenderingIntent(profile, INTENT_PERCEPTUAL);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  // The header's creation date (bytes 24 to 35, six big-endian numbers) is the time of saving;
  // a fixed one, 2020-01-01 12:00:00, makes the same arguments give the same bytes.
  constexpr uint16_t kDate[6] = {2020, 1, 1, 12, 0, 0};
  for (std::size_t i = 0; i < 6 && bytes.size() >= 36; ++i) {
    bytes[24 + 2 * i] = static_cast<uint8_t>(kDate[i] >> 8);
    bytes[25 + 2 * i] = static_cast<uint8_t>(kDate[i] & 255);
  }
  return bytes;
}

int Usage() {
  std::fprintf(stderr,
               "usage: thumbwell-corpus --width W --height H [--sampling 420|422|444|gray]\n"
               "                        [--progressive] [--quality Q] [--seed S]\n"
               "                        [--exif-orientation N] [--icc p3|adobe] OUT.jpg\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t width = 0;
  int32_t height = 0;
  std::string sampling = "420";
  bool progressive = false;
  int quality = 90;
  uint32_t seed = 1;
  int orientation = 0;
  std::string icc;
  const char* outPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--width" && hasValue) {
      width = std::atoi(argv[++i]);
    } else if (arg == "--height" && hasValue) {
      height = std::atoi(argv[++i]);
    } else if (arg == "--sampling" && hasValue) {
      sampling = argv[++i];
    } else if (arg == "--quality" && hasValue) {
      quality = std::atoi(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      seed = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--exif-orientation" && hasValue) {
      orientation = std::atoi(argv[++i]);
    } else if (arg == "--icc" && hasValue) {
      icc = argv[++i];
    } else if (arg == "--progressive") {
      progressive = true;
    } else if (arg.rfind("--", 0) != 0 && outPath == nullptr) {
      outPath = argv[i];
    } else {
      return Usage();
    }
  }
  const bool gray = sampling == "gray";
  if (width <= 0 || height <= 0 || outPath == nullptr ||
      (!gray && sampling != "420" && sampling != "422" && sampling != "444") || orientation < 0 ||
      orientation > 8 || (!icc.empty() && icc != "p3" && icc != "adobe")) {
    return Usage();
  }

  // Written beside the target and renamed at the end, so that an interrupted run leaves no file
  // that looks finished.
  const std::string partPath = std::string(outPath) + ".part";
  FILE* out = std::fopen(partPath.c_str(), "wb");
  if (out == nullptr) {
    std::perror(partPath.c_str());
    return 1;
  }

  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);  // a fatal error ends the program, which is what we want
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (!gray) {
    cinfo.comp_info[0].h_samp_factor = sampling == "444" ? 1 : 2;
    cinfo.comp_info[0].v_samp_factor = sampling == "420" ? 2 : 1;
  }
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // After the JFIF marker, where cameras and editors put them.
  if (orientation > 0) {
    const std::vector<uint8_t> exif = ExifBlock(orientation);
    jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  }
  if (!icc.empty()) {
    // One chunk: "ICC_PROFILE\0", sequence number 1 of 1, then the profile (a few hundred bytes).
    const std::vector<uint8_t> profile = IccProfile(icc);
    std::vector<uint8_t> chunk = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, 1, 1};
    chunk.insert(chunk.end(), profile.begin(), profile.end());
    jpeg_write_marker(&cinfo, JPEG_APP0 + 2, chunk.data(), static_cast<unsigned>(chunk.size()));
  }

  const TScene scene(width, height, seed);
  std::vector<uint8_t> row(static_cast<std::size_t>(width) * (gray ? 1 : 3));
  JSAMPROW rows[1] = {row.data()};
  for (int32_t y = 0; y < height; ++y) {
    scene.Row(y, gray, row.data());
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  if (std::fclose(out) != 0 || std::rename(partPath.c_str(), outPath) != 0) {
    std::perror(outPath);
    return 1;
  }
  return 0;
}

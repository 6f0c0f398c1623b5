// Test-side helpers: JPEG fixtures made with libjpeg at test time, an independent decode to compare
// with, raw marker inspection, and a temporary folder that cleans up after itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

enum class Pattern {
  Gradient,  // smooth ramps: red across, green down, blue diagonal
  Flat,      // one colour everywhere (Fill)
  Noise,     // seeded pseudo-random texture with edges, costly to entropy-code like a photo
};

struct JpegRecipe {
  int width = 64;
  int height = 48;
  int components = 3;  // 1 gray, 3 colour (YCbCr), 4 CMYK (Adobe-inverted) or YCCK
  bool ycck = false;   // with components 4: store as YCCK instead of CMYK
  bool progressive = false;
  int hSampling = 2;  // luminance sampling factors: 2x2 is 4:2:0, 2x1 is 4:2:2, 1x1 is 4:4:4
  int vSampling = 2;
  int quality = 90;
  bool arithmetic = false;
  int restartInterval = 0;  // in MCU rows
  Pattern pattern = Pattern::Gradient;
  uint32_t fill = 0x808080;  // 0xRRGGBB for Pattern::Flat
  uint32_t seed = 1;
  std::vector<std::pair<int, Bytes>> markers = {};  // (code, payload) written after the header
};

// A JPEG stream made with libjpeg from the described pattern and settings.
Bytes MakeJpeg(const JpegRecipe& recipe);

// A JPEG stream of exactly these pixels: RGB bytes, gray bytes when components is 1, or stored
// (Adobe-inverted) CMYK bytes when components is 4 (settings.ycck picks CMYK or YCCK).
Bytes MakeJpegFromPixels(int width, int height, int components, const Bytes& pixels,
                         const JpegRecipe& settings = {});

// The pattern's pixels as RGB (or gray for one component), before compression.
Bytes PatternPixels(const JpegRecipe& recipe);

struct Decoded {
  int width = 0;
  int height = 0;
  int components = 0;        // of the stream: 1, 3 or 4
  bool progressive = false;  // SOF2
  Bytes rgb;                 // width * height * 3, library defaults, full size
  uint8_t R(int x, int y) const { return rgb[(size_t(y) * width + x) * 3]; }
  uint8_t G(int x, int y) const { return rgb[(size_t(y) * width + x) * 3 + 1]; }
  uint8_t B(int x, int y) const { return rgb[(size_t(y) * width + x) * 3 + 2]; }
};

// An independent decode with libjpeg's defaults (integer DCT), to RGB. Fails the test on error.
Decoded DecodeJpeg(const Bytes& jpeg);

// Decoder choices for DecodeJpeg; the defaults are libjpeg's own.
struct DecodeSettings {
  int scaleDenominator = 1;  // 1, 2, 4 or 8
  bool floatDct = false;
  bool fancyUpsampling = true;
  bool blockSmoothing = true;
  int grayLevels = 0;  // above 0: a gray stream is reduced to this many levels, dithered (FS)
};

// An independent decode with the given settings, to RGB (quantised gray expanded through the
// library's colour map). Fails the test on error.
Decoded DecodeJpeg(const Bytes& jpeg, const DecodeSettings& settings);

// The markers of a stream up to the first SOS: (code, payload without its length bytes).
std::vector<std::pair<int, Bytes>> ReadMarkers(const Bytes& jpeg);

// Rewrites the width and height in the frame header (SOFn) of a stream, leaving the rest alone.
void SetFrameSize(Bytes& jpeg, int width, int height);

Bytes ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, const Bytes& bytes);

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

}  // namespace fixtures

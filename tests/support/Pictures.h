// Pictures: JPEG fixtures made with libjpeg at test time from a recipe, the pictures most tests
// start from, an independent decode to compare with, and the checks of what the engine wrote.
//
// Everything that encodes or decodes here talks to libjpeg directly and shares no code with the
// engine, so that a fault in the engine's JPEG layer cannot hide itself in the fixtures.
// Colours given as uint32_t are 0xRRGGBB; TColor and TBitmap pixels are 0x00BBGGRR.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "Bytes.h"
#include "Graphics.h"
#include "JPEG.h"
#include "JPEGResizer.h"
#include "JpegReader.h"
#include "JpegMetadata.h"
#include "Markers.h"

namespace kit {

enum class Pattern {
  Gradient,  // smooth ramps: red across, green down, blue diagonal
  Flat,      // one colour everywhere (fill)
  Noise,     // seeded pseudo-random texture with edges, costly to entropy-code like a photo
};

// One scan of a progressive script, as libjpeg's jpeg_scan_info: the components by index, the
// spectral band ss..se and the successive approximation bits ah, al.
struct Scan {
  std::vector<int> components;
  int ss = 0;
  int se = 0;
  int ah = 0;
  int al = 0;
};

struct JpegRecipe {
  int width = 64;
  int height = 48;
  int components = 3;  // 1 gray, 3 colour (YCbCr), 4 CMYK (Adobe-inverted) or YCCK
  bool ycck = false;   // with components 4: store as YCCK instead of CMYK
  bool progressive = false;
  // With progressive and one component: a first and a refining scan for each of the 63 AC
  // coefficients after the DC scan, 127 scans in all, each of them sound.
  bool scanPerCoefficient = false;
  // With progressive: these scans instead of libjpeg's simple progression.
  std::vector<Scan> script = {};
  int hSampling = 2;  // luminance sampling factors: 2x2 is 4:2:0, 2x1 is 4:2:2, 1x1 is 4:4:4
  int vSampling = 2;
  int quality = 90;
  bool arithmetic = false;
  int restartInterval = 0;  // in MCU rows
  Pattern pattern = Pattern::Gradient;
  uint32_t fill = 0x808080;  // for Pattern::Flat
  uint32_t seed = 1;
  std::vector<Marker> markers = {};  // written after the header
};

// A JPEG stream made with libjpeg from the described pattern and settings.
Bytes MakeJpeg(const JpegRecipe& recipe);

// A recipe of Pattern::Noise, the pattern that costs the entropy coder most, at this size, with
// these components and luminance sampling; and a recipe with a change made to it.
JpegRecipe NoiseRecipe(int width, int height, int components = 3, int h = 2, int v = 2,
                       bool progressive = false);
JpegRecipe With(JpegRecipe recipe, const std::function<void(JpegRecipe&)>& change);

// A JPEG stream of exactly these pixels: RGB bytes, gray bytes when components is 1, or stored
// (Adobe-inverted) CMYK bytes when components is 4 (settings.ycck picks CMYK or YCCK).
Bytes MakeJpegFromPixels(int width, int height, int components, const Bytes& pixels,
                         const JpegRecipe& settings = {});

// The pattern's pixels as RGB (or gray for one component), before compression.
Bytes PatternPixels(const JpegRecipe& recipe);

// A photograph-like JPEG: noisy, so that its thumbnail is tens of kilobytes.
Bytes Photo(int width = 640, int height = 480, bool progressive = false, uint32_t seed = 7);

// A flat dark picture that stands out from a white gap and a silver border.
constexpr uint32_t kDark = 0x303030;
Bytes DarkPicture(int width, int height);

struct Decoded {
  int width = 0;
  int height = 0;
  int components = 0;        // of the stream: 1, 3 or 4
  bool progressive = false;  // SOF2
  Bytes rgb;                 // width * height * 3
  uint8_t R(int x, int y) const { return rgb[(std::size_t(y) * width + x) * 3]; }
  uint8_t G(int x, int y) const { return rgb[(std::size_t(y) * width + x) * 3 + 1]; }
  uint8_t B(int x, int y) const { return rgb[(std::size_t(y) * width + x) * 3 + 2]; }
};

// Decoder choices for DecodeJpeg; the defaults are libjpeg's own.
struct DecodeSettings {
  int scaleDenominator = 1;  // 1, 2, 4 or 8
  bool floatDct = false;
  bool fancyUpsampling = true;
  bool blockSmoothing = true;
  int grayLevels = 0;  // above 0: a gray stream is reduced to this many levels, dithered (FS)
};

// An independent decode to RGB (quantised gray expanded through the library's colour map, CMYK
// taken as Adobe-inverted). Fails the test on error.
Decoded DecodeJpeg(const Bytes& jpeg, const DecodeSettings& settings = {});

// Luma of a decoded pixel with integer weights; exact for gray pixels.
int Luma(const Decoded& d, int x, int y);
// Largest per-channel difference between a decoded pixel and a colour.
int Distance(const Decoded& d, int x, int y, uint32_t rgb);
// TColor or a bitmap's pixel to 0xRRGGBB.
uint32_t ToRgb(uint32_t bgr);
// A bitmap's pixel as red, green, blue.
std::array<int, 3> RgbAt(const TBitmap& bitmap, int x, int y);

// True when bytes are a complete thumbnail of size x size: they decode independently to that size
// and end with the end-of-image marker.
bool IsThumbnail(const Bytes& bytes, int size = 200);

// Checks the encoder's fixed choices on a stream it made: JFIF 1.01 with 1:1 density, 8-bit
// YCbCr with 4:2:0 sampling, baseline or progressive as asked, the standard tables at quality
// 90, and no other marker.
void ExpectThumbnailHeader(const Bytes& jpeg, int size, bool progressive);

// The engine's picture together with the bytes it reads (which must outlive it) and the metadata
// read from them.
struct LoadedJpeg {
  explicit LoadedJpeg(Bytes jpeg, const TDecodeLimits& limits = {});
  LoadedJpeg(const LoadedJpeg&) = delete;
  LoadedJpeg& operator=(const LoadedJpeg&) = delete;

  // The picture fitted to targetEdge: upright, in sRGB, as the thumbnail will hold it.
  const TBitmap& Fit(int32_t targetEdge, TFitMode mode = fitLongerSide);
  // The finished square canvas of these settings.
  const TBitmap& Render(const TThumbnailSettings& settings);

  const Bytes Stream;
  const TJpegMetadata Metadata;
  // The engine's road reads the stream through the reader; the picture holds what Fit or Render
  // made last (its encoding keeps the stream's progressive flag).
  TJpegReader Reader;
  TJPEGImage Picture;
};

}  // namespace kit

// libjpeg reports fatal errors through error_exit. Here error_exit longjmps back to a small
// function whose own locals are all trivial (no destructors), and that function turns the failure
// into a return value; nothing C++ is ever unwound across libjpeg's C frames.
#include "Pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <jpeglib.h>

namespace kit {
namespace {

// The library knows only the jpeg_error_mgr that cinfo->err points to. pub must stay the first
// member, so that the address of pub is also the address of the whole struct and JumpOnError can
// cast back to reach the jump buffer and the message.
struct JumpErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg does not expect error_exit to return, so this leaves by longjmp. The text is formatted
// before the jump, because the code that lands after it destroys cinfo.
extern "C" void JumpOnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JumpErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Warnings and trace messages end here without being printed or counted. A decode that draws only
// warnings, such as one of a cut-off stream, therefore still counts as a success.
extern "C" void IgnoreMessage(j_common_ptr, int) {}

uint8_t Clamp255(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Maps 0..extent-1 onto 0..255, rounded to the nearest value: position 1 of 4 gives (255 + 1) / 3
// = 85. An extent of 1 gives 0, which also keeps the division away from zero.
int Ramp(int position, int extent) {
  return extent <= 1 ? 0 : (position * 255 + (extent - 1) / 2) / (extent - 1);
}

// The weights add up to 1000 and the 500 rounds, so a gray pixel keeps its exact value: v gives
// (1000v + 500) / 1000 = v. Pure red gives (76245 + 500) / 1000 = 76.
uint8_t LumaOf(int r, int g, int b) {
  return Clamp255((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// RGB to Adobe-inverted CMYK as Photoshop stores it: stored value = 255 - ink, so a decoder gets
// back red as C * K / 255. K carries the darkness, so the stored C, M, Y stay large.
void RgbToInvertedCmyk(const uint8_t* rgb, uint8_t* cmyk) {
  // The largest channel becomes K, and the others are stored relative to it. RGB 200, 100, 50
  // becomes 255, 128, 64 with K 200, and decoding multiplies back: (128 * 200 + 127) / 255 = 100.
  const int maxChannel = std::max({rgb[0], rgb[1], rgb[2]});
  for (int c = 0; c < 3; ++c) {
    // Black has no largest channel to divide by, so all four stored values become 0, which is full
    // ink.
    cmyk[c] = maxChannel == 0 ? 0 : Clamp255((rgb[c] * 255 + maxChannel / 2) / maxChannel);
  }
  cmyk[3] = static_cast<uint8_t>(maxChannel);
}

// Borrowed pointers and plain numbers only. Compress owns what they point to and keeps it alive
// for the whole of CompressRaw.
struct CompressRequest {
  int width;
  int height;
  int inputComponents;  // 1 gray, 3 RGB, 4 inverted CMYK
  const JpegRecipe* settings;
  const uint8_t* pixels;
  const jpeg_scan_info* script;  // settings->script in libjpeg's terms
};

// Returns false with the library's message on failure. Only trivial locals live here.
bool CompressRaw(const CompressRequest& request, unsigned char** outBuffer, unsigned long* outSize,
                 char* message) {
  jpeg_compress_struct cinfo;
  JumpErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  err.pub.emit_message = IgnoreMessage;
  // The first pass returns 0 and goes on; an error in a later library call comes back here with 1.
  // It is armed before jpeg_create_compress because that call can already report an error. The
  // copy relies on the caller's message buffer holding JMSG_LENGTH_MAX characters.
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  // Compress passes in a null pointer, so the library allocates the buffer itself with malloc and
  // enlarges it as needed. Pointer and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&cinfo, outBuffer, outSize);
  const JpegRecipe& s = *request.settings;
  cinfo.image_width = static_cast<JDIMENSION>(request.width);
  cinfo.image_height = static_cast<JDIMENSION>(request.height);
  cinfo.input_components = request.inputComponents;
  cinfo.in_color_space = request.inputComponents == 1   ? JCS_GRAYSCALE
                         : request.inputComponents == 3 ? JCS_RGB
                                                        : JCS_CMYK;
  // The defaults depend on in_color_space, so the input fields have to be set before this call.
  // The choices below have to come after it, or it would overwrite them.
  jpeg_set_defaults(&cinfo);
  if (request.inputComponents == 4) {
    jpeg_set_colorspace(&cinfo, s.ycck ? JCS_YCCK : JCS_CMYK);  // writes the Adobe marker
  }
  // TRUE keeps the scaled table entries within 255, as baseline streams need.
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  // The requested factors go to the luminance component and the others get 1x1, so 2x2 stores each
  // of the others at half the width and height. Gray and plain CMYK keep the library's own
  // factors, and hSampling and vSampling have no effect on them.
  if (request.inputComponents == 3 || (request.inputComponents == 4 && s.ycck)) {
    cinfo.comp_info[0].h_samp_factor = s.hSampling;
    cinfo.comp_info[0].v_samp_factor = s.vSampling;
    for (int c = 1; c < cinfo.num_components; ++c) {
      cinfo.comp_info[c].h_samp_factor = 1;
      cinfo.comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo.arith_code = s.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = s.restartInterval;
  // The script it builds depends on the number of components and the stored colour space, so both
  // must be settled by now.
  if (s.progressive) jpeg_simple_progression(&cinfo);
  // cinfo.scan_info only points at the script, so the array must live until compression is
  // finished; that is why it is declared outside the block that fills it. Its size is one DC scan
  // plus two for each of the 63 AC coefficients, 127 in all.
  jpeg_scan_info scans[1 + 2 * 63];
  if (s.progressive && s.scanPerCoefficient && cinfo.num_components == 1) {
    scans[0] = jpeg_scan_info{1, {0, 0, 0, 0}, 0, 0, 0, 0};
    for (int k = 1; k < 64; ++k) {
      // The first pass over coefficient k sends everything but its lowest bit (Ah 0, Al 1), and
      // the second sends that bit (Ah 1, Al 0). First passes fill scans 1..63 and refinements
      // 64..126, so each coefficient's first pass comes before its refinement, as the format
      // demands.
      scans[k] = jpeg_scan_info{1, {0, 0, 0, 0}, k, k, 0, 1};
      scans[63 + k] = jpeg_scan_info{1, {0, 0, 0, 0}, k, k, 1, 0};
    }
    cinfo.scan_info = scans;
    cinfo.num_scans = 1 + 2 * 63;
  }
  // Coming last, an explicit script replaces both the simple progression and the
  // scan-per-coefficient one. Without progressive it is ignored.
  if (s.progressive && !s.script.empty()) {
    cinfo.scan_info = request.script;
    cinfo.num_scans = static_cast<int>(s.script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  // The library accepts extra markers only between jpeg_start_compress and the first scanline.
  // They land after the JFIF or Adobe marker it has already written and before the frame header.
  for (const auto& marker : s.markers) {
    jpeg_write_marker(&cinfo, marker.first, marker.second.data(),
                      static_cast<unsigned int>(marker.second.size()));
  }
  const std::size_t stride = static_cast<std::size_t>(request.width) * request.inputComponents;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The library's row type is not const, though the compressor only reads from it. The offset is
    // computed as size_t, because next_scanline * stride can exceed 32 bits for large pictures.
    JSAMPROW row = const_cast<JSAMPROW>(request.pixels + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// Holds everything that has a destructor, namely the script and the result, so that a longjmp
// inside CompressRaw skips none. A failure is added to the running test and gives empty bytes, so
// callers get no exception.
Bytes Compress(int width, int height, int inputComponents, const uint8_t* pixels,
               const JpegRecipe& settings) {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  std::vector<jpeg_scan_info> script;
  for (const Scan& scan : settings.script) {
    jpeg_scan_info info{};
    info.comps_in_scan = static_cast<int>(scan.components.size());
    // component_index has room for four entries, so a scan may name at most four components.
    std::copy(scan.components.begin(), scan.components.end(), info.component_index);
    info.Ss = scan.ss;
    info.Se = scan.se;
    info.Ah = scan.ah;
    info.Al = scan.al;
    script.push_back(info);
  }
  const CompressRequest request{width, height, inputComponents, &settings, pixels, script.data()};
  const bool ok = CompressRaw(request, &buffer, &size, message);
  Bytes result;
  // The stream is copied out because the library's buffer comes from malloc and has to go back
  // through free.
  if (ok) result.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) ADD_FAILURE() << "libjpeg could not make the fixture: " << message;
  return result;
}

// Decodes to RGB. Only trivial locals live here; `out` is owned by the caller and is complete
// whenever the library returns to us.
bool DecompressRaw(const uint8_t* data, std::size_t size, const DecodeSettings& settings,
                   Decoded* out, char* message) {
  jpeg_decompress_struct cinfo;
  JumpErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  err.pub.emit_message = IgnoreMessage;
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // TRUE makes a stream that holds only tables an error. The call also fills in the default
  // decoding parameters, so the settings below must follow it and precede jpeg_start_decompress.
  jpeg_read_header(&cinfo, TRUE);
  out->components = cinfo.num_components;
  out->progressive = cinfo.progressive_mode != FALSE;
  const bool fourComponents = cinfo.num_components == 4;
  const bool quantised = cinfo.num_components == 1 && settings.grayLevels > 0;
  // The library turns YCCK into CMYK but offers no way from CMYK to RGB, so four-component streams
  // are taken as CMYK and multiplied out by hand below. Gray that is not quantised is expanded to
  // RGB by the library itself.
  cinfo.out_color_space = fourComponents ? JCS_CMYK : quantised ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned int>(settings.scaleDenominator);
  cinfo.dct_method = settings.floatDct ? JDCT_FLOAT : JDCT_ISLOW;
  cinfo.do_fancy_upsampling = settings.fancyUpsampling ? TRUE : FALSE;
  cinfo.do_block_smoothing = settings.blockSmoothing ? TRUE : FALSE;
  // With quantising on, the output bytes are indices into cinfo.colormap and no longer gray
  // values. The one-pass method is asked for because the two-pass one works only on
  // three-component output.
  if (quantised) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = settings.grayLevels;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.two_pass_quantize = FALSE;
  }
  jpeg_start_decompress(&cinfo);
  // The scaled size is read after the start call, when it is final. It is rounded up: 65 pixels at
  // 1/8 give 9.
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->rgb.assign(static_cast<std::size_t>(out->width) * out->height * 3, 0);
  // A plain array, since a vector here would be a local with a destructor that a longjmp could
  // skip. A JPEG side is at most 65535 pixels, so four bytes for each of 65536 pixels hold any
  // row.
  unsigned char rowBuffer[4 * 65536];
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* target =
        out->rgb.data() + static_cast<std::size_t>(cinfo.output_scanline) * out->width * 3;
    // RGB rows are decoded straight into their place in the result. The other two kinds pass
    // through rowBuffer, because their bytes per pixel differ from the three of the target.
    JSAMPROW row = fourComponents || quantised ? rowBuffer : target;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (quantised) {
      for (int x = 0; x < out->width; ++x) {
        const uint8_t level = cinfo.colormap[0][rowBuffer[x]];
        for (int c = 0; c < 3; ++c) target[x * 3 + c] = level;
      }
    } else if (fourComponents) {
      for (int x = 0; x < out->width; ++x) {
        const unsigned char* cmyk = rowBuffer + x * 4;
        for (int c = 0; c < 3; ++c) {
          // Both factors are stored as 255 - ink, so their product over 255 is the light left by
          // both inks; 127 rounds it. Stored 128 with K 200 gives 100.
          target[x * 3 + c] = static_cast<uint8_t>((cmyk[c] * cmyk[3] + 127) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The standard tables in natural order, and the order in which a DQT segment lists them.
constexpr int kLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
// Entry k is the natural position, row * 8 + column, of the k-th value in the segment: k = 2 gives
// 8, the first column of the second row.
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// libjpeg scales its tables by 200 - 2 * quality percent, which is 20 at quality 90. Entry 16
// becomes (320 + 50) / 100 = 3 and 99 becomes 20. The lower bound matters because a quantiser step
// of 0 is not allowed.
int Quality90(int entry) {
  return std::clamp((entry * 20 + 50) / 100, 1, 255);
}

}  // namespace

// The same recipe gives the same bytes on each run. Every pattern is drawn as RGB first; one
// component is reduced to luma at the end, while four components still come back as RGB and are
// converted in MakeJpeg.
Bytes PatternPixels(const JpegRecipe& recipe) {
  const int w = recipe.width;
  const int h = recipe.height;
  const std::size_t count = static_cast<std::size_t>(w) * h;
  Bytes rgb(count * 3);
  const int fr = static_cast<int>((recipe.fill >> 16) & 0xFF);
  const int fg = static_cast<int>((recipe.fill >> 8) & 0xFF);
  const int fb = static_cast<int>(recipe.fill & 0xFF);
  // Unsigned arithmetic wraps, and since the multiplier is odd, different seeds give different
  // values here. A result of 0 is replaced by 1.
  uint32_t state = recipe.seed * 2654435761u + 0x9E3779B9u;
  if (state == 0) state = 1;
  // Noise: tiles of 13 x 11 pixels of one random colour (sharp edges) plus fine grain.
  constexpr int kTileW = 13;
  constexpr int kTileH = 11;
  // The extra tile covers the remainder: 64 / 13 = 4 whole tiles leave 12 columns, so 5 are
  // needed. The row count below is made the same way.
  const int tilesAcross = w / kTileW + 1;
  std::vector<uint32_t> tiles;
  if (recipe.pattern == Pattern::Noise) {
    tiles.resize(static_cast<std::size_t>(tilesAcross) * (h / kTileH + 1));
    // All tile colours are drawn before the first grain value, and grain is then drawn once per
    // pixel, row by row. Changing this order would change every noise fixture.
    for (auto& t : tiles) t = NextRandom(state);
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
      switch (recipe.pattern) {
        case Pattern::Gradient:
          p[0] = static_cast<uint8_t>(Ramp(x, w));
          p[1] = static_cast<uint8_t>(Ramp(y, h));
          // x + y runs from 0 to w + h - 2, so this extent lets the diagonal reach 255 exactly in
          // the bottom right corner.
          p[2] = static_cast<uint8_t>(Ramp(x + y, w + h - 1));
          break;
        case Pattern::Flat:
          p[0] = static_cast<uint8_t>(fr);
          p[1] = static_cast<uint8_t>(fg);
          p[2] = static_cast<uint8_t>(fb);
          break;
        case Pattern::Noise: {
          const uint32_t tile =
              tiles[static_cast<std::size_t>(y / kTileH) * tilesAcross + x / kTileW];
          const uint32_t grain = NextRandom(state);
          for (int c = 0; c < 3; ++c) {
            const int base = static_cast<int>((tile >> (8 * c)) & 0xFF);
            // Six bits less 32 give grain from -32 to 31. On a base near either end the sum leaves
            // the byte range, as in 250 + 31 = 281, so it is clamped to 255.
            const int noise = static_cast<int>((grain >> (8 * c)) & 0x3F) - 32;
            p[c] = Clamp255(base + noise);
          }
          break;
        }
      }
    }
  }
  if (recipe.components != 1) return rgb;
  Bytes gray(count);
  for (std::size_t i = 0; i < count; ++i) {
    gray[i] = LumaOf(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  }
  return gray;
}

JpegRecipe NoiseRecipe(int width, int height, int components, int h, int v, bool progressive) {
  JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.components = components;
  recipe.hSampling = h;
  recipe.vSampling = v;
  recipe.progressive = progressive;
  recipe.pattern = Pattern::Noise;
  return recipe;
}

// The recipe is taken by value, so the caller's own stays as it was and one base recipe can serve
// several variations.
JpegRecipe With(JpegRecipe recipe, const std::function<void(JpegRecipe&)>& change) {
  change(recipe);
  return recipe;
}

Bytes MakeJpeg(const JpegRecipe& recipe) {
  Bytes pixels = PatternPixels(recipe);
  if (recipe.components == 4) {
    const std::size_t count = static_cast<std::size_t>(recipe.width) * recipe.height;
    Bytes cmyk(count * 4);
    for (std::size_t i = 0; i < count; ++i) RgbToInvertedCmyk(&pixels[i * 3], &cmyk[i * 4]);
    return Compress(recipe.width, recipe.height, 4, cmyk.data(), recipe);
  }
  // Every count other than 1 and 4 is compressed as RGB, which matches the three bytes per pixel
  // that PatternPixels returns for it.
  return Compress(recipe.width, recipe.height, recipe.components == 1 ? 1 : 3, pixels.data(),
                  recipe);
}

Bytes MakeJpegFromPixels(int width, int height, int components, const Bytes& pixels,
                         const JpegRecipe& settings) {
  const std::size_t expected = static_cast<std::size_t>(width) * height * components;
  // Compress receives a bare pointer and cannot tell how long the data is, so a wrong size has to
  // be caught here before rows are read past the end. The size and component count in settings are
  // ignored in favour of the arguments.
  if (pixels.size() != expected) {
    ADD_FAILURE() << "MakeJpegFromPixels: " << pixels.size() << " bytes for " << width << "x"
                  << height << "x" << components;
    return {};
  }
  return Compress(width, height, components, pixels.data(), settings);
}

Bytes Photo(int width, int height, bool progressive, uint32_t seed) {
  return MakeJpeg({.width = width,
                   .height = height,
                   .progressive = progressive,
                   .pattern = Pattern::Noise,
                   .seed = seed});
}

Bytes DarkPicture(int width, int height) {
  return MakeJpeg({.width = width, .height = height, .pattern = Pattern::Flat, .fill = kDark});
}

Decoded DecodeJpeg(const Bytes& jpeg, const DecodeSettings& settings) {
  Decoded decoded;
  char message[JMSG_LENGTH_MAX] = {};
  // An error can leave decoded half filled, so a fresh, empty one is returned instead. Its size is
  // 0 x 0 and it has no pixels to ask for.
  if (!DecompressRaw(jpeg.data(), jpeg.size(), settings, &decoded, message)) {
    ADD_FAILURE() << "libjpeg could not decode: " << message;
    return {};
  }
  return decoded;
}

int Luma(const Decoded& d, int x, int y) {
  return LumaOf(d.R(x, y), d.G(x, y), d.B(x, y));
}

// The channels are compared singly and the largest difference counts, not the sum: 50, 48, 45
// against 0x303030 (48 each) differ by 2, 0 and 3, which gives 3.
int Distance(const Decoded& d, int x, int y, uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF);
  const int g = static_cast<int>((rgb >> 8) & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  return std::max({std::abs(d.R(x, y) - r), std::abs(d.G(x, y) - g), std::abs(d.B(x, y) - b)});
}

// Swaps the outer bytes and drops the top one: 0x00112233 becomes 0x332211. The same swap leads
// back again.
uint32_t ToRgb(uint32_t bgr) {
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

std::array<int, 3> RgbAt(const TBitmap& bitmap, int x, int y) {
  const uint32_t c = bitmap.Pixel(x, y);
  return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
          static_cast<int>((c >> 16) & 0xFF)};
}

bool IsThumbnail(const Bytes& bytes, int size) {
  // The ending is checked before decoding because the decoder only warns about a cut-off stream
  // and would accept it. A stream with the right ending that cannot be decoded fails the test
  // through DecodeJpeg as well as giving false.
  if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes[bytes.size() - 1] != kEoi) {
    return false;
  }
  const Decoded decoded = DecodeJpeg(bytes);
  return decoded.width == size && decoded.height == size && decoded.components == 3;
}

void ExpectThumbnailHeader(const Bytes& jpeg, int size, bool progressive) {
  const auto markers = ReadMarkers(jpeg);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers.back().first, kSos) << "stream does not reach its first scan";
  // A multiset keeps repeats, so the counts further down can demand exactly one APP0 and one frame
  // header.
  std::multiset<int> codes;
  std::map<int, std::vector<int>> tables;  // table id -> 64 entries in natural order
  for (const auto& [code, payload] : markers) {
    codes.insert(code);
    if (code == kApp0) {
      ASSERT_GE(payload.size(), 14u);
      EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 5), (Bytes{'J', 'F', 'I', 'F', 0}));
      EXPECT_EQ(payload[5], 1) << "JFIF major version";
      EXPECT_EQ(payload[6], 1) << "JFIF minor version";
      EXPECT_EQ(payload[7], 0) << "density unit";
      EXPECT_EQ((payload[8] << 8) | payload[9], 1) << "horizontal density";
      EXPECT_EQ((payload[10] << 8) | payload[11], 1) << "vertical density";
    } else if (code == kSof0 || code == kSof2) {
      // One byte of precision, two each for height and width, one for the component count, then
      // three per component: 6 + 3 * 3 = 15. Each triple is identifier, sampling and table number,
      // so sampling sits at 7, 10 and 13. 0x22 means two across and two down.
      ASSERT_EQ(payload.size(), 15u);
      EXPECT_EQ(payload[0], 8) << "precision";
      EXPECT_EQ((payload[1] << 8) | payload[2], size) << "height";
      EXPECT_EQ((payload[3] << 8) | payload[4], size) << "width";
      EXPECT_EQ(payload[5], 3) << "components";
      EXPECT_EQ(payload[7], 0x22) << "luminance sampling";
      EXPECT_EQ(payload[10], 0x11) << "first chroma sampling";
      EXPECT_EQ(payload[13], 0x11) << "second chroma sampling";
      EXPECT_EQ(payload[8], 0) << "luminance table";
      EXPECT_EQ(payload[11], 1) << "chroma table";
      EXPECT_EQ(payload[14], 1) << "chroma table";
    } else if (code == kDqt) {
      // One segment may carry several tables of 65 bytes each: a byte with the precision in its
      // high half and the table number in its low half, then 64 values in zigzag order.
      for (std::size_t pos = 0; pos + 65 <= payload.size(); pos += 65) {
        ASSERT_EQ(payload[pos] >> 4, 0) << "8-bit table";
        std::vector<int> natural(64);
        for (int k = 0; k < 64; ++k) natural[kZigzagToNatural[k]] = payload[pos + 1 + k];
        tables[payload[pos] & 0x0F] = natural;
      }
    }
  }
  EXPECT_EQ(codes.count(kApp0), 1u);
  EXPECT_EQ(codes.count(progressive ? kSof2 : kSof0), 1u);
  EXPECT_EQ(codes.count(progressive ? kSof0 : kSof2), 0u);
  for (int code : codes) {
    // Both frame types pass here, because the counts above have already ruled out the wrong one.
    const bool allowed = code == kApp0 || code == kSof0 || code == kSof2 || code == kDqt ||
                         code == kDht || code == kSos;
    EXPECT_TRUE(allowed) << "unexpected marker 0x" << std::hex << code;
  }
  ASSERT_EQ(tables.size(), 2u);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(tables[0][static_cast<std::size_t>(k)], Quality90(kLuminance[k]))
        << "luminance " << k;
    EXPECT_EQ(tables[1][static_cast<std::size_t>(k)], Quality90(kChrominance[k])) << "chroma " << k;
  }
}

// Members are initialised in the order the header declares them, so Stream is filled before
// Metadata and Reader are made from it. Declaring Stream after them would break this.
LoadedJpeg::LoadedJpeg(Bytes jpeg, const TDecodeLimits& limits)
    : Stream(std::move(jpeg)), Metadata(ReadJpegMetadata(Stream)), Reader(Stream, limits) {
  // Set before Load, so that the limits are in place when the stream is read.
  Picture.Limits = limits;
  Picture.Load(Stream);
}

// The reference leads into Picture, which the next Fit or Render assigns anew, so compare or copy
// a result before asking for another.
const TBitmap& LoadedJpeg::Fit(int32_t targetEdge, TFitMode mode) {
  Picture.Assign(ResizeToFit(Reader, targetEdge, mode));
  return Picture.Bitmap();
}

const TBitmap& LoadedJpeg::Render(const TThumbnailSettings& settings) {
  Picture.Assign(RenderThumbnail(Reader, settings));
  return Picture.Bitmap();
}

}  // namespace kit

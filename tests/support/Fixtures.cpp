// Test-side helpers. Everything here talks to libjpeg directly and shares no code with the engine,
// so that a fault in the engine's JPEG layer cannot hide itself in the fixtures.
//
// libjpeg reports fatal errors through error_exit. Here error_exit longjmps back to a small
// function whose own locals are all trivial (no destructors), and that function turns the failure
// into a return value; nothing C++ is ever unwound across libjpeg's C frames.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <jpeglib.h>
#include <unistd.h>

namespace fixtures {
namespace {

// Ties libjpeg's error manager to the jump target and a text buffer. `pub` has to stay the first
// member: libjpeg keeps only a pointer to it in cinfo->err, and JumpOnError casts that pointer
// back to the whole struct.
struct JumpErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that error_exit does not return, so this leaves by longjmp. It lands in the
// setjmp of CompressRaw or DecompressRaw, whose frame must still be active.
extern "C" void JumpOnError(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JumpErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Drops warnings and traces without counting them, so a damaged stream that libjpeg manages to
// patch up still decodes as a success. Only errors that reach error_exit make a helper fail.
extern "C" void IgnoreMessage(j_common_ptr, int) {}

uint8_t Clamp255(int v) {
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Maps 0..extent-1 onto 0..255, rounded to nearest. With extent 64, position 32 gives (8160 + 31)
// / 63 = 130 and position 63 gives 255. An extent of 1 returns 0, which avoids dividing by zero.
int Ramp(int position, int extent) {
  return extent <= 1 ? 0 : (position * 255 + (extent - 1) / 2) / (extent - 1);
}

// Luma of an RGB triple with integer weights; exact for gray triples.
uint8_t Luma(int r, int g, int b) {
  return Clamp255((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// One xorshift step, which updates the caller's state and returns it. A state of 0 would stay 0
// forever, so callers must start from a nonzero value.
uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// RGB to Adobe-inverted CMYK as Photoshop stores it: stored value = 255 - ink, so a decoder gets
// back red as C * K / 255. K carries the darkness, so the stored C, M, Y stay large.
void RgbToInvertedCmyk(const uint8_t* rgb, uint8_t* cmyk) {
  // Example: (200, 100, 50) has maximum 200 and is stored as C 255, M 128, Y 64, K 200. Decoding M
  // gives 128 * 200 / 255, which rounds to 100 again. Black has maximum 0, so it skips the
  // division and stores four zeros, meaning full ink.
  const int maxChannel = std::max({rgb[0], rgb[1], rgb[2]});
  for (int c = 0; c < 3; ++c) {
    cmyk[c] = maxChannel == 0 ? 0 : Clamp255((rgb[c] * 255 + maxChannel / 2) / maxChannel);
  }
  cmyk[3] = static_cast<uint8_t>(maxChannel);
}

// Bundles the inputs of CompressRaw. Both pointers are borrowed from the caller and must outlive
// the call; pixels holds height rows of width * inputComponents bytes without padding.
struct CompressRequest {
  int width;
  int height;
  int inputComponents;  // 1 gray, 3 RGB, 4 inverted CMYK
  const JpegRecipe* settings;
  const uint8_t* pixels;
};

// Returns false with the library's message on failure. Only trivial locals live here.
bool CompressRaw(const CompressRequest& request, unsigned char** outBuffer, unsigned long* outSize,
                 char* message) {
  jpeg_compress_struct cinfo;
  JumpErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  err.pub.emit_message = IgnoreMessage;
  // setjmp returns 0 when first called and 1 when JumpOnError jumps back. It has to run before
  // jpeg_create_compress, because that call can already report an error.
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, outBuffer, outSize);
  const JpegRecipe& s = *request.settings;
  cinfo.image_width = static_cast<JDIMENSION>(request.width);
  cinfo.image_height = static_cast<JDIMENSION>(request.height);
  cinfo.input_components = request.inputComponents;
  cinfo.in_color_space = request.inputComponents == 1   ? JCS_GRAYSCALE
                         : request.inputComponents == 3 ? JCS_RGB
                                                        : JCS_CMYK;
  // Derives its choices from in_color_space, so that must be set first. It also resets the coding
  // parameters, which is why the recipe's own settings are applied after it.
  jpeg_set_defaults(&cinfo);
  if (request.inputComponents == 4) {
    jpeg_set_colorspace(&cinfo, s.ycck ? JCS_YCCK : JCS_CMYK);  // writes the Adobe marker
  }
  // TRUE limits the quantisation table entries to 255, as baseline JPEG requires, even at very low
  // quality.
  jpeg_set_quality(&cinfo, s.quality, TRUE);
  // Sampling comes after jpeg_set_colorspace, which would overwrite the factors. Gray and plain
  // CMYK keep the library's values. For YCCK the loop also sets K to 1x1, so with 2x2 luminance K
  // is stored at half resolution, like the chroma.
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
  // Builds its scan script from the component count and colour space, so both must be final by
  // now.
  if (s.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline.
  for (const auto& marker : s.markers) {
    jpeg_write_marker(&cinfo, marker.first, marker.second.data(),
                      static_cast<unsigned int>(marker.second.size()));
  }
  const size_t stride = static_cast<size_t>(request.width) * request.inputComponents;
  while (cinfo.next_scanline < cinfo.image_height) {
    // The API takes a non-const row although it only reads it, hence the cast.
    JSAMPROW row = const_cast<JSAMPROW>(request.pixels + cinfo.next_scanline * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

Bytes Compress(int width, int height, int inputComponents, const uint8_t* pixels,
               const JpegRecipe& settings) {
  // A null buffer and zero size tell jpeg_mem_dest to allocate with malloc, so the result is
  // copied into a vector and released with free, not delete.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  char message[JMSG_LENGTH_MAX] = {};
  const CompressRequest request{width, height, inputComponents, &settings, pixels};
  const bool ok = CompressRaw(request, &buffer, &size, message);
  Bytes result;
  if (ok) result.assign(buffer, buffer + size);
  std::free(buffer);
  if (!ok) ADD_FAILURE() << "libjpeg could not make the fixture: " << message;
  return result;
}

// Decodes to RGB (CMYK converted as Adobe-inverted). Only trivial locals live here; `out` is
// owned by the caller and is complete whenever the library returns to us.
bool DecompressRaw(const uint8_t* data, size_t size, const DecodeSettings& settings, Decoded* out,
                   char* message) {
  jpeg_decompress_struct cinfo;
  JumpErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = JumpOnError;
  err.pub.emit_message = IgnoreMessage;
  // After a failure `out` may be partly filled; DecodeJpeg discards it and returns an empty
  // Decoded.
  if (setjmp(err.jump)) {
    std::strcpy(message, err.message);
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  out->components = cinfo.num_components;
  out->progressive = cinfo.progressive_mode != FALSE;
  const bool fourComponents = cinfo.num_components == 4;
  // grayLevels affects one-component streams only; for others it is ignored.
  const bool quantised = cinfo.num_components == 1 && settings.grayLevels > 0;
  // libjpeg turns YCCK into CMYK but does not convert CMYK to RGB, so four-component streams are
  // finished by hand below. Gray can be expanded to RGB by the library itself.
  cinfo.out_color_space = fourComponents ? JCS_CMYK : quantised ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned int>(settings.scaleDenominator);
  cinfo.dct_method = settings.floatDct ? JDCT_FLOAT : JDCT_ISLOW;
  cinfo.do_fancy_upsampling = settings.fancyUpsampling ? TRUE : FALSE;
  cinfo.do_block_smoothing = settings.blockSmoothing ? TRUE : FALSE;
  if (quantised) {
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = settings.grayLevels;
    cinfo.dither_mode = JDITHER_FS;
    // One-pass mode uses a fixed, evenly spaced colour map; the two-pass quantiser does not handle
    // single-component output.
    cinfo.two_pass_quantize = FALSE;
  }
  jpeg_start_decompress(&cinfo);
  // The output size is read only after jpeg_start_decompress because it includes the scaling,
  // rounded up: a width of 65 with denominator 8 gives 9.
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
  // Room for 65536 pixels of four bytes, more than a 16-bit JPEG width can ask for.
  unsigned char rowBuffer[4 * 65536];
  while (cinfo.output_scanline < cinfo.output_height) {
    uint8_t* target = out->rgb.data() + static_cast<size_t>(cinfo.output_scanline) * out->width * 3;
    // RGB rows are decoded straight into the result. CMYK and quantised rows go through rowBuffer,
    // as their layout differs from three bytes per pixel.
    JSAMPROW row = fourComponents || quantised ? rowBuffer : target;
    jpeg_read_scanlines(&cinfo, &row, 1);
    if (quantised) {
      for (int x = 0; x < out->width; ++x) {
        // A quantised row holds colour map indexes, not gray values.
        const uint8_t level = cinfo.colormap[0][rowBuffer[x]];
        for (int c = 0; c < 3; ++c) target[x * 3 + c] = level;
      }
    } else if (fourComponents) {
      for (int x = 0; x < out->width; ++x) {
        const unsigned char* cmyk = rowBuffer + x * 4;
        for (int c = 0; c < 3; ++c) {
          target[x * 3 + c] = static_cast<uint8_t>((cmyk[c] * cmyk[3] + 127) / 255);
        }
      }
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

}  // namespace

Bytes PatternPixels(const JpegRecipe& recipe) {
  const int w = recipe.width;
  const int h = recipe.height;
  const size_t count = static_cast<size_t>(w) * h;
  Bytes rgb(count * 3);
  const int fr = static_cast<int>((recipe.fill >> 16) & 0xFF);
  const int fg = static_cast<int>((recipe.fill >> 8) & 0xFF);
  const int fb = static_cast<int>(recipe.fill & 0xFF);
  // Unsigned arithmetic wraps, and an odd multiplier keeps distinct seeds distinct. The one seed
  // that lands on 0 is moved to 1, since NextRandom cannot leave 0.
  uint32_t state = recipe.seed * 2654435761u + 0x9E3779B9u;
  if (state == 0) state = 1;
  // Noise: tiles of 13 x 11 pixels of one random colour (sharp edges) plus fine grain.
  constexpr int kTileW = 13;
  constexpr int kTileH = 11;
  // The extra column covers a partial tile at the right edge: width 64 gives 64 / 13 + 1 = 5
  // tiles, and x = 63 falls in tile 4.
  const int tilesAcross = w / kTileW + 1;
  std::vector<uint32_t> tiles;
  if (recipe.pattern == Pattern::Noise) {
    tiles.resize(static_cast<size_t>(tilesAcross) * (h / kTileH + 1));
    // Tile colours are drawn before the grain from the same state, so changing the order or number
    // of draws changes every Noise picture for a given seed.
    for (auto& t : tiles) t = NextRandom(state);
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = rgb.data() + (static_cast<size_t>(y) * w + x) * 3;
      switch (recipe.pattern) {
        case Pattern::Gradient:
          p[0] = static_cast<uint8_t>(Ramp(x, w));
          p[1] = static_cast<uint8_t>(Ramp(y, h));
          // x + y peaks at w + h - 2, so this extent makes the far corner exactly 255.
          p[2] = static_cast<uint8_t>(Ramp(x + y, w + h - 1));
          break;
        case Pattern::Flat:
          p[0] = static_cast<uint8_t>(fr);
          p[1] = static_cast<uint8_t>(fg);
          p[2] = static_cast<uint8_t>(fb);
          break;
        case Pattern::Noise: {
          const uint32_t tile = tiles[static_cast<size_t>(y / kTileH) * tilesAcross + x / kTileW];
          const uint32_t grain = NextRandom(state);
          for (int c = 0; c < 3; ++c) {
            const int base = static_cast<int>((tile >> (8 * c)) & 0xFF);
            // Six bits less 32 give grain from -32 to 31. A base of 250 can reach 281, which
            // Clamp255 brings back to 255.
            const int noise = static_cast<int>((grain >> (8 * c)) & 0x3F) - 32;
            p[c] = Clamp255(base + noise);
          }
          break;
        }
      }
    }
  }
  // Four-component recipes also get RGB here; MakeJpeg does the conversion to CMYK.
  if (recipe.components != 1) return rgb;
  Bytes gray(count);
  for (size_t i = 0; i < count; ++i) gray[i] = Luma(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  return gray;
}

Bytes MakeJpeg(const JpegRecipe& recipe) {
  Bytes pixels = PatternPixels(recipe);
  if (recipe.components == 4) {
    const size_t count = static_cast<size_t>(recipe.width) * recipe.height;
    Bytes cmyk(count * 4);
    for (size_t i = 0; i < count; ++i) RgbToInvertedCmyk(&pixels[i * 3], &cmyk[i * 4]);
    return Compress(recipe.width, recipe.height, 4, cmyk.data(), recipe);
  }
  return Compress(recipe.width, recipe.height, recipe.components == 1 ? 1 : 3, pixels.data(),
                  recipe);
}

// Only the encoder options of `settings` count here. Its width, height, components, pattern, fill
// and seed are ignored in favour of the arguments.
Bytes MakeJpegFromPixels(int width, int height, int components, const Bytes& pixels,
                         const JpegRecipe& settings) {
  // CompressRaw walks the pixels by pointer without knowing their length, so a short buffer would
  // be read past its end.
  const size_t expected = static_cast<size_t>(width) * height * components;
  if (pixels.size() != expected) {
    ADD_FAILURE() << "MakeJpegFromPixels: " << pixels.size() << " bytes for " << width << "x"
                  << height << "x" << components;
    return {};
  }
  return Compress(width, height, components, pixels.data(), settings);
}

Decoded DecodeJpeg(const Bytes& jpeg) {
  return DecodeJpeg(jpeg, DecodeSettings{});
}

Decoded DecodeJpeg(const Bytes& jpeg, const DecodeSettings& settings) {
  Decoded decoded;
  char message[JMSG_LENGTH_MAX] = {};
  if (!DecompressRaw(jpeg.data(), jpeg.size(), settings, &decoded, message)) {
    ADD_FAILURE() << "libjpeg could not decode: " << message;
    return {};
  }
  return decoded;
}

// Stops quietly at the first malformed or truncated segment and returns what it has collected so
// far, without failing the test.
std::vector<std::pair<int, Bytes>> ReadMarkers(const Bytes& jpeg) {
  std::vector<std::pair<int, Bytes>> markers;
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return markers;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) break;
    const int code = jpeg[pos + 1];
    if (code == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    // The big-endian length counts its own two bytes but not the marker. FF FE 00 04 'h' 'i' has
    // length 4, a payload of 2 bytes, and the next marker 6 bytes on. A length of 2 is an empty
    // payload; anything less would put the payload's end before its start.
    const size_t length = (size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    markers.emplace_back(code, Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                     jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length)));
    // The SOS header is included, but entropy-coded data follows it, which cannot be walked as
    // segments.
    if (code == 0xDA) break;
    pos += 2 + length;
  }
  return markers;
}

void SetFrameSize(Bytes& jpeg, int width, int height) {
  if (jpeg.size() < 4) {
    ADD_FAILURE() << "SetFrameSize: not a JPEG stream";
    return;
  }
  size_t pos = 2;
  while (pos + 9 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const int code = jpeg[pos + 1];
    const size_t length = (size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
    // C4, C8 and CC lie in the SOF range but are not frame headers: they are DHT, a reserved code
    // and DAC.
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame) {
      // After the marker, length and precision come height, then width, high byte first. 65000 is
      // written as FD E8; only the low 16 bits of each value are kept.
      jpeg[pos + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[pos + 6] = static_cast<uint8_t>(height);
      jpeg[pos + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[pos + 8] = static_cast<uint8_t>(width);
      return;
    }
    if (code == 0xDA) break;
    pos += 2 + length;
  }
  ADD_FAILURE() << "SetFrameSize: no frame header found";
}

Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so late write errors are reported too, along with
  // a failed open.
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

TempDir::TempDir() {
  // mkdtemp replaces the X characters in place, so `pattern` holds the real folder name
  // afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "thumbwell-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern << ": " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests leave read-only folders and files behind; make every folder writable again so that the
  // removal works without root.
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  // Each folder is yielded before the iterator descends into it, so the permissions added in the
  // body take effect in time for the next increment.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // A separate error code keeps one failed change from ending the loop, which stops on `ec`.
    std::error_code ignored;
    // Links are skipped because permissions() follows them and would alter a folder outside this
    // one.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  // Errors go to `ec`, so a failed removal neither throws from the destructor nor fails the test.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  std::error_code ec;
  // If the folder cannot be opened the loop does not run and the list is empty.
  for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare the list directly.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace fixtures

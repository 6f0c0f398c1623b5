// The libpng boundary. libpng reports a fatal error through our error function, which keeps the
// reason and longjmps back to the setjmp of one of the small Call* functions below. Those functions
// hold nothing with a destructor, so the jump skips no C++ clean-up; they report failure by their
// result and the C++ caller raises from there.
//
// What libpng calls a benign error is judged by where it happens. Among the chunks before the
// pixels (a profile it finds odd, a chunk out of place) it loses nothing a thumbnail needs, and
// stays a warning, which we ignore. Once the pixels are read every one is an error: there they
// mean the compressed data is wrong (a bad checksum at its end, more data than the picture holds)
// or the pixels are (a palette index past the palette). Of the ancillary chunks only the four
// that tell the colour and the orientation are read at all; libpng passes over the rest unread,
// so a damaged text chunk cannot fail a photograph.
//
// A picture stored row by row is read and handed over in bands, holding a band's memory only. An
// interlaced (Adam7) one is spread over seven passes across the whole picture, so libpng needs all
// of it at once; its memory is the whole picture, said by DecodeMemory and checked at open.
#include "Png.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <png.h>

#include "Exif.h"

namespace {

constexpr int32_t kBandRows = 16;
constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// A chunk libpng holds in memory to read it (a profile, an EXIF block) is far smaller in any
// photograph; past this it is a bomb in a chunk of its own.
constexpr png_alloc_size_t kMaxChunkBytes = png_alloc_size_t{16} << 20;
constexpr png_uint_32 kMaxCachedChunks = 256;
// libpng's own rows (the raw row and the one before it, at up to 8 bytes a pixel) and zlib's
// window, beside our band.
constexpr uint64_t kInflateBytes = uint64_t{64} << 10;
constexpr uint64_t kMaxLibpngPixelBytes = 8;
// The chunks read before the pixels, each name with its terminating zero as libpng wants a list.
constexpr png_byte kReadChunks[] = "iCCP\0sRGB\0gAMA\0eXIf";
constexpr int kReadChunkCount = 4;
// A file gamma this close to the sRGB's 1/2.2 (as a ratio) needs no correction; libpng's own
// threshold of significance.
constexpr double kGammaThreshold = 0.05;

// What libpng's callbacks reach: the file and how far it is read, and the reason of the error
// that stopped it.
struct TPngSource {
  std::span<const uint8_t> bytes;
  std::size_t position = 0;
  char reason[256] = {};
};

void StoreReason(char (&reason)[256], png_const_charp message) {
  std::snprintf(reason, sizeof reason, "%s", message != nullptr ? message : "unknown error");
}

void ReadError(png_structp png, png_const_charp message) {
  StoreReason(static_cast<TPngSource*>(png_get_error_ptr(png))->reason, message);
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep data, size_t length) {
  auto* source = static_cast<TPngSource*>(png_get_io_ptr(png));
  if (length > source->bytes.size() - source->position) png_error(png, "the file ends early");
  std::memcpy(data, source->bytes.data() + source->position, length);
  source->position += length;
}

// Owns a read struct with its info struct, made with our error and read functions on source.
class TPngRead {
 public:
  explicit TPngRead(TPngSource& source) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, ReadError, IgnoreWarning);
    if (png_ == nullptr) RaiseOutOfResources();
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_read_struct(&png_, nullptr, nullptr);
      RaiseOutOfResources();
    }
    png_set_read_fn(png_, &source, ReadFromMemory);
  }
  ~TPngRead() { png_destroy_read_struct(&png_, &info_, nullptr); }
  TPngRead(const TPngRead&) = delete;
  TPngRead& operator=(const TPngRead&) = delete;

  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool CallReadInfo(png_structp png, png_infop info, png_uint_32 maxSide) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, maxSide, maxSide);
  png_set_chunk_malloc_max(png, kMaxChunkBytes);
  png_set_chunk_cache_max(png, kMaxCachedChunks);
  png_set_benign_errors(png, 1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kReadChunks, kReadChunkCount);
  png_read_info(png, info);
  return true;
}

// Sets the transforms to 8-bit blue, green, red (and alpha where the file has any) and starts the
// rows; from here every benign error is an error.
bool CallStartRows(png_structp png, png_infop info, double fileGamma, int* passes) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_expand(png);  // palette to colours, samples of 1, 2 and 4 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_bgr(png);
  if (fileGamma > 0) png_set_gamma(png, PNG_DEFAULT_sRGB, fileGamma);
  *passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  png_set_benign_errors(png, 0);
  return true;
}

bool CallReadRows(png_structp png, png_bytepp rows, png_uint_32 count) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_rows(png, rows, nullptr, count);
  return true;
}

// Reads on to the end chunk, which checks what is left after the pixels: no more image data, no
// palette index past the palette, nothing cut off.
bool CallReadEnd(png_structp png) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_end(png, nullptr);
  return true;
}

bool IsGrayProfile(const std::vector<uint8_t>& profile) {
  return profile.size() >= 20 && std::memcmp(profile.data() + 16, "GRAY", 4) == 0;
}

class TPngReader : public TPictureReader {
 public:
  TPngReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits) : limits_(limits) {
    source_.bytes = bytes;
    header_.Format = TImageFormat::Png;
    Open();
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(read_->Png(), read_->Info(), &width, &height, &bitDepth, &colorType, &interlace,
                 nullptr, nullptr);
    CheckDeclaredSize(TImageFormat::Png, width, height, bytes.size(), limits, false);
    header_.Width = static_cast<int32_t>(width);
    header_.Height = static_cast<int32_t>(height);
    interlaced_ = interlace != PNG_INTERLACE_NONE;
    alpha_ = (colorType & PNG_COLOR_MASK_ALPHA) != 0 ||
             png_get_valid(read_->Png(), read_->Info(), PNG_INFO_tRNS) != 0;
    ReadColour((colorType & PNG_COLOR_MASK_COLOR) == 0);
    ReadOrientation();
    CheckDecodeMemory(DecodeMemory(), limits);
  }

  void ChooseSize(int32_t targetEdge) override {
    // Only for its raising: PNG has no cheaper size than the whole picture.
    static_cast<void>(ChooseDecodeScale(header_.Width, header_.Height, targetEdge));
  }
  int32_t Width() const override { return header_.Width; }
  int32_t Height() const override { return header_.Height; }

  uint64_t DecodeMemory() const override {
    const auto width = static_cast<uint64_t>(header_.Width);
    const auto height = static_cast<uint64_t>(header_.Height);
    const uint64_t row = width * (alpha_ ? 4 : 3);
    const uint64_t libpng = 2 * (width * kMaxLibpngPixelBytes + 1) + kInflateBytes;
    const uint64_t matte = alpha_ ? kBandRows * width * 3 : 0;
    if (interlaced_) return height * (row + sizeof(png_bytep)) + matte + libpng;
    return kBandRows * row + matte + libpng;
  }

  void Decode(TRowSink& sink) override {
    // libpng reads a file once; a second decode starts it again.
    if (!fresh_) Open();
    fresh_ = false;
    int passes = 1;
    if (!CallStartRows(read_->Png(), read_->Info(), fileGamma_, &passes)) Raise();
    const int32_t width = header_.Width;
    const int32_t height = header_.Height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha_ ? 4 : 3);
    if (png_get_rowbytes(read_->Png(), read_->Info()) != rowBytes) {
      RaiseDamaged(TImageFormat::Png, "the rows are not laid out as expected");
    }
    TRowShape shape;
    shape.Format = TRowFormat::Bgr;
    shape.Width = width;
    shape.Height = height;
    sink.Begin(shape);
    const std::size_t matteStride = static_cast<std::size_t>(width) * 3;
    const std::unique_ptr<uint8_t[]> matte =
        alpha_ ? AllocateBuffer(kBandRows * matteStride) : nullptr;
    // Lays a band on the matte where there is alpha, and hands it over.
    const auto handOver = [&](const uint8_t* first, int32_t count) {
      if (!alpha_) {
        sink.Rows(first, rowBytes, count);
        return;
      }
      for (int32_t i = 0; i < count; ++i) {
        LayOnMatte(first + static_cast<std::size_t>(i) * rowBytes,
                   matte.get() + static_cast<std::size_t>(i) * matteStride, width, Matte);
      }
      sink.Rows(matte.get(), matteStride, count);
    };

    if (interlaced_) {
      const std::unique_ptr<uint8_t[]> picture =
          AllocateBuffer(static_cast<std::size_t>(height) * rowBytes);
      std::vector<png_bytep> rows(static_cast<std::size_t>(height));
      for (std::size_t y = 0; y < rows.size(); ++y) rows[y] = picture.get() + y * rowBytes;
      for (int pass = 0; pass < passes; ++pass) {
        for (int32_t y = 0; y < height; y += kBandRows) {
          if (IsCancelled()) RaiseCancelled();
          const int32_t count = std::min(kBandRows, height - y);
          if (!CallReadRows(read_->Png(), rows.data() + y, static_cast<png_uint_32>(count))) {
            Raise();
          }
        }
      }
      for (int32_t y = 0; y < height; y += kBandRows) {
        handOver(rows[static_cast<std::size_t>(y)], std::min(kBandRows, height - y));
      }
    } else {
      const std::unique_ptr<uint8_t[]> band = AllocateBuffer(kBandRows * rowBytes);
      std::array<png_bytep, kBandRows> rows{};
      for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = band.get() + i * rowBytes;
      for (int32_t y = 0; y < height; y += kBandRows) {
        if (IsCancelled()) RaiseCancelled();
        const int32_t count = std::min(kBandRows, height - y);
        if (!CallReadRows(read_->Png(), rows.data(), static_cast<png_uint_32>(count))) Raise();
        handOver(band.get(), count);
      }
    }
    if (!CallReadEnd(read_->Png())) Raise();
  }

 private:
  // A fresh read struct, read up to the pixels.
  void Open() {
    read_.reset();
    source_.position = 0;
    read_ = std::make_unique<TPngRead>(source_);
    const uint64_t maxSide = std::min<uint64_t>(limits_.MaxDeclaredPixels, PNG_UINT_31_MAX);
    if (!CallReadInfo(read_->Png(), read_->Info(), static_cast<png_uint_32>(maxSide))) Raise();
    fresh_ = true;
  }

  [[noreturn]] void Raise() const { RaiseDamaged(TImageFormat::Png, source_.reason); }

  // The profile, or sRGB; failing both, a file gamma far from sRGB's is corrected by libpng, so
  // that the rows come out about right.
  void ReadColour(bool grayFile) {
    png_structp png = read_->Png();
    png_infop info = read_->Info();
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 &&
        profile != nullptr) {
      header_.ColorProfile.assign(profile, profile + length);
      header_.Gray = grayFile && IsGrayProfile(header_.ColorProfile);
      return;
    }
    if (png_get_valid(png, info, PNG_INFO_sRGB) != 0) return;
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma) != 0 && gamma > 0 &&
        std::fabs(gamma * 2.2 - 1) > kGammaThreshold) {
      fileGamma_ = gamma;
    }
  }

  void ReadOrientation() {
    png_uint_32 length = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(read_->Png(), read_->Info(), &length, &exif) == 0 || exif == nullptr) {
      return;
    }
    // The chunk holds the TIFF structure alone; ExifOrientation reads a JPEG's APP1 payload.
    std::vector<uint8_t> app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif, exif + length);
    header_.Orientation = ExifOrientation(app1);
  }

  TDecodeLimits limits_;
  TPngSource source_;
  std::unique_ptr<TPngRead> read_;
  bool fresh_ = false;
  bool interlaced_ = false;
  bool alpha_ = false;
  double fileGamma_ = 0;  // 0: rows as stored
};

// What the writer's callbacks reach: the bytes written so far, and the reason of a failure.
struct TPngSink {
  std::vector<uint8_t> bytes;
  char reason[256] = {};
};

void WriteError(png_structp png, png_const_charp message) {
  StoreReason(static_cast<TPngSink*>(png_get_error_ptr(png))->reason, message);
  png_longjmp(png, 1);
}

bool Append(std::vector<uint8_t>& bytes, const uint8_t* data, std::size_t length) noexcept {
  try {
    bytes.insert(bytes.end(), data, data + length);
    return true;
  } catch (...) {
    return false;
  }
}

void WriteToMemory(png_structp png, png_bytep data, size_t length) {
  if (!Append(static_cast<TPngSink*>(png_get_io_ptr(png))->bytes, data, length)) {
    png_error(png, "no memory for the encoded picture");
  }
}

void FlushNothing(png_structp) {}

class TPngWrite {
 public:
  explicit TPngWrite(TPngSink& sink) {
    png_ = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, WriteError, IgnoreWarning);
    if (png_ == nullptr) RaiseOutOfResources();
    info_ = png_create_info_struct(png_);
    if (info_ == nullptr) {
      png_destroy_write_struct(&png_, nullptr);
      RaiseOutOfResources();
    }
    png_set_write_fn(png_, &sink, WriteToMemory, FlushNothing);
  }
  ~TPngWrite() { png_destroy_write_struct(&png_, &info_); }
  TPngWrite(const TPngWrite&) = delete;
  TPngWrite& operator=(const TPngWrite&) = delete;

  png_structp Png() const { return png_; }
  png_infop Info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

bool CallWrite(png_structp png, png_infop info, const TBitmap& canvas) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(canvas.Width()),
               static_cast<png_uint_32>(canvas.Height()), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The canvas is sRGB; the chunk alone says so, without a gamma and chromaticities beside it.
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  png_set_bgr(png);
  for (int32_t y = 0; y < canvas.Height(); ++y) png_write_row(png, canvas.ScanLine(y));
  png_write_end(png, info);
  return true;
}

}  // namespace

bool IsPng(std::span<const uint8_t> head) {
  return head.size() >= kSignature.size() &&
         std::equal(kSignature.begin(), kSignature.end(), head.begin());
}

std::unique_ptr<TPictureReader> NewPngReader(std::span<const uint8_t> bytes,
                                             const TDecodeLimits& limits) {
  return std::make_unique<TPngReader>(bytes, limits);
}

TBytes EncodePng(const TBitmap& canvas) {
  if (canvas.PixelFormat() != TPixelFormat::pf24bit) {
    RaiseNotEncoded(TImageFormat::Png, "the canvas is not a 24-bit bitmap");
  }
  TPngSink sink;
  {
    const TPngWrite write(sink);
    if (!CallWrite(write.Png(), write.Info(), canvas)) {
      RaiseNotEncoded(TImageFormat::Png, sink.reason);
    }
  }
  return CopyToBytes(sink.bytes);
}

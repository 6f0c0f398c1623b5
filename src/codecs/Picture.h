// What every reader of a picture format gives the engine, whatever the format: the header (the
// stored size, how the picture must be turned upright, its colour), and a decode that streams rows
// into a row sink at the smallest size the format gives cheaply at or above what the thumbnail
// needs. Each format is one unit (JpegReader, Png, WebP, Avif, Heif, Tiff), its reader beside its
// writer; Codecs.h decides a file's format by its first bytes and opens the right one.
//
// Conventions for every reader:
// - A reader reads the bytes where they are: the caller keeps them alive while the reader lives.
// - Opening parses the header only and raises for a file that is damaged there or past the limits,
//   before anything the size of the picture is allocated.
// - Rows are handed over in the layout of TRowShape, 8 bits a sample, top row first, in the
//   picture's stored orientation; a deeper source is rounded to 8 bits. Transparent pixels are laid
//   on the reader's Matte colour before they are handed over.
// - A reader is strict: damage anywhere in what it decodes, and every warning of its library that
//   says pixels are missing or wrong, raises. Its words name the format and the library's reason;
//   the batch adds the file's name.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Graphics.h"
#include "Orientation.h"
#include "SysUtils.h"

enum class TImageFormat { Jpeg, Png, Webp, Avif, Heif, Tiff };

enum TJPEGScale { jsFullSize = 0, jsHalf = 1, jsQuarter = 2, jsEighth = 3 };

// The JPEG decoder's scale for a picture whose longer side is to fit targetEdge: an eighth when the
// longer side is more than 8 times targetEdge, a quarter when more than 4 times, a half when more
// than twice, else the full size. Raises "Floating point division by zero" for a target edge of 0
// ("Invalid floating point operation" when the longer side is 0 too).
TJPEGScale ChooseDecodeScale(int32_t width, int32_t height, int32_t targetEdge);

// What one decode may cost, so that a hostile file fails cleanly instead of exhausting memory or
// time. Beyond the plain caps, the work is bounded by what the file can hold: a stream of a few
// kilobytes can declare a picture of a quarter gigapixel, and a progressive or arithmetic-coded one
// can make the decoder visit every block of it in each of a hundred scans while carrying almost no
// data. So the coefficients a multi-scan decode must hold, and the blocks all scans together make
// the decoder visit, may each exceed a free allowance only by an amount in proportion to the
// stream's size. Real photographs stay far inside both: a camera's progressive file holds about
// 128 bytes of coefficients, and makes about one block visit, for each of its own bytes.
// The formats whose decoders do much work for each pixel (HEVC, AV1, VP8 and WebP's lossless
// coding) are bounded the same way in pixels: a free allowance, and beyond it a number of pixels
// for each byte of the file. Real photographs carry far more than a byte for every 512 pixels.
struct TDecodeLimits {
  long MaxDecoderMemory = 1L << 30;                // libjpeg's max_memory_to_use; every decoder's
  uint64_t MaxDeclaredPixels = uint64_t{1} << 28;  // width * height from the header
  int MaxScans = 100;
  uint64_t FreeCoefficientBytes = uint64_t{128} << 20;  // about 1 M blocks
  uint64_t CoefficientBytesPerStreamByte = 64;
  uint64_t FreeBlockVisits = uint64_t{12} << 20;  // a baseline picture at the pixel cap
  uint64_t BlockVisitsPerStreamByte = 16;
  uint64_t FreeDecodePixels = uint64_t{1} << 25;  // 32 M pixels, a large camera's picture
  uint64_t DecodePixelsPerStreamByte = 512;
  // At an eighth of the size, only what that picture needs is read, wherever that cannot change a
  // single output sample: a progressive file's AC scans are passed over (see JPEG.cpp), and a
  // single scan is decoded by our own decoder, which values only the coefficients that are used
  // (EighthDecode.h). False has libjpeg decode every coefficient of every file.
  bool PassOverAcScans = true;

  // Caps low enough that a fuzzer runs hundreds of inputs a second, and still reaches every road.
  static TDecodeLimits ForFuzzing();
};

// Raises "The picture is too large (W x H pixels)" when width x height is past the declared-pixel
// cap, or, for a format whose decoder works hard for each pixel, past what a file of streamBytes
// may carry (FreeDecodePixels and DecodePixelsPerStreamByte); and for a side that is not positive,
// "The <format> file is damaged: <reason>".
void CheckDeclaredSize(TImageFormat format, int64_t width, int64_t height, uint64_t streamBytes,
                       const TDecodeLimits& limits, bool costlyPerPixel);
// Raises "Out of system resources" when a decode would need more working memory than the limit.
void CheckDecodeMemory(uint64_t bytes, const TDecodeLimits& limits);

// The format's name as users know it: "JPEG", "PNG", "WebP", "AVIF", "HEIF", "TIFF".
const char* FormatTitle(TImageFormat format);
// "The <format> file is damaged: <the library's reason>".
[[noreturn]] void RaiseDamaged(TImageFormat format, std::string_view reason);
// "The <format> thumbnail could not be encoded: <the library's reason>".
[[noreturn]] void RaiseNotEncoded(TImageFormat format, std::string_view reason);
// "Cancelled", for a decode stopped because its run is.
[[noreturn]] void RaiseCancelled();

struct TPictureHeader {
  TImageFormat Format = TImageFormat::Jpeg;
  // The stored size, before the orientation is applied.
  int32_t Width = 0;
  int32_t Height = 0;
  // How the decoded rows must still be turned to stand upright. Upright where the reader turns
  // them itself (a HEIF's rotation and mirror boxes, which libheif applies).
  TOrientation Orientation = TOrientation::Upright;
  // The ICC profile the rows are in; empty when they are sRGB (or the file says nothing).
  std::vector<uint8_t> ColorProfile;
  // The rows are gray (Indexed, or Bgr with three equal samples) and a profile is a gray one.
  bool Gray = false;
  // The rows come as inks (TRowFormat::Cmyk or CmykInverted), converted with the profile on their
  // way into the resample rather than after it.
  bool Inks = false;
  // A JPEG with several scans: its thumbnail in JPEG is progressive too.
  bool Progressive = false;
};

class TPictureReader {
 public:
  virtual ~TPictureReader() = default;
  TPictureReader(const TPictureReader&) = delete;
  TPictureReader& operator=(const TPictureReader&) = delete;

  const TPictureHeader& Header() const { return header_; }

  // Chooses the size the next Decode gives for a picture whose longer side is to fit targetEdge:
  // the smallest the format gives cheaply whose longer side is at least targetEdge (JPEG: its
  // scales, by ChooseDecodeScale; WebP: any size; HEIF: the file's own thumbnail when it is large
  // enough); the whole picture when targetEdge is not positive or not smaller. Raises as
  // ChooseDecodeScale does for a target edge of 0. Until it is called, Decode gives the whole
  // picture.
  virtual void ChooseSize(int32_t targetEdge) = 0;
  // The size the next Decode gives, in the stored orientation.
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  // The working memory the next Decode holds beside the file's bytes, from the header.
  virtual uint64_t DecodeMemory() const = 0;
  // Decodes into sink, top row first. Raises for damage, past the limits, and "Cancelled" soon
  // after *Cancelled becomes true.
  virtual void Decode(TRowSink& sink) = 0;

  // What transparent pixels are laid on, as 0x00BBGGRR.
  uint32_t Matte = 0xFFFFFF;
  const std::atomic<bool>* Cancelled = nullptr;

 protected:
  TPictureReader() = default;
  bool IsCancelled() const { return Cancelled != nullptr && Cancelled->load(); }
  TPictureHeader header_;
};

// The rows of a decode kept whole as a pf24bit bitmap (palette indices looked up, inks turned into
// colours plainly), for showing a picture and for checking what was written.
class TBitmapSink : public TRowSink {
 public:
  void Begin(const TRowShape& shape) override;
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override;
  TBitmap Take() { return std::move(bitmap_); }
  int32_t RowsReceived() const { return row_; }

 private:
  TRowShape shape_;
  TBitmap bitmap_;
  int32_t row_ = 0;
};

// Lays one row of count pixels of blue, green, red, alpha (8 bits each, straight alpha) on matte
// (0x00BBGGRR), into count blue, green, red pixels at out.
void LayOnMatte(const uint8_t* bgra, uint8_t* out, int32_t count, uint32_t matte);

// The JPEG picture over libjpeg-turbo's classic API: the stream of a JPEG file with the facts of
// its header, or a bitmap, or both. It decodes its stream at a chosen scale into a row sink, and
// encodes its bitmap when saved while it holds no stream. What the file's marker segments say
// beside the picture (orientation, colour profile) is JpegMetadata.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// Which decoder read a picture's stream.
enum class TDecodeRoad {
  Whole,           // libjpeg, every coefficient of every scan
  DcScans,         // at an eighth, a progressive file's scans less the AC scans it needs not
  BaselineEighth,  // at an eighth, a single scan through our own decoder (EighthDecode.h)
};

// Decodes a whole stream strictly, as a check of what we are about to write: true only when it
// decodes to exactly width x height with no fatal error and no warning at all.
bool VerifyJpeg(std::span<const uint8_t> stream, int32_t width, int32_t height);

// Encodes a bitmap as the designed JPEG thumbnail: libjpeg's quality 1 to 100 with baseline tables
// forced, progressive (libjpeg's simple progression) when asked.
TBytes EncodeJpegBitmap(const TBitmap& bitmap, int32_t quality, bool progressive);

class TJPEGImage {
 public:
  TJPEGImage();
  ~TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  TDecodeLimits Limits;
  // When set, a decode stops soon after it becomes true, raising "Cancelled".
  const std::atomic<bool>* Cancelled = nullptr;

  // Takes the stream and, when it has at least one byte, parses its header. The picture reads the
  // bytes where they are: the caller keeps them alive while the picture holds them.
  void Load(std::span<const uint8_t> stream);

  // With a bitmap: its size. Otherwise the header's size at the current scale (rounded up).
  int32_t Width() const;
  int32_t Height() const;
  // The header's size at full scale.
  int32_t StoredWidth() const { return storedWidth_; }
  int32_t StoredHeight() const { return storedHeight_; }
  bool Grayscale() const { return grayscale_; }
  // Four components (CMYK or YCCK): decoded as inks.
  bool Inks() const { return inks_; }
  bool Empty() const;

  TJPEGScale Scale() const { return scale_; }
  void SetScale(TJPEGScale scale);  // discards a decoded bitmap

  // Set from the source when loaded (true when the file has several scans); kept when a bitmap is
  // assigned, so a thumbnail is progressive exactly when its source was.
  bool ProgressiveEncoding = false;
  // libjpeg's quality, 1 to 100, with baseline tables forced.
  int32_t Quality = 90;

  // The memory a decode of the stream works with, from its header: the coefficients of the whole
  // picture for a multi-scan file, a band of rows otherwise.
  uint64_t DecodeMemory() const;

  // Decodes when no bitmap is held yet (inks converted plainly, with no profile).
  const TBitmap& Bitmap();
  // Decodes the stream at the current scale into sink, top row first: gray pictures as palette
  // indices (236 levels, dithered), colour ones as blue, green, red, four-component ones as their
  // inks. Raises libjpeg's fatal error in words with its number in brackets, and a message of ours
  // for a picture that cannot be decoded whole (its data ends early or is corrupt) and for a file
  // past the limits.
  void Decode(TRowSink& sink) const;
  // The road the last decode took.
  TDecodeRoad LastRoad() const { return lastRoad_; }

  // Takes the bitmap as content; the stream is dropped.
  void Assign(TBitmap&& bitmap);

  // The picture as a JPEG stream: its bitmap encoded when no stream is held, else a copy of the
  // stream.
  TBytes SaveToBytes() const;

 private:
  std::span<const uint8_t> stream_;
  std::unique_ptr<TBitmap> bitmap_;
  int32_t storedWidth_ = 0;
  int32_t storedHeight_ = 0;
  bool grayscale_ = false;
  bool inks_ = false;
  uint64_t coefficientBytes_ = 0;  // held by a multi-scan decode; 0 for a single scan
  TJPEGScale scale_ = jsFullSize;
  mutable TDecodeRoad lastRoad_ = TDecodeRoad::Whole;
};

// The JPEG picture over libjpeg-turbo's classic API: holds the bytes of a JPEG stream with the
// facts of its header, or a bitmap, or both; decodes when its bitmap is first needed and encodes
// when it is saved while it holds no JPEG bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "Files.h"
#include "Graphics.h"
#include "Orientation.h"

enum TJPEGScale { jsFullSize = 0, jsHalf = 1, jsQuarter = 2, jsEighth = 3 };

// Caps that keep a hostile file from exhausting memory or time.
constexpr long kMaxDecoderMemory = 1L << 30;                // libjpeg's max_memory_to_use
constexpr uint64_t kMaxDeclaredPixels = uint64_t{1} << 28;  // width * height from the header
constexpr int kMaxProgressiveScans = 100;

// Decodes a whole stream strictly, as a check of what we are about to write: true only when it
// decodes to exactly width x height with no fatal error and no warning at all.
bool VerifyJpeg(const TBytes& data, int32_t width, int32_t height);

class TJPEGImage {
 public:
  TJPEGImage();
  ~TJPEGImage();
  TJPEGImage(const TJPEGImage&) = delete;
  TJPEGImage& operator=(const TJPEGImage&) = delete;

  // Loads every byte of the file; when there is at least one, parses the header.
  void LoadFromFile(const std::filesystem::path& path);
  void LoadFromBytes(TBytes bytes);

  // With a bitmap: its size. Otherwise the header's size at the current scale (rounded up).
  int32_t Width() const;
  int32_t Height() const;
  // The header's size at full scale.
  int32_t StoredWidth() const { return storedWidth_; }
  int32_t StoredHeight() const { return storedHeight_; }
  bool Grayscale() const { return grayscale_; }
  // Read with the header: how the source must be turned to stand upright (Upright when its EXIF
  // says nothing usable), and its ICC profile (empty when it has none or only a broken one).
  TOrientation Orientation() const { return orientation_; }
  const std::vector<uint8_t>& ColorProfile() const { return colorProfile_; }
  bool Empty() const;

  TJPEGScale Scale() const { return scale_; }
  void SetScale(TJPEGScale scale);  // discards a decoded bitmap

  // Set from the source when loaded (true when the file has several scans); kept when a bitmap is
  // assigned, so a thumbnail is progressive exactly when its source was.
  bool ProgressiveEncoding = false;

  // Decodes when no bitmap is held yet.
  const TBitmap& Bitmap();
  // Decodes the held JPEG bytes at the current scale into a new bitmap, or into a row sink.
  TBitmap Decode() const;
  void Decode(TRowSink& sink) const;
  // A CMYK or YCCK source with a usable profile is converted to sRGB by the decode itself, where
  // its inks become RGB. An RGB or gray source is decoded as stored and converted by this
  // afterwards, on a pf24bit bitmap made from the decode (the small resampled one, where it costs
  // least). Without a usable profile the bitmap stays as it is.
  void ConvertToSrgb(TBitmap& decoded) const;
  // How many warnings the last decode ignored (a cut-short file gives at least one).
  int LastWarningCount() const { return lastWarnings_; }

  // Takes the bitmap as content; the JPEG bytes are dropped, and with them the source's
  // orientation and profile: a bitmap is upright and in sRGB.
  void Assign(TBitmap&& bitmap);

  // Encodes the bitmap when no JPEG bytes are held; returns the stream.
  const TBytes& SaveToBytes();

  // What the source file was when it was read.
  const TFileIdentity& SourceIdentity() const { return identity_; }

 private:
  TBytes data_;
  TFileIdentity identity_;
  std::unique_ptr<TBitmap> bitmap_;
  int32_t storedWidth_ = 0;
  int32_t storedHeight_ = 0;
  bool grayscale_ = false;
  bool inks_ = false;  // CMYK or YCCK
  TOrientation orientation_ = TOrientation::Upright;
  std::vector<uint8_t> colorProfile_;
  TJPEGScale scale_ = jsFullSize;
  mutable int lastWarnings_ = 0;
};

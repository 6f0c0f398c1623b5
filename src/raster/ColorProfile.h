// Colour management with Little CMS 2: the ICC profile a JPEG carries in its APP2 markers, and the
// transform from it to sRGB (perceptual intent) that makes a picture show its true colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Graphics.h"

// True when an APP2 payload is a piece of an ICC profile ("ICC_PROFILE\0", sequence number, count).
bool IsIccChunk(std::span<const uint8_t> app2);

// The profile that the ICC pieces among the given APP2 payloads make, joined in sequence order.
// Empty when there are none, or when they do not make exactly one whole profile (a piece missing or
// repeated, counts that disagree, a sequence number of 0 or past the count).
std::vector<uint8_t> JoinIccChunks(const std::vector<std::span<const uint8_t>>& app2Payloads);

// How the pixels handed to a transform are laid out, 8 bits a sample.
enum class TColorLayout {
  Bgr,           // blue, green, red
  GrayInBgr,     // a gray picture in a 24-bit bitmap: three equal samples a pixel
  Cmyk,          // 0 means no ink
  CmykInverted,  // 255 means no ink, as Adobe's files store it
};

// A transform from a source profile to sRGB. It is empty, and the pixels stay as stored, when the
// profile cannot be used: Little CMS cannot read it, it describes another colour space than the
// layout's, or it is not a profile of a device or colour space (a device link, say). One transform
// may be applied from several threads at once.
class TSrgbTransform {
 public:
  TSrgbTransform() = default;
  explicit TSrgbTransform(std::shared_ptr<void> transform) : transform_(std::move(transform)) {}
  explicit operator bool() const { return transform_ != nullptr; }

  // Converts count pixels of the layout at in to blue, green, red at out. In and out may be the
  // same buffer when the layout has three samples a pixel.
  void Apply(const uint8_t* in, uint8_t* out, std::size_t count) const;

 private:
  std::shared_ptr<void> transform_;
};

// The transform from profile (with pixels laid out as layout) to sRGB. Making one costs
// milliseconds, mostly before the first pixel, while a batch from one camera carries the same
// profile in every file; so the process keeps the last few made and hands out the same one again
// for the same profile bytes and layout. Safe to call from several threads.
TSrgbTransform SrgbTransformFor(std::span<const uint8_t> profile, TColorLayout layout);

// Converts a pf24bit bitmap in place from profile to sRGB, its pixels read as layout (Bgr, or
// GrayInBgr for a gray picture). Without a usable profile the bitmap stays as it is.
void ConvertToSrgb(TBitmap& bitmap, std::span<const uint8_t> profile, TColorLayout layout);

// Turns rows of inks (Cmyk or CmykInverted) into Bgr rows on their way to another sink: through
// the profile's transform where it has a usable one, else through the plain conversion. Rows of
// any other format pass through unchanged.
class TInkConverter : public TRowSink {
 public:
  TInkConverter(TRowSink& next, std::span<const uint8_t> profile);
  void Begin(const TRowShape& shape) override;
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override;

 private:
  TRowSink& next_;
  std::span<const uint8_t> profile_;
  TRowShape shape_;
  TSrgbTransform transform_;
  std::unique_ptr<uint8_t[]> converted_;
  std::size_t capacityRows_ = 0;
};

// The ICC profile of the colour space that an ISO media file's colour box (nclx) or a video
// stream's colour description names by its code points (ITU-T H.273: colour primaries and transfer
// characteristics), made with Little CMS, for pictures whose rows are in that space. Empty when the
// space is sRGB or as good as it (BT.709 primaries, or unspecified, with the sRGB, BT.709, BT.601
// or an unspecified transfer), and for code points this program does not know; those rows are
// taken as sRGB. PQ and HLG (high dynamic range) transfers are taken as sRGB too: their tone
// mapping is not done here.
std::vector<uint8_t> ProfileForCodePoints(uint16_t primaries, uint16_t transfer);

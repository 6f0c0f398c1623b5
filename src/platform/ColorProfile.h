// Colour management with Little CMS 2: the ICC profile a JPEG carries in its APP2 markers, and the
// transform from it to sRGB (perceptual intent) that makes a picture show its true colours.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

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
// layout's, or it is not a profile of a device or colour space (a device link, say).
// Making one costs milliseconds, mostly before the first pixel, while a batch from one camera
// carries the same profile in every file; so the last few made are kept and reused for the same
// profile bytes and layout.
class TSrgbTransform {
 public:
  TSrgbTransform(std::span<const uint8_t> profile, TColorLayout layout);
  explicit operator bool() const { return transform_ != nullptr; }

  // Converts count pixels of the layout at in to blue, green, red at out. In and out may be the
  // same buffer when the layout has three samples a pixel.
  void Apply(const uint8_t* in, uint8_t* out, std::size_t count) const;

 private:
  std::shared_ptr<void> transform_;
};

// Fuzzes the road of one file in memory, with the production caps: load the bytes, render the
// thumbnail with settings chosen by the input's last byte, encode it and read it back. An
// Exception is an expected outcome; anything else (a crash, a sanitizer report, a leak, a
// thumbnail that does not read back as Size x Size) is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "JPEG.h"
#include "JPEGResizer.h"
#include "SysUtils.h"

namespace {

struct TSettings {
  int32_t size;
  int32_t padding;
  TFitMode fitMode;
  TColor background;
  TColor border;
  int32_t borderWidth;
};

// The window's defaults first; then odd sizes, every fit mode on small targets (a stretched side
// stays small), negative padding, no border, and settings that must fail cleanly.
constexpr TSettings kSettings[] = {
    {200, 10, fitLongerSide, clWhite, clSilver, 1}, {64, 0, fitLongerSide, clBlack, clNone, 3},
    {17, -4, fitLongerSide, clNone, clGray, 0},     {1, 0, fitLongerSide, clWhite, clBlack, 1},
    {16, 0, fitWidth, clWhite, clSilver, 1},        {16, 0, fitHeight, clWhite, clSilver, 2},
    {0, -3, fitLongerSide, clWhite, clSilver, 1},   // a canvas without pixels
    {20, 10, fitLongerSide, clWhite, clSilver, 1},  // a target edge of 0
};
constexpr std::size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // libjpeg ignores what follows the end of the image, so the last byte is free to choose with.
  const TSettings& s = kSettings[size > 0 ? data[size - 1] % kSettingCount : 0];
  TBytes bytes;
  bytes.Data.reset(static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)));
  if (size > 0) std::memcpy(bytes.Data.get(), data, size);
  bytes.Size = size;
  try {
    TJPEGImage picture;
    picture.LoadFromBytes(std::move(bytes));
    RenderThumbnail(picture, s.size, s.padding, s.fitMode, s.background, s.border, s.borderWidth);
    if (picture.Width() != s.size || picture.Height() != s.size) std::abort();
    const TBytes& thumbnail = picture.SaveToBytes();
    if (!VerifyJpeg(thumbnail, s.size, s.size)) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}

#include "Sources.h"

#include <cstddef>

namespace {

uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = seed * 0x9E3779B9u ^ x * 0x85EBCA6Bu ^ y * 0xC2B2AE35u;
  h ^= h >> 16;
  h *= 0x7FEB352Du;
  h ^= h >> 15;
  return h;
}

uint8_t Sample(int32_t x, int32_t y, int32_t ramp, uint32_t seed) {
  const auto noise =
      static_cast<int32_t>(Hash(static_cast<uint32_t>(x), static_cast<uint32_t>(y), seed) & 63);
  return static_cast<uint8_t>((ramp + noise) & 255);
}

}  // namespace

TBitmap MakeTexturedBitmap(int32_t width, int32_t height, uint32_t seed) {
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x) {
      row[3 * x] = Sample(x, y, x * 255 / width, seed);
      row[3 * x + 1] = Sample(x, y, y * 255 / height, seed + 1);
      row[3 * x + 2] = Sample(x, y, (x + y) * 127 / (width + height), seed + 2);
    }
  }
  return bitmap;
}

TBitmap MakeGrayPaletteBitmap(int32_t width, int32_t height, uint32_t seed) {
  constexpr int kLevels = 236;
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf8bit, width, height);
  for (int j = 0; j < kLevels; ++j) {
    const auto level = static_cast<uint32_t>((j * 255 + 117) / 235);
    bitmap.Palette()[static_cast<std::size_t>(j)] = level | (level << 8) | (level << 16);
  }
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    for (int32_t x = 0; x < width; ++x)
      row[x] = static_cast<uint8_t>(Sample(x, y, 0, seed) % kLevels);
  }
  return bitmap;
}

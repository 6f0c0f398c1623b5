#include "Png.h"

// Not written yet: no file is taken as PNG.
bool IsPng(std::span<const uint8_t>) { return false; }

std::unique_ptr<TPictureReader> NewPngReader(std::span<const uint8_t>, const TDecodeLimits&) {
  RaiseDamaged(TImageFormat::Png, "not read yet");
}

TBytes EncodePng(const TBitmap&) { RaiseNotEncoded(TImageFormat::Png, "not written yet"); }

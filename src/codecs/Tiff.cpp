#include "Tiff.h"

// Not written yet: no file is taken as TIFF.
bool IsTiff(std::span<const uint8_t>) { return false; }

std::unique_ptr<TPictureReader> NewTiffReader(std::span<const uint8_t>, const TDecodeLimits&) {
  RaiseDamaged(TImageFormat::Tiff, "not read yet");
}

TBytes EncodeTiff(const TBitmap&) { RaiseNotEncoded(TImageFormat::Tiff, "not written yet"); }

#include "Heif.h"

// Not written yet: no file is taken as HEIF (HEIC).
bool IsHeif(std::span<const uint8_t>) { return false; }

std::unique_ptr<TPictureReader> NewHeifReader(std::span<const uint8_t>, const TDecodeLimits&) {
  RaiseDamaged(TImageFormat::Heif, "not read yet");
}

TBytes EncodeHeif(const TBitmap&, int32_t) { RaiseNotEncoded(TImageFormat::Heif, "not written yet"); }

// PNG over libpng: reader and writer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// True when the first bytes are those of a PNG file.
bool IsPng(std::span<const uint8_t> head);
// Opens a PNG file's reader: its header read and checked against the limits (Picture.h).
std::unique_ptr<TPictureReader> NewPngReader(std::span<const uint8_t> bytes,
                                             const TDecodeLimits& limits);
// Encodes a pf24bit canvas as an 8-bit RGB PNG (lossless; quality is not asked).
TBytes EncodePng(const TBitmap& canvas);

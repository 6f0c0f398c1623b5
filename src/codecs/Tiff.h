// TIFF over libtiff: reader and writer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// True when the first bytes are those of a TIFF file.
bool IsTiff(std::span<const uint8_t> head);
// Opens a TIFF file's reader: its header read and checked against the limits (Picture.h).
std::unique_ptr<TPictureReader> NewTiffReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits);
// Encodes a pf24bit canvas as an 8-bit RGB TIFF (lossless; quality is not asked).
TBytes EncodeTiff(const TBitmap& canvas);

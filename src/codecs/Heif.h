// HEIF (HEIC) over libheif, opened when first used: reader and writer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// True when the first bytes are those of a HEIF (HEIC) file.
bool IsHeif(std::span<const uint8_t> head);
// Opens a HEIF (HEIC) file's reader: its header read and checked against the limits (Picture.h).
std::unique_ptr<TPictureReader> NewHeifReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits);
// Encodes a pf24bit canvas as HEIC (HEVC through libheif's x265 encoder) at quality 1 to 100.
TBytes EncodeHeif(const TBitmap& canvas, int32_t quality);

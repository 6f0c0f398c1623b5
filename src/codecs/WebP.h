// WebP over libwebp. The reader takes lossy and lossless files, with or without alpha, and of an
// animation its first frame on the canvas; it reports the profile of an ICCP chunk and the
// orientation of an EXIF chunk, and scales as it decodes to any size the thumbnail needs.
// The thumbnails written are lossy, from a 24-bit bitmap. WebP is sRGB by definition, so the file
// carries no profile; nor EXIF or XMP: nothing but the picture.
#pragma once

#include <cstdint>
#include <span>

#include <memory>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// Encodes a pf24bit bitmap at quality 1 to 100. Raises for a side over WebP's 16383 pixels, and
// "Out of system resources" when libwebp cannot otherwise.
TBytes EncodeWebp(const TBitmap& bitmap, int32_t quality);
// Decodes a WebP stream whole into a pf24bit bitmap; raises "WebP decode failed" for bytes that
// are not one.
TBitmap DecodeWebp(std::span<const uint8_t> stream);
// True only when the stream decodes whole to exactly width x height.
bool VerifyWebp(std::span<const uint8_t> stream, int32_t width, int32_t height);

// True when the first bytes are those of a WebP file.
bool IsWebp(std::span<const uint8_t> head);
// Opens a WebP file's reader: its header read and checked against the limits (Picture.h).
std::unique_ptr<TPictureReader> NewWebpReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits);

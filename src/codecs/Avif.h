// AVIF over libavif, with whichever AV1 codec it finds (dav1d or aom on Debian). The reader takes
// the primary picture (of a sequence, its first frame) at any depth, alpha laid on the matte; it
// reports the ICC profile or the colour box's space, and the rotation and mirror boxes, which
// libavif does not apply, as the orientation. The thumbnails are written as
// 8-bit YUV 4:4:4, full range, with sRGB signalled in the file's colour box (BT.709 primaries, the
// sRGB transfer, the BT.601 matrix) and no profile, EXIF or XMP. 4:4:4 rather than 4:2:0 because a
// thumbnail's one-pixel border would otherwise bleed its colour into the next pixel; at a
// thumbnail's size the chroma planes cost little.
#pragma once

#include <cstdint>
#include <span>

#include <memory>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// Encodes a pf24bit bitmap at quality 1 to 100. Raises "AVIF encode failed: <libavif's reason>"
// when libavif cannot.
TBytes EncodeAvif(const TBitmap& bitmap, int32_t quality);
// Decodes an AVIF stream whole into a pf24bit bitmap; raises "AVIF decode failed: <reason>".
TBitmap DecodeAvif(std::span<const uint8_t> stream);
// True only when the stream decodes whole to exactly width x height.
bool VerifyAvif(std::span<const uint8_t> stream, int32_t width, int32_t height);

// True when the first bytes are an ISO media file's 'ftyp' box naming the brand avif or avis.
bool IsAvif(std::span<const uint8_t> head);
// Opens an AVIF file's reader: its header read and checked against the limits (Picture.h).
std::unique_ptr<TPictureReader> NewAvifReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits);

// The codec layer as the engine sees it: one way to learn what a file is (by its first bytes,
// never its name), to open its reader, and to write, check and show a thumbnail in any format we
// write. Each format is its own unit beside this one (JpegReader, Png, WebP, Avif, Heif, Tiff).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "Graphics.h"
#include "Picture.h"
#include "SysUtils.h"

// The format the first bytes of a file say it is; nothing when no reader takes it.
std::optional<TImageFormat> SniffFormat(std::span<const uint8_t> head);

// The reader of the format the bytes are in. Bytes no reader takes go to the JPEG reader, whose
// words say what they are not ("Not a JPEG file", an empty file). Raises as the reader's opening
// does. The bytes must outlive the reader.
std::unique_ptr<TPictureReader> OpenPicture(std::span<const uint8_t> bytes,
                                            const TDecodeLimits& limits = {});

// A finished pf24bit canvas in a format, at quality 1 to 100 (JPEG, WebP, AVIF and HEIF; PNG and
// TIFF are lossless and take none); a JPEG is progressive when asked. Every format carries sRGB
// pixels, with no profile, EXIF or XMP.
TBytes EncodePicture(const TBitmap& canvas, TImageFormat format, int32_t quality,
                     bool progressive = false);
// The check of what a run is about to write: true only when the bytes are of that format and
// decode whole with its own decoder, strictly, to exactly width x height.
bool VerifyPicture(std::span<const uint8_t> bytes, TImageFormat format, int32_t width,
                   int32_t height);
// A thumbnail's bytes decoded again whole, for showing what a run would write; raises for bytes
// that do not decode.
TBitmap DecodePicture(std::span<const uint8_t> bytes);

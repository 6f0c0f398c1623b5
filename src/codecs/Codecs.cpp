/*
 * Chooses the format unit for each job and keeps no state between calls. Opening sniffs the bytes
 * and builds the matching reader; showing a thumbnail, and checking one that is not JPEG, go
 * through that same opening and then decode into a bitmap sink. Encoding goes by the format its
 * caller names.
 */
#include "Codecs.h"

#include "Avif.h"
#include "Heif.h"
#include "JPEG.h"
#include "JpegReader.h"
#include "Png.h"
#include "Tiff.h"
#include "WebP.h"

std::optional<TImageFormat> SniffFormat(std::span<const uint8_t> head) {
  if (IsJpeg(head)) return TImageFormat::Jpeg;
  if (IsPng(head)) return TImageFormat::Png;
  if (IsWebp(head)) return TImageFormat::Webp;
  // Both are ISO media files; their brands tell them apart.
  if (IsAvif(head)) return TImageFormat::Avif;
  if (IsHeif(head)) return TImageFormat::Heif;
  if (IsTiff(head)) return TImageFormat::Tiff;
  return std::nullopt;
}

std::unique_ptr<TPictureReader> OpenPicture(std::span<const uint8_t> bytes,
                                            const TDecodeLimits& limits) {
  switch (SniffFormat(bytes).value_or(TImageFormat::Jpeg)) {
    case TImageFormat::Png:
      return NewPngReader(bytes, limits);
    case TImageFormat::Webp:
      return NewWebpReader(bytes, limits);
    case TImageFormat::Avif:
      return NewAvifReader(bytes, limits);
    case TImageFormat::Heif:
      return NewHeifReader(bytes, limits);
    case TImageFormat::Tiff:
      return NewTiffReader(bytes, limits);
    case TImageFormat::Jpeg:
      break;
  }
  return std::make_unique<TJpegReader>(bytes, limits);
}

TBytes EncodePicture(const TBitmap& canvas, TImageFormat format, int32_t quality,
                     bool progressive) {
  switch (format) {
    case TImageFormat::Png:
      return EncodePng(canvas);
    case TImageFormat::Webp:
      return EncodeWebp(canvas, quality);
    case TImageFormat::Avif:
      return EncodeAvif(canvas, quality);
    case TImageFormat::Heif:
      return EncodeHeif(canvas, quality);
    case TImageFormat::Tiff:
      return EncodeTiff(canvas);
    // Leaves the switch so that the function ends in a return for any value; with no default, a
    // compiler can still warn of an enumerator not handled here.
    case TImageFormat::Jpeg:
      break;
  }
  return EncodeJpegBitmap(canvas, quality, progressive);
}

bool VerifyPicture(std::span<const uint8_t> bytes, TImageFormat format, int32_t width,
                   int32_t height) {
  if (format == TImageFormat::Jpeg) return VerifyJpeg(bytes, width, height);
  // OpenPicture picks its reader from the bytes alone, so without this test a sound PNG of the
  // right size would pass as WebP.
  if (SniffFormat(bytes) != format) return false;
  try {
    const std::unique_ptr<TPictureReader> reader = OpenPicture(bytes);
    // Compared before decoding, so a wrong size costs no decode.
    if (reader->Header().Width != width || reader->Header().Height != height) return false;
    TBitmapSink sink;
    reader->Decode(sink);
    // Catches a decode that returns early without raising: 90 rows of 100 give false.
    return sink.RowsReceived() == height;
  } catch (const Exception&) {
    return false;
  }
}

TBitmap DecodePicture(std::span<const uint8_t> bytes) {
  const std::unique_ptr<TPictureReader> reader = OpenPicture(bytes);
  TBitmapSink sink;
  reader->Decode(sink);
  // The sink holds the rows as stored; the turn comes last, from the orientation the reader
  // reports.
  return TurnUpright(sink.Take(), reader->Header().Orientation);
}

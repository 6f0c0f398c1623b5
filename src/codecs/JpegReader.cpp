/*
 * Puts a JPEG picture behind the general reader interface, parsing its header on construction and
 * leaving pixel work to a later decode at the chosen scale.
 */
#include "JpegReader.h"

// The third byte must be the 0xFF that begins the next marker, so a bare two-byte start is
// refused.
bool IsJpeg(std::span<const uint8_t> head) {
  return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

TJpegReader::TJpegReader(std::span<const uint8_t> stream, const TDecodeLimits& limits) {
  picture_.Limits = limits;
  picture_.Load(stream);
  const TJpegMetadata metadata = ReadJpegMetadata(stream);
  header_.Format = TImageFormat::Jpeg;
  header_.Width = picture_.StoredWidth();
  header_.Height = picture_.StoredHeight();
  header_.Orientation = metadata.Orientation;
  header_.ColorProfile = metadata.ColorProfile;
  header_.Gray = picture_.Grayscale();
  header_.Inks = picture_.Inks();
  header_.Progressive = picture_.ProgressiveEncoding;
}

void TJpegReader::ChooseSize(int32_t targetEdge) {
  picture_.SetScale(ChooseDecodeScale(header_.Width, header_.Height, targetEdge));
}

void TJpegReader::Decode(TRowSink& sink) {
  // The flag is public and may be set after construction, so it is handed on at each decode.
  picture_.Cancelled = Cancelled;
  picture_.Decode(sink);
}

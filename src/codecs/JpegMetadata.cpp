// Markers are found as libjpeg finds them: bytes other than 0xFF between segments are skipped,
// runs of 0xFF are fill, and a segment's length counts its own two bytes.
#include "JpegMetadata.h"

#include "ColorProfile.h"
#include "Exif.h"

namespace {

constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kEndOfImage = 0xD9;
constexpr uint8_t kStartOfScan = 0xDA;
constexpr uint8_t kApp1 = 0xE1;
constexpr uint8_t kApp2 = 0xE2;

// Markers without a length: TEM and the restart markers.
bool StandsAlone(uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

TJpegMetadata ReadJpegMetadata(std::span<const uint8_t> stream) {
  TJpegMetadata metadata;
  if (stream.size() < 2 || stream[0] != 0xFF || stream[1] != kStartOfImage) return metadata;
  bool exifSeen = false;
  std::vector<std::span<const uint8_t>> app2;
  std::size_t at = 2;
  while (at < stream.size()) {
    while (at < stream.size() && stream[at] != 0xFF) ++at;
    while (at < stream.size() && stream[at] == 0xFF) ++at;
    if (at >= stream.size()) break;
    const uint8_t marker = stream[at++];
    if (marker == 0 || StandsAlone(marker)) continue;
    if (marker == kStartOfScan || marker == kEndOfImage) break;
    if (stream.size() - at < 2) break;
    const std::size_t length = (std::size_t{stream[at]} << 8) | stream[at + 1];
    if (length < 2 || length > stream.size() - at) break;
    const std::span<const uint8_t> payload = stream.subspan(at + 2, length - 2);
    if (marker == kApp1 && !exifSeen && IsExifBlock(payload)) {
      exifSeen = true;
      metadata.Orientation = ExifOrientation(payload);
    } else if (marker == kApp2 && IsIccChunk(payload)) {
      app2.push_back(payload);
    }
    at += length;
  }
  metadata.ColorProfile = JoinIccChunks(app2);
  return metadata;
}

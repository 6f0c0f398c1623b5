/*
 * Walks a JPEG stream from segment to segment, using the length field of one to find the next. The
 * walk starts at offset 2, after SOI, and stops at SOS, because entropy-coded data has no length
 * field. The frame and scan offsets come from one search, which fails the running test and gives 0
 * when nothing matches; a real hit is at least 2, so 0 is free to mean none.
 */
#include "Markers.h"

#include <gtest/gtest.h>

namespace kit {
namespace {

std::size_t SegmentLength(const Bytes& jpeg, std::size_t pos) {
  return (std::size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3];
}

bool IsFrame(int code) {
  return code >= 0xC0 && code <= 0xCF && code != kDht && code != 0xC8 && code != 0xCC;
}

}  // namespace

std::vector<Marker> ReadMarkers(const Bytes& jpeg) {
  std::vector<Marker> markers;
  if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != kSoi) return markers;
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    if (jpeg[pos] != 0xFF) break;
    const int code = jpeg[pos + 1];
    if (code == 0xFF) {  // fill byte
      ++pos;
      continue;
    }
    const std::size_t length = SegmentLength(jpeg, pos);
    // The length counts its own two bytes, so less than 2 is malformed. A segment that runs past
    // the end stops the walk too, and the markers read so far are kept.
    if (length < 2 || pos + 2 + length > jpeg.size()) break;
    markers.emplace_back(code, Bytes(jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                                     jpeg.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length)));
    if (code == kSos) break;
    pos += 2 + length;
  }
  return markers;
}

std::size_t FindSegment(const Bytes& jpeg, int code) {
  std::size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const int here = jpeg[pos + 1];
    if (here == code || (code < 0 && IsFrame(here))) return pos;
    if (here == kSos) break;
    pos += 2 + SegmentLength(jpeg, pos);
  }
  ADD_FAILURE() << "no marker 0x" << std::hex << code;
  return 0;
}

std::size_t FindFrame(const Bytes& jpeg) {
  return FindSegment(jpeg, -1);
}

std::size_t ScanData(const Bytes& jpeg) {
  const std::size_t sos = FindSegment(jpeg, kSos);
  // With SOS at 600 and a length field of 12, the data begins at 614.
  return sos + 2 + SegmentLength(jpeg, sos);
}

std::size_t ScanDataEnd(const Bytes& jpeg) {
  // Inside entropy-coded data 0xFF is followed only by a stuffed 0 or a restart marker.
  for (std::size_t pos = ScanData(jpeg); pos + 1 < jpeg.size(); ++pos) {
    const int next = jpeg[pos + 1];
    if (jpeg[pos] == 0xFF && next != 0 && (next < 0xD0 || next > 0xD7)) return pos;
  }
  ADD_FAILURE() << "the first scan's data never ends";
  return 0;
}

Bytes WithFrameSize(Bytes jpeg, int width, int height) {
  const std::size_t frame = FindFrame(jpeg);
  if (frame == 0) return jpeg;
  // After two marker bytes, two length bytes and the precision comes the height, high byte first,
  // then the width: a height of 300 is stored as 0x01, 0x2C.
  jpeg[frame + 5] = static_cast<uint8_t>(height >> 8);
  jpeg[frame + 6] = static_cast<uint8_t>(height);
  jpeg[frame + 7] = static_cast<uint8_t>(width >> 8);
  jpeg[frame + 8] = static_cast<uint8_t>(width);
  return jpeg;
}

Bytes Cut(Bytes jpeg, std::size_t size) {
  jpeg.resize(size);
  return jpeg;
}

}  // namespace kit

// The structure of a JPEG stream, read and patched byte by byte without libjpeg: its marker
// segments up to the first scan, the frame header, where the entropy-coded data begins.
//
// A segment's offset is where its marker (0xFF, code) starts; its length field follows and counts
// itself but not the marker.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Bytes.h"

namespace kit {

constexpr int kSof0 = 0xC0;
constexpr int kSof2 = 0xC2;
constexpr int kDht = 0xC4;
constexpr int kSoi = 0xD8;
constexpr int kEoi = 0xD9;
constexpr int kSos = 0xDA;
constexpr int kDqt = 0xDB;
constexpr int kApp0 = 0xE0;
constexpr int kApp1 = 0xE1;
constexpr int kApp2 = 0xE2;
constexpr int kCom = 0xFE;

using Marker = std::pair<int, Bytes>;  // code, payload without its length bytes

// The markers of a stream up to and including the first SOS.
std::vector<Marker> ReadMarkers(const Bytes& jpeg);

// The offset of the first segment with this code before the first scan's data; fails the test and
// gives 0 when there is none.
std::size_t FindSegment(const Bytes& jpeg, int code);
// The offset of the frame header (SOF0 to SOF15, less DHT, JPG and DAC); 0 and a failure if none.
std::size_t FindFrame(const Bytes& jpeg);
// Where the first scan's entropy-coded data begins.
std::size_t ScanData(const Bytes& jpeg);
// Where the first scan's entropy-coded data ends: the offset of the marker that follows it (the
// next scan's tables or header, or the end of the image).
std::size_t ScanDataEnd(const Bytes& jpeg);

// The stream with the frame header's width and height rewritten, the rest left alone.
Bytes WithFrameSize(Bytes jpeg, int width, int height);
// The stream cut to its first size bytes.
Bytes Cut(Bytes jpeg, std::size_t size);

}  // namespace kit

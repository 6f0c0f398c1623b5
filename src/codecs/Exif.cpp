// Reads only as far as IFD0's orientation entry. Every offset comes from the file, so each read is
// checked against the block's end before it happens.
#include "Exif.h"

#include <cstring>

namespace {

constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr std::size_t kEntrySize = 12;

// Offsets count from the byte-order mark, as TIFF stores them, not from the start of the APP1
// payload. U16 and U32 check nothing themselves, so a caller has to prove the range first.
class TTiffReader {
 public:
  TTiffReader(std::span<const uint8_t> tiff, bool bigEndian) : tiff_(tiff), bigEndian_(bigEndian) {}

  // Subtracts rather than adds, so that a huge offset from the file cannot wrap round and seem to
  // fit.
  bool Fits(std::size_t offset, std::size_t length) const {
    return offset <= tiff_.size() && length <= tiff_.size() - offset;
  }
  uint16_t U16(std::size_t offset) const {
    const uint8_t* p = tiff_.data() + offset;
    return static_cast<uint16_t>(bigEndian_ ? (p[0] << 8) | p[1] : (p[1] << 8) | p[0]);
  }
  // The halves swap places with the byte order: 08 00 00 00 in an 'II' block has its low half
  // first and gives 8.
  uint32_t U32(std::size_t offset) const {
    const uint32_t high = U16(offset + (bigEndian_ ? 0 : 2));
    const uint32_t low = U16(offset + (bigEndian_ ? 2 : 0));
    return (high << 16) | low;
  }

 private:
  std::span<const uint8_t> tiff_;
  bool bigEndian_;
};

}  // namespace

bool IsExifBlock(std::span<const uint8_t> app1) {
  return app1.size() >= sizeof kExifHeader &&
         std::memcmp(app1.data(), kExifHeader, sizeof kExifHeader) == 0;
}

TOrientation ExifOrientation(std::span<const uint8_t> app1) {
  if (!IsExifBlock(app1)) return TOrientation::Upright;
  const std::span<const uint8_t> tiff = app1.subspan(sizeof kExifHeader);
  // Eight bytes hold the mark, the 42 and IFD0's offset, so the reads at 2 and 4 need no Fits.
  if (tiff.size() < 8) return TOrientation::Upright;
  bool bigEndian;
  if (tiff[0] == 'M' && tiff[1] == 'M') {
    bigEndian = true;
  } else if (tiff[0] == 'I' && tiff[1] == 'I') {
    bigEndian = false;
  } else {
    return TOrientation::Upright;
  }
  const TTiffReader reader(tiff, bigEndian);
  if (reader.U16(2) != 42) return TOrientation::Upright;

  const std::size_t ifd = reader.U32(4);
  if (!reader.Fits(ifd, 2)) return TOrientation::Upright;
  const std::size_t count = reader.U16(ifd);
  for (std::size_t i = 0; i < count; ++i) {
    // Entries follow the two-byte count: with IFD0 at 8 they start at 10, 22, 34.
    const std::size_t entry = ifd + 2 + i * kEntrySize;
    // The count is only the file's claim; a directory cut short ends the search here.
    if (!reader.Fits(entry, kEntrySize)) break;
    if (reader.U16(entry) != kOrientationTag) continue;
    // One SHORT, held in the first two bytes of the entry's value field.
    if (reader.U16(entry + 2) != kTypeShort || reader.U32(entry + 4) != 1) break;
    // Read as U32, a big-endian 6 would come out as 0x00060000.
    const uint16_t value = reader.U16(entry + 8);
    if (value < 1 || value > 8) break;
    return static_cast<TOrientation>(value);
  }
  return TOrientation::Upright;
}

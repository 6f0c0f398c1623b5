// Fuzzes the readers of what a JPEG file says beside its picture: the walk over its marker
// segments, the EXIF orientation and the joining of ICC profile pieces. They read offsets and
// lengths straight from the file, so every input must end in an orientation and a profile (or
// none) without a read out of bounds. The input is read both as a whole stream and as one EXIF
// block on its own.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "Exif.h"
#include "JpegMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> input(data, size);
  const TJpegMetadata metadata = ReadJpegMetadata(input);
  const auto orientation = static_cast<int>(metadata.Orientation);
  if (orientation < 1 || orientation > 8) std::abort();
  // At most 255 pieces of at most one segment's payload each.
  if (metadata.ColorProfile.size() > std::size_t{255} * 65533) std::abort();
  const auto alone = static_cast<int>(ExifOrientation(input));
  if (alone < 1 || alone > 8) std::abort();
  return 0;
}

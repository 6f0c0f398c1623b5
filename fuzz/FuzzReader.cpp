// One format's reader on its own, built once a format (THUMBWELL_FUZZ_FORMAT names it): the
// header, the size chosen for a target edge, and the decode, with the limits lowered so that the
// fuzzer makes hundreds of inputs a second. Any failure must be one of our exceptions; the rows a
// decode hands over must cover exactly the size it promised.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>

#include "Avif.h"
#include "Heif.h"
#include "Picture.h"
#include "Png.h"
#include "Tiff.h"
#include "WebP.h"

namespace {

// Counts the rows and checks they fit the shape given.
class TCheckedRows : public TRowSink {
 public:
  void Begin(const TRowShape& shape) override {
    if (begun_ || shape.Width <= 0 || shape.Height <= 0) std::abort();
    begun_ = true;
    shape_ = shape;
  }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    if (!begun_ || count < 0 || rows_ + count > shape_.Height) std::abort();
    const std::size_t width =
        static_cast<std::size_t>(shape_.Width) * (shape_.Format == TRowFormat::Indexed ? 1
                                                  : shape_.Format == TRowFormat::Bgr   ? 3
                                                                                       : 4);
    if (stride < width) std::abort();
    // Touch every byte handed over, so that the sanitizers see a row that is not all there.
    volatile uint8_t sum = 0;
    for (int32_t r = 0; r < count; ++r) {
      for (std::size_t x = 0; x < width; ++x)
        sum = static_cast<uint8_t>(sum + first[r * stride + x]);
    }
    rows_ += count;
  }
  int32_t RowsHandedOver() const { return rows_; }

 private:
  TRowShape shape_;
  bool begun_ = false;
  int32_t rows_ = 0;
};

#define THUMBWELL_READER_OF(format) New##format##Reader
#define THUMBWELL_READER(format) THUMBWELL_READER_OF(format)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  // The first byte picks the target edge, from a tiny thumbnail to one larger than the picture.
  const int32_t edge = size > 0 ? 1 + data[0] % 64 * 8 : 180;
  try {
    const std::unique_ptr<TPictureReader> reader =
        THUMBWELL_READER(THUMBWELL_FUZZ_FORMAT)(bytes, TDecodeLimits::ForFuzzing());
    reader->Matte = 0x123456;
    reader->ChooseSize(edge);
    const int32_t width = reader->Width();
    const int32_t height = reader->Height();
    if (width <= 0 || height <= 0) std::abort();
    TCheckedRows rows;
    reader->Decode(rows);
    if (rows.RowsHandedOver() != height) std::abort();
  } catch (const Exception&) {
  }
  return 0;
}

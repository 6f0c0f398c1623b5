#include "AreaAverage.h"

#include <algorithm>
#include <cstdlib>

namespace kit {
namespace {

// The source pixels that target pixel i covers along one axis: the first index and the overlap of
// each, in units of 1 / targetExtent.
struct Overlaps {
  int first = 0;
  std::vector<int64_t> weights;
};

Overlaps OverlapWeights(int sourceExtent, int targetExtent, int i) {
  Overlaps o;
  const int64_t begin = int64_t{i} * sourceExtent;
  const int64_t end = begin + sourceExtent;
  o.first = static_cast<int>(begin / targetExtent);
  for (int j = o.first; j < sourceExtent && int64_t{j} * targetExtent < end; ++j) {
    const int64_t lo = std::max(begin, int64_t{j} * targetExtent);
    const int64_t hi = std::min(end, int64_t{j + 1} * targetExtent);
    o.weights.push_back(std::max<int64_t>(hi - lo, 0));
  }
  return o;
}

}  // namespace

int AreaAverage::Rounded(int x, int y, int c) const {
  const int64_t s = sums[(static_cast<std::size_t>(y) * width + x) * channels + c];
  return static_cast<int>((2 * s + total) / (2 * total));
}

bool AreaAverage::Accepts(int x, int y, int c, int value) const {
  const int64_t s = sums[(static_cast<std::size_t>(y) * width + x) * channels + c];
  return std::llabs(2 * value * total - 2 * s) <= total;
}

AreaAverage ExactAreaAverage(const std::vector<uint8_t>& pixels, int sw, int sh, int channels,
                             int dw, int dh) {
  AreaAverage out;
  out.width = dw;
  out.height = dh;
  out.channels = channels;
  out.total = int64_t{sw} * sh;
  out.sums.assign(static_cast<std::size_t>(dw) * dh * channels, 0);
  std::vector<Overlaps> columns;
  for (int x = 0; x < dw; ++x) columns.push_back(OverlapWeights(sw, dw, x));
  for (int y = 0; y < dh; ++y) {
    const Overlaps rows = OverlapWeights(sh, dh, y);
    for (std::size_t r = 0; r < rows.weights.size(); ++r) {
      const std::size_t sy = static_cast<std::size_t>(rows.first) + r;
      for (int x = 0; x < dw; ++x) {
        const Overlaps& col = columns[static_cast<std::size_t>(x)];
        int64_t* sum = &out.sums[(static_cast<std::size_t>(y) * dw + x) * channels];
        for (std::size_t k = 0; k < col.weights.size(); ++k) {
          const int64_t w = rows.weights[r] * col.weights[k];
          const uint8_t* p =
              &pixels[(sy * sw + static_cast<std::size_t>(col.first) + k) * channels];
          for (int c = 0; c < channels; ++c) sum[c] += w * p[c];
        }
      }
    }
  }
  return out;
}

}  // namespace kit

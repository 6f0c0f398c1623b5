// The oracle of every resample: an exact area average of interleaved pixels, computed in integers.
// Along x, target pixel i covers source [i * sw / dw, (i + 1) * sw / dw); in units of 1 / dw the
// overlap with source pixel j is an integer, likewise along y, and every target pixel's total
// weight is sw * sh.
#pragma once

#include <cstdint>
#include <vector>

namespace kit {

struct AreaAverage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<int64_t> sums;  // the weighted sums, so that a caller can judge rounding itself
  int64_t total = 0;

  // The exact mean, rounded half up.
  int Rounded(int x, int y, int c) const;
  // Whether value is a correct rounding of the exact mean (either neighbour of an exact half).
  bool Accepts(int x, int y, int c, int value) const;
};

AreaAverage ExactAreaAverage(const std::vector<uint8_t>& pixels, int sw, int sh, int channels,
                             int dw, int dh);

}  // namespace kit

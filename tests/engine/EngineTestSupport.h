// Helpers shared by the engine's tests: exception texts, pixel access on independent decodes,
// and an exact area-average resample to compare the halftone stretch and the pipeline with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Fixtures.h"
#include "SysUtils.h"

namespace enginetest {

using fixtures::Bytes;

// The text of the engine exception f throws, or a description of what happened instead.
inline std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("(not an engine exception) ") + e.what();
  }
  return "(no exception)";
}

inline int Luma(const fixtures::Decoded& d, int x, int y) {
  return (299 * d.R(x, y) + 587 * d.G(x, y) + 114 * d.B(x, y) + 500) / 1000;
}

// Largest per-channel difference between a decoded pixel and 0xRRGGBB.
inline int Distance(const fixtures::Decoded& d, int x, int y, uint32_t rgb) {
  const int r = static_cast<int>((rgb >> 16) & 0xFF);
  const int g = static_cast<int>((rgb >> 8) & 0xFF);
  const int b = static_cast<int>(rgb & 0xFF);
  return std::max({std::abs(d.R(x, y) - r), std::abs(d.G(x, y) - g), std::abs(d.B(x, y) - b)});
}

// TColor (0x00BBGGRR) to 0xRRGGBB.
inline uint32_t ToRgb(int32_t color) {
  const auto c = static_cast<uint32_t>(color);
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// An exact area average of interleaved pixels (channels per pixel), computed in integers: along x,
// target pixel i covers source [i * sw / dw, (i + 1) * sw / dw); in units of 1 / dw the overlap
// with source pixel j is an integer, likewise along y, and every target pixel's total weight is
// sw * sh. `sums` receives the weighted sums so that a caller can judge rounding itself.
struct AreaAverage {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<int64_t> sums;
  int64_t total = 0;
  // The exact mean, rounded half up.
  int Rounded(int x, int y, int c) const {
    const int64_t s = sums[(static_cast<size_t>(y) * width + x) * channels + c];
    return static_cast<int>((2 * s + total) / (2 * total));
  }
  // Whether value is a correct rounding of the exact mean (either neighbour of an exact half).
  bool Accepts(int x, int y, int c, int value) const {
    const int64_t s = sums[(static_cast<size_t>(y) * width + x) * channels + c];
    return std::llabs(2 * value * total - 2 * s) <= total;
  }
};

// The source pixels that target pixel i covers along one axis: the first index and the overlap of
// each, in units of 1 / targetExtent.
struct Overlaps {
  int first = 0;
  std::vector<int64_t> weights;
};

inline Overlaps OverlapWeights(int sourceExtent, int targetExtent, int i) {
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

inline AreaAverage ExactAreaAverage(const std::vector<uint8_t>& pixels, int sw, int sh,
                                    int channels, int dw, int dh) {
  AreaAverage out;
  out.width = dw;
  out.height = dh;
  out.channels = channels;
  out.total = int64_t{sw} * sh;
  out.sums.assign(static_cast<size_t>(dw) * dh * channels, 0);
  std::vector<Overlaps> columns;
  for (int x = 0; x < dw; ++x) columns.push_back(OverlapWeights(sw, dw, x));
  for (int y = 0; y < dh; ++y) {
    const Overlaps rows = OverlapWeights(sh, dh, y);
    for (size_t r = 0; r < rows.weights.size(); ++r) {
      const size_t sy = static_cast<size_t>(rows.first) + r;
      for (int x = 0; x < dw; ++x) {
        const Overlaps& col = columns[static_cast<size_t>(x)];
        int64_t* sum = &out.sums[(static_cast<size_t>(y) * dw + x) * channels];
        for (size_t k = 0; k < col.weights.size(); ++k) {
          const int64_t w = rows.weights[r] * col.weights[k];
          const uint8_t* p = &pixels[(sy * sw + static_cast<size_t>(col.first) + k) * channels];
          for (int c = 0; c < channels; ++c) sum[c] += w * p[c];
        }
      }
    }
  }
  return out;
}

// The standard tables in natural order, and the order in which a DQT segment lists them.
constexpr int kLuminance[64] = {16,  11,  10,  16,  24, 40, 51,  61,  12,  12,  14,  19,  26,
                                58,  60,  55,  14,  13, 16, 24,  40,  57,  69,  56,  14,  17,
                                22,  29,  51,  87,  80, 62, 18,  22,  37,  56,  68,  109, 103,
                                77,  24,  35,  55,  64, 81, 104, 113, 92,  49,  64,  78,  87,
                                103, 121, 120, 101, 72, 92, 95,  98,  112, 100, 103, 99};
constexpr int kChrominance[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                  24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                  99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
constexpr int kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

inline int Quality90(int entry) {
  return std::clamp((entry * 20 + 50) / 100, 1, 255);
}

// Checks the encoder's fixed choices on a stream it made.
inline void ExpectThumbnailHeader(const Bytes& jpeg, int size, bool progressive) {
  const auto markers = fixtures::ReadMarkers(jpeg);
  ASSERT_FALSE(markers.empty());
  EXPECT_EQ(markers.back().first, 0xDA) << "stream does not reach its first scan";
  std::multiset<int> codes;
  std::map<int, std::vector<int>> tables;  // table id -> 64 entries in natural order
  for (const auto& [code, payload] : markers) {
    codes.insert(code);
    if (code == 0xE0) {
      ASSERT_GE(payload.size(), 14u);
      EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 5), (Bytes{'J', 'F', 'I', 'F', 0}));
      EXPECT_EQ(payload[5], 1) << "JFIF major version";
      EXPECT_EQ(payload[6], 1) << "JFIF minor version";
      EXPECT_EQ(payload[7], 0) << "density unit";
      EXPECT_EQ((payload[8] << 8) | payload[9], 1) << "horizontal density";
      EXPECT_EQ((payload[10] << 8) | payload[11], 1) << "vertical density";
    } else if (code == 0xC0 || code == 0xC2) {
      ASSERT_EQ(payload.size(), 15u);
      EXPECT_EQ(payload[0], 8) << "precision";
      EXPECT_EQ((payload[1] << 8) | payload[2], size) << "height";
      EXPECT_EQ((payload[3] << 8) | payload[4], size) << "width";
      EXPECT_EQ(payload[5], 3) << "components";
      EXPECT_EQ(payload[7], 0x22) << "luminance sampling";
      EXPECT_EQ(payload[10], 0x11) << "first chroma sampling";
      EXPECT_EQ(payload[13], 0x11) << "second chroma sampling";
      EXPECT_EQ(payload[8], 0) << "luminance table";
      EXPECT_EQ(payload[11], 1) << "chroma table";
      EXPECT_EQ(payload[14], 1) << "chroma table";
    } else if (code == 0xDB) {
      for (size_t pos = 0; pos + 65 <= payload.size(); pos += 65) {
        ASSERT_EQ(payload[pos] >> 4, 0) << "8-bit table";
        std::vector<int> natural(64);
        for (int k = 0; k < 64; ++k) natural[kZigzagToNatural[k]] = payload[pos + 1 + k];
        tables[payload[pos] & 0x0F] = natural;
      }
    }
  }
  EXPECT_EQ(codes.count(0xE0), 1u);
  EXPECT_EQ(codes.count(progressive ? 0xC2 : 0xC0), 1u);
  EXPECT_EQ(codes.count(progressive ? 0xC0 : 0xC2), 0u);
  for (int code : codes) {
    const bool allowed = code == 0xE0 || code == 0xC0 || code == 0xC2 || code == 0xDB ||
                         code == 0xC4 || code == 0xDA;
    EXPECT_TRUE(allowed) << "unexpected marker 0x" << std::hex << code;
  }
  ASSERT_EQ(tables.size(), 2u);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(tables[0][static_cast<size_t>(k)], Quality90(kLuminance[k])) << "luminance " << k;
    EXPECT_EQ(tables[1][static_cast<size_t>(k)], Quality90(kChrominance[k])) << "chroma " << k;
  }
}

}  // namespace enginetest

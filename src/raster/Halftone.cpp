/*
 * Resamples a picture by exact area averages, taking source rows as they arrive and writing
 * finished target rows straight into the bitmap. Begin must come first: it turns the two sizes
 * into integer overlap tables and picks one of two paths for Rows. If neither side grows,
 * AddToColumns sums rows at source width and EmitFromColumns narrows each finished sum; otherwise
 * ReduceRow narrows each source row, and AddRow and EmitRow build target rows from it. Both paths
 * advance the same source and target row counters, so rows must come top to bottom, in batches of
 * any size.
 */
#include "Halftone.h"

#include <algorithm>
#include <cassert>
#include <utility>

// Only a reference is kept, so the target must outlive the stretcher, and its size must not change
// between Begin and the last row: the tables are sized by it.
THalftoneStretcher::THalftoneStretcher(TBitmap& target) : target_(target) {
  assert(target.PixelFormat() == TPixelFormat::pf24bit);
}

// Resets the counters, tables and sums, so one stretcher can take another picture after the first.
void THalftoneStretcher::Begin(const TRowShape& shape) {
  assert(shape.Width > 0 && shape.Height > 0);
  assert(shape.Format == TRowFormat::Indexed || shape.Format == TRowFormat::Bgr);
  format_ = shape.Format;
  sourceWidth_ = shape.Width;
  sourceHeight_ = shape.Height;
  sourceRow_ = 0;
  nextTargetRow_ = 0;
  // A palette entry holds red in its low byte, then green, then blue; splitting it here saves the
  // shifts for each pixel.
  for (std::size_t i = 0; i < shape.Palette.size(); ++i) {
    paletteRed_[i] = static_cast<uint8_t>(shape.Palette[i]);
    paletteGreen_[i] = static_cast<uint8_t>(shape.Palette[i] >> 8);
    paletteBlue_[i] = static_cast<uint8_t>(shape.Palette[i] >> 16);
  }

  const int64_t sw = shape.Width;
  const int64_t dw = target_.Width();
  // Both sides must be no larger than the source. A picture that grows on one side and shrinks on
  // the other takes the enlargement path, whose loop in Rows copes with either direction
  // vertically.
  reducing_ = dw <= sw && target_.Height() <= shape.Height;
  total_ = static_cast<uint64_t>(sw) * static_cast<uint64_t>(shape.Height);
  // Added before dividing, this rounds to nearest. An odd total rounds down here, which is
  // harmless, as no sum can then lie exactly on a half.
  half_ = total_ / 2;
  // Division by the total as a multiplication and a shift (Granlund and Montgomery): with
  // l = ceil(log2 total) and m = floor(2^(N + l) / total) + 1, floor(n * m / 2^(N + l)) is
  // floor(n / total) for every n below 2^N. A sum is at most 255.5 * total < 2^(l + 8), and the
  // total at most 65535^2 < 2^32, so N = 42 holds every sum.
  int bits = 0;
  while ((uint64_t{1} << bits) < total_) ++bits;
  divideShift_ = kDividendBits + bits;
  // 2^bits is below twice the total, so the multiplier stays near 2^43 at most and fits 64 bits;
  // the shifted one and the later product need 128.
  divideBy_ = static_cast<uint64_t>((Uint128{1} << divideShift_) / total_) + 1;

  firstColumn_.assign(static_cast<std::size_t>(dw), 0);
  columnCount_.assign(static_cast<std::size_t>(dw), 0);
  weightStart_.assign(static_cast<std::size_t>(dw), 0);
  weights_.clear();
  for (int64_t x = 0; x < dw; ++x) {
    // With sw = 5 and dw = 2, target column 0 spans [0, 5) and source columns span 2 each: columns
    // 0 to 2 overlap it by 2, 2 and 1. Target column 1 spans [5, 10) and takes columns 2 to 4 by
    // 1, 2 and 2. Each set sums to sw.
    const int64_t start = x * sw;
    const int64_t end = start + sw;
    const int64_t first = start / dw;
    const int64_t last = (end + dw - 1) / dw;  // one past the last covered source column
    firstColumn_[x] = static_cast<int32_t>(first);
    columnCount_[x] = static_cast<int32_t>(last - first);
    weightStart_[x] = static_cast<uint32_t>(weights_.size());
    for (int64_t i = first; i < last; ++i) {
      const int64_t overlap = std::min(end, (i + 1) * dw) - std::max(start, i * dw);
      weights_.push_back(static_cast<uint32_t>(overlap));
    }
  }
  const int32_t mostTaps = dw > 0 ? *std::max_element(columnCount_.begin(), columnCount_.end()) : 0;
  taps_ = mostTaps <= kMostTaps ? mostTaps : 0;
  if (taps_ > 0) {
    tapStart_.assign(static_cast<std::size_t>(dw), 0);
    tapWeights_.assign(static_cast<std::size_t>(dw * taps_), 0);
    for (std::size_t x = 0; x < static_cast<std::size_t>(dw); ++x) {
      // Every column gets taps_ entries, the unused ones weighing 0, but the sums under them are
      // still read, so the window must end inside the row. With sw = 5 and dw = 3 the most taps is
      // 3; the last column covers source columns 3 and 4, so it starts at 2 with weights 0, 2, 3.
      const int32_t start = std::min(firstColumn_[x], static_cast<int32_t>(sw) - taps_);
      const int32_t shift = firstColumn_[x] - start;
      tapStart_[x] = start;
      for (int32_t k = 0; k < columnCount_[x]; ++k) {
        tapWeights_[x * static_cast<std::size_t>(taps_) + static_cast<std::size_t>(shift + k)] =
            weights_[weightStart_[x] + static_cast<std::size_t>(k)];
      }
    }
  }

  const std::size_t samples = static_cast<std::size_t>(sw) * 3;
  if (reducing_) {
    openColumns_.assign(samples, 0);
    nextColumns_.assign(samples, 0);
    if (format_ == TRowFormat::Indexed) expanded_.assign(samples, 0);
  } else {
    reduced_.assign(static_cast<std::size_t>(dw) * 3, 0);
    accumulator_.assign(static_cast<std::size_t>(dw) * 3, 0);
  }
}

void THalftoneStretcher::Rows(const uint8_t* first, std::size_t stride, int32_t count) {
  const int64_t sh = sourceHeight_;
  const int64_t dh = target_.Height();
  for (int32_t k = 0; k < count && sourceRow_ < sourceHeight_; ++k, ++sourceRow_) {
    // A target without pixels still has its source rows counted, but nothing is written.
    if (nextTargetRow_ >= dh || target_.Width() == 0) continue;
    const uint8_t* row = first + static_cast<std::size_t>(k) * stride;
    // This source row spans [j * dh, (j + 1) * dh); target row y spans [y * sh, (y + 1) * sh).
    // The open target row starts at or before it, so they overlap.
    const int64_t rowStart = sourceRow_ * dh;
    const int64_t rowEnd = rowStart + dh;
    if (reducing_) {
      // A target row is at least as tall as a source row, so a source row reaches at most into
      // the next target row, and never finishes that one too.
      const int64_t targetEnd = (nextTargetRow_ + 1) * sh;
      // With sh = 5 and dh = 2, source row 2 spans [4, 6) and the open target row ends at 5:
      // weight 1 goes to the open row and 1 to the next, and the open row is then emitted.
      const int64_t openWeight = std::min(rowEnd, targetEnd) - rowStart;
      const int64_t nextWeight = std::max<int64_t>(rowEnd - targetEnd, 0);
      assert(openWeight > 0);
      // Colours are looked up before any averaging, since a mean of palette indices means nothing;
      // AddToColumns then sees one layout only.
      if (format_ == TRowFormat::Indexed) {
        for (std::size_t x = 0; x < static_cast<std::size_t>(sourceWidth_); ++x) {
          expanded_[3 * x] = paletteBlue_[row[x]];
          expanded_[3 * x + 1] = paletteGreen_[row[x]];
          expanded_[3 * x + 2] = paletteRed_[row[x]];
        }
        row = expanded_.data();
      }
      AddToColumns(row, static_cast<uint32_t>(openWeight), static_cast<uint32_t>(nextWeight));
      if (targetEnd <= rowEnd) EmitFromColumns();
      continue;
    }
    ReduceRow(row);
    // One source row may finish several target rows or only part of one. With sh = 2 and dh = 3,
    // source row 0 spans [0, 3): it fills target row 0 with weight 2, gives row 1 weight 1 and
    // stops; source row 1 completes row 1 and fills row 2.
    while (nextTargetRow_ < dh) {
      const int64_t targetStart = nextTargetRow_ * sh;
      const int64_t targetEnd = targetStart + sh;
      const int64_t overlap = std::min(rowEnd, targetEnd) - std::max(rowStart, targetStart);
      // When the last emitted row ended exactly at rowEnd, the next one starts there and overlaps
      // by 0; nothing is added and the break below ends the loop.
      if (overlap > 0) AddRow(static_cast<uint32_t>(overlap));
      if (targetEnd > rowEnd) break;  // the target row goes on into the next source row
      EmitRow();
    }
  }
}

void THalftoneStretcher::AddToColumns(const uint8_t* row, uint32_t openWeight,
                                      uint32_t nextWeight) {
  const std::size_t n = openColumns_.size();
  uint32_t* open = openColumns_.data();
  for (std::size_t i = 0; i < n; ++i) open[i] += row[i] * openWeight;
  if (nextWeight == 0) return;
  uint32_t* next = nextColumns_.data();
  for (std::size_t i = 0; i < n; ++i) next[i] += row[i] * nextWeight;
}

// The tap count is a compile-time constant, so the inner loop has a fixed length. Sums reach 255 *
// sw * sh, hence 64 bits.
template <int32_t kTaps>
void THalftoneStretcher::ReduceColumns(uint8_t* out) {
  const std::size_t dw = static_cast<std::size_t>(target_.Width());
  const uint32_t* taps = tapWeights_.data();
  for (std::size_t x = 0; x < dw; ++x, taps += kTaps, out += 3) {
    const uint32_t* column = openColumns_.data() + static_cast<std::size_t>(tapStart_[x]) * 3;
    uint64_t b = 0, g = 0, r = 0;
    for (int32_t k = 0; k < kTaps; ++k, column += 3) {
      b += uint64_t{column[0]} * taps[k];
      g += uint64_t{column[1]} * taps[k];
      r += uint64_t{column[2]} * taps[k];
    }
    out[0] = Divide(b);
    out[1] = Divide(g);
    out[2] = Divide(r);
  }
}

void THalftoneStretcher::EmitFromColumns() {
  uint8_t* out = target_.ScanLine(nextTargetRow_);
  // Maps the run-time count to an instantiation. A count without a case, including 0 for columns
  // wider than kMostTaps, falls to the default, which walks each column's own weights.
  switch (taps_) {
    case 1:
      ReduceColumns<1>(out);
      break;
    case 2:
      ReduceColumns<2>(out);
      break;
    case 3:
      ReduceColumns<3>(out);
      break;
    case 4:
      ReduceColumns<4>(out);
      break;
    case 5:
      ReduceColumns<5>(out);
      break;
    case 6:
      ReduceColumns<6>(out);
      break;
    case 7:
      ReduceColumns<7>(out);
      break;
    case 8:
      ReduceColumns<8>(out);
      break;
    default:
      for (int32_t x = 0; x < target_.Width(); ++x, out += 3) {
        const uint32_t* column =
            openColumns_.data() + static_cast<std::size_t>(firstColumn_[x]) * 3;
        const uint32_t* w = weights_.data() + weightStart_[x];
        uint64_t b = 0, g = 0, r = 0;
        for (int32_t k = 0; k < columnCount_[x]; ++k, column += 3) {
          b += uint64_t{column[0]} * w[k];
          g += uint64_t{column[1]} * w[k];
          r += uint64_t{column[2]} * w[k];
        }
        out[0] = Divide(b);
        out[1] = Divide(g);
        out[2] = Divide(r);
      }
  }
  // The next target row's sums, already begun, become the open ones.
  std::swap(openColumns_, nextColumns_);
  // After the swap this buffer holds the emitted row's sums; left in place, they would leak into a
  // later target row.
  std::fill(nextColumns_.begin(), nextColumns_.end(), 0);
  ++nextTargetRow_;
}

// Leaves weighted sums undivided, so rounding happens once, in EmitRow, and not on each axis.
void THalftoneStretcher::ReduceRow(const uint8_t* row) {
  const int32_t dw = target_.Width();
  uint32_t* out = reduced_.data();
  // Sums stay below 255 * sw, well inside 32 bits for any width libjpeg can produce.
  for (int32_t x = 0; x < dw; ++x, out += 3) {
    const uint32_t* w = weights_.data() + weightStart_[x];
    uint32_t b = 0, g = 0, r = 0;
    if (format_ == TRowFormat::Bgr) {
      const uint8_t* p = row + static_cast<std::size_t>(firstColumn_[x]) * 3;
      for (int32_t k = 0; k < columnCount_[x]; ++k, p += 3) {
        b += p[0] * w[k];
        g += p[1] * w[k];
        r += p[2] * w[k];
      }
    } else {
      const uint8_t* p = row + firstColumn_[x];
      for (int32_t k = 0; k < columnCount_[x]; ++k) {
        b += paletteBlue_[p[k]] * w[k];
        g += paletteGreen_[p[k]] * w[k];
        r += paletteRed_[p[k]] * w[k];
      }
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
  }
}

void THalftoneStretcher::AddRow(uint32_t weight) {
  const std::size_t n = reduced_.size();
  for (std::size_t i = 0; i < n; ++i) accumulator_[i] += uint64_t{reduced_[i]} * weight;
}

// Clears each sum as it is written, so the accumulator is ready for the next target row.
void THalftoneStretcher::EmitRow() {
  uint8_t* out = target_.ScanLine(nextTargetRow_);
  const std::size_t n = accumulator_.size();
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = Divide(accumulator_[i]);
    accumulator_[i] = 0;
  }
  ++nextTargetRow_;
}

void HalftoneStretch(const TBitmap& source, TBitmap& target) {
  // An empty side leaves the target untouched.
  if (source.Empty() || target.Empty()) return;
  THalftoneStretcher stretcher(target);
  const bool indexed = source.PixelFormat() == TPixelFormat::pf8bit;
  stretcher.Begin(TRowShape{indexed ? TRowFormat::Indexed : TRowFormat::Bgr, source.Width(),
                            source.Height(), source.Palette()});
  // The whole picture goes in as one batch, row k being read at k strides past the first.
  stretcher.Rows(source.ScanLine(0), source.Stride(), source.Height());
}

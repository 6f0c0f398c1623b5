/*
 * Shrinks or enlarges a picture by area averaging, in a single pass over the source rows. Begin
 * works out the column weights once per picture; Rows then reduces each source row to target
 * width, adds it into the open target row by its vertical overlap, and writes that target row out
 * when its span is covered. Progress is kept in the object between calls to Rows, so a picture can
 * arrive in strips of any height, but Begin must come first and the rows must come in order.
 */
#include "Halftone.h"

#include <algorithm>
#include <cassert>

THalftoneStretcher::THalftoneStretcher(TBitmap& target) : target_(target) {
  assert(target.PixelFormat() == TPixelFormat::pf24bit);
}

void THalftoneStretcher::Begin(const TRowShape& shape) {
  assert(shape.Width > 0 && shape.Height > 0);
  assert(shape.Format == TRowFormat::Indexed || shape.Format == TRowFormat::Bgr);
  const int32_t width = shape.Width;
  const int32_t height = shape.Height;
  const std::array<uint32_t, 256>& palette = shape.Palette;
  format_ = shape.Format;
  sourceWidth_ = width;
  sourceHeight_ = height;
  sourceRow_ = 0;
  nextTargetRow_ = 0;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    paletteRed_[i] = static_cast<uint8_t>(palette[i]);
    paletteGreen_[i] = static_cast<uint8_t>(palette[i] >> 8);
    paletteBlue_[i] = static_cast<uint8_t>(palette[i] >> 16);
  }

  const int64_t sw = width;
  const int64_t dw = target_.Width();
  total_ = static_cast<uint64_t>(sw) * static_cast<uint64_t>(height);
  inverseTotal_ = 1.0 / static_cast<double>(total_);
  firstColumn_.assign(static_cast<std::size_t>(dw), 0);
  columnCount_.assign(static_cast<std::size_t>(dw), 0);
  weightStart_.assign(static_cast<std::size_t>(dw), 0);
  weights_.clear();
  // With sw = 5 and dw = 2, target column 0 spans 0 to 5 and takes source columns 0, 1, 2 with
  // weights 2, 2, 1; column 1 spans 5 to 10 and takes columns 2, 3, 4 with weights 1, 2, 2. Column
  // 2 is shared, and each set sums to 5.
  for (int64_t x = 0; x < dw; ++x) {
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
  reduced_.assign(static_cast<std::size_t>(dw) * 3, 0);
  accumulator_.assign(static_cast<std::size_t>(dw) * 3, 0);
}

void THalftoneStretcher::ReduceRow(const uint8_t* row) {
  const int32_t dw = target_.Width();
  uint32_t* out = reduced_.data();
  // Sums stay below 255 * sw, well inside 32 bits for any width libjpeg can produce.
  if (format_ == TRowFormat::Bgr) {
    for (int32_t x = 0; x < dw; ++x) {
      const uint8_t* p = row + static_cast<std::size_t>(firstColumn_[x]) * 3;
      const uint32_t* w = weights_.data() + weightStart_[x];
      uint32_t b = 0, g = 0, r = 0;
      for (int32_t k = 0; k < columnCount_[x]; ++k, p += 3) {
        b += p[0] * w[k];
        g += p[1] * w[k];
        r += p[2] * w[k];
      }
      out[0] = b;
      out[1] = g;
      out[2] = r;
      out += 3;
    }
  } else {
    for (int32_t x = 0; x < dw; ++x) {
      const uint8_t* p = row + firstColumn_[x];
      const uint32_t* w = weights_.data() + weightStart_[x];
      uint32_t b = 0, g = 0, r = 0;
      for (int32_t k = 0; k < columnCount_[x]; ++k) {
        b += paletteBlue_[p[k]] * w[k];
        g += paletteGreen_[p[k]] * w[k];
        r += paletteRed_[p[k]] * w[k];
      }
      out[0] = b;
      out[1] = g;
      out[2] = r;
      out += 3;
    }
  }
}

// The sums are 64-bit because a reduced sample can reach 255 * sw and the weights of one target
// row add up to sh.
void THalftoneStretcher::AddRow(uint32_t weight) {
  const std::size_t n = reduced_.size();
  for (std::size_t i = 0; i < n; ++i) accumulator_[i] += uint64_t{reduced_[i]} * weight;
}

void THalftoneStretcher::EmitRow() {
  uint8_t* out = target_.ScanLine(nextTargetRow_);
  const std::size_t n = accumulator_.size();
  // Adding half the divisor rounds to nearest: a sum of 10 over a total of 4 gives (10 + 2) / 4 =
  // 3.
  const uint64_t half = total_ / 2;
  for (std::size_t i = 0; i < n; ++i) {
    // Division by multiplication: the estimate is exact or one off (the dividend stays far below
    // 2^53), and the two comparisons put it right.
    const uint64_t dividend = accumulator_[i] + half;
    auto quotient = static_cast<uint64_t>(static_cast<double>(dividend) * inverseTotal_);
    if (quotient * total_ > dividend) {
      --quotient;
    } else if ((quotient + 1) * total_ <= dividend) {
      ++quotient;
    }
    // The weights sum to total_, so the quotient cannot exceed 255 and the cast loses nothing.
    out[i] = static_cast<uint8_t>(quotient);
    // Cleared here because AddRow only adds; the next target row must start from zero.
    accumulator_[i] = 0;
  }
  ++nextTargetRow_;
}

void THalftoneStretcher::Rows(const uint8_t* first, std::size_t stride, int32_t count) {
  const int64_t sh = sourceHeight_;
  const int64_t dh = target_.Height();
  // Rows beyond the height given to Begin are ignored.
  for (int32_t k = 0; k < count && sourceRow_ < sourceHeight_; ++k, ++sourceRow_) {
    if (dh == 0 || target_.Width() == 0) continue;
    ReduceRow(first + static_cast<std::size_t>(k) * stride);
    // This source row spans [j * dh, (j + 1) * dh); target row y spans [y * sh, (y + 1) * sh).
    const int64_t rowStart = sourceRow_ * dh;
    const int64_t rowEnd = rowStart + dh;
    // With sh = 3 and dh = 2, source row 0 adds weight 2 to target row 0; row 1 adds 1, completing
    // it, then 1 to target row 1; row 2 adds the last 2. When enlarging, one source row can
    // complete several target rows.
    while (nextTargetRow_ < dh) {
      const int64_t targetStart = nextTargetRow_ * sh;
      const int64_t targetEnd = targetStart + sh;
      const int64_t overlap = std::min(rowEnd, targetEnd) - std::max(rowStart, targetStart);
      if (overlap > 0) AddRow(static_cast<uint32_t>(overlap));
      if (targetEnd > rowEnd) break;  // the target row goes on into the next source row
      EmitRow();
    }
  }
}

void HalftoneStretch(const TBitmap& source, TBitmap& target) {
  if (source.Empty() || target.Empty()) return;
  THalftoneStretcher stretcher(target);
  const bool indexed = source.PixelFormat() == TPixelFormat::pf8bit;
  stretcher.Begin(TRowShape{indexed ? TRowFormat::Indexed : TRowFormat::Bgr, source.Width(),
                            source.Height(), source.Palette()});
  stretcher.Rows(source.ScanLine(0), source.Stride(), source.Height());
}

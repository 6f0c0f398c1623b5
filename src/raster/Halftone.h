// The halftone stretch: an exact area-averaging resample that takes source rows as they come.
//
// Geometry: a source of sw x sh pixels is laid over a target of dw x dh pixels. Horizontally,
// source pixel i spans [i * dw, (i + 1) * dw) and target pixel x spans [x * sw, (x + 1) * sw) in
// common integer units, so every overlap is an exact integer and the overlaps of one target pixel
// sum to sw; vertically likewise with sh and dh. A target sample is
//   round(sum(value * horizontal overlap * vertical overlap) / (sw * sh)),
// a half rounded up. A flat source therefore stays exactly flat, and no source pixel's weight is
// lost. The sums are integers and exact, so the order in which they are taken does not change a
// single sample: a reduction (the usual case) adds the rows up first, column by column, and
// reduces each finished target row across once; an enlargement reduces each source row across
// first.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "Graphics.h"

class THalftoneStretcher : public TRowSink {
 public:
  // Writes into the whole of target, which must be pf24bit and already sized.
  explicit THalftoneStretcher(TBitmap& target);

  // Takes Indexed or Bgr rows.
  void Begin(const TRowShape& shape) override;
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override;

  // True once every target row has been written.
  bool Complete() const { return nextTargetRow_ >= target_.Height(); }

 private:
  static constexpr int32_t kMostTaps = 8;
  // Sums divided by the total as (sum * divideBy_) >> divideShift_, exact below 2^kDividendBits.
  static constexpr int kDividendBits = 42;
  __extension__ using Uint128 = unsigned __int128;

  // A reduction: a source row's samples, weighted, into the column sums of the open target row
  // (and of the next one, which a row may reach into); a finished target row reduced across.
  void AddToColumns(const uint8_t* row, uint32_t openWeight, uint32_t nextWeight);
  void EmitFromColumns();
  template <int32_t kTaps>
  void ReduceColumns(uint8_t* out);

  // An enlargement: a source row reduced across, then added, weighted, to the open target row.
  void ReduceRow(const uint8_t* row);
  void AddRow(uint32_t weight);
  void EmitRow();

  uint8_t Divide(uint64_t sum) const {
    return static_cast<uint8_t>((Uint128{sum + half_} * divideBy_) >> divideShift_);
  }

  TBitmap& target_;
  TRowFormat format_ = TRowFormat::Bgr;
  int32_t sourceWidth_ = 0;
  int32_t sourceHeight_ = 0;
  int32_t sourceRow_ = 0;
  int32_t nextTargetRow_ = 0;
  bool reducing_ = true;  // the target is no larger than the source either way
  uint64_t total_ = 1;
  uint64_t half_ = 0;
  uint64_t divideBy_ = 1;
  int divideShift_ = 0;

  // Per target column: the first source column it covers, how many, and where its overlaps start.
  std::vector<int32_t> firstColumn_;
  std::vector<int32_t> columnCount_;
  std::vector<uint32_t> weightStart_;
  std::vector<uint32_t> weights_;
  // The same as a fixed number of taps per target column (0: the columns' own counts), the taps
  // of the last columns moved left to stay inside the row, their weights with them.
  int32_t taps_ = 0;
  std::vector<int32_t> tapStart_;
  std::vector<uint32_t> tapWeights_;
  std::array<uint8_t, 256> paletteBlue_{};
  std::array<uint8_t, 256> paletteGreen_{};
  std::array<uint8_t, 256> paletteRed_{};

  // A reduction's column sums, 3 samples a source pixel: each at most 255 * sh, inside 32 bits.
  std::vector<uint32_t> openColumns_;
  std::vector<uint32_t> nextColumns_;
  std::vector<uint8_t> expanded_;  // an Indexed row as blue, green, red
  // An enlargement's rows at the target's width.
  std::vector<uint32_t> reduced_;
  std::vector<uint64_t> accumulator_;
};

// The whole of source stretched onto the whole of target (pf24bit, already sized) by the halftone
// stretch.
void HalftoneStretch(const TBitmap& source, TBitmap& target);

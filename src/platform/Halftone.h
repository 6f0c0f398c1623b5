// The halftone stretch: an exact area-averaging resample that takes source rows as they come.
//
// Geometry: a source of sw x sh pixels is laid over a target of dw x dh pixels. Horizontally,
// source pixel i spans [i * dw, (i + 1) * dw) and target pixel x spans [x * sw, (x + 1) * sw) in
// common integer units, so every overlap is an exact integer and the overlaps of one target pixel
// sum to sw; vertically likewise with sh and dh. A target sample is
//   round(sum(value * horizontal overlap * vertical overlap) / (sw * sh)),
// a half rounded up. A flat source therefore stays exactly flat, and no source pixel's weight is
// lost.
#pragma once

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
  void ReduceRow(const uint8_t* row);
  void AddRow(uint32_t weight);
  void EmitRow();

  TBitmap& target_;
  TRowFormat format_ = TRowFormat::Bgr;
  int32_t sourceWidth_ = 0;
  int32_t sourceHeight_ = 0;
  int32_t sourceRow_ = 0;
  int32_t nextTargetRow_ = 0;
  uint64_t total_ = 1;
  double inverseTotal_ = 1.0;

  // Per target column: the first source column it covers, how many, and where its overlaps start.
  std::vector<int32_t> firstColumn_;
  std::vector<int32_t> columnCount_;
  std::vector<uint32_t> weightStart_;
  std::vector<uint32_t> weights_;
  std::array<uint8_t, 256> paletteBlue_{};
  std::array<uint8_t, 256> paletteGreen_{};
  std::array<uint8_t, 256> paletteRed_{};

  std::vector<uint32_t> reduced_;      // one source row reduced to target width, 3 samples a pixel
  std::vector<uint64_t> accumulator_;  // the open target row
};

// The whole of source stretched onto the whole of target (pf24bit, already sized) by the halftone
// stretch.
void HalftoneStretch(const TBitmap& source, TBitmap& target);

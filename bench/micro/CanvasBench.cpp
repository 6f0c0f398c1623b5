// The canvas steps of one thumbnail: the square with background and border, and the plain copy of
// the fitted picture onto it.
#include <benchmark/benchmark.h>

#include "Graphics.h"
#include "JPEGResizer.h"
#include "Sources.h"

namespace {

// Arguments: size, border width.
void BM_NewFilledBitmap(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  const auto borderWidth = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    TBitmap canvas = NewFilledBitmap(size, size, clWhite, clSilver, borderWidth);
    benchmark::DoNotOptimize(canvas.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_NewFilledBitmap)
    ->ArgNames({"size", "pen"})
    ->Args({200, 1})
    ->Args({200, 12})
    ->Args({1000, 1});

// Rectangle alone, on a bitmap made once.
void BM_Rectangle(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  TBitmap canvas;
  canvas.SetSizeUninitialised(TPixelFormat::pf24bit, size, size);
  canvas.Canvas().Brush.Color = clWhite;
  canvas.Canvas().Pen.Color = clSilver;
  for (auto _ : state) {
    canvas.Canvas().Rectangle(canvas.Canvas().ClipRect());
    benchmark::DoNotOptimize(canvas.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_Rectangle)->ArgNames({"size"})->Arg(200)->Arg(1000);

// Arguments: picture width, height, drawn centred on a 200 x 200 canvas (clipped when larger).
void BM_Draw(benchmark::State& state) {
  constexpr int32_t kSize = 200;
  const TBitmap picture = MakeTexturedBitmap(static_cast<int32_t>(state.range(0)),
                                             static_cast<int32_t>(state.range(1)), 4);
  TBitmap canvas = NewFilledBitmap(kSize, kSize, clWhite, clSilver, 1);
  const int32_t x = PlacementOffset(kSize, picture.Width());
  const int32_t y = PlacementOffset(kSize, picture.Height());
  for (auto _ : state) {
    canvas.Canvas().Draw(x, y, picture);
    benchmark::DoNotOptimize(canvas.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * picture.Width() * picture.Height());
}
BENCHMARK(BM_Draw)->ArgNames({"w", "h"})->Args({180, 135})->Args({120, 180})->Args({240, 240});

}  // namespace

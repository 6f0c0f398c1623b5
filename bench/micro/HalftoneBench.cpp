// The halftone stretch, whole-bitmap (HalftoneStretch) and streaming (THalftoneStretcher fed
// as the decoder feeds it), at the sizes a 200-pixel thumbnail meets: decoded pictures at an
// eighth of 8 to 24 megapixels, a quarter-scale decode, and an enlargement.
#include <benchmark/benchmark.h>

#include "Graphics.h"
#include "Halftone.h"
#include "JPEGResizer.h"
#include "Sources.h"

namespace {

// Arguments: source width, source height; the target is what FitRect makes of them for 180.
constexpr int32_t kTargetEdge = 180;

void SizeArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"w", "h"});
  b->Args({432, 288});  // 3456 x 2304 at an eighth
  b->Args({500, 375});  // 4000 x 3000 at an eighth
  b->Args({375, 500});  // portrait
  b->Args({750, 500});  // 6000 x 4000 at an eighth
  b->Args({720, 540});  // 1440 x 1080 at a half
  b->Args({100, 50});   // enlarged
}

TRect FittedRect(const TBitmap& source) {
  return FitRect(source.Width(), source.Height(), fitLongerSide, kTargetEdge);
}

void SetPixelCounters(benchmark::State& state, const TBitmap& source) {
  state.SetItemsProcessed(state.iterations() * source.Width() * source.Height());
}

void BM_HalftoneStretch(benchmark::State& state) {
  const TBitmap source = MakeTexturedBitmap(static_cast<int32_t>(state.range(0)),
                                            static_cast<int32_t>(state.range(1)), 1);
  TBitmap target = NewBlankBitmap(FittedRect(source), clWhite);
  for (auto _ : state) {
    HalftoneStretch(source, target);
    benchmark::DoNotOptimize(target.ScanLine(0));
  }
  SetPixelCounters(state, source);
}
BENCHMARK(BM_HalftoneStretch)->Apply(SizeArguments);

void BM_HalftoneStretchGray(benchmark::State& state) {
  const TBitmap source = MakeGrayPaletteBitmap(static_cast<int32_t>(state.range(0)),
                                               static_cast<int32_t>(state.range(1)), 2);
  TBitmap target = NewBlankBitmap(FittedRect(source), clWhite);
  for (auto _ : state) {
    HalftoneStretch(source, target);
    benchmark::DoNotOptimize(target.ScanLine(0));
  }
  SetPixelCounters(state, source);
}
BENCHMARK(BM_HalftoneStretchGray)->Args({500, 375})->ArgNames({"w", "h"});

// Rows arrive one at a time, as libjpeg hands them over, into a stretcher made per picture.
void BM_HalftoneStretcherStreaming(benchmark::State& state) {
  const TBitmap source = MakeTexturedBitmap(static_cast<int32_t>(state.range(0)),
                                            static_cast<int32_t>(state.range(1)), 3);
  TBitmap target = NewBlankBitmap(FittedRect(source), clWhite);
  for (auto _ : state) {
    THalftoneStretcher stretcher(target);
    stretcher.Begin(TRowShape{TRowFormat::Bgr, source.Width(), source.Height(), {}});
    for (int32_t y = 0; y < source.Height(); ++y)
      stretcher.Rows(source.ScanLine(y), source.Stride(), 1);
    benchmark::DoNotOptimize(stretcher.Complete());
  }
  SetPixelCounters(state, source);
}
BENCHMARK(BM_HalftoneStretcherStreaming)->Apply(SizeArguments);

}  // namespace

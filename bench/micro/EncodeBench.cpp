// The encode of a finished 200 x 200 canvas (TJPEGImage::Assign + SaveToBytes), baseline and
// progressive, and the read-back check the engine makes of the bytes before they replace a file.
#include <benchmark/benchmark.h>

#include <cstring>

#include "Graphics.h"
#include "JPEG.h"
#include "JPEGResizer.h"
#include "Sources.h"

namespace {

constexpr int32_t kSize = 200;

TBitmap MakeCanvas() {
  TBitmap canvas = NewFilledBitmap(kSize, kSize, clWhite, clSilver, 1);
  const TBitmap picture = MakeTexturedBitmap(180, 135, 5);
  canvas.Canvas().Draw(10, 32, picture);
  return canvas;
}

TBitmap CopyOf(const TBitmap& source) {
  TBitmap copy;
  copy.SetSizeUninitialised(source.PixelFormat(), source.Width(), source.Height());
  std::memcpy(copy.ScanLine(0), source.ScanLine(0), source.Stride() * source.Height());
  return copy;
}

// Argument: 1 for progressive output.
void BM_EncodeCanvas(benchmark::State& state) {
  const TBitmap canvas = MakeCanvas();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();  // Assign takes the bitmap, so each round needs its own
    TBitmap copy = CopyOf(canvas);
    TJPEGImage picture;
    picture.ProgressiveEncoding = state.range(0) != 0;
    state.ResumeTiming();
    picture.Assign(std::move(copy));
    bytes = picture.SaveToBytes().Size;
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodeCanvas)
    ->ArgNames({"progressive"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_VerifyThumbnail(benchmark::State& state) {
  TJPEGImage picture;
  picture.ProgressiveEncoding = state.range(0) != 0;
  picture.Assign(MakeCanvas());
  const TBytes jpeg = picture.SaveToBytes();
  for (auto _ : state) benchmark::DoNotOptimize(VerifyJpeg(jpeg.Span(), kSize, kSize));
}
BENCHMARK(BM_VerifyThumbnail)
    ->ArgNames({"progressive"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// The colour steps of a file that carries an ICC profile or an EXIF orientation: making the
// transform to sRGB (once per file), applying it to the fitted picture, and turning that upright.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include <lcms2.h>

#include "ColorProfile.h"
#include "Graphics.h"
#include "Orientation.h"
#include "Sources.h"

namespace {

// A Display P3 profile (sRGB's tone curve), as phones and editors embed it.
std::vector<uint8_t> DisplayP3Profile() {
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE p3{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  const cmsFloat64Number srgbCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &p3, curves);
  cmsFreeToneCurve(curve);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

void BM_SrgbTransformCreate(benchmark::State& state) {
  const std::vector<uint8_t> profile = DisplayP3Profile();
  for (auto _ : state) {
    const TSrgbTransform transform = SrgbTransformFor(profile, TColorLayout::Bgr);
    benchmark::DoNotOptimize(static_cast<bool>(transform));
  }
}
BENCHMARK(BM_SrgbTransformCreate)->Unit(benchmark::kMicrosecond);

void BM_SrgbTransformApply(benchmark::State& state) {
  const TSrgbTransform transform = SrgbTransformFor(DisplayP3Profile(), TColorLayout::Bgr);
  TBitmap picture = MakeTexturedBitmap(180, 135, 6);
  const auto pixels = static_cast<std::size_t>(picture.Width()) * picture.Height();
  for (auto _ : state) {
    transform.Apply(picture.ScanLine(0), picture.ScanLine(0), pixels);
    benchmark::DoNotOptimize(picture.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(pixels));
}
BENCHMARK(BM_SrgbTransformApply)->Unit(benchmark::kMicrosecond);

// Argument: the EXIF orientation value, 1 (as stored) to 8.
void BM_TurnUpright(benchmark::State& state) {
  const TBitmap source = MakeTexturedBitmap(180, 135, 7);
  const auto orientation = static_cast<TOrientation>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();  // TurnUpright takes its bitmap
    TBitmap copy;
    copy.SetSizeUninitialised(source.PixelFormat(), source.Width(), source.Height());
    for (int32_t y = 0; y < source.Height(); ++y) {
      std::copy_n(source.ScanLine(y), source.Stride(), copy.ScanLine(y));
    }
    state.ResumeTiming();
    TBitmap upright = TurnUpright(std::move(copy), orientation);
    benchmark::DoNotOptimize(upright.ScanLine(0));
  }
}
BENCHMARK(BM_TurnUpright)->ArgNames({"orientation"})->Arg(3)->Arg(6)->Arg(8);

}  // namespace

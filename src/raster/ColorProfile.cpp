#include "ColorProfile.h"

#include <algorithm>
#include <mutex>

#include <cassert>
#include <cstdint>
#include <cstring>
#include <lcms2.h>

#include "SysUtils.h"

namespace {

constexpr uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr std::size_t kChunkHeader = sizeof kIccSignature + 2;  // then sequence number and count

// Closes a Little CMS handle when it goes out of scope.
template <typename Handle, cmsBool (*Close)(Handle)>
struct THandle {
  Handle handle;
  explicit THandle(Handle h) : handle(h) {}
  ~THandle() {
    if (handle != nullptr) Close(handle);
  }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
};
using TProfileHandle = THandle<cmsHPROFILE, cmsCloseProfile>;

struct TLayoutFormat {
  cmsColorSpaceSignature space;
  cmsUInt32Number format;
};

TLayoutFormat FormatOf(TColorLayout layout) {
  switch (layout) {
    case TColorLayout::Bgr:
      return {cmsSigRgbData, TYPE_BGR_8};
    case TColorLayout::GrayInBgr:
      return {cmsSigGrayData, TYPE_GRAY_8 | EXTRA_SH(2)};
    case TColorLayout::Cmyk:
      return {cmsSigCmykData, TYPE_CMYK_8};
    case TColorLayout::CmykInverted:
      return {cmsSigCmykData, TYPE_CMYK_8_REV};
  }
  return {cmsSigRgbData, TYPE_BGR_8};
}

bool DescribesDeviceOrSpace(cmsHPROFILE profile) {
  switch (cmsGetDeviceClass(profile)) {
    case cmsSigInputClass:
    case cmsSigDisplayClass:
    case cmsSigOutputClass:
    case cmsSigColorSpaceClass:
      return true;
    default:
      return false;
  }
}

std::shared_ptr<void> MakeTransform(std::span<const uint8_t> profile, TColorLayout layout) {
  const TProfileHandle source(
      cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
  if (source.handle == nullptr || !DescribesDeviceOrSpace(source.handle)) return nullptr;
  const TLayoutFormat input = FormatOf(layout);
  if (cmsGetColorSpace(source.handle) != input.space) return nullptr;
  const TProfileHandle srgb(cmsCreate_sRGBProfile());
  if (srgb.handle == nullptr) return nullptr;
  // Little CMS precomputes an 8-bit transform on a grid. For four inks its default of 17 points a
  // side costs some 50 ms per picture, nearly all of it before the first pixel; 9 points cost a
  // tenth of that and stay within 2 levels of it.
  const cmsUInt32Number grid = input.space == cmsSigCmykData ? cmsFLAGS_GRIDPOINTS(9) : 0;
  // Without Little CMS's one-pixel cache, a transform holds no state that a call changes, so
  // several threads may apply it at once.
  cmsHTRANSFORM transform = cmsCreateTransform(source.handle, input.format, srgb.handle, TYPE_BGR_8,
                                               INTENT_PERCEPTUAL, grid | cmsFLAGS_NOCACHE);
  if (transform == nullptr) return nullptr;
  return std::shared_ptr<void>(transform, [](void* t) { cmsDeleteTransform(t); });
}

}  // namespace

bool IsIccChunk(std::span<const uint8_t> app2) {
  return app2.size() >= kChunkHeader &&
         std::memcmp(app2.data(), kIccSignature, sizeof kIccSignature) == 0;
}

std::vector<uint8_t> JoinIccChunks(const std::vector<std::span<const uint8_t>>& app2Payloads) {
  // Pieces by sequence number (1 to count); a piece is at most one marker, so 255 of them at most.
  std::span<const uint8_t> pieces[256] = {};
  bool present[256] = {};
  int count = 0;
  std::size_t total = 0;
  for (const std::span<const uint8_t> payload : app2Payloads) {
    if (!IsIccChunk(payload)) continue;
    const int sequence = payload[sizeof kIccSignature];
    const int chunkCount = payload[sizeof kIccSignature + 1];
    if (count == 0) count = chunkCount;
    if (chunkCount != count || sequence < 1 || sequence > count || present[sequence]) return {};
    present[sequence] = true;
    pieces[sequence] = payload.subspan(kChunkHeader);
    total += pieces[sequence].size();
  }
  if (count == 0) return {};
  for (int i = 1; i <= count; ++i) {
    if (!present[i]) return {};
  }
  std::vector<uint8_t> profile;
  profile.reserve(total);
  for (int i = 1; i <= count; ++i)
    profile.insert(profile.end(), pieces[i].begin(), pieces[i].end());
  return profile;
}

TSrgbTransform SrgbTransformFor(std::span<const uint8_t> profile, TColorLayout layout) {
  if (profile.empty()) return TSrgbTransform();
  struct TMade {
    std::vector<uint8_t> profile;
    TColorLayout layout;
    std::shared_ptr<void> transform;
  };
  // The few most recently used, newest first.
  static std::mutex mutex;
  // Never destroyed: a thread of a run may still be here while the process ends.
  static auto& made = *new std::vector<TMade>();
  constexpr std::size_t kKept = 4;
  const std::lock_guard<std::mutex> lock(mutex);
  const auto hit = std::find_if(made.begin(), made.end(), [&](const TMade& entry) {
    return entry.layout == layout &&
           std::equal(profile.begin(), profile.end(), entry.profile.begin(), entry.profile.end());
  });
  if (hit != made.end()) {
    std::rotate(made.begin(), hit, hit + 1);
  } else {
    if (made.size() == kKept) made.pop_back();
    made.insert(made.begin(), TMade{std::vector<uint8_t>(profile.begin(), profile.end()), layout,
                                    MakeTransform(profile, layout)});
  }
  return TSrgbTransform(made.front().transform);
}

void TSrgbTransform::Apply(const uint8_t* in, uint8_t* out, std::size_t count) const {
  assert(transform_);
  // Little CMS counts pixels in 32 bits; a bitmap's pixels are capped well below that.
  assert(count <= UINT32_MAX);
  cmsDoTransform(transform_.get(), in, out, static_cast<cmsUInt32Number>(count));
}

void ConvertToSrgb(TBitmap& bitmap, std::span<const uint8_t> profile, TColorLayout layout) {
  if (profile.empty() || bitmap.Empty()) return;
  assert(bitmap.PixelFormat() == TPixelFormat::pf24bit);
  const TSrgbTransform transform = SrgbTransformFor(profile, layout);
  if (!transform) return;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    transform.Apply(bitmap.ScanLine(y), bitmap.ScanLine(y),
                    static_cast<std::size_t>(bitmap.Width()));
  }
}

TInkConverter::TInkConverter(TRowSink& next, std::span<const uint8_t> profile)
    : next_(next), profile_(profile) {}

void TInkConverter::Begin(const TRowShape& shape) {
  shape_ = shape;
  const bool inks = shape.Format == TRowFormat::Cmyk || shape.Format == TRowFormat::CmykInverted;
  if (!inks) {
    next_.Begin(shape);
    return;
  }
  transform_ = SrgbTransformFor(profile_, shape.Format == TRowFormat::CmykInverted
                                              ? TColorLayout::CmykInverted
                                              : TColorLayout::Cmyk);
  TRowShape converted = shape;
  converted.Format = TRowFormat::Bgr;
  next_.Begin(converted);
}

void TInkConverter::Rows(const uint8_t* first, std::size_t stride, int32_t count) {
  if (shape_.Format != TRowFormat::Cmyk && shape_.Format != TRowFormat::CmykInverted) {
    next_.Rows(first, stride, count);
    return;
  }
  const auto width = static_cast<std::size_t>(shape_.Width);
  const std::size_t outStride = width * 3;
  if (static_cast<std::size_t>(count) > capacityRows_) {
    converted_ = AllocateBuffer(outStride * static_cast<std::size_t>(count));
    capacityRows_ = static_cast<std::size_t>(count);
  }
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* in = first + stride * static_cast<std::size_t>(i);
    uint8_t* out = converted_.get() + outStride * static_cast<std::size_t>(i);
    if (transform_) {
      transform_.Apply(in, out, width);
    } else {
      InksToBgr(in, out, shape_.Width, shape_.Format == TRowFormat::CmykInverted);
    }
  }
  next_.Rows(converted_.get(), outStride, count);
}

std::vector<uint8_t> ProfileForCodePoints(uint16_t primaries, uint16_t transfer) {
  // Chromaticities of red, green and blue (H.273's table 2); every space here has D65 white but
  // DCI-P3's, whose white is its own.
  struct TPrimaries {
    uint16_t code;
    cmsCIExyYTRIPLE rgb;
    cmsCIExyY white;
  };
  constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
  static const TPrimaries kKnown[] = {
      {4, {{0.67, 0.33, 1}, {0.21, 0.71, 1}, {0.14, 0.08, 1}}, {0.310, 0.316, 1.0}},  // BT.470 M
      {5, {{0.64, 0.33, 1}, {0.29, 0.60, 1}, {0.15, 0.06, 1}}, kD65},        // BT.601 625 lines
      {6, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, kD65},  // BT.601 525 lines
      {7, {{0.630, 0.340, 1}, {0.310, 0.595, 1}, {0.155, 0.070, 1}}, kD65},  // SMPTE 240M
      {9, {{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, kD65},  // BT.2020
      {11,
       {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
       {0.314, 0.351, 1.0}},                                                  // DCI-P3
      {12, {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, kD65},  // Display P3
  };
  const TPrimaries* known = nullptr;
  for (const TPrimaries& candidate : kKnown) {
    if (candidate.code == primaries) known = &candidate;
  }
  // Gamma 2.2 (4), gamma 2.8 (5) and linear light (8) differ from sRGB's curve; every other known
  // transfer is near enough to it for a thumbnail.
  double gamma = 0;
  if (transfer == 4) gamma = 2.2;
  if (transfer == 5) gamma = 2.8;
  if (transfer == 8) gamma = 1.0;
  if (known == nullptr && gamma == 0) return {};
  const cmsCIExyYTRIPLE srgbPrimaries{{0.64, 0.33, 1}, {0.30, 0.60, 1}, {0.15, 0.06, 1}};
  // sRGB's own curve: a power of 2.4 with a linear foot (Little CMS's parametric type 4).
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve* curve = gamma > 0 ? cmsBuildGamma(nullptr, gamma)
                                  : cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  if (curve == nullptr) return {};
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const TProfileHandle profile(cmsCreateRGBProfile(known != nullptr ? &known->white : &kD65,
                                                   known != nullptr ? &known->rgb : &srgbPrimaries,
                                                   curves));
  cmsFreeToneCurve(curve);
  if (profile.handle == nullptr) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(profile.handle, nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(profile.handle, bytes.data(), &size)) return {};
  bytes.resize(size);
  // Little CMS stamps the header with the moment the profile was made; the same code points give
  // the same bytes instead, so two readers of one file, or of one file a second apart, agree.
  constexpr size_t kCreated = 24;
  constexpr uint16_t kFixedDate[6] = {2024, 1, 1, 0, 0, 0};
  if (bytes.size() >= kCreated + sizeof kFixedDate) {
    for (size_t i = 0; i < 6; ++i) {
      bytes[kCreated + 2 * i] = static_cast<uint8_t>(kFixedDate[i] >> 8);
      bytes[kCreated + 2 * i + 1] = static_cast<uint8_t>(kFixedDate[i] & 0xFF);
    }
  }
  return bytes;
}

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
  static std::vector<TMade> made;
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

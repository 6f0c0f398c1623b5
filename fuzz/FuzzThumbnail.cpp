// Fuzzes the road of one file in memory: load the bytes through the reader their content calls
// for, render the thumbnail with settings chosen
// by the input's last byte, encode it and read it back. The decode limits are lowered, as
// libjpeg-turbo's own fuzzers lower theirs, so that an input costs milliseconds and the fuzzer
// spends its time on new roads rather than on large pictures. An Exception is an expected
// outcome; anything else (a crash, a sanitizer report, a failed assertion, a leak, a thumbnail
// that does not read back as Size x Size, our own decoder at an eighth disagreeing with libjpeg)
// is a finding.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "Codecs.h"
#include "JPEG.h"
#include "JPEGResizer.h"
#include "SysUtils.h"

namespace {

// The window's defaults first; then odd sizes, every fit mode on small targets (a stretched side
// stays small), negative padding, no border, settings that must fail cleanly, and several sizes,
// rectangles and the cuts that fill.
TThumbnailSettings Setting(int32_t size, int32_t padding, TFitMode mode, TColor background,
                           TColor border, int32_t borderWidth,
                           std::vector<TThumbnailSize> sizes = {}, TFit fit = TFit::Pad) {
  TThumbnailSettings s;
  s.Size = size;
  s.Sizes = std::move(sizes);
  s.Padding = padding;
  s.Fit = fit;
  s.FitMode = mode;
  s.Background = background;
  s.BorderColor = border;
  s.BorderWidth = borderWidth;
  return s;
}

const TThumbnailSettings kSettings[] = {
    Setting(200, 10, fitLongerSide, clWhite, clSilver, 1),
    Setting(64, 0, fitLongerSide, clBlack, clNone, 3),
    Setting(17, -4, fitLongerSide, clNone, clGray, 0),
    Setting(1, 0, fitLongerSide, clWhite, clBlack, 1),
    Setting(16, 0, fitWidth, clWhite, clSilver, 1),
    Setting(16, 0, fitHeight, clWhite, clSilver, 2),
    Setting(0, -3, fitLongerSide, clWhite, clSilver, 1),   // a canvas without pixels
    Setting(20, 10, fitLongerSide, clWhite, clSilver, 1),  // a target edge of 0
    Setting(0, 2, fitLongerSide, clWhite, clSilver, 1, {{24, 24}, {48, 48}, {40, 16}}),
    Setting(0, 0, fitLongerSide, clWhite, clSilver, 1, {{32, 20}}, TFit::Fill),
    Setting(0, 1, fitLongerSide, clBlack, clSilver, 2, {{20, 32}, {33, 33}}, TFit::Smart),
};
constexpr std::size_t kSettingCount = sizeof kSettings / sizeof kSettings[0];

// At an eighth, our own decoder of a single scan and libjpeg must agree on every input: the same
// samples, or the same refusal.
void CompareRoadsAtAnEighth(std::span<const uint8_t> stream) {
  std::string outcomes[2];
  for (const bool own : {true, false}) {
    TJPEGImage picture;
    picture.Limits = TDecodeLimits::ForFuzzing();
    picture.Limits.PassOverAcScans = own;
    std::string& outcome = outcomes[own ? 0 : 1];
    try {
      picture.Load(stream);
      if (picture.ProgressiveEncoding) return;
      picture.SetScale(jsEighth);
      const TBitmap& bitmap = picture.Bitmap();
      for (int32_t y = 0; y < bitmap.Height(); ++y) {
        outcome.append(reinterpret_cast<const char*>(bitmap.ScanLine(y)), bitmap.Stride());
      }
      outcome.append(reinterpret_cast<const char*>(bitmap.Palette().data()),
                     sizeof bitmap.Palette());
    } catch (const Exception& e) {
      outcome = "refused: " + e.Message();
    }
  }
  if (outcomes[0] != outcomes[1]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // libjpeg ignores what follows the end of the image, so the last byte is free to choose with.
  const TThumbnailSettings& s = kSettings[size > 0 ? data[size - 1] % kSettingCount : 0];
  const std::span<const uint8_t> stream(data, size);
  CompareRoadsAtAnEighth(stream);
  try {
    // The reader the content calls for, as the batch opens it: every format's road, not JPEG's
    // alone; the thumbnail is always encoded as a JPEG, which is quick to read back.
    const std::unique_ptr<TPictureReader> picture =
        OpenPicture(stream, TDecodeLimits::ForFuzzing());
    const TPictureHeader& header = picture->Header();
    // A width or height fit of a picture of extreme proportions can stretch its other side to
    // millions of pixels; that is a legal, slow road with nothing new to reach, so it is passed
    // over.
    const int64_t longer = std::max(header.Width, header.Height);
    const int64_t shorter = std::max(1, std::min(header.Width, header.Height));
    // A fill of such a picture does the same.
    const std::vector<TThumbnailSize> sizes = SizesOf(s);
    for (const TThumbnailSize size : sizes) {
      const int64_t edge =
          std::abs(int64_t{TargetEdge(std::max(size.Width, size.Height), s.Padding)});
      if ((s.FitMode != fitLongerSide || s.Fit != TFit::Pad) &&
          edge * edge * longer / shorter > (int64_t{1} << 20)) {
        return 0;
      }
    }
    const std::vector<TBitmap> canvases = RenderThumbnails(*picture, s);
    if (canvases.size() != sizes.size()) std::abort();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      if (canvases[i].Width() != sizes[i].Width || canvases[i].Height() != sizes[i].Height) {
        std::abort();
      }
      const TBytes thumbnail =
          EncodePicture(canvases[i], TImageFormat::Jpeg, 90, header.Progressive);
      if (!VerifyJpeg(thumbnail.Span(), sizes[i].Width, sizes[i].Height)) std::abort();
    }
  } catch (const Exception&) {
  }
  return 0;
}

#include "Geometry.h"

#include <string>

#include "SysUtils.h"

int32_t TargetEdge(int32_t size, int32_t padding) {
  return WrapSub(size, WrapMul(2, padding));
}

TRect FitRect(int32_t width, int32_t height, TFitMode mode, int32_t targetEdge) {
  const bool byHeight = mode == fitHeight || (mode == fitLongerSide && height > width);
  if (byHeight) return TRect{0, 0, MulDiv(width, targetEdge, height), targetEdge};
  return TRect{0, 0, targetEdge, MulDiv(height, targetEdge, width)};
}

int32_t PlacementOffset(int32_t size, int32_t extent) {
  // size / 2 - extent / 2 is a whole number or a half; halves go to the even neighbour.
  return static_cast<int32_t>(HalveRoundEven(int64_t{size} - extent));
}

std::optional<TFit> FitNamed(std::string_view name) {
  for (const TFit fit : {TFit::Pad, TFit::Fill, TFit::Smart}) {
    if (name == FitName(fit)) return fit;
  }
  return std::nullopt;
}

std::string_view FitName(TFit fit) {
  switch (fit) {
    case TFit::Fill:
      return "fill";
    case TFit::Smart:
      return "smart";
    case TFit::Pad:
      break;
  }
  return "pad";
}

std::string SizeName(TThumbnailSize size) {
  if (size.Square()) return std::to_string(size.Width);
  return std::to_string(size.Width) + "x" + std::to_string(size.Height);
}

namespace {

// A whole number from 1 to 65535 (no encoder writes more) at the front of text, taken off it.
std::optional<int32_t> TakeSide(std::string_view& text) {
  int32_t value = 0;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    value = value * 10 + (text[digits] - '0');
    if (value > 65535) return std::nullopt;
    ++digits;
  }
  if (digits == 0 || value == 0) return std::nullopt;
  text.remove_prefix(digits);
  return value;
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<std::vector<TThumbnailSize>> SizesNamed(std::string_view text) {
  std::vector<TThumbnailSize> sizes;
  for (;;) {
    const std::size_t comma = text.find(',');
    std::string_view item = Trimmed(text.substr(0, comma));
    const std::optional<int32_t> width = TakeSide(item);
    if (!width) return std::nullopt;
    TThumbnailSize size{*width, *width};
    if (!item.empty() && (item.front() == 'x' || item.front() == 'X')) {
      item.remove_prefix(1);
      const std::optional<int32_t> height = TakeSide(item);
      if (!height) return std::nullopt;
      size.Height = *height;
    }
    if (!item.empty()) return std::nullopt;
    sizes.push_back(size);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return sizes;
}

std::optional<TText> SizesProblem(std::string_view text) {
  if (SizesNamed(text)) return std::nullopt;
  return TText(QT_TRANSLATE_NOOP("Failure",
                                 "\"%1\" are not sizes Thumbwell reads: write them as 200, 400 or "
                                 "300x200"),
               {TText::Verbatim(std::string(text))});
}

std::string SizesName(const std::vector<TThumbnailSize>& sizes) {
  std::string name;
  for (const TThumbnailSize size : sizes) {
    if (!name.empty()) name += ", ";
    name += SizeName(size);
  }
  return name;
}

TRect FittedRect(int32_t width, int32_t height, TThumbnailSize size, int32_t padding, TFit fit,
                 TFitMode fitMode) {
  if (fit == TFit::Pad && size.Square()) {
    return FitRect(width, height, fitMode, TargetEdge(size.Width, padding));
  }
  const int32_t boxWidth = TargetEdge(size.Width, padding);
  const int32_t boxHeight = TargetEdge(size.Height, padding);
  // The picture is wider than the box when width / height > boxWidth / boxHeight.
  const bool wider = int64_t{width} * boxHeight > int64_t{height} * boxWidth;
  // Pad fits the side that reaches the box first, Fill the side that reaches it last.
  const bool byWidth = fit == TFit::Pad ? wider : !wider;
  if (byWidth) return TRect{0, 0, boxWidth, MulDiv(height, boxWidth, width)};
  return TRect{0, 0, MulDiv(width, boxHeight, height), boxHeight};
}

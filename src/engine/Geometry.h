// Thumbnail geometry: the decode scale, the fitted picture and its place on the canvas, the sizes
// a run makes and how a picture fills each.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Graphics.h"
#include "Picture.h"
#include "Text.h"

enum TFitMode { fitWidth = 0, fitHeight = 1, fitLongerSide = 2 };

// How a picture fills its thumbnail's box (the thumbnail less its padding on each side): Pad, the
// whole picture inside the box on the background (the designed fit); Fill, the picture covering
// the box, cut to it about its centre; Smart, covering the box, cut where it shows most
// (SmartCrop.h).
enum class TFit { Pad, Fill, Smart };

// "pad", "fill", "smart"; nothing for any other name.
std::optional<TFit> FitNamed(std::string_view name);
std::string_view FitName(TFit fit);

// One size a run makes: Width x Height pixels, a square by default.
struct TThumbnailSize {
  int32_t Width = 200;
  int32_t Height = 200;
  bool Square() const { return Width == Height; }
  friend bool operator==(const TThumbnailSize&, const TThumbnailSize&) = default;
};

// "200" for a square, "300x200" for a rectangle.
std::string SizeName(TThumbnailSize size);
// A list of sizes as the user writes it: "200", "200,400,800", "300x200", "200, 300x200"; each
// side a whole number from 1 up, spaces around the commas passed over. Nothing for anything else,
// an empty list included.
std::optional<std::vector<TThumbnailSize>> SizesNamed(std::string_view text);
// Why text is not a list of sizes that SizesNamed reads, as the user's text; nothing when it is.
std::optional<TText> SizesProblem(std::string_view text);
// The list as SizesNamed reads it, ", " between the sizes.
std::string SizesName(const std::vector<TThumbnailSize>& sizes);

TRect FitRect(int32_t width, int32_t height, TFitMode mode, int32_t targetEdge);
// Round(size / 2 - extent / 2), a half going to the even neighbour.
int32_t PlacementOffset(int32_t size, int32_t extent);
int32_t TargetEdge(int32_t size, int32_t padding);

// The picture's size on its way into a thumbnail of this size, from a picture of width x height
// (upright): for Pad the whole picture fitted into the box (for a square exactly FitRect with
// fitMode), for Fill and Smart the picture covering the box, at least as large as it each way.
// A side may come out 0 or less when the padding leaves no box.
TRect FittedRect(int32_t width, int32_t height, TThumbnailSize size, int32_t padding, TFit fit,
                 TFitMode fitMode);

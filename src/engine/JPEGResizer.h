// The thumbnail engine: one JPEG file in, one square JPEG thumbnail out, plus the rules for
// accepted names and copies of originals.
#pragma once

#include <cstdint>
#include <filesystem>

#include "Graphics.h"
#include "JPEG.h"

enum TFitMode { fitWidth = 0, fitHeight = 1, fitLongerSide = 2 };

// Read by FreeOutputName; set from the overwrite argument at the start of every CreateThumbnail.
extern bool OverwriteExisting;

// Geometry. Raises "Floating point division by zero" for a target edge of 0 ("Invalid floating
// point operation" when the longer side is 0 too).
TJPEGScale ChooseDecodeScale(int32_t width, int32_t height, int32_t targetEdge);
TRect FitRect(int32_t width, int32_t height, TFitMode mode, int32_t targetEdge);
// Round(size / 2 - extent / 2), a half going to the even neighbour.
int32_t PlacementOffset(int32_t size, int32_t extent);
int32_t TargetEdge(int32_t size, int32_t padding);

// Replaces (or, with overwrite false, writes beside) dest with the square thumbnail of source.
void CreateThumbnail(const std::filesystem::path& source, const std::filesystem::path& dest,
                     int32_t Size, int32_t Padding, TFitMode FitMode, TColor Background,
                     TColor BorderColor, int32_t BorderWidth, bool Overwrite);

// The in-memory middle of CreateThumbnail: afterwards the picture holds the finished canvas.
void RenderThumbnail(TJPEGImage& picture, int32_t Size, int32_t Padding, TFitMode FitMode,
                     TColor Background, TColor BorderColor, int32_t BorderWidth);

void ResizeToFit(TJPEGImage& picture, int32_t targetEdge, TFitMode fitMode);
TBitmap DecodeToBitmap(TJPEGImage& picture);
TBitmap NewFilledBitmap(int32_t width, int32_t height, TColor brushColor, TColor penColor,
                        int32_t penWidth);
TBitmap NewBlankBitmap(const TRect& rect, TColor color);
std::filesystem::path FreeOutputName(const std::filesystem::path& dest);

// Accepted names and copies of originals. A JPEG name ends in .jpg, .jpeg, .jpe or .jfif, in any
// mix of letter case.
bool IsJpegFileName(const std::filesystem::path& path);
std::filesystem::path OriginalCopyName(const std::filesystem::path& path);
bool SaveOriginal(const std::filesystem::path& path);

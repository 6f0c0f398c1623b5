// The thumbnail engine: one JPEG file in, one square JPEG thumbnail out. Geometry.h holds the
// fitting, Names.h the names of photographs, copies and numbered thumbnails.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "Files.h"
#include "Geometry.h"
#include "Graphics.h"
#include "JPEG.h"
#include "JpegMetadata.h"
#include "Names.h"
#include "Output.h"

// Everything that decides how a thumbnail looks.
struct TThumbnailSettings {
  int32_t Size = 200;
  int32_t Padding = 10;
  TFitMode FitMode = fitLongerSide;
  TColor Background = clWhite;
  TColor BorderColor = clSilver;
  int32_t BorderWidth = 1;
  TOutputFormat Format = TOutputFormat::Jpeg;
  std::optional<int32_t> Quality = std::nullopt;  // 1 to 100; none for the format's default (DefaultQuality)
};

// Replaces (or, with overwrite false, writes beside) dest with the square thumbnail of source.
void CreateThumbnail(const std::filesystem::path& source, const std::filesystem::path& dest,
                     int32_t Size, int32_t Padding, TFitMode FitMode, TColor Background,
                     TColor BorderColor, int32_t BorderWidth, bool Overwrite);

// The part of CreateThumbnail that needs no file: the thumbnail of a JPEG stream, encoded and read
// back. Raises as CreateThumbnail does.
// The decode stops, raising "Cancelled", soon after *cancelled becomes true.
TBytes MakeThumbnail(std::span<const uint8_t> jpeg, const TThumbnailSettings& settings,
                     const TDecodeLimits& limits = {},
                     const std::atomic<bool>* cancelled = nullptr);

// The working memory MakeThumbnail needs for a stream, beside the stream itself, estimated from
// its header; 0 for a stream whose header cannot be read (its thumbnail fails at once).
uint64_t ThumbnailMemory(std::span<const uint8_t> jpeg, const TThumbnailSettings& settings);

// Afterwards the picture holds the finished canvas.
void RenderThumbnail(TJPEGImage& picture, const TJpegMetadata& metadata,
                     const TThumbnailSettings& settings);
// Afterwards the picture holds only a bitmap of the fitted size, upright and in sRGB.
void ResizeToFit(TJPEGImage& picture, const TJpegMetadata& metadata, int32_t targetEdge,
                 TFitMode fitMode);
// Decodes the picture into target through the halftone resample, inks turned into colours on the
// way; target keeps the picture's stored orientation.
void DecodeToBitmap(const TJPEGImage& picture, const TJpegMetadata& metadata, TBitmap& target);
TBitmap NewFilledBitmap(int32_t width, int32_t height, TColor brushColor, TColor penColor,
                        int32_t penWidth);
TBitmap NewBlankBitmap(const TRect& rect, TColor color);

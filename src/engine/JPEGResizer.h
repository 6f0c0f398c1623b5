// The thumbnail engine: one photograph in, one square thumbnail out, whatever the photograph's
// format (the codec layer, Codecs.h, reads it). Geometry.h holds the fitting, Names.h the names of
// photographs, copies and numbered thumbnails, Output.h where and in which format a thumbnail is
// written, CreateThumbnail.h the road of one file from its name to its replacement.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "Codecs.h"
#include "Geometry.h"
#include "Graphics.h"
#include "Names.h"
#include "Output.h"

// Everything that decides how a thumbnail looks.
struct TThumbnailSettings {
  int32_t Size = 200;  // the square's side, when Sizes are not given
  // Every size a run makes from one decode of each photograph, in order; none for the Size square.
  std::vector<TThumbnailSize> Sizes;
  int32_t Padding = 10;
  TFit Fit = TFit::Pad;
  TFitMode FitMode = fitLongerSide;  // how Pad fits a picture into a square
  TColor Background = clWhite;
  TColor BorderColor = clSilver;
  int32_t BorderWidth = 1;
  TOutputFormat Format = TOutputFormat::Same;
  std::optional<int32_t> Quality =
      std::nullopt;  // 1 to 100; none for the format's default (DefaultQuality)
  friend bool operator==(const TThumbnailSettings&, const TThumbnailSettings&) = default;
};

// The sizes the settings make, in order: their Sizes, or the Size square.
std::vector<TThumbnailSize> SizesOf(const TThumbnailSettings& settings);

// A thumbnail made in memory, and the formats it came from and went to.
struct TThumbnail {
  TBytes Bytes;                                  // the first size's
  std::vector<TBytes> Others;                    // the further sizes', in the order of SizesOf
  TImageFormat Photograph = TImageFormat::Jpeg;  // as the photograph's content says
  TImageFormat Written = TImageFormat::Jpeg;     // what Bytes hold
};

// The part of CreateThumbnail that needs no file: the thumbnail of a photograph's bytes in every
// size the settings give, from one decode, each encoded in the format the settings give for it
// (ThumbnailFormat) and read back. The decode stops,
// raising "Cancelled", soon after *cancelled becomes true.
TThumbnail MakeThumbnailOf(std::span<const uint8_t> photograph, const TThumbnailSettings& settings,
                           const TDecodeLimits& limits = {},
                           const std::atomic<bool>* cancelled = nullptr);
// The same, its bytes only.
TBytes MakeThumbnail(std::span<const uint8_t> photograph, const TThumbnailSettings& settings,
                     const TDecodeLimits& limits = {},
                     const std::atomic<bool>* cancelled = nullptr);

// The working memory MakeThumbnail needs for a photograph, beside its bytes, estimated from its
// header; 0 for one whose header cannot be read (its thumbnail fails at once).
uint64_t ThumbnailMemory(std::span<const uint8_t> photograph, const TThumbnailSettings& settings);

// The finished canvas of the first size.
TBitmap RenderThumbnail(TPictureReader& picture, const TThumbnailSettings& settings);
// The finished canvas of every size, in order, from one decode.
std::vector<TBitmap> RenderThumbnails(TPictureReader& picture, const TThumbnailSettings& settings);
// The picture fitted to targetEdge: upright and in sRGB.
TBitmap ResizeToFit(TPictureReader& picture, int32_t targetEdge, TFitMode fitMode);
// The picture as it goes into each size's canvas, upright and in sRGB, from one decode at the
// scale the largest needs: fitted for Pad, covering the box and cut to it for Fill and Smart.
std::vector<TBitmap> ResizeToSizes(TPictureReader& picture, const TThumbnailSettings& settings);
// Decodes the picture at the size chosen for it into target through the halftone resample, inks
// turned into colours on the way; target keeps the picture's stored orientation.
void DecodeToBitmap(TPictureReader& picture, TBitmap& target);
TBitmap NewFilledBitmap(int32_t width, int32_t height, TColor brushColor, TColor penColor,
                        int32_t penWidth);
TBitmap NewBlankBitmap(const TRect& rect, TColor color);
// The road of one file, in the order it runs; each stage is named where it happens:
//   1. Load: CreateThumbnail, or the batch, reads the file whole with the identity it had, and
//      the codec layer opens the reader its first bytes call for (MakeThumbnailOf).
//   2. Choose the size, 3. decode into the resample of every size, 4. turn upright,
//      5. colour-convert, and for a fill cut: ResizeToSizes, with DecodeToBitmap.
//   6. Make the canvas, 7. place: RenderThumbnails, with NewFilledBitmap.
//   8. Encode, 9. read back: EncodeChecked.
//   10. Replace: CreateThumbnail, or the batch's commit.

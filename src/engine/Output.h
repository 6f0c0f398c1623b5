// Where a run's thumbnails go and in which format: in place of each photograph (the default, and
// the only place an original is kept), or as new files in a folder of their own, relative to each
// photograph's folder or absolute, as JPEG, WebP or AVIF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Files.h"
#include "Graphics.h"
#include "Text.h"

enum class TOutputFormat { Jpeg, Webp, Avif };

// Each format's quality when none is asked for. JPEG's is the designed 90; WebP's and AVIF's give
// files of about the same look as it, a third and a half smaller.
int32_t DefaultQuality(TOutputFormat format);
// "jpeg", "webp", "avif"; nothing for any other name (letter case counts).
std::optional<TOutputFormat> FormatNamed(std::string_view name);
std::string_view FormatName(TOutputFormat format);

// Where a run writes its thumbnails.
struct TDestination {
  // Empty: in place of each JPEG photograph, or beside it for another format. Relative: under
  // each photograph's own folder ("thumbs" puts trip/a.jpg's at trip/thumbs/a.jpg). Absolute:
  // one folder for all.
  std::filesystem::path Folder;
  // A file at the thumbnail's name is replaced rather than numbered around ("a[1].jpg"); never
  // one of the run's photographs or a thumbnail the run made.
  bool Overwrite = false;
  friend bool operator==(const TDestination&, const TDestination&) = default;
};

// True when the run replaces each photograph by its thumbnail, as designed.
bool ReplacesInPlace(const TDestination& destination, TOutputFormat format);

// Why a run cannot take these choices, as the user's text; nothing when it can.
std::optional<TText> OutputProblem(const TDestination& destination, TOutputFormat format,
                                   std::optional<int32_t> quality, bool keepOriginal);

// The folder and the name a photograph's thumbnail is written under, before any numbering: the
// photograph's own name, its extension changed for another format ("a.jpg" gives "a.webp").
std::filesystem::path ThumbnailFolder(const std::filesystem::path& photo,
                                      const TDestination& destination);
std::string ThumbnailLeaf(const std::filesystem::path& photo, TOutputFormat format);

// Writes a photograph's thumbnail as a new file where the destination says, making its folder
// (with the photograph's folder's mode) when missing. A file that keep says must stay counts as
// a taken name even with Overwrite. Raises as WriteNewFile and MakeFolders do.
TWrittenFile WriteThumbnailElsewhere(const std::filesystem::path& photo,
                                     std::span<const uint8_t> thumbnail,
                                     const TDestination& destination, TOutputFormat format,
                                     const std::function<bool(const TFileIdentity&)>& keep);

// A finished canvas in WebP or AVIF (a JPEG is the picture's own encoding, TJPEGImage).
TBytes EncodeCanvas(const TBitmap& canvas, TOutputFormat format, int32_t quality);
// The check of what a run is about to write: true only when the bytes decode whole, with that
// format's own decoder, to exactly width x height.
bool VerifyThumbnail(std::span<const uint8_t> bytes, TOutputFormat format, int32_t width,
                     int32_t height);
// A thumbnail's bytes decoded again, for showing what a run would write; raises for bytes that do
// not decode.
TBitmap DecodeThumbnail(std::span<const uint8_t> bytes, TOutputFormat format);

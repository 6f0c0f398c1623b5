// Where a run's thumbnails go and in which format: in place of each photograph (the default, and
// the only place an original is kept), or as new files in a folder of their own, relative to each
// photograph's folder or absolute, in each photograph's own format or one for all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Files.h"
#include "Geometry.h"
#include "Graphics.h"
#include "Picture.h"
#include "Text.h"

// The format a run writes: each photograph's own (the default: in place a PNG stays a PNG, a HEIC
// a HEIC), or one for all.
enum class TOutputFormat { Same, Jpeg, Webp, Avif, Png, Heif, Tiff };

// Each format's quality when none is asked for. JPEG's is the designed 90; WebP's, AVIF's and
// HEIF's give files of about the same look as it, a third to a half smaller. PNG and TIFF are
// lossless and take none.
int32_t DefaultQuality(TImageFormat format);
// The quality the window starts a choice at: the written format's, JPEG's for each photograph's
// own.
int32_t DefaultQuality(TOutputFormat format);
// "same", "jpeg", "webp", "avif", "png", "heic" (or "heif"), "tiff" (or "tif"); nothing for any
// other name (letter case counts).
std::optional<TOutputFormat> FormatNamed(std::string_view name);
std::string_view FormatName(TOutputFormat format);
// The format a photograph's thumbnail is written in: its own for Same, else the one chosen.
TImageFormat ThumbnailFormat(TOutputFormat chosen, TImageFormat photograph);
// A format's usual extension with its full stop: ".jpg", ".webp", ".avif", ".png", ".heic",
// ".tif".
std::string_view DefaultExtension(TImageFormat format);

// Where a run writes its thumbnails.
struct TDestination {
  // Empty: in place of each photograph, or beside it for another format. Relative: under
  // each photograph's own folder ("thumbs" puts trip/a.jpg's at trip/thumbs/a.jpg). Absolute:
  // one folder for all.
  std::filesystem::path Folder;
  // A file at the thumbnail's name is replaced rather than numbered around ("a[1].jpg"); never
  // one of the run's photographs or a thumbnail the run made.
  bool Overwrite = false;
  // The names of new files (see ThumbnailLeaf); empty for the default names.
  std::string NameTemplate;
  friend bool operator==(const TDestination&, const TDestination&) = default;
};

// True when the run may replace photographs by their thumbnails: one size, no folder, the default
// names, and each photograph's own format (or JPEG, which replaces the JPEG photographs). Only
// then is an original kept. Several sizes, or names of the user's, always make new files.
bool ReplacesInPlace(const TDestination& destination, TOutputFormat format,
                     std::size_t sizeCount = 1);
// True when this photograph is replaced by its thumbnail under its own name, in its own format; a
// photograph is never given bytes of another format under its name, so a run of one format for
// all writes the others' thumbnails beside them.
bool ReplacesPhotograph(const TDestination& destination, TOutputFormat format,
                        TImageFormat photograph, std::size_t sizeCount = 1);

// Why a run cannot take these choices, as the user's text; nothing when it can.
// sizes are every size the run makes (the Size square alone for one).
std::optional<TText> OutputProblem(const TDestination& destination, TOutputFormat format,
                                   std::optional<int32_t> quality, bool keepOriginal,
                                   const std::vector<TThumbnailSize>& sizes = {TThumbnailSize{}});

// A name template gives each new file's name from these fields:
//   {name}    the photograph's name without its extension ("a" for trip/a.jpg)
//   {ext}     the extension without its full stop: the photograph's own in its own format, else
//             the format's usual one ("jpg", "webp", "avif", "png", "heic", "tif"); ".{ext}" gives
//             nothing for a photograph whose name has no extension
//   {size}    the size: "200", or "300x200" for a rectangle
//   {width}, {height}  its sides
// Anything else is kept as it stands. "{name}.{ext}" is the default for one size; for two sizes of
// which one is the double of the other, the smaller is "{name}.{ext}" and the larger
// "{name}@2x.{ext}" (a srcset's 1x and 2x); other sizes are each "{name}-{size}.{ext}".
constexpr std::string_view kDefaultNameTemplate = "{name}.{ext}";
// Why a template cannot name a run's files: an unknown field or a lone brace, a folder separator,
// nothing at all, or two of the sizes given one name; nothing when it can.
std::optional<TText> NameTemplateProblem(std::string_view nameTemplate,
                                         const std::vector<TThumbnailSize>& sizes);
// The template of sizes[index] when the user gave none. Beside a photograph in its own format,
// where
// "{name}.{ext}" is the photograph itself, several sizes are each "{name}-{size}.{ext}".
std::string DefaultNameTemplate(const std::vector<TThumbnailSize>& sizes, std::size_t index,
                                bool besidePhotograph = false);

// The folder and the name a photograph's thumbnail is written under, before any numbering. Without
// a template the photograph's own name, its extension changed for another format than the
// photograph's ("a.jpg" gives "a.webp"); with one, what it gives. A name that would be "." or ".."
// raises "Cannot create file ...".
std::filesystem::path ThumbnailFolder(const std::filesystem::path& photo,
                                      const TDestination& destination);
std::string ThumbnailLeaf(const std::filesystem::path& photo, TImageFormat photograph,
                          TImageFormat written);
std::string ThumbnailLeaf(const std::filesystem::path& photo, TImageFormat photograph,
                          TImageFormat written, std::string_view nameTemplate, TThumbnailSize size);

// Writes a photograph's thumbnail as a new file where the destination says, making its folder
// (with the photograph's folder's mode) when missing. A file that keep says must stay counts as
// a taken name even with Overwrite. Raises as WriteNewFile and MakeFolders do.
// leaf is the name before numbering (ThumbnailLeaf); modifiedNs, when given, the new file's date.
TWrittenFile WriteThumbnailElsewhere(const std::filesystem::path& photo,
                                     std::span<const uint8_t> thumbnail,
                                     const TDestination& destination, const std::string& leaf,
                                     const std::function<bool(const TFileIdentity&)>& keep,
                                     std::optional<int64_t> modifiedNs = std::nullopt);

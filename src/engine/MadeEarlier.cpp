#include "MadeEarlier.h"

#include <string>
#include <string_view>
#include <sys/stat.h>

#include "Codecs.h"
#include "Files.h"
#include "Names.h"
#include "SysUtils.h"

TDigest ChoicesDigest(const TThumbnailSettings& settings, TImageFormat written) {
  // A text that names each choice, so that two sets of choices share a digest only when equal.
  const bool lossless = written == TImageFormat::Png || written == TImageFormat::Tiff;
  std::string text = "sizes=" + SizesName(SizesOf(settings));
  text += ";padding=" + std::to_string(settings.Padding);
  text += ";fit=" + std::string(FitName(settings.Fit));
  text += ";fitmode=" + std::to_string(static_cast<int>(settings.FitMode));
  text += ";background=" + std::to_string(ColorToRGB(settings.Background));
  text += ";border=" + std::to_string(ColorToRGB(settings.BorderColor));
  text += ";borderwidth=" + std::to_string(settings.BorderWidth);
  text += ";written=" + std::string(DefaultExtension(written));
  text += ";quality=" + (lossless ? std::string("-")
                                  : std::to_string(settings.Quality.value_or(DefaultQuality(written))));
  return Sha256(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<TMadeRecord> MadeEarlier(std::span<const uint8_t> bytes,
                                       const TMadeThumbnails& journal) {
  if (!journal.HoldsLength(bytes.size())) return std::nullopt;
  const std::optional<TMadeRecord> record = journal.Find(Sha256(bytes));
  if (!record || record->Bytes != bytes.size()) return std::nullopt;
  return record;
}

namespace {

// The copy's name of the original kept for the photograph at path: beside the file a listed link
// leads to, as the run that kept it put it.
std::optional<std::filesystem::path> KeptCopyName(const std::filesystem::path& path) {
  try {
    return OriginalCopyName(ResolveLinks(path));
  } catch (const Exception&) {
    return std::nullopt;  // a link loop: no original of it was kept
  }
}

}  // namespace

std::optional<TMadeEarlier> KnownThumbnail(const std::filesystem::path& path,
                                           std::span<const uint8_t> bytes,
                                           const TMadeThumbnails& journal) {
  const std::optional<TMadeRecord> record = MadeEarlier(bytes, journal);
  if (!record) return std::nullopt;
  const TDigest& digest = record->Thumbnail;
  const std::optional<TImageFormat> format = SniffFormat(bytes);
  TMadeEarlier known{digest, format.value_or(TImageFormat::Jpeg), record->Choices, false};
  if (journal.HoldsKeptThumbnail(digest)) {
    const std::optional<std::filesystem::path> copy = KeptCopyName(path);
    const TFileIdentity there = copy ? EntryIdentityOf(*copy) : TFileIdentity{};
    known.OriginalKept = there.Exists && S_ISREG(there.Mode);
  }
  return known;
}

std::optional<TMadeEarlier> KnownThumbnail(const std::filesystem::path& path,
                                           const TMadeThumbnails& journal) {
  const TFileIdentity identity = IdentityOf(path);
  if (!identity.Exists || !journal.HoldsLength(static_cast<uint64_t>(identity.Size))) {
    return std::nullopt;
  }
  try {
    const TLoadedFile file = ReadWholeFile(path);
    return KnownThumbnail(path, file.Bytes.Span(), journal);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

bool MadeWithOtherChoices(const TMadeEarlier& known, const TThumbnailSettings& settings) {
  // Made again, it is written in the format its original is, which a thumbnail made in place is.
  return known.Choices != ChoicesDigest(settings, ThumbnailFormat(settings.Format, known.Format));
}

bool MadeAgainFromOriginal(const TMadeEarlier& known, const TThumbnailSettings& settings) {
  return known.OriginalKept && MadeWithOtherChoices(known, settings);
}

std::optional<std::filesystem::path> KeptOriginalFor(const std::filesystem::path& path,
                                                     std::span<const uint8_t> bytes,
                                                     const TMadeThumbnails& journal) {
  // The copy's name is the photograph's with "_orig" before its extension, beside the file a
  // listed link leads to.
  std::filesystem::path copy = path;
  try {
    copy = ResolveLinks(path);
  } catch (const Exception&) {
    return std::nullopt;  // a link loop, which the run fails anyway
  }
  const std::string extension = ExtractFileExt(copy.native());
  const std::string stem = copy.native().substr(0, copy.native().size() - extension.size());
  constexpr std::string_view kMark = "_orig";
  if (!stem.ends_with(kMark) || stem.size() == kMark.size() ||
      stem[stem.size() - kMark.size() - 1] == '/') {
    return std::nullopt;
  }
  const std::filesystem::path photo = stem.substr(0, stem.size() - kMark.size()) + extension;
  const std::optional<TMadeEarlier> thumbnail = KnownThumbnail(photo, journal);
  if (!thumbnail || !journal.HoldsKept({thumbnail->Thumbnail, Sha256(bytes)})) return std::nullopt;
  return photo;
}

TText KeptOriginalText(const std::filesystem::path& photo) {
  return TText(QT_TRANSLATE_NOOP("Failure",
                                 "The file is the original Thumbwell kept for \"%1\": it stays as "
                                 "it is."),
               {TText::Verbatim(photo.string())});
}

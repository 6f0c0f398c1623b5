#include "MadeEarlier.h"

#include <string>

#include "Files.h"
#include "SysUtils.h"

TDigest ChoicesDigest(const TThumbnailSettings& settings) {
  // A text that names each choice, so that two sets of choices share a digest only when equal.
  std::string text = "sizes=" + SizesName(SizesOf(settings));
  text += ";padding=" + std::to_string(settings.Padding);
  text += ";fit=" + std::string(FitName(settings.Fit));
  text += ";fitmode=" + std::to_string(static_cast<int>(settings.FitMode));
  text += ";background=" + std::to_string(ColorToRGB(settings.Background));
  text += ";border=" + std::to_string(ColorToRGB(settings.BorderColor));
  text += ";borderwidth=" + std::to_string(settings.BorderWidth);
  text += ";format=" + std::string(FormatName(settings.Format));
  text += ";quality=" + (settings.Quality ? std::to_string(*settings.Quality) : std::string("-"));
  return Sha256(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<TMadeRecord> MadeEarlier(std::span<const uint8_t> bytes,
                                       const TMadeThumbnails& journal) {
  if (!journal.HoldsLength(bytes.size())) return std::nullopt;
  const std::optional<TMadeRecord> record = journal.Find(Sha256(bytes));
  if (!record || record->Bytes != bytes.size()) return std::nullopt;
  return record;
}

std::optional<TMadeRecord> MadeEarlier(const std::filesystem::path& path,
                                       const TMadeThumbnails& journal) {
  const TFileIdentity identity = IdentityOf(path);
  if (!identity.Exists || !journal.HoldsLength(static_cast<uint64_t>(identity.Size))) {
    return std::nullopt;
  }
  try {
    const TLoadedFile file = ReadWholeFile(path);
    return MadeEarlier(file.Bytes.Span(), journal);
  } catch (const Exception&) {
    return std::nullopt;
  }
}

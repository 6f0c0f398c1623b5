// Presets: named sets of a run's output choices (its sizes, fit, format, quality, folder and name
// template). A few are built in; the user's own live in Thumbwell's config folder beside the
// window's thumbwell.conf, where both the window and thumbwell-cli read them.
//
// Their text form is INI-like, one section per preset, its name between the brackets:
//   [My web]
//   sizes=200, 400
//   fit=smart
//   format=webp
//   quality=80
//   folder=thumbs
//   name={name}-{size}.{ext}
// Every key but sizes may be left out (the choice's default), unknown keys are passed over, and
// lines starting with '#' or ';' are comments. A line is split at its first '=' and both sides
// trimmed of spaces and tabs; the rest of a value is kept as it stands, '=' included, so a value's
// own leading and trailing spaces do not survive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Geometry.h"
#include "JPEGResizer.h"
#include "Output.h"
#include "Text.h"

struct TPreset {
  std::string Name;                   // as the user gave it; built-ins' are short identifiers
  const char* Description = nullptr;  // built-ins only: a QT_TRANSLATE_NOOP("Preset", ...) text
  std::vector<TThumbnailSize> Sizes;  // never empty
  TFit Fit = TFit::Pad;
  TOutputFormat Format = TOutputFormat::Same;
  std::optional<int32_t> Quality;  // none: the format's default
  // Empty: beside the photographs (or in place, for one size in their own format).
  std::filesystem::path Folder;
  std::string NameTemplate;  // empty: the default names
  bool BuiltIn = false;
  // Descriptions compare by pointer: a built-in's is one text for the life of the program.
  friend bool operator==(const TPreset&, const TPreset&) = default;
};

// The presets every user has, in the order shown.
const std::vector<TPreset>& BuiltInPresets();

// The file of the user's own: $XDG_CONFIG_HOME/thumbwell/presets.conf (~/.config/... when the
// variable is unset, empty or not absolute), beside the window's thumbwell.conf.
std::filesystem::path PresetsFile();

// The user's presets from their text form. Lenient: an entry that cannot be read (a bad size
// list, an unknown fit or format, a quality outside 1 to 100, no sizes, a missing name) is passed
// over and the others kept; a later entry of a name replaces an earlier one in its place.
std::vector<TPreset> PresetsFromText(std::string_view text);
// The text form of the presets, in order. A preset that would not read back as it is (no name or
// sizes, a quality outside 1 to 100, a line break in its name or a value) is passed over, so that
// none can spill into another's entry.
std::string PresetsText(const std::vector<TPreset>& presets);

// The user's presets from PresetsFile(); none when it is missing or unreadable.
std::vector<TPreset> ReadUserPresets();
// Writes them to PresetsFile() whole or not at all (a new file in the same folder, flushed,
// renamed over the old one, the folder flushed), making the folder when missing with mode 0700;
// false when it could not.
bool WriteUserPresets(const std::vector<TPreset>& presets);

// The preset of this name: the user's first, then the built-ins; none for an unknown name.
std::optional<TPreset> FindPreset(std::string_view name, const std::vector<TPreset>& user);

// Why a preset cannot be saved under this name (nothing but spaces, a line break, '[' or ']' in
// it, longer than 64 bytes, or a built-in's name); nothing when it can.
std::optional<TText> PresetNameProblem(std::string_view name);

// Puts a preset's choices into a run's settings and destination (Sizes, Fit, Format, Quality,
// Folder, NameTemplate, each replaced, an empty one too); the other choices (padding, colours,
// border, overwrite, ...) stay as they are.
void ApplyPreset(const TPreset& preset, TThumbnailSettings& settings, TDestination& destination);

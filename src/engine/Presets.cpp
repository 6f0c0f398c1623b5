#include "Presets.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "Files.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxPresetNameBytes = 64;
// Far more than any user's presets take; a larger file is not one of ours.
constexpr std::size_t kMaxPresetsFileBytes = std::size_t{1} << 20;

constexpr std::string_view kSizesKey = "sizes";
constexpr std::string_view kFitKey = "fit";
constexpr std::string_view kFormatKey = "format";
constexpr std::string_view kQualityKey = "quality";
constexpr std::string_view kFolderKey = "folder";
constexpr std::string_view kNameTemplateKey = "name";

// Also trims the carriage return of a file written with CRLF line ends.
std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool Blank(std::string_view text) {
  return Trimmed(text).empty();
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::optional<int32_t> QualityNamed(std::string_view text) {
  int32_t quality = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), quality);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (quality < 1 || quality > 100) return std::nullopt;
  return quality;
}

// The user's config folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config, as Qt
// finds it for the window's own settings.
fs::path ConfigHome() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return config;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home) / ".config";
  }
  if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr) {
    return fs::path(user->pw_dir) / ".config";
  }
  return fs::path("/.config");
}

// One section of the text as it is read: the preset so far, and whether everything in it could
// be read.
struct TEntry {
  TPreset Preset;
  bool Readable = true;
};

void ReadValue(std::string_view key, std::string_view value, TEntry& entry) {
  TPreset& preset = entry.Preset;
  if (key == kSizesKey) {
    const auto sizes = SizesNamed(value);
    entry.Readable = entry.Readable && sizes.has_value();
    if (sizes) preset.Sizes = *sizes;
  } else if (key == kFitKey) {
    const auto fit = FitNamed(value);
    entry.Readable = entry.Readable && fit.has_value();
    if (fit) preset.Fit = *fit;
  } else if (key == kFormatKey) {
    const auto format = FormatNamed(value);
    entry.Readable = entry.Readable && format.has_value();
    if (format) preset.Format = *format;
  } else if (key == kQualityKey) {
    const auto quality = QualityNamed(value);
    entry.Readable = entry.Readable && quality.has_value();
    preset.Quality = quality;
  } else if (key == kFolderKey) {
    preset.Folder = std::string(value);
  } else if (key == kNameTemplateKey) {
    preset.NameTemplate = std::string(value);
  }
}

// Keeps a finished entry when it could be read whole; one of a name already kept takes its place.
void Keep(TEntry&& entry, std::vector<TPreset>& presets) {
  if (!entry.Readable || Blank(entry.Preset.Name) || entry.Preset.Sizes.empty()) return;
  const auto same = std::find_if(presets.begin(), presets.end(), [&](const TPreset& kept) {
    return kept.Name == entry.Preset.Name;
  });
  if (same != presets.end()) {
    *same = std::move(entry.Preset);
  } else {
    presets.push_back(std::move(entry.Preset));
  }
}

// Whether the preset's entry reads back as the preset: anything else is not written, above all a
// line break that would start an entry of its own.
bool Writable(const TPreset& preset) {
  return !Blank(preset.Name) && !HasLineBreak(preset.Name) && !preset.Sizes.empty() &&
         SizesNamed(SizesName(preset.Sizes)) == preset.Sizes &&
         (!preset.Quality || (*preset.Quality >= 1 && *preset.Quality <= 100)) &&
         !HasLineBreak(preset.Folder.native()) && !HasLineBreak(preset.NameTemplate);
}

TPreset BuiltIn(std::string name, const char* description, std::vector<TThumbnailSize> sizes,
                TFit fit, TOutputFormat format, fs::path folder) {
  TPreset preset;
  preset.Name = std::move(name);
  preset.Description = description;
  preset.Sizes = std::move(sizes);
  preset.Fit = fit;
  preset.Format = format;
  preset.Folder = std::move(folder);
  preset.BuiltIn = true;
  return preset;
}

}  // namespace

const std::vector<TPreset>& BuiltInPresets() {
  static const std::vector<TPreset> presets = {
      BuiltIn("webp-1x-2x", QT_TRANSLATE_NOOP("Preset", "WebP at 1x and 2x into thumbs"),
              {{200, 200}, {400, 400}}, TFit::Pad, TOutputFormat::Webp, "thumbs"),
      BuiltIn("square-crops",
              QT_TRANSLATE_NOOP("Preset", "Squares cut to the subject, 1x and 2x, into thumbs"),
              {{200, 200}, {400, 400}}, TFit::Smart, TOutputFormat::Same, "thumbs"),
      BuiltIn("srcset", QT_TRANSLATE_NOOP("Preset", "Three WebP widths for a srcset into web"),
              {{320, 320}, {640, 640}, {1280, 1280}}, TFit::Pad, TOutputFormat::Webp, "web"),
  };
  return presets;
}

fs::path PresetsFile() {
  return ConfigHome() / "thumbwell" / "presets.conf";
}

std::vector<TPreset> PresetsFromText(std::string_view text) {
  std::vector<TPreset> presets;
  std::optional<TEntry> entry;  // none before the first section: its lines belong to no preset
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trimmed(text.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // Any line that opens a section ends the one before, so that a header missing its bracket
    // cannot lend its lines to the preset above it; such an entry has no name and is passed over.
    if (line.front() == '[') {
      if (entry) Keep(std::move(*entry), presets);
      entry.emplace();
      if (line.size() >= 2 && line.back() == ']') {
        entry->Preset.Name = std::string(line.substr(1, line.size() - 2));
      }
      continue;
    }
    const std::size_t equals = line.find('=');
    if (!entry || equals == std::string_view::npos) continue;
    ReadValue(Trimmed(line.substr(0, equals)), Trimmed(line.substr(equals + 1)), *entry);
  }
  if (entry) Keep(std::move(*entry), presets);
  return presets;
}

std::string PresetsText(const std::vector<TPreset>& presets) {
  std::string text = "# Thumbwell's presets, one section each.\n";
  for (const TPreset& preset : presets) {
    if (!Writable(preset)) continue;
    const auto line = [&text](std::string_view key, std::string_view value) {
      text.append(key).append("=").append(value).append("\n");
    };
    text.append("\n[").append(preset.Name).append("]\n");
    line(kSizesKey, SizesName(preset.Sizes));
    line(kFitKey, FitName(preset.Fit));
    line(kFormatKey, FormatName(preset.Format));
    if (preset.Quality) line(kQualityKey, std::to_string(*preset.Quality));
    if (!preset.Folder.empty()) line(kFolderKey, preset.Folder.native());
    if (!preset.NameTemplate.empty()) line(kNameTemplateKey, preset.NameTemplate);
  }
  return text;
}

std::vector<TPreset> ReadUserPresets() {
  try {
    const TLoadedFile file = ReadWholeFile(PresetsFile(), kMaxPresetsFileBytes);
    return PresetsFromText(
        std::string_view(reinterpret_cast<const char*>(file.Bytes.Begin()), file.Bytes.Size));
  } catch (const Exception&) {
    return {};
  }
}

bool WriteUserPresets(const std::vector<TPreset>& presets) {
  const fs::path file = PresetsFile();
  const std::string text = PresetsText(presets);
  try {
    MakeFolders(file.parent_path(), 0700);
    // The file as it is now is what may be replaced: a save of another Thumbwell meanwhile is
    // not overwritten unseen.
    ReplaceFileContents(file, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
                        TExpectedFile{IdentityOf(file), {}});
  } catch (const Exception&) {
    return false;
  }
  return true;
}

std::optional<TPreset> FindPreset(std::string_view name, const std::vector<TPreset>& user) {
  for (const std::vector<TPreset>* presets : {&user, &BuiltInPresets()}) {
    for (const TPreset& preset : *presets) {
      if (preset.Name == name) return preset;
    }
  }
  return std::nullopt;
}

std::optional<TText> PresetNameProblem(std::string_view name) {
  if (Blank(name)) return TText(QT_TRANSLATE_NOOP("Failure", "A preset needs a name"));
  if (name.find_first_of("\r\n[]") != std::string_view::npos) {
    return TText(
        QT_TRANSLATE_NOOP("Failure", "A preset's name cannot hold a line break, \"[\" or \"]\""));
  }
  if (name.size() > kMaxPresetNameBytes) {
    return TText(QT_TRANSLATE_NOOP("Failure", "A preset's name can be at most %1 bytes long"),
                 {TText::Number(kMaxPresetNameBytes)});
  }
  for (const TPreset& builtIn : BuiltInPresets()) {
    if (builtIn.Name == name) {
      return TText(QT_TRANSLATE_NOOP("Failure", "\"%1\" is the name of a built-in preset"),
                   {TText::Verbatim(std::string(name))});
    }
  }
  return std::nullopt;
}

void ApplyPreset(const TPreset& preset, TThumbnailSettings& settings, TDestination& destination) {
  settings.Sizes = preset.Sizes;
  settings.Fit = preset.Fit;
  settings.Format = preset.Format;
  settings.Quality = preset.Quality;
  destination.Folder = preset.Folder;
  destination.NameTemplate = preset.NameTemplate;
}

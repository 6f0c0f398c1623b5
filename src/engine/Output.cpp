#include "Output.h"

#include <algorithm>
#include <cerrno>
#include <set>

#include "Names.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

int32_t DefaultQuality(TImageFormat format) {
  switch (format) {
    case TImageFormat::Webp:
      return 80;
    case TImageFormat::Avif:
      return 60;
    case TImageFormat::Heif:
      return 60;
    case TImageFormat::Jpeg:
    case TImageFormat::Png:
    case TImageFormat::Tiff:
      break;
  }
  return 90;
}

int32_t DefaultQuality(TOutputFormat format) {
  return DefaultQuality(ThumbnailFormat(format, TImageFormat::Jpeg));
}

namespace {

constexpr TOutputFormat kOutputFormats[] = {
    TOutputFormat::Same, TOutputFormat::Jpeg, TOutputFormat::Webp, TOutputFormat::Avif,
    TOutputFormat::Png,  TOutputFormat::Heif, TOutputFormat::Tiff};

}  // namespace

std::optional<TOutputFormat> FormatNamed(std::string_view name) {
  if (name == "heif") return TOutputFormat::Heif;
  if (name == "tif") return TOutputFormat::Tiff;
  for (const TOutputFormat format : kOutputFormats) {
    if (name == FormatName(format)) return format;
  }
  return std::nullopt;
}

std::string_view FormatName(TOutputFormat format) {
  switch (format) {
    case TOutputFormat::Same:
      return "same";
    case TOutputFormat::Webp:
      return "webp";
    case TOutputFormat::Avif:
      return "avif";
    case TOutputFormat::Png:
      return "png";
    case TOutputFormat::Heif:
      return "heic";
    case TOutputFormat::Tiff:
      return "tiff";
    case TOutputFormat::Jpeg:
      break;
  }
  return "jpeg";
}

TImageFormat ThumbnailFormat(TOutputFormat chosen, TImageFormat photograph) {
  switch (chosen) {
    case TOutputFormat::Same:
      return photograph;
    case TOutputFormat::Webp:
      return TImageFormat::Webp;
    case TOutputFormat::Avif:
      return TImageFormat::Avif;
    case TOutputFormat::Png:
      return TImageFormat::Png;
    case TOutputFormat::Heif:
      return TImageFormat::Heif;
    case TOutputFormat::Tiff:
      return TImageFormat::Tiff;
    case TOutputFormat::Jpeg:
      break;
  }
  return TImageFormat::Jpeg;
}

std::string_view DefaultExtension(TImageFormat format) {
  switch (format) {
    case TImageFormat::Webp:
      return ".webp";
    case TImageFormat::Avif:
      return ".avif";
    case TImageFormat::Png:
      return ".png";
    case TImageFormat::Heif:
      return ".heic";
    case TImageFormat::Tiff:
      return ".tif";
    case TImageFormat::Jpeg:
      break;
  }
  return ".jpg";
}

namespace {

bool DefaultNames(const TDestination& destination) {
  return destination.NameTemplate.empty() || destination.NameTemplate == kDefaultNameTemplate;
}

}  // namespace

bool ReplacesInPlace(const TDestination& destination, TOutputFormat format, std::size_t sizeCount) {
  return destination.Folder.empty() && sizeCount == 1 && DefaultNames(destination) &&
         (format == TOutputFormat::Same || format == TOutputFormat::Jpeg);
}

bool ReplacesPhotograph(const TDestination& destination, TOutputFormat format,
                        TImageFormat photograph, std::size_t sizeCount) {
  return destination.Folder.empty() && sizeCount == 1 && DefaultNames(destination) &&
         ThumbnailFormat(format, photograph) == photograph;
}

std::optional<TText> OutputProblem(const TDestination& destination, TOutputFormat format,
                                   std::optional<int32_t> quality, bool keepOriginal,
                                   const std::vector<TThumbnailSize>& sizes) {
  const std::size_t sizeCount = sizes.size();
  if (quality && (*quality < 1 || *quality > 100)) {
    return TText(QT_TRANSLATE_NOOP("Failure", "The quality must be from 1 to 100, not %1"),
                 {TText::Number(*quality)});
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (std::find(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(i), sizes[i]) !=
        sizes.begin() + static_cast<std::ptrdiff_t>(i)) {
      return TText(QT_TRANSLATE_NOOP("Failure", "The size %1 is asked for twice"),
                   {TText::Verbatim(SizeName(sizes[i]))});
    }
  }
  if (!destination.NameTemplate.empty()) {
    if (auto problem = NameTemplateProblem(destination.NameTemplate, sizes)) return problem;
  }
  // A run that writes new files touches no photograph, so there is no original to keep; a copy
  // would only be a stray file that a later restore could mistake for the photograph's own.
  if (keepOriginal && !ReplacesInPlace(destination, format, sizeCount)) {
    return TText(QT_TRANSLATE_NOOP("Failure",
                                   "Originals are kept only when the photographs are replaced in "
                                   "place, not with another folder or format, several sizes or "
                                   "names of your own"));
  }
  return std::nullopt;
}

namespace {

enum class TField { Name, Ext, Size, Width, Height };

constexpr std::pair<std::string_view, TField> kFields[] = {{"{name}", TField::Name},
                                                           {"{ext}", TField::Ext},
                                                           {"{size}", TField::Size},
                                                           {"{width}", TField::Width},
                                                           {"{height}", TField::Height}};

// The field that starts at text's front, with its length; nothing when none does.
std::optional<std::pair<TField, std::size_t>> FieldAt(std::string_view text) {
  for (const auto& [spelling, field] : kFields) {
    if (text.starts_with(spelling)) return std::pair{field, spelling.size()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TText> NameTemplateProblem(std::string_view nameTemplate,
                                         const std::vector<TThumbnailSize>& sizes) {
  const TText shown = TText::Verbatim(std::string(nameTemplate));
  bool namesSomething = false;
  for (std::size_t i = 0; i < nameTemplate.size();) {
    const char c = nameTemplate[i];
    if (c == '/' || c == '\0') {
      return TText(QT_TRANSLATE_NOOP("Failure", "A file name cannot hold a folder: %1"), {shown});
    }
    if (c == '{') {
      const auto field = FieldAt(nameTemplate.substr(i));
      if (!field) {
        return TText(
            QT_TRANSLATE_NOOP(
                "Failure",
                "Unknown field in the name %1: use {name}, {ext}, {size}, {width} or {height}"),
            {shown});
      }
      namesSomething = namesSomething || field->first != TField::Ext;
      i += field->second;
      continue;
    }
    if (c == '}') {
      return TText(
          QT_TRANSLATE_NOOP(
              "Failure",
              "Unknown field in the name %1: use {name}, {ext}, {size}, {width} or {height}"),
          {shown});
    }
    if (c != '.') namesSomething = true;
    ++i;
  }
  if (!namesSomething) {
    return TText(QT_TRANSLATE_NOOP("Failure", "The name %1 gives no file name"), {shown});
  }
  // Two sizes of one photograph must not ask for one name: the second would only be numbered.
  std::set<std::string> leaves;
  for (const TThumbnailSize size : sizes) {
    const std::string leaf =
        ThumbnailLeaf("a.jpg", TImageFormat::Jpeg, TImageFormat::Jpeg, nameTemplate, size);
    if (!leaves.insert(leaf).second) {
      return TText(
          QT_TRANSLATE_NOOP("Failure",
                            "With several sizes the name needs {size}, {width} or {height}: %1"),
          {shown});
    }
  }
  return std::nullopt;
}

std::string DefaultNameTemplate(const std::vector<TThumbnailSize>& sizes, std::size_t index,
                                bool besidePhotograph) {
  if (sizes.size() <= 1) return std::string(kDefaultNameTemplate);
  if (sizes.size() == 2 && !besidePhotograph) {
    const auto doubled = [](TThumbnailSize small, TThumbnailSize large) {
      return int64_t{small.Width} * 2 == large.Width && int64_t{small.Height} * 2 == large.Height;
    };
    const std::size_t other = 1 - index;
    if (doubled(sizes[index], sizes[other])) return std::string(kDefaultNameTemplate);
    if (doubled(sizes[other], sizes[index])) return "{name}@2x.{ext}";
  }
  return "{name}-{size}.{ext}";
}

fs::path ThumbnailFolder(const fs::path& photo, const TDestination& destination) {
  const fs::path own = photo.has_parent_path() ? photo.parent_path() : fs::path(".");
  if (destination.Folder.empty()) return own;
  if (destination.Folder.is_absolute()) return destination.Folder;
  return own / destination.Folder;
}

std::string ThumbnailLeaf(const fs::path& photo, TImageFormat photograph, TImageFormat written) {
  const std::string leaf = photo.filename().string();
  // In the photograph's own format the name stays as the user wrote it, whatever it ends in.
  if (written == photograph) return leaf;
  return ChangeFileExt(leaf, DefaultExtension(written));
}

namespace {

std::string TemplatedLeaf(const fs::path& photo, TImageFormat photograph, TImageFormat written,
                          std::string_view nameTemplate, TThumbnailSize size);

}  // namespace

std::string ThumbnailLeaf(const fs::path& photo, TImageFormat photograph, TImageFormat written,
                          std::string_view nameTemplate, TThumbnailSize size) {
  std::string leaf = nameTemplate == kDefaultNameTemplate
                         ? ThumbnailLeaf(photo, photograph, written)
                         : TemplatedLeaf(photo, photograph, written, nameTemplate, size);
  // A photograph named "..jpg" gives "." for {name}: a folder's name, never a file's.
  if (leaf == "." || leaf == "..") {
    throw Exception(CannotCreate(ThumbnailFolder(photo, {}) / leaf, SysErrorReason(EISDIR)));
  }
  return leaf;
}

namespace {

std::string TemplatedLeaf(const fs::path& photo, TImageFormat photograph, TImageFormat written,
                          std::string_view nameTemplate, TThumbnailSize size) {
  const fs::path leaf = photo.filename();
  const std::string name = leaf.stem().string();
  std::string ext =
      written == photograph ? leaf.extension().string() : std::string(DefaultExtension(written));
  if (!ext.empty()) ext.erase(0, 1);  // its full stop
  std::string made;
  for (std::size_t i = 0; i < nameTemplate.size();) {
    const auto field = FieldAt(nameTemplate.substr(i));
    if (!field) {
      // A full stop that only leads to an empty extension is left out with it.
      if (nameTemplate[i] == '.' && ext.empty() &&
          nameTemplate.substr(i + 1).starts_with("{ext}")) {
        i += 1;
        continue;
      }
      made += nameTemplate[i++];
      continue;
    }
    switch (field->first) {
      case TField::Name:
        made += name;
        break;
      case TField::Ext:
        made += ext;
        break;
      case TField::Size:
        made += SizeName(size);
        break;
      case TField::Width:
        made += std::to_string(size.Width);
        break;
      case TField::Height:
        made += std::to_string(size.Height);
        break;
    }
    i += field->second;
  }
  return made;
}

}  // namespace

TWrittenFile WriteThumbnailElsewhere(const fs::path& photo, std::span<const uint8_t> thumbnail,
                                     const TDestination& destination, const std::string& leaf,
                                     const std::function<bool(const TFileIdentity&)>& keep,
                                     std::optional<int64_t> modifiedNs) {
  const fs::path folder = ThumbnailFolder(photo, destination);
  if (!IdentityOf(folder).Exists) {
    const fs::path photoFolder = photo.has_parent_path() ? photo.parent_path() : fs::path(".");
    const TFileIdentity own = IdentityOf(photoFolder);
    MakeFolders(folder, own.Exists ? own.Mode : 0755);
  }
  TNewFilePlace place;
  place.Folder = folder;
  place.Name = [&leaf](int n) { return n == 0 ? leaf : NumberedName(leaf, n).string(); };
  place.Overwrite = destination.Overwrite;
  place.Keep = keep;
  place.ModifiedNs = modifiedNs;
  return WriteNewFile(place, thumbnail);
}

#include "Names.h"

#include <string>
#include <sys/stat.h>

#include "Files.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

// Letter case is folded in ASCII only: a letter such as the dotless i that upper-cases to an
// ASCII letter elsewhere would otherwise turn ".jf\u0131f" into a JPEG name.
std::string UpperExtension(const fs::path& path) {
  std::string extension = ExtractFileExt(path.native());
  for (char& c : extension) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return extension;
}

}  // namespace

bool IsJpegFileName(const fs::path& path) {
  const std::string extension = UpperExtension(path);
  return extension == ".JPG" || extension == ".JPEG" || extension == ".JPE" || extension == ".JFIF";
}

bool IsPictureFileName(const fs::path& path) {
  if (IsJpegFileName(path)) return true;
  const std::string extension = UpperExtension(path);
  for (const char* other : {".PNG", ".WEBP", ".AVIF", ".HEIC", ".HEIF", ".HIF", ".TIF", ".TIFF"}) {
    if (extension == other) return true;
  }
  return false;
}

fs::path OriginalCopyName(const fs::path& path) {
  // The extension is kept exactly as it is written: a.jpeg gives a_orig.jpeg, b.JPG b_orig.JPG.
  return ChangeFileExt(path.native(), "_orig" + ExtractFileExt(path.native()));
}

bool OriginalCopyInTheWay(const fs::path& path) {
  // The copy's name is beside the file a link leads to, where the run keeps it.
  fs::path photo = path;
  try {
    photo = ResolveLinks(path);
  } catch (const Exception&) {
  }
  const TFileIdentity copy = EntryIdentityOf(OriginalCopyName(photo));
  if (!copy.Exists) return false;
  const TFileIdentity file = IdentityOf(path);
  return !(S_ISREG(copy.Mode) && file.Exists && copy.Device == file.Device &&
           copy.Inode == file.Inode);
}

bool SaveOriginal(const fs::path& path) {
  try {
    TLoadedFile file = ReadWholeFile(path);
    return KeepOriginal(path, OriginalCopyName(ResolveLinks(path)), file).Result ==
           TKeepResult::Kept;
  } catch (const Exception&) {
    return false;
  }
}

fs::path NumberedName(const fs::path& path, int n) {
  std::string suffix = "[";
  suffix += std::to_string(n);
  suffix += ']';
  suffix += ExtractFileExt(path.native());
  return ChangeFileExt(path.native(), suffix);
}

fs::path FreeOutputName(const fs::path& dest, bool overwrite) {
  if (overwrite || !FileExists(dest)) return dest;
  for (int n = 1;; ++n) {
    // Always formed from dest itself, never from the previous candidate.
    fs::path candidate = NumberedName(dest, n);
    if (!FileExists(candidate)) return candidate;
  }
}

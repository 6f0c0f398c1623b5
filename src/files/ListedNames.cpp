#include "ListedNames.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <linux/magic.h>
#include <sys/vfs.h>

namespace fs = std::filesystem;

namespace {

// File systems whose names may ignore letter case: FAT, exFAT, NTFS, and FUSE, through which
// cameras' cards are often mounted.
bool MayIgnoreCase(const fs::path& folder) {
  struct statfs fsInfo;
  if (::statfs(folder.c_str(), &fsInfo) != 0) return false;
  switch (static_cast<unsigned long>(fsInfo.f_type)) {
    case 0x65735546UL:  // FUSE
    case MSDOS_SUPER_MAGIC:
    case 0x2011BAB0UL:  // exFAT
    case 0x5346544EUL:  // NTFS
    case 0x7366746EUL:  // NTFS3
      return true;
    default:
      return false;
  }
}

std::string Folded(std::string name) {
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::set<std::string> ReadListing(const fs::path& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) names.insert(entry->d_name);
    ::closedir(dir);
  }
  return names;
}

}  // namespace

std::string TFolderListings::ListedName(const fs::path& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return {};
  fs::path listed = "/";
  const std::lock_guard<std::mutex> lock(mutex_);
  for (const fs::path& part : fs::path(resolved).relative_path()) {
    std::string name = part.string();
    // Each folder is asked once a run whether it may ignore letter case, and listed once if so.
    auto found = listings_.find(listed.string());
    if (found == listings_.end()) {
      std::optional<std::set<std::string>> names;
      if (MayIgnoreCase(listed)) names = ReadListing(listed);
      found = listings_.emplace(listed.string(), std::move(names)).first;
    }
    if (const auto& names = found->second; names && !names->contains(name)) {
      const std::string folded = Folded(name);
      for (const std::string& candidate : *names) {
        if (Folded(candidate) == folded) {
          name = candidate;
          break;
        }
      }
    }
    listed /= name;
  }
  return listed.string();
}

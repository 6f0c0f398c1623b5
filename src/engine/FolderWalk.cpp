#include "FolderWalk.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include "Files.h"
#include "Names.h"

namespace fs = std::filesystem;

namespace {

bool IsHidden(const fs::path& name) {
  return !name.empty() && name.native().front() == '.';
}

using TIdentity = std::pair<dev_t, ino_t>;

// The folders whose files are the thumbnails of the photographs around them, by identity: the
// destination folder inside each folder walked (a relative destination), or the one destination
// folder (an absolute one).
class TThumbnailFolders {
 public:
  explicit TThumbnailFolders(const fs::path& destination) : destination_(destination) {
    if (destination_.is_absolute()) Note(destination_);
  }
  // Called for each folder walked, before its sub-folders are.
  void Walking(const fs::path& folder) {
    if (!destination_.empty() && destination_.is_relative()) Note(folder / destination_);
  }
  bool Holds(const fs::path& folder) const {
    if (folders_.empty()) return false;
    const TFileIdentity there = IdentityOf(folder);
    return there.Exists && folders_.count({there.Device, there.Inode}) > 0;
  }

 private:
  void Note(const fs::path& folder) {
    const TFileIdentity there = IdentityOf(folder);
    if (there.Exists && S_ISDIR(there.Mode)) folders_.insert({there.Device, there.Inode});
  }
  fs::path destination_;
  std::set<TIdentity> folders_;
};

class TWalk {
 public:
  TWalk(const TNameOrder& order, const std::atomic<bool>& stop, const fs::path& thumbnails)
      : order_(order), stop_(stop), thumbnails_(thumbnails) {}

  // Appends the pictures inside folder and its sub-folders, depth first in name order.
  void Folder(const fs::path& folder, TListedPaths& listed) {
    thumbnails_.Walking(folder);
    struct TEntry {
      std::string name;
      bool folder = false;
    };
    std::vector<TEntry> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error),
         end;
         !error && it != end; it.increment(error)) {
      if (stop_) return;
      const fs::path name = it->path().filename();
      if (IsHidden(name)) continue;
      std::error_code typeError;
      const fs::file_status own = it->symlink_status(typeError);
      if (typeError) continue;
      if (fs::is_directory(own)) {
        entries.push_back({name.native(), true});
        continue;
      }
      // A link counts as what it names: a file is listed, a folder is not followed.
      const bool file = fs::is_symlink(own) ? fs::is_regular_file(it->status(typeError))
                                            : fs::is_regular_file(own);
      if (!file || typeError) continue;
      if (IsPictureFileName(name)) {
        entries.push_back({name.native(), false});
      } else {
        ++listed.PassedOver;
      }
    }
    // The copy an earlier run kept of a photograph beside it is that run's safety net, not a
    // photograph to make a thumbnail of (and to keep once more as name_orig_orig).
    std::set<std::string> keptCopies;
    for (const TEntry& entry : entries) {
      if (!entry.folder) keptCopies.insert(OriginalCopyName(entry.name).native());
    }
    std::erase_if(entries, [&](const TEntry& entry) {
      return !entry.folder && keptCopies.count(entry.name) > 0;
    });
    std::sort(entries.begin(), entries.end(),
              [this](const TEntry& a, const TEntry& b) { return order_(a.name, b.name); });
    for (const TEntry& entry : entries) {
      if (stop_) return;
      const fs::path path = folder / entry.name;
      if (entry.folder) {
        // A run's own thumbnails are not photographs to make thumbnails of.
        if (!thumbnails_.Holds(path)) Folder(path, listed);
      } else {
        listed.Paths.push_back(path);
      }
    }
  }

 private:
  const TNameOrder& order_;
  const std::atomic<bool>& stop_;
  TThumbnailFolders thumbnails_;
};

char Folded(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

bool NaturalNameOrder(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Any length of digits: leading zeros dropped, a longer number is the larger.
      while (i + 1 < a.size() && a[i] == '0' && IsDigit(a[i + 1])) ++i;
      while (j + 1 < b.size() && b[j] == '0' && IsDigit(b[j + 1])) ++j;
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && IsDigit(a[endA])) ++endA;
      while (endB < b.size() && IsDigit(b[endB])) ++endB;
      if (endA - i != endB - j) return endA - i < endB - j;
      const int order = a.compare(i, endA - i, b, j, endB - j);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    const char x = Folded(a[i]);
    const char y = Folded(b[j]);
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    ++i;
    ++j;
  }
  if ((i < a.size()) != (j < b.size())) return j < b.size();
  return a < b;
}

TListedPaths ListPictures(const std::vector<fs::path>& given, const TNameOrder& order,
                          const std::atomic<bool>& stop, const fs::path& thumbnailFolder) {
  TWalk walk(order, stop, thumbnailFolder);
  TListedPaths listed;
  for (const fs::path& path : given) {
    if (stop) break;
    std::error_code error;
    // A folder named by the user is walked even when the name is a link to it or is hidden.
    if (fs::is_directory(fs::status(path, error))) {
      walk.Folder(path, listed);
    } else if (IsPictureFileName(path)) {
      listed.Paths.push_back(path);
    } else {
      ++listed.PassedOver;
    }
  }
  return listed;
}

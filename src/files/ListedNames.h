// Names as their folders list them. On a file system that ignores letter case, "A.JPG" opens the
// file its folder lists as "a.jpg"; the listed spelling is the one name the file has.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// The names of folders as their listings give them, read once per folder.
class TFolderListings {
 public:
  // The path with links, "." and ".." resolved and, on file systems that ignore letter case,
  // every part spelled as its folder lists it; empty when the path cannot be resolved. Safe to
  // call from several threads.
  std::string ListedName(const std::filesystem::path& path);

 private:
  std::mutex mutex_;
  // Each folder met: its names when its file system may ignore letter case, else nothing.
  std::map<std::string, std::optional<std::set<std::string>>> listings_;
};

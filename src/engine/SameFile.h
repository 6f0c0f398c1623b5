// What makes two names one file. A run makes each file once, whatever names reach it: symbolic
// and hard links, "./x" and "sub/../x", a bind mount, letter case on a file system that ignores
// it. The file's identity (device and inode, read through the descriptor it was read from)
// decides; where a file system gives one file different inode numbers under different spellings
// of its name (exFAT through FUSE), the name as its folder lists it decides as well. A hard link
// is the exception once the photograph is replaced in place under another of its names: the
// replacement is a new file, so the link still holds the photograph and is made on its own (the
// batch decides that from what the name holds at its turn).
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "Files.h"
#include "ListedNames.h"

// The files a run has made, by every identity they have had: the file that was read, and the
// file written in its place.
class TMadeFiles {
 public:
  // The earlier file that the file read (with identity read and the listed name) is, if any.
  std::optional<std::size_t> Find(const TFileIdentity& read, const std::string& listedName) const;
  void Add(std::size_t index, const TFileIdentity& read, const TFileIdentity& written,
           const std::string& listedName);

 private:
  std::map<std::pair<dev_t, ino_t>, std::size_t> identities_;
  std::map<std::string, std::size_t> names_;
};

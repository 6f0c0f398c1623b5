// The state of a file to compare before and after a failure, the names a failure must never leave
// beside it, and the engine's messages about files.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Bytes.h"

namespace kit {

// Everything a failure must leave as it was: content (of files up to 64 MiB), inode, mode, owner
// and modification time of what the path names (links followed), and whether the path itself is a
// symbolic link.
struct FileState {
  bool exists = false;
  bool isLink = false;
  std::string linkTarget;
  Bytes bytes;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  int64_t modifiedNs = 0;
};
FileState Capture(const fs::path& path);
// Adds a failure naming each field that differs.
void ExpectSame(const FileState& before, const FileState& after, const std::string& what);

// Names in a folder that a failure must never leave: our temporary files and "_orig" copies,
// except the ones listed as expected.
std::vector<std::string> StrayNames(const fs::path& folder,
                                    const std::vector<std::string>& expected = {});

// Runs CreateThumbnail(path, path, 200, 10, fitLongerSide, white, silver, 1, true) and returns
// the exception's text, or "" on success.
std::string ThumbnailMessage(const fs::path& path);

// The message of a failed replacement or read, with the system's text for errorNumber.
std::string CannotCreate(const fs::path& path, int errorNumber);
std::string CannotOpen(const fs::path& path, int errorNumber);

}  // namespace kit

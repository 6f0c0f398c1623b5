// File services: whole-file reads, the replacement of a file that never loses it, and the copy that
// never replaces anything. Paths are the bytes the file system has; messages name them as given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sys/types.h>

struct FreeDeleter {
  void operator()(void* p) const noexcept { std::free(p); }
};

// A block of bytes owned with malloc/free, so that buffers from libjpeg can be held alike.
struct TBytes {
  std::unique_ptr<uint8_t, FreeDeleter> Data;
  std::size_t Size = 0;
  const uint8_t* Begin() const { return Data.get(); }
};

// What identifies one state of a file: another program's change alters at least one of these.
struct TFileIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  // Also compared because timestamps are coarse: a change of mode alone within one clock tick
  // would otherwise go unseen.
  mode_t Mode = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

constexpr std::size_t kMaxSourceBytes = std::size_t{1} << 30;

struct TLoadedFile {
  TBytes Bytes;
  TFileIdentity Identity;
};

// Reads a regular file whole. A missing, unreadable or non-regular file, or one larger than
// maxBytes, raises "Cannot open file "<path>". <reason>". Never blocks on FIFOs or devices.
TLoadedFile ReadWholeFile(const std::filesystem::path& path,
                          std::size_t maxBytes = kMaxSourceBytes);

// True when an entry that is not a directory exists at exactly this path (a dangling symbolic link
// counts: it is an entry).
bool FileExists(const std::filesystem::path& path);

// The file a path finally names once symbolic links are followed (relative links resolved against
// their own folder). A path that is not a link is returned unchanged; a missing final target is
// fine. Raises "Cannot create file ..." for a link loop.
std::filesystem::path ResolveLinks(const std::filesystem::path& path);

// The identity of what the path names now (links followed); Exists false when nothing is there.
TFileIdentity IdentityOf(const std::filesystem::path& path);

// Replaces the file at path with data: a temporary file in the same folder is written, flushed and
// renamed over the link target, keeping the old file's permission bits, owner and group. The old
// file stays byte-identical on every failure and no temporary file is left behind.
// What the path names must still have the expected identity just before the rename (Exists false:
// still nothing there); otherwise the other program's file stays and the call raises.
// Raises "Cannot create file "<path>". <reason>" or "Stream write error".
void ReplaceFileContents(const std::filesystem::path& path, const uint8_t* data, std::size_t size,
                         const TFileIdentity& expected);

// Copies from to a new file to, never replacing or removing an existing entry. The copy keeps the
// original's permission bits and modification time and is flushed to disk. A failed copy removes
// what it made. Returns false on any failure.
bool CopyFileNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// The narrow seam through which the file layer makes the calls that can fail late. Tests swap
// these to make a read, write, flush, close or rename fail, to act between two of them as another
// program would, or to take away unnamed (O_TMPFILE) files;
// production code never changes them. Open is the open(2) of every file the layer creates.
struct TFileCalls {
  int (*Open)(const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, std::size_t count);
  ssize_t (*Write)(int fd, const void* buffer, std::size_t count);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Rename)(const char* from, const char* to);
};
TFileCalls& FileCalls();

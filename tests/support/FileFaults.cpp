#include "FileFaults.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {
namespace {

// The fakes' state: function pointers cannot capture.
int gWriteCalls = 0;

int RefuseUnnamedFiles(int folder, const char* path, int flags, mode_t mode) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return ::openat(folder, path, flags, mode);
}

int RefuseLinks(int, const char*, int, const char*, int) {
  errno = EPERM;
  return -1;
}

// FAT and exFAT through FUSE rename only plainly: neither "never replace" nor "exchange". A plain
// rename is whatever was installed before (a failing one, say).
decltype(TFileCalls::Rename) gPlainRename = nullptr;
int RenamePlainly(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  if (flags != 0) {
    errno = EINVAL;
    return -1;
  }
  return gPlainRename(fromFolder, from, toFolder, to, 0);
}

// Only a file without a name yet may get one; every named file is at its limit.
int RefuseMoreNames(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  struct stat st;
  const int follow = (flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(fromFolder, from, &st, follow | (flags & AT_EMPTY_PATH)) == 0 && st.st_nlink > 0) {
    errno = EMLINK;
    return -1;
  }
  return ::linkat(fromFolder, from, toFolder, to, flags);
}

}  // namespace

void InstallFault(Fault fault) {
  gWriteCalls = 0;
  TFileCalls& calls = FileCalls();
  switch (fault) {
    case Fault::ReadFails:
      calls.Read = [](int, void*, std::size_t) -> ssize_t {
        errno = EIO;
        return -1;
      };
      break;
    case Fault::WriteFails:
      calls.Write = [](int, const void*, std::size_t) -> ssize_t {
        errno = ENOSPC;
        return -1;
      };
      break;
    case Fault::ShortWriteThenFails:
      calls.Write = [](int fd, const void* buffer, std::size_t count) -> ssize_t {
        if (gWriteCalls++ == 0) return ::write(fd, buffer, count < 1000 ? count : 1000);
        errno = ENOSPC;
        return -1;
      };
      break;
    case Fault::FsyncFails:
      calls.Fsync = [](int) {
        errno = EIO;
        return -1;
      };
      calls.SyncFs = [](int) {
        errno = EIO;
        return -1;
      };
      break;
    case Fault::CloseFails:
      calls.Close = [](int fd) {
        ::close(fd);
        errno = EIO;
        return -1;
      };
      break;
    case Fault::RenameFails:
      calls.Rename = [](int, const char*, int, const char*, unsigned) {
        errno = EIO;
        return -1;
      };
      break;
  }
}

void Imitate(FileSystem fileSystem) {
  TFileCalls& calls = FileCalls();
  switch (fileSystem) {
    case FileSystem::Full:
      break;
    case FileSystem::NoUnnamedFiles:
      calls.Open = RefuseUnnamedFiles;
      break;
    case FileSystem::NoLinks:
      calls.Open = RefuseUnnamedFiles;
      calls.Link = RefuseLinks;
      gPlainRename = calls.Rename;
      calls.Rename = RenamePlainly;
      break;
    case FileSystem::LinkLimitReached:
      calls.Link = RefuseMoreNames;
      break;
  }
}

std::string NameOf(FileSystem fileSystem) {
  switch (fileSystem) {
    case FileSystem::Full:
      return "FullFileSystem";
    case FileSystem::NoUnnamedFiles:
      return "NoUnnamedFiles";
    case FileSystem::NoLinks:
      return "NoLinks";
    case FileSystem::LinkLimitReached:
      return "LinkLimitReached";
  }
  return "?";
}

void PrintTo(FileSystem fileSystem, std::ostream* os) {
  *os << NameOf(fileSystem);
}

}  // namespace kit

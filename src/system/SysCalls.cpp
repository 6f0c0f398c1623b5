#include "SysCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int SysOpenAt(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t SysWrite(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

int SysFsync(int fd) {
  return ::fsync(fd);
}

int SysClose(int fd) {
  return ::close(fd);
}

int SysLinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return ::linkat(fromFolder, from, toFolder, to, flags);
}

int SysRenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}

int SysSyncFs(int fd) {
  return ::syncfs(fd);
}

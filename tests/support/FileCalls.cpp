#include "FileCalls.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "SysCalls.h"

namespace kit {
namespace {

int OpenCall(int folder, const char* path, int flags, mode_t mode) {
  return ::openat(folder, path, flags, mode);
}

int RenameCall(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return ::renameat2(fromFolder, from, toFolder, to, flags);
}

TFileCalls gCalls{OpenCall, ::read, ::write, ::fsync, ::close, ::linkat, RenameCall, ::syncfs};

}  // namespace

TFileCalls& FileCalls() {
  return gCalls;
}

}  // namespace kit

int SysOpenAt(int folder, const char* path, int flags, mode_t mode) {
  return kit::FileCalls().Open(folder, path, flags, mode);
}

ssize_t SysRead(int fd, void* buffer, std::size_t count) {
  return kit::FileCalls().Read(fd, buffer, count);
}

ssize_t SysWrite(int fd, const void* buffer, std::size_t count) {
  return kit::FileCalls().Write(fd, buffer, count);
}

int SysFsync(int fd) {
  return kit::FileCalls().Fsync(fd);
}

int SysClose(int fd) {
  return kit::FileCalls().Close(fd);
}

int SysLinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  return kit::FileCalls().Link(fromFolder, from, toFolder, to, flags);
}

int SysRenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return kit::FileCalls().Rename(fromFolder, from, toFolder, to, flags);
}

int SysSyncFs(int fd) {
  return kit::FileCalls().SyncFs(fd);
}

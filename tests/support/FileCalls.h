// The test programs' own definitions of the file layer's system calls (SysCalls.h): each goes
// through this table, which starts out calling the system and which a test may change to make a
// call fail or to act between two calls as another program would. Restore it with a
// FileCallsGuard. Every test program links these definitions instead of the product's.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace kit {

struct TFileCalls {
  int (*Open)(int folder, const char* path, int flags, mode_t mode);
  ssize_t (*Read)(int fd, void* buffer, std::size_t count);
  ssize_t (*Write)(int fd, const void* buffer, std::size_t count);
  int (*Fsync)(int fd);
  int (*Close)(int fd);
  int (*Link)(int fromFolder, const char* from, int toFolder, const char* to, int flags);
  int (*Rename)(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
  int (*SyncFs)(int fd);
};

TFileCalls& FileCalls();

// Puts back the calls the table held when it was made.
class FileCallsGuard {
 public:
  FileCallsGuard() : saved_(FileCalls()) {}
  ~FileCallsGuard() { FileCalls() = saved_; }
  FileCallsGuard(const FileCallsGuard&) = delete;
  FileCallsGuard& operator=(const FileCallsGuard&) = delete;

 private:
  TFileCalls saved_;
};

}  // namespace kit

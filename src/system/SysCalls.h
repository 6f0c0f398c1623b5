// The system calls through which the file layer does everything that can fail late or that another
// program can race with: opening and creating files, reading, writing, flushing, closing, linking
// and renaming. The product links SysCalls.cpp, which calls the system directly; the test programs
// link their own definitions instead, to make a call fail or to act between two calls as another
// program would. Nothing in the product can change which definitions it runs with.
#pragma once

#include <cstddef>
#include <sys/types.h>

int SysOpenAt(int folder, const char* path, int flags, mode_t mode);
ssize_t SysRead(int fd, void* buffer, std::size_t count);
ssize_t SysWrite(int fd, const void* buffer, std::size_t count);
int SysFsync(int fd);
int SysClose(int fd);
int SysLinkAt(int fromFolder, const char* from, int toFolder, const char* to, int flags);
// renameat2(2); flags 0 is a plain renameat.
int SysRenameAt(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags);
// syncfs(2): every dirty file of the file system that fd is on flushed.
int SysSyncFs(int fd);

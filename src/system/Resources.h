// What the process may use: processors, open files and memory. The limits are read from the system
// (sched_getaffinity, RLIMIT_NOFILE, /proc/self/fd, the cgroup's memory files, /proc/meminfo); the
// readers of the texts take the text itself and the folder where the cgroup file system is
// mounted, so that they can be shown made-up ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

// The processors this process may run on.
unsigned AvailableProcessors();

// Raises the soft limit of open files to the hard one. Called once by each program's main: a batch
// reading ahead holds one descriptor per file in flight, and the usual soft limit of 1024 is a
// leftover from select().
void RaiseOpenFileLimit();

// How many more descriptors the process may open now: the soft limit less those that are open.
std::size_t DescriptorsLeft();

// The installed memory.
uint64_t PhysicalMemory();

// The room left under the memory limits of the cgroups the process is in, cgroupText being the
// text of /proc/self/cgroup and cgroupRoot where the cgroup file system is mounted
// ("/sys/fs/cgroup"). Each limit on the way from the process's cgroup up to the root counts, less
// what that cgroup already uses; v2 ("0::/path": memory.max, "max" for none, less
// memory.current) and v1 (the "memory" controller's line: memory/<path>/memory.limit_in_bytes,
// less memory.usage_in_bytes; the huge value that v1 shows for none is none). Nothing when no
// cgroup sets a limit.
std::optional<uint64_t> CgroupMemoryRoom(std::string_view cgroupText,
                                         const std::filesystem::path& cgroupRoot);

// MemAvailable of /proc/meminfo's text, in bytes; nothing when it is not there.
std::optional<uint64_t> MemAvailable(std::string_view meminfoText);

// The memory this process may still use: the least of the physical memory, the room under its
// cgroups' limits and the memory the kernel says is available.
uint64_t UsableMemory();

/*
 * Tells how many processors, file descriptors and bytes of memory this process can count on under
 * Linux. UsableMemory starts from the physical memory and lowers it to the cgroup room and the
 * kernel's available figure where these can be read; a source that is missing or malformed sets no
 * limit and raises no error. CgroupMemoryRoom and MemAvailable parse text handed to them, while
 * UsableMemory reads it from /proc. RaiseOpenFileLimit alone changes the process, and
 * DescriptorsLeft counts against the raised limit only if called after it.
 */
#include "Resources.h"

#include <algorithm>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The soft limit where the system sets none.
constexpr rlim_t kUnlimitedDescriptors = rlim_t{1} << 20;
// v1 shows "no limit" as the largest page-aligned counter (about 2^63); nothing real comes near.
constexpr uint64_t kAbsurdLimit = uint64_t{1} << 60;

// Reads to the end of the stream without asking for a size, as files under /proc report 0. An
// empty file gives an empty string, not nullopt.
std::optional<std::string> ReadText(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The result views the caller's characters, which must outlive it.
std::string_view Trimmed(std::string_view text) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The whole text must be digits: "", "max", "12x", "-1" and a value beyond 64 bits all give
// nothing.
std::optional<uint64_t> ParseNumber(std::string_view text) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A cgroup file holding one number ("max", unreadable or absurd: nothing).
std::optional<uint64_t> ReadCgroupNumber(const fs::path& path) {
  const std::optional<std::string> text = ReadText(path);
  if (!text) return std::nullopt;
  // The kernel ends these files with a newline, which ParseNumber would refuse untrimmed.
  const std::optional<uint64_t> value = ParseNumber(Trimmed(*text));
  if (!value || *value >= kAbsurdLimit) return std::nullopt;
  return value;
}

// The least room under limitName less usageName, in the cgroup at base/path and each of its
// parents up to base; never above base, whatever ".." the path holds.
std::optional<uint64_t> RoomUpTo(const fs::path& base, std::string_view path, const char* limitName,
                                 const char* usageName) {
  std::optional<uint64_t> least;
  fs::path dir = base;
  const auto look = [&] {
    // A level without a limit is passed over, and an unreadable usage counts as 0. A parent with 1
    // GiB left holds its child to that, even if the child's own limit leaves 3 GiB.
    if (const std::optional<uint64_t> limit = ReadCgroupNumber(dir / limitName)) {
      const uint64_t used = ReadCgroupNumber(dir / usageName).value_or(0);
      // Usage can stand above a limit, and the unsigned difference would then wrap to a huge room.
      const uint64_t room = *limit > used ? *limit - used : 0;
      least = std::min(least.value_or(room), room);
    }
  };
  look();
  // relative_path drops the leading slash; appending an absolute path would replace base
  // altogether. Directories that do not exist here simply add no limit.
  for (const fs::path& part : fs::path(path).relative_path()) {
    if (part.empty() || part == "." || part == "..") continue;
    dir /= part;
    look();
  }
  return least;
}

}  // namespace

// The affinity mask comes first, as it may allow fewer processors than the machine has. The result
// is at least 1, even where hardware_concurrency reports 0 for unknown.
unsigned AvailableProcessors() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

void RaiseOpenFileLimit() {
  rlimit limit;
  // A process may raise its soft limit up to the hard one without privileges.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);  // a refusal leaves the soft limit as it was
}

std::size_t DescriptorsLeft() {
  rlimit limit;
  // Stands in if the limit cannot be read.
  rlim_t soft = 1024;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    // The cap also bounds the probing loop below to about a million calls.
    soft = limit.rlim_cur == RLIM_INFINITY ? kUnlimitedDescriptors
                                           : std::min(limit.rlim_cur, kUnlimitedDescriptors);
  }
  std::size_t open = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (const dirent* entry = ::readdir(dir)) {
      // Skips "." and "..". With a limit of 1024 and 8 descriptors listed, one of them the
      // listing's own, 7 are open and 1017 left.
      if (entry->d_name[0] != '.') ++open;
    }
    ::closedir(dir);
    --open;  // the listing's own descriptor
  } else {
    // No /proc: every descriptor below the limit is asked after.
    for (rlim_t fd = 0; fd < soft; ++fd) {
      if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
    }
  }
  // The limit may have been lowered below what is already open, so the difference stops at 0.
  return soft > open ? static_cast<std::size_t>(soft) - open : 0;
}

uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // Both factors are widened before multiplying, as long may have 32 bits. If sysconf fails, 4 GiB
  // is assumed.
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : uint64_t{4} << 30;
}

std::optional<uint64_t> CgroupMemoryRoom(std::string_view cgroupText, const fs::path& cgroupRoot) {
  std::optional<uint64_t> least;
  const auto take = [&](std::optional<uint64_t> room) {
    if (room) least = std::min(least.value_or(*room), *room);
  };
  while (!cgroupText.empty()) {
    // The last line may lack a newline: find then gives npos, which min turns into the remaining
    // length.
    const std::size_t end = std::min(cgroupText.find('\n'), cgroupText.size());
    const std::string_view line = cgroupText.substr(0, end);
    cgroupText.remove_prefix(std::min(end + 1, cgroupText.size()));
    // hierarchy:controllers:path; the path may itself hold colons.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view path = line.substr(second + 1);
    // The v2 entry looks like "0::/a/b".
    if (hierarchy == "0" && controllers.empty()) {
      take(RoomUpTo(cgroupRoot, path, "memory.max", "memory.current"));
      continue;
    }
    // A v1 entry such as "5:cpu,memory:/a" lists controllers, compared as whole names. Where v1
    // and v2 entries both give a room, the lesser counts.
    for (std::string_view rest = controllers; !rest.empty();) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      if (rest.substr(0, comma) == "memory") {
        take(RoomUpTo(cgroupRoot / "memory", path, "memory.limit_in_bytes",
                      "memory.usage_in_bytes"));
      }
      rest.remove_prefix(std::min(comma + 1, rest.size()));
    }
  }
  return least;
}

std::optional<uint64_t> MemAvailable(std::string_view meminfoText) {
  constexpr std::string_view kKey = "MemAvailable:";
  std::size_t at = meminfoText.find(kKey);
  // A match inside a line is part of another key, so the search goes on until one starts a line.
  while (at != std::string_view::npos && at > 0 && meminfoText[at - 1] != '\n') {
    at = meminfoText.find(kKey, at + 1);
  }
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view value = meminfoText.substr(at + kKey.size());
  value = value.substr(0, std::min(value.find('\n'), value.size()));
  value = Trimmed(value);
  uint64_t unit = 1;
  if (value.ends_with("kB")) {
    unit = 1024;
    value = Trimmed(value.substr(0, value.size() - 2));
  }
  const std::optional<uint64_t> amount = ParseNumber(value);
  if (!amount) return std::nullopt;
  // "MemAvailable: 2048 kB" gives 2048 * 1024 = 2097152; without the suffix the number is taken as
  // bytes.
  return *amount * unit;
}

uint64_t UsableMemory() {
  uint64_t usable = PhysicalMemory();
  if (const std::optional<std::string> cgroups = ReadText("/proc/self/cgroup")) {
    // Falling back to usable itself leaves the minimum unchanged when no cgroup sets a limit.
    usable = std::min(usable, CgroupMemoryRoom(*cgroups, "/sys/fs/cgroup").value_or(usable));
  }
  if (const std::optional<std::string> meminfo = ReadText("/proc/meminfo")) {
    usable = std::min(usable, MemAvailable(*meminfo).value_or(usable));
  }
  return usable;
}

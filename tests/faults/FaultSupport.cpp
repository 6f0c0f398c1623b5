/*
 * Supports tests that break file writing on purpose and check what is left behind. Capture
 * snapshots a file so that ExpectSame can compare two snapshots. RunInChild forks, applies limits
 * in the child, and carries the body's text back through a pipe, while RunBench does much the same
 * for a separate program started by SpawnBench. InstallFault and TakeAwayUnnamedFiles replace
 * entries of the shared FileCalls() table, which stay replaced until a SeamGuard puts the saved
 * table back.
 */
#include "FaultSupport.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "JPEGResizer.h"
#include "SysUtils.h"

namespace faults {

FileState Capture(const fs::path& path) {
  FileState state;
  struct stat ls;
  // lstat describes the path itself and the later stat follows links. A dangling link therefore
  // returns with isLink and linkTarget set but exists still false.
  if (::lstat(path.c_str(), &ls) != 0) return state;
  state.isLink = S_ISLNK(ls.st_mode);
  if (state.isLink) {
    std::error_code ec;
    state.linkTarget = fs::read_symlink(path, ec).string();
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.mode = st.st_mode;
  state.owner = st.st_uid;
  state.group = st.st_gid;
  // Widened to 64 bits before multiplying, so seconds and nanoseconds fit in one number: 2 s and 5
  // ns give 2000000005.
  state.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  // Content is compared up to a size worth reading; beyond it the other fields must do.
  if (S_ISREG(st.st_mode) && st.st_size <= (off_t{64} << 20)) {
    state.bytes = fixtures::ReadFile(path);
  }
  return state;
}

void ExpectSame(const FileState& before, const FileState& after, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(before.exists, after.exists) << "existence";
  EXPECT_EQ(before.isLink, after.isLink) << "link";
  EXPECT_EQ(before.linkTarget, after.linkTarget) << "link target";
  // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes instead of dumping the
  // contents.
  EXPECT_TRUE(before.bytes == after.bytes)
      << "content (" << before.bytes.size() << " bytes before, " << after.bytes.size() << " after)";
  EXPECT_EQ(before.device, after.device) << "device";
  EXPECT_EQ(before.inode, after.inode) << "inode";
  EXPECT_EQ(before.mode, after.mode) << "mode";
  EXPECT_EQ(before.owner, after.owner) << "owner";
  EXPECT_EQ(before.group, after.group) << "group";
  EXPECT_EQ(before.modifiedNs, after.modifiedNs) << "modification time";
}

std::vector<std::string> StrayNames(const fs::path& folder,
                                    const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  std::error_code ec;
  // With the error code given, a folder that cannot be opened produces an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const bool ours = name.starts_with(".thumbwell-") || name.find("_orig") != std::string::npos;
    if (ours && std::find(expected.begin(), expected.end(), name) == expected.end()) {
      stray.push_back(name);
    }
  }
  return stray;
}

Bytes Photo(int width, int height, bool progressive, uint32_t seed) {
  fixtures::JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.progressive = progressive;
  recipe.pattern = fixtures::Pattern::Noise;
  recipe.seed = seed;
  return fixtures::MakeJpeg(recipe);
}

bool IsThumbnail(const Bytes& bytes, int size) {
  // The length test comes first because the indexes below would wrap around on an empty buffer. FF
  // D9 is the JPEG end marker, which a truncated file would lack.
  if (bytes.size() < 4 || bytes[bytes.size() - 2] != 0xFF || bytes[bytes.size() - 1] != 0xD9) {
    return false;
  }
  const fixtures::Decoded decoded = fixtures::DecodeJpeg(bytes);
  return decoded.width == size && decoded.height == size && decoded.components == 3;
}

std::string ThumbnailMessage(const fs::path& path) {
  try {
    CreateThumbnail(path, path, 200, 10, fitLongerSide, clWhite, clSilver, 1, true);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

std::string ChildResult::Describe() const {
  if (!exited) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "returned \"" + text + "\"";
}

namespace {

void ApplyLimit(int resource, uint64_t bytes) {
  // Zero means no limit was asked for, so the inherited one stays. Otherwise the soft and hard
  // limits are both set, and an unprivileged body cannot raise them again.
  if (bytes == 0) return;
  const rlimit limit{bytes, bytes};
  if (::setrlimit(resource, &limit) != 0) ::_exit(120);
}

void DropTo(uid_t user) {
  // The order matters: groups can only be changed while still privileged, so the user ID goes
  // last. Setting the real, effective and saved IDs leaves no way back to the old user.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
      ::setresuid(user, user, user) != 0) {
    ::_exit(121);
  }
}

}  // namespace

ChildResult RunInChild(const std::function<std::string()>& body, const ChildLimits& limits) {
  int channel[2];
  if (::pipe(channel) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  // Empties the stdio buffers before the fork, since the child would otherwise hold a copy of
  // pending output that could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    ::close(channel[0]);
    if (limits.user) DropTo(*limits.user);
    if (!UnderAddressSanitizer()) ApplyLimit(RLIMIT_AS, limits.addressSpaceBytes);
    ApplyLimit(RLIMIT_FSIZE, limits.fileSizeBytes);
    std::signal(SIGXFSZ, limits.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    // An ignored or handled SIGALRM would be inherited across fork, so the default action is
    // restored for the alarm to kill the child. A timeout of 0 sets no alarm.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(limits.timeoutSeconds);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("(escaped exception) ") + e.what();
    }
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      // A pipe may accept only part of a long text, so the loop moves on by the number of bytes
      // taken.
      const ssize_t n = ::write(channel[1], p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(channel[1]);
  ChildResult result;
  char buffer[4096];
  for (;;) {
    // Reading ends at end of file, which arrives only once the parent's own write end is closed
    // and the child's is gone too.
    const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(channel[0]);
  int status = 0;
  // Waiting comes after draining the pipe. In the other order, a child with more text than the
  // pipe holds would block in write while the parent blocked here.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    // Setup failures leave with 120 (limits) or 121 (user change), so a nonzero status fails the
    // test instead of passing for a result of the body.
    if (WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "child could not set itself up (exit " << WEXITSTATUS(status) << ")";
    }
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

namespace {
int gWriteCalls = 0;
}  // namespace

// Replaces one entry and leaves the others alone, so successive calls add up until the table is
// restored.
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
        // A first write of 5000 bytes stores 1000 and reports 1000; one of 300 is stored whole.
        // The count covers all descriptors together and restarts at each InstallFault.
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
      break;
    case Fault::CloseFails:
      calls.Close = [](int fd) {
        ::close(fd);
        // Set after the real close, which may change errno itself.
        errno = EIO;
        return -1;
      };
      break;
    case Fault::RenameFails:
      calls.Rename = [](const char*, const char*) {
        errno = EIO;
        return -1;
      };
      break;
  }
}

// The caller must reap the returned process and close the descriptor it receives. If the program
// cannot be executed, the child exits with 127.
pid_t SpawnBench(const std::vector<std::string>& arguments, int* stderrFd) {
  int channel[2] = {-1, -1};
  // Close-on-exec drops both pipe ends in the new program, while the dup2 copy on standard error
  // lacks that flag and survives.
  if (stderrFd != nullptr && ::pipe2(channel, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> all = {THUMBWELL_BENCH_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into the strings of all, which must stay unchanged until execv.
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (stderrFd != nullptr) ::dup2(channel[1], STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // Without closing the write end here, a reader would never see end of file.
  if (stderrFd != nullptr) {
    ::close(channel[1]);
    *stderrFd = channel[0];
  }
  return pid;
}

BenchResult RunBench(const std::vector<std::string>& arguments) {
  BenchResult result;
  int errors = -1;
  const pid_t pid = SpawnBench(arguments, &errors);
  if (pid < 0) {
    ADD_FAILURE() << "cannot start thumbwell-bench";
    return result;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(errors, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.errors.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(errors);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

void TakeAwayUnnamedFiles() {
  FileCalls().Open = [](const char* path, int flags, mode_t mode) {
    // O_TMPFILE shares a bit with O_DIRECTORY on Linux, so the full mask is compared; a plain
    // nonzero test would also refuse ordinary directory opens.
    if ((flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    return ::open(path, flags, mode);
  };
}

int OpenDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips "." and "..". With 0, 1 and 2 open, the folder's descriptor makes four entries and the
    // result is 3.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the folder's own descriptor
}

// GCC announces the sanitizer with a macro and Clang through __has_feature. The inner test is
// nested because a preprocessor without __has_feature could not parse it on the same line.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

std::string CannotCreate(const fs::path& path, int errorNumber) {
  return "Cannot create file \"" + path.string() + "\". " + SysErrorText(errorNumber);
}

std::string CannotOpen(const fs::path& path, int errorNumber) {
  return "Cannot open file \"" + path.string() + "\". " + SysErrorText(errorNumber);
}

}  // namespace faults

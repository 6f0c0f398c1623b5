// POSIX file services. Every descriptor is owned by a TFd and closed exactly once; a temporary or
// partial file this layer made is removed on every failure path before the error is raised.
#include "Files.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <utility>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

ssize_t ReadCall(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

ssize_t WriteCall(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

int OpenCall(const char* path, int flags, mode_t mode) {
  return ::open(path, flags, mode);
}

TFileCalls gFileCalls{OpenCall, ReadCall, WriteCall, ::fsync, ::close, ::rename};

class TFd {
 public:
  explicit TFd(int fd = -1) : fd_(fd) {}
  ~TFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes through the seam and reports the result; the descriptor is gone either way.
  int Close() { return gFileCalls.Close(std::exchange(fd_, -1)); }

 private:
  int fd_;
};

// Removes a file of ours at scope exit unless told it is kept. The name is watched, not copied:
// a file made without a name gets one only late, and an empty name means nothing to remove.
class TRemoveOnFailure {
 public:
  explicit TRemoveOnFailure(const std::string& path) : path_(path) {}
  ~TRemoveOnFailure() {
    if (!kept_ && !path_.empty()) ::unlink(path_.c_str());
  }
  void Keep() { kept_ = true; }

 private:
  const std::string& path_;
  bool kept_ = false;
};

[[noreturn]] void RaiseOpen(const fs::path& path, int error) {
  throw Exception("Cannot open file \"" + path.string() + "\". " + SysErrorText(error));
}

[[noreturn]] void RaiseCreate(const fs::path& path, int error) {
  throw Exception("Cannot create file \"" + path.string() + "\". " + SysErrorText(error));
}

[[noreturn]] void RaiseWrite() {
  throw Exception("Stream write error");
}

int64_t Nanoseconds(const timespec& t) {
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

TFileIdentity IdentityFromStat(const struct stat& st) {
  return TFileIdentity{.Exists = true,
                       .Device = st.st_dev,
                       .Inode = st.st_ino,
                       .Size = st.st_size,
                       .ModifiedNs = Nanoseconds(st.st_mtim),
                       .ChangedNs = Nanoseconds(st.st_ctim),
                       .Mode = st.st_mode};
}

// Writes all of data, going on after short writes and interruptions.
bool WriteAll(int fd, const uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = gFileCalls.Write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::string TemporaryName(const fs::path& folder, std::mt19937_64& random) {
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".thumbwell-%016llx.tmp",
                static_cast<unsigned long long>(random()));
  return (folder / suffix).string();
}

// The file system cannot make a file without a name in that folder.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A new file without a name in folder (O_TMPFILE), so that a process killed while it writes leaves
// nothing behind. -1 with errno set on failure.
int OpenUnnamed(const fs::path& folder, mode_t mode) {
  return gFileCalls.Open(folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, mode);
}

// A new file for data that will replace another: without a name where the file system allows it
// (name stays empty until NameFile gives it one), else with a temporary name of our own, made
// exclusively so that nothing is ever replaced.
int OpenNewFile(const fs::path& folder, mode_t mode, std::string& name) {
  name.clear();
  const int unnamed = OpenUnnamed(folder, mode);
  if (unnamed >= 0 || !NoUnnamedFiles(errno)) return unnamed;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = TemporaryName(folder, random);
    const int fd = gFileCalls.Open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Links a file without a name in at path; fails with EEXIST when any entry is there, a dangling
// symbolic link included, so nothing is ever replaced.
bool LinkUnnamed(int fd, const std::string& path) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  // Without /proc, the direct form, which only a privileged process may use.
  return errno == ENOENT && ::linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives a new file of OpenNewFile a temporary name in folder, once its data is complete.
bool NameFile(int fd, const fs::path& folder, std::string& name) {
  if (!name.empty()) return true;
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = TemporaryName(folder, random);
    if (LinkUnnamed(fd, candidate)) {
      name = candidate;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

TFileCalls& FileCalls() {
  return gFileCalls;
}

TLoadedFile ReadWholeFile(const fs::path& path, std::size_t maxBytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; checked before reading.
  TFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.Get() < 0) RaiseOpen(path, errno);
  struct stat st;
  if (::fstat(fd.Get(), &st) != 0) RaiseOpen(path, errno);
  if (S_ISDIR(st.st_mode)) RaiseOpen(path, EISDIR);
  if (!S_ISREG(st.st_mode)) RaiseOpen(path, ENODEV);
  if (static_cast<uint64_t>(st.st_size) > maxBytes) RaiseOpen(path, EFBIG);

  TLoadedFile file;
  const auto size = static_cast<std::size_t>(st.st_size);
  // Not zero-filled: every byte kept is read from the file.
  file.Bytes.Data.reset(static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1)));
  if (!file.Bytes.Data) RaiseOpen(path, ENOMEM);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = gFileCalls.Read(fd.Get(), file.Bytes.Data.get() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseOpen(path, errno);
    if (n == 0) break;  // the file shrank while being read: keep what is there
    got += static_cast<std::size_t>(n);
  }
  file.Bytes.Size = got;
  file.Identity = IdentityFromStat(st);
  return file;
}

bool FileExists(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

fs::path ResolveLinks(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<std::size_t>(PATH_MAX), '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) RaiseCreate(path, errno);
    target.resize(static_cast<std::size_t>(n));
    const fs::path next(target);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  RaiseCreate(path, ELOOP);
}

TFileIdentity IdentityOf(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return TFileIdentity{};
  return IdentityFromStat(st);
}

void ReplaceFileContents(const fs::path& path, const uint8_t* data, std::size_t size,
                         const TFileIdentity& expected) {
  // The link stays; its target is what gets replaced.
  const fs::path target = ResolveLinks(path);
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) RaiseCreate(path, errno);
  if (exists) {
    if (S_ISDIR(old.st_mode)) RaiseCreate(path, EISDIR);
    if (!S_ISREG(old.st_mode)) RaiseCreate(path, ENODEV);
    // A file without any write bit is read-only for everyone, root included; renaming over it
    // would get round that.
    if ((old.st_mode & 0222) == 0) RaiseCreate(path, EACCES);
    // Nor may we replace what this process could not open for writing.
    TFd probe(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (probe.Get() < 0) RaiseCreate(path, errno);
  }

  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string temporaryName;
  // 0666 less the umask, like any new file; a replaced file's bits are set below.
  TFd fd(OpenNewFile(folder, 0666, temporaryName));
  if (fd.Get() < 0) RaiseCreate(path, errno);
  TRemoveOnFailure removeTemporary(temporaryName);

  if (exists) {
    // Owner and group where we may set them; permission bits afterwards, as chown clears some.
    if (::fchown(fd.Get(), old.st_uid, old.st_gid) != 0) {
      (void)::fchown(fd.Get(), static_cast<uid_t>(-1), old.st_gid);
    }
    if (::fchmod(fd.Get(), old.st_mode & 07777) != 0) RaiseCreate(path, errno);
  }
  if (!WriteAll(fd.Get(), data, size)) RaiseWrite();
  if (gFileCalls.Fsync(fd.Get()) != 0) RaiseWrite();
  if (!NameFile(fd.Get(), folder, temporaryName)) RaiseCreate(path, errno);
  if (fd.Close() != 0) RaiseWrite();

  // Another program's bytes win over ours.
  if (IdentityOf(target) != expected) {
    throw Exception("Cannot create file \"" + path.string() +
                    "\". The file was changed by another program.");
  }
  if (gFileCalls.Rename(temporaryName.c_str(), target.c_str()) != 0) RaiseCreate(path, errno);
  removeTemporary.Keep();
}

bool CopyFileNoReplace(const fs::path& from, const fs::path& to) {
  TFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.Get() < 0) return false;
  struct stat st;
  if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Refused early so that nothing is copied for nothing; the final link (or O_EXCL) refuses any
  // existing entry anyway, a dangling symbolic link included.
  struct stat existing;
  if (::lstat(to.c_str(), &existing) == 0) return false;
  fs::path folder = to.parent_path();
  if (folder.empty()) folder = ".";

  // Made without a name where the file system allows it and linked in at `to` only when complete,
  // so that not even a killed process leaves a partial copy; otherwise made at `to` itself.
  std::string partial;
  TFd out(OpenUnnamed(folder, st.st_mode & 0777));
  const bool unnamed = out.Get() >= 0;
  if (!unnamed) {
    if (!NoUnnamedFiles(errno)) return false;
    out.Reset(
        gFileCalls.Open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
    if (out.Get() < 0) return false;
    partial = to.string();
  }
  TRemoveOnFailure removePartial(partial);

  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[1 << 20]);
  if (!buffer) return false;
  for (;;) {
    const ssize_t n = gFileCalls.Read(in.Get(), buffer.get(), 1 << 20);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!WriteAll(out.Get(), buffer.get(), static_cast<std::size_t>(n))) return false;
  }
  // The original may be replaced right after this returns, so the copy must be on disk first.
  const timespec times[2] = {st.st_atim, st.st_mtim};
  if (::fchmod(out.Get(), st.st_mode & 07777) != 0) return false;
  if (::futimens(out.Get(), times) != 0) return false;
  if (gFileCalls.Fsync(out.Get()) != 0) return false;
  if (unnamed) {
    if (!LinkUnnamed(out.Get(), to.string())) return false;
    partial = to.string();
  }
  if (out.Close() != 0) return false;
  removePartial.Keep();
  return true;
}

// POSIX file services. Every descriptor is owned by a TFd and closed exactly once; a temporary or
// partial file this layer made is removed on every failure path before the error is raised.
#include "Files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "SysCalls.h"

namespace fs = std::filesystem;

namespace {

constexpr char kTemporaryPrefix[] = ".thumbwell-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryDigits = 16;  // RandomTemporaryName's %016llx
constexpr char kAccessAcl[] = "system.posix_acl_access";
// A temporary without its lock is taken for a killed run's only when it was last modified longer
// ago than this: the lock is taken right after the file is made, and this leaves that moment room.
// (A copy of an original, or a new file given a photograph's time, gets that older time only while
// its lock is held.)
constexpr int64_t kStaleAfterNs = int64_t{10} * 1000000000;
constexpr std::size_t kCompareChunk = std::size_t{1} << 20;

}  // namespace

TText CannotCreate(const fs::path& path, TText reason) {
  return TText(QT_TRANSLATE_NOOP("Failure", "Cannot create file \"%1\". %2"),
               {TText::Verbatim(path.string()), std::move(reason)});
}

namespace {

[[noreturn]] void RaiseOpen(const fs::path& path, int error) {
  throw Exception(TText(QT_TRANSLATE_NOOP("Failure", "Cannot open file \"%1\". %2"),
                        {TText::Verbatim(path.string()), SysErrorReason(error)}));
}

[[noreturn]] void RaiseCreate(const fs::path& path, int error) {
  throw Exception(CannotCreate(path, SysErrorReason(error)));
}

// A photograph without any write bit, or one whose bits keep this process from writing it, is
// read-only to the user; "Permission denied" would not say that it is the file itself. Other
// refusals (an immutable file, a read-only disk) keep the system's own words.
[[noreturn]] void RaiseReadOnly(const fs::path& path) {
  throw Exception(
      CannotCreate(path, TText(QT_TRANSLATE_NOOP("Failure", "The file is read-only."))));
}

[[noreturn]] void RaiseChanged(const fs::path& path) {
  throw Exception(CannotCreate(
      path, TText(QT_TRANSLATE_NOOP("Failure", "The file was changed by another program."))));
}

[[noreturn]] void RaiseWrite() {
  throw Exception(QT_TRANSLATE_NOOP("Failure", "Stream write error"));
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
    const ssize_t written = SysWrite(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// Reads up to size bytes, going on after short reads; the count read, or -1 on an error.
ssize_t ReadFully(int fd, uint8_t* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = SysRead(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// Reads the whole of the open file.Handle, whose state st is, into file: its bytes and the
// identity they were read from. Raises "Cannot open file "<shown>". <reason>".
void ReadOpened(TLoadedFile& file, const struct stat& st, const fs::path& shown,
                std::size_t maxBytes) {
  if (static_cast<uint64_t>(st.st_size) > maxBytes) RaiseOpen(shown, EFBIG);
  const auto size = static_cast<std::size_t>(st.st_size);
  // Not zero-filled: every byte kept is read from the file.
  file.Bytes.Data.reset(static_cast<uint8_t*>(TakeBlock(size)));
  if (!file.Bytes.Data) RaiseOpen(shown, ENOMEM);
  // A file that shrank while being read keeps what is there; the identity shows the change.
  const ssize_t got = ReadFully(file.Handle.Get(), file.Bytes.Data.get(), size);
  if (got < 0) RaiseOpen(shown, errno);
  file.Bytes.Size = static_cast<std::size_t>(got);
  file.Identity = IdentityFromStat(st);
  file.Links = st.st_nlink;
}

// Whether the file at path holds exactly bytes.
bool HoldsBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  TFd fd(SysOpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) != bytes.size()) {
    return false;
  }
  std::vector<uint8_t> chunk(std::min(bytes.size(), kCompareChunk) + 1);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(bytes.size() - done, kCompareChunk);
    if (ReadFully(fd.Get(), chunk.data(), want) != static_cast<ssize_t>(want)) return false;
    if (std::memcmp(chunk.data(), bytes.data() + done, want) != 0) return false;
    done += want;
  }
  // Nothing may follow: the file must not have grown while it was compared.
  return ReadFully(fd.Get(), chunk.data(), 1) == 0;
}

// The name of an entry inside its folder.
std::string Leaf(const fs::path& path) {
  return path.filename().string();
}

// Exactly the names RandomTemporaryName makes: the prefix, 16 lowercase hexadecimal digits, the
// suffix. A look-alike is someone else's file.
bool IsOurTemporaryName(const char* name) {
  const std::size_t prefix = sizeof kTemporaryPrefix - 1;
  const std::size_t suffix = sizeof kTemporarySuffix - 1;
  if (std::strlen(name) != prefix + kTemporaryDigits + suffix ||
      std::strncmp(name, kTemporaryPrefix, prefix) != 0 ||
      std::strcmp(name + prefix + kTemporaryDigits, kTemporarySuffix) != 0) {
    return false;
  }
  return std::all_of(name + prefix, name + prefix + kTemporaryDigits,
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Removes the temporaries that killed runs left in a folder, and nothing else: ours by name, a
// regular file with no other name, owned by this process's user, held by nobody, and older than
// the moment between making one and locking it. Done once per folder and process.
void ClearStaleTemporaries(int folder) {
  // A folder is known by its device, inode and birth time: a new folder may get the inode of one
  // removed before it.
  struct statx self;
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &self) != 0) return;
  const auto born = (self.stx_mask & STATX_BTIME) != 0
                        ? int64_t{self.stx_btime.tv_sec} * 1000000000 + self.stx_btime.tv_nsec
                        : 0;
  static std::mutex mutex;
  // Never destroyed: a thread of a run may still be here while the process ends.
  static auto& cleared = *new std::set<std::tuple<uint32_t, uint32_t, uint64_t, int64_t>>();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!cleared.insert({self.stx_dev_major, self.stx_dev_minor, self.stx_ino, born}).second) {
      return;
    }
  }
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOurTemporaryName(entry->d_name)) continue;
    TFd fd(
        ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        st.st_uid != ::geteuid()) {
      continue;
    }
    if (Nanoseconds(now) - Nanoseconds(st.st_mtim) < kStaleAfterNs) continue;
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) continue;  // a live run holds it
    // Looked at again under the lock: the name must still be this file, and it must still have
    // no other name.
    struct stat named;
    if (::fstatat(folder, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        named.st_dev == st.st_dev && named.st_ino == st.st_ino && named.st_nlink == 1) {
      ::unlinkat(folder, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

std::string RandomTemporaryName() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  char name[40];
  std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix,
                static_cast<unsigned long long>(random()), kTemporarySuffix);
  return name;
}

// The file system cannot make a file without a name in that folder.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

// A new file of ours in a folder: written without a name where the file system allows it (Name
// stays empty until it is given one), else under a temporary name made exclusively, so that
// nothing is ever replaced. While it exists it is locked (through a second descriptor, so that the
// lock outlives the checked close of the first) and it is removed again unless kept.
class TNewFile {
 public:
  TNewFile(int folder, mode_t mode) : folder_(folder) {
    // A kill between naming a file and renaming it leaves a temporary even where files start
    // without a name.
    ClearStaleTemporaries(folder);
    fd_.Reset(SysOpenAt(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, mode));
    if (!fd_.Valid()) {
      if (!NoUnnamedFiles(errno)) return;
      for (int attempt = 0; attempt < 100 && !fd_.Valid(); ++attempt) {
        name_ = RandomTemporaryName();
        fd_.Reset(SysOpenAt(folder, name_.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd_.Valid()) {
          name_.clear();
          if (errno != EEXIST) return;
        }
      }
      if (!fd_.Valid()) {
        errno = EEXIST;
        return;
      }
    }
    lock_.Reset(::fcntl(fd_.Get(), F_DUPFD_CLOEXEC, 0));
    if (lock_.Valid()) (void)::flock(lock_.Get(), LOCK_EX | LOCK_NB);
  }
  ~TNewFile() {
    if (!kept_ && !name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
  }
  TNewFile(const TNewFile&) = delete;
  TNewFile& operator=(const TNewFile&) = delete;

  bool Valid() const { return fd_.Valid(); }
  int Fd() const { return fd_.Get(); }
  // The temporary name; empty while the file has none.
  const std::string& Name() const { return name_; }
  bool Unnamed() const { return name_.empty(); }
  int Close() { return fd_.Close(); }
  // The file now lives under another name (it was renamed or linked there): nothing to remove.
  void Keep() { kept_ = true; }

  // Gives an unnamed file a temporary name, once its data is complete.
  bool GiveTemporaryName() {
    if (!name_.empty()) return true;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = RandomTemporaryName();
      if (LinkDescriptor(fd_.Get(), folder_, candidate.c_str())) {
        name_ = candidate;
        return true;
      }
      if (errno != EEXIST) return false;
    }
    errno = EEXIST;
    return false;
  }

  // Links the file in at leaf, never replacing any entry (EEXIST when something is there).
  static bool LinkDescriptor(int fd, int folder, const char* leaf) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (SysLinkAt(AT_FDCWD, self.c_str(), folder, leaf, AT_SYMLINK_FOLLOW) == 0) return true;
    // Without /proc, the direct form, which only a privileged process may use.
    return errno == ENOENT && SysLinkAt(fd, "", folder, leaf, AT_EMPTY_PATH) == 0;
  }

 private:
  int folder_;
  TFd fd_;
  TFd lock_;
  std::string name_;
  bool kept_ = false;
};

// Renames from to a name where nothing may be replaced. Where the file system has no such rename
// (exFAT through FUSE says EINVAL), it looks first and renames then: only another program making
// that very name within the same microsecond could still lose its file.
bool RenameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
  if (SysRenameAt(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat existing;
  if (::fstatat(folder, to.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return errno == ENOENT && SysRenameAt(folder, from.c_str(), folder, to.c_str(), 0) == 0;
}

// The time of a count of nanoseconds since the epoch; before 1970 too, its nanoseconds always in
// [0, 1e9) as futimens wants them.
timespec TimeOf(int64_t ns) {
  int64_t seconds = ns / 1000000000;
  int64_t rest = ns % 1000000000;
  if (rest < 0) {
    --seconds;
    rest += 1000000000;
  }
  return timespec{.tv_sec = static_cast<time_t>(seconds), .tv_nsec = static_cast<long>(rest)};
}

// Writes data into a new file, gives it modifiedNs as its modification time when there is one,
// flushes it, gives it a temporary name and closes it, checking the close (a late write error
// shows there on some file systems): what follows only renames. The time is set after the last
// write, which would move it, and before the flush, which makes it durable with the data, so that
// no name ever shows the file with another time. The access time stays the one the system gave
// the file as it was made: nobody has read it. Returns the file's state as made.
struct stat WriteAndName(TNewFile& file, std::span<const uint8_t> data, const fs::path& shown,
                         std::optional<int64_t> modifiedNs) {
  if (!WriteAll(file.Fd(), data.data(), data.size())) RaiseWrite();
  if (modifiedNs) {
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, TimeOf(*modifiedNs)};
    if (::futimens(file.Fd(), times) != 0) RaiseWrite();
  }
  if (SysFsync(file.Fd()) != 0) RaiseWrite();
  struct stat made;
  if (::fstat(file.Fd(), &made) != 0) RaiseCreate(shown, errno);
  if (!file.GiveTemporaryName()) RaiseCreate(shown, errno);
  if (file.Close() != 0) RaiseWrite();
  return made;
}

// The extended attributes of a file as (name, value), read through a descriptor.
std::vector<std::pair<std::string, std::string>> ExtendedAttributes(int fd) {
  std::vector<std::pair<std::string, std::string>> attributes;
  // An O_PATH descriptor has no xattr calls of its own; its /proc name has.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const auto list = [&](char* buffer, std::size_t size) {
    const ssize_t n = ::flistxattr(fd, buffer, size);
    return n < 0 && errno == EBADF ? ::listxattr(self.c_str(), buffer, size) : n;
  };
  const auto get = [&](const char* name, void* buffer, std::size_t size) {
    const ssize_t n = ::fgetxattr(fd, name, buffer, size);
    return n < 0 && errno == EBADF ? ::getxattr(self.c_str(), name, buffer, size) : n;
  };
  const ssize_t namesSize = list(nullptr, 0);
  if (namesSize <= 0) return attributes;
  std::string names(static_cast<std::size_t>(namesSize), '\0');
  const ssize_t got = list(names.data(), names.size());
  if (got <= 0) return attributes;
  names.resize(static_cast<std::size_t>(got));
  for (std::size_t at = 0; at < names.size();) {
    const std::string name(names.c_str() + at);
    at += name.size() + 1;
    const ssize_t valueSize = get(name.c_str(), nullptr, 0);
    if (valueSize < 0) continue;
    std::string value(static_cast<std::size_t>(valueSize), '\0');
    const ssize_t read = get(name.c_str(), value.data(), value.size());
    if (read < 0) continue;
    value.resize(static_cast<std::size_t>(read));
    attributes.emplace_back(name, std::move(value));
  }
  return attributes;
}

// Gives a new file the access of an existing one: owner and group where the process may set them,
// every extended attribute the file system takes, the ACL exactly (an ACL the folder's default put
// on the new file goes), and the mode last, since chown clears set-id bits and the mode's group
// bits are the ACL's mask. Fails (errno set) where access could only come out wider: an ACL that
// cannot be set, or a mode that cannot. attributes are the existing file's own.
bool CopyAccess(const std::vector<std::pair<std::string, std::string>>& attributes,
                const struct stat& original, int to) {
  if (::fchown(to, original.st_uid, original.st_gid) != 0) {
    // The group alone, where the owner may not be given: a file left in our own group is no
    // wider for it, so a refusal here fails nothing.
    if (::fchown(to, static_cast<uid_t>(-1), original.st_gid) != 0) errno = 0;
  }
  bool hasAcl = false;
  for (const auto& [name, value] : attributes) {
    const bool acl = name == kAccessAcl;
    hasAcl = hasAcl || acl;
    if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && acl) return false;
  }
  if (!hasAcl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
    return false;
  }
  return ::fchmod(to, original.st_mode & 07777) == 0;
}

bool CopyAccess(int from, const struct stat& original, int to) {
  return CopyAccess(ExtendedAttributes(from), original, to);
}

}  // namespace

TFd OpenFolderOf(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  return TFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool FlushFolder(int folder) {
  if (SysFsync(folder) == 0) return true;
  return errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS;
}

TFd::~TFd() {
  if (fd_ >= 0) ::close(fd_);
}

TFd& TFd::operator=(TFd&& other) noexcept {
  if (this != &other) Reset(std::exchange(other.fd_, -1));
  return *this;
}

void TFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int TFd::Close() {
  if (fd_ < 0) return 0;
  return SysClose(std::exchange(fd_, -1));
}

TLoadedFile ReadWholeFile(const fs::path& path, std::size_t maxBytes) {
  TLoadedFile file;
  // Non-blocking, so that opening a FIFO does not wait for a writer; checked before reading.
  file.Handle.Reset(
      SysOpenAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (!file.Handle.Valid()) RaiseOpen(path, errno);
  struct stat st;
  if (::fstat(file.Handle.Get(), &st) != 0) RaiseOpen(path, errno);
  if (S_ISDIR(st.st_mode)) RaiseOpen(path, EISDIR);
  if (!S_ISREG(st.st_mode)) RaiseOpen(path, ENODEV);
  ReadOpened(file, st, path, maxBytes);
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

namespace {

// exFAT keeps 10 ms, FAT 2 s, ext4 with small inodes 1 s: a whole number of milliseconds in both
// times says that a change within the same tick could have kept them.
bool CoarseTimestamps(const TFileIdentity& identity) {
  return identity.ModifiedNs % 1000000 == 0 && identity.ChangedNs % 1000000 == 0;
}

}  // namespace

TFileIdentity IdentityOf(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return TFileIdentity{};
  return IdentityFromStat(st);
}

TFileIdentity EntryIdentityOf(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return TFileIdentity{};
  return IdentityFromStat(st);
}

bool StillExpected(const fs::path& path, const TExpectedFile& expected) {
  const TFileIdentity now = IdentityOf(path);
  const TFileIdentity& was = expected.Identity;
  if (!was.Exists || expected.Bytes.empty()) return now == was;
  if (now == was) return !CoarseTimestamps(now) || HoldsBytes(path, expected.Bytes);
  // Our own second name of the file moves its change time, and on overlayfs the copy-up it causes
  // moves the inode too; with the size, modification time and mode kept, the bytes decide.
  return now.Exists && now.Size == was.Size && now.ModifiedNs == was.ModifiedNs &&
         now.Mode == was.Mode && HoldsBytes(path, expected.Bytes);
}

namespace {

// Whether this process may act as the owner of any file (CAP_FOWNER in its effective set), which
// lets it rename over another user's file in a sticky folder.
bool MayActAsAnyOwner() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// Whether the file open at fd is immutable or append-only, so that no name of it, nor any name
// in it when it is a folder, may be removed or replaced. A file system without these attributes
// has none.
bool Unremovable(int fd) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

// The checks before a replacement, in the folder that holds the target: false when nothing is
// there (old then says nothing), true when there is a file we may replace; raises otherwise.
bool ExistingReplaceable(int folder, const std::string& leaf, const fs::path& path,
                         struct stat& old) {
  if (::fstatat(folder, leaf.c_str(), &old, 0) != 0) {
    if (errno == ENOENT) return false;
    RaiseCreate(path, errno);
  }
  if (S_ISDIR(old.st_mode)) RaiseCreate(path, EISDIR);
  if (!S_ISREG(old.st_mode)) RaiseCreate(path, ENODEV);
  // A file without any write bit is read-only for everyone, root included; renaming over it
  // would get round that. Nor may we replace what this process could not open for writing; asked
  // without opening it, which on overlayfs would copy it up and change its identity.
  if ((old.st_mode & 0222) == 0) RaiseReadOnly(path);
  if (::faccessat(folder, leaf.c_str(), W_OK, AT_EACCESS) != 0) {
    if (errno == EACCES) RaiseReadOnly(path);
    RaiseCreate(path, errno);
  }
  // Everything the rename over the file will ask, asked now, so that a file that cannot be
  // replaced is refused before anything (a kept original) is made for it.
  if (::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) != 0) RaiseCreate(path, errno);
  struct stat self;
  if (::fstat(folder, &self) != 0) RaiseCreate(path, errno);
  const uid_t user = ::geteuid();
  if ((self.st_mode & S_ISVTX) != 0 && old.st_uid != user && self.st_uid != user &&
      !MayActAsAnyOwner()) {
    RaiseCreate(path, EPERM);
  }
  // Read-only opens, which leave the file as it is (overlayfs copies up only for writing); a file
  // that cannot be opened so is not looked at here.
  const TFd file(::openat(folder, leaf.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (Unremovable(folder) || (file.Valid() && Unremovable(file.Get()))) {
    RaiseCreate(path, EPERM);
  }
  return true;
}

}  // namespace

void CheckReplaceable(const fs::path& path) {
  const fs::path target = ResolveLinks(path);
  const TFd folder = OpenFolderOf(target);
  if (!folder.Valid()) RaiseCreate(path, errno);
  struct stat old;
  (void)ExistingReplaceable(folder.Get(), Leaf(target), path, old);
}

TFileIdentity ReplaceFileContents(const fs::path& path, std::span<const uint8_t> data,
                                  const TExpectedFile& expected,
                                  std::optional<int64_t> modifiedNs) {
  // The link stays; its target is what gets replaced.
  const fs::path target = ResolveLinks(path);
  const TFd folder = OpenFolderOf(target);
  if (!folder.Valid()) RaiseCreate(path, errno);
  const std::string leaf = Leaf(target);
  struct stat old;
  const bool exists = ExistingReplaceable(folder.Get(), leaf, path, old);
  // O_PATH: the old file's attributes are read without opening it for anything.
  TFd original;
  if (exists) {
    original.Reset(::openat(folder.Get(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!original.Valid()) RaiseCreate(path, errno);
  }

  // 0666 less the umask, like any new file; a replaced file's access is copied below.
  TNewFile file(folder.Get(), 0666);
  if (!file.Valid()) RaiseCreate(path, errno);
  if (exists && !CopyAccess(original.Get(), old, file.Fd())) RaiseCreate(path, errno);
  const struct stat made = WriteAndName(file, data, path, modifiedNs);

  // Another program's bytes win over ours.
  if (!StillExpected(target, expected)) RaiseChanged(path);
  if (SysRenameAt(folder.Get(), file.Name().c_str(), folder.Get(), leaf.c_str(), 0) != 0) {
    RaiseCreate(path, errno);
  }
  file.Keep();
  // The photograph is replaced now; a rename that may not survive a crash is not a made file.
  if (!FlushFolder(folder.Get())) {
    throw TUnflushedReplacement(CannotCreate(path, SysErrorReason(errno)));
  }
  return IdentityFromStat(made);
}

namespace {

// ext4, XFS and btrfs: local file systems whose syncfs(2) writes back and flushes every dirty file
// and reports a write-back error since the descriptor was opened (Linux 5.8 and later). A FUSE or
// network file system may flush nothing on syncfs, so there each file is flushed on its own.
bool FlushesWhole(const struct statfs& where) {
  constexpr long kExt4 = 0xEF53;
  constexpr long kXfs = 0x58465342;
  constexpr long kBtrfs = 0x9123683E;
  const auto type = static_cast<long>(where.f_type);
  return type == kExt4 || type == kXfs || type == kBtrfs;
}

}  // namespace

TStagedReplacement StageReplacement(const fs::path& path, std::span<const uint8_t> data,
                                    std::optional<int64_t> modifiedNs) {
  TStagedReplacement staged;
  try {
    const fs::path target = ResolveLinks(path);
    const TFd folder = OpenFolderOf(target);
    if (!folder.Valid()) return staged;
    const std::string leaf = Leaf(target);
    struct stat old;
    if (::fstatat(folder.Get(), leaf.c_str(), &old, 0) != 0 || !S_ISREG(old.st_mode)) {
      return staged;
    }
    const TFd original(::openat(folder.Get(), leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!original.Valid()) return staged;
    // A killed run's temporaries go before the first file of a folder is made, as they do for
    // every new file.
    ClearStaleTemporaries(folder.Get());
    // Read once: given to the new file, and kept to tell a later change of them.
    staged.attributes_ = ExtendedAttributes(original.Get());
    TFd file(SysOpenAt(folder.Get(), ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666));
    if (!file.Valid() || !CopyAccess(staged.attributes_, old, file.Get()) ||
        !WriteAll(file.Get(), data.data(), data.size())) {
      return staged;
    }
    if (modifiedNs) {
      const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, TimeOf(*modifiedNs)};
      if (::futimens(file.Get(), times) != 0) return staged;
    }
    // Flushed here, beside the other workers' files, except on a file system whose every dirty
    // file the committing thread flushes at once (FlushFileSystems) before it names the first.
    struct statfs where;
    staged.flushed_ = ::fstatfs(folder.Get(), &where) != 0 || !FlushesWhole(where);
    struct stat made;
    if ((staged.flushed_ && SysFsync(file.Get()) != 0) || ::fstat(file.Get(), &made) != 0) {
      return staged;
    }
    staged.file_ = std::move(file);
    staged.accessFrom_ = Nanoseconds(old.st_ctim);
    staged.owner_ = old.st_uid;
    staged.group_ = old.st_gid;
    staged.mode_ = old.st_mode & 07777;
    static std::atomic<uint64_t> opened{0};
    staged.opened_ = ++opened;
    staged.target_ = target;
    staged.made_ = IdentityFromStat(made);
  } catch (const Exception&) {
    // A link that cannot be followed: the replacement itself says so.
  }
  return staged;
}

void FlushFileSystems(std::span<TStagedReplacement* const> staged) {
  // syncfs reports a write-back error to a descriptor opened before the error, even when another
  // has seen it already: through the first opened of the files it covers, every error since the
  // first of them was made is reported.
  std::map<dev_t, TStagedReplacement*> first;
  for (TStagedReplacement* each : staged) {
    if (!each->Valid() || each->flushed_) continue;
    auto [found, added] = first.emplace(each->made_.Device, each);
    if (!added && each->opened_ < found->second->opened_) found->second = each;
  }
  for (const auto& [device, opened] : first) {
    // Where it fails, each file is flushed on its own before it is named, and says why.
    if (SysSyncFs(opened->file_.Get()) != 0) continue;
    for (TStagedReplacement* each : staged) {
      if (each->Valid() && each->made_.Device == device) each->flushed_ = true;
    }
  }
}

TFileIdentity CommitStagedReplacement(const fs::path& path, TStagedReplacement& staged,
                                      const TExpectedFile& expected, int folder) {
  TFd file = std::move(staged.file_);
  // Its data durable before any name of it, where FlushFileSystems has not made it so.
  if (!staged.flushed_ && SysFsync(file.Get()) != 0) RaiseWrite();
  const fs::path target = staged.target_;
  // The caller checked that the file may be replaced (CheckReplaceable) before it kept its
  // original. What can have changed since is the file itself, which its identity and bytes show
  // below (its mode and flags move its change time), the link, and the folder, whose refusal the
  // rename says.
  if (ResolveLinks(path) != target) RaiseChanged(path);
  const std::string leaf = Leaf(target);
  // The photograph's access as the new file was given it: an owner, group, mode, ACL or extended
  // attribute changed since is another program's change, which wins, as a change of its bytes
  // does. Only its change time shows the attributes' (a second name of it, as a kept original,
  // moves that too): they are read again only then.
  struct stat old;
  if (::fstatat(folder, leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 ||
      old.st_uid != staged.owner_ || old.st_gid != staged.group_ ||
      (old.st_mode & 07777) != staged.mode_) {
    RaiseChanged(path);
  }
  if (Nanoseconds(old.st_ctim) != staged.accessFrom_) {
    const TFd original(::openat(folder, leaf.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!original.Valid() || ExtendedAttributes(original.Get()) != staged.attributes_) {
      RaiseChanged(path);
    }
  }
  // Locked before it has a name, as every temporary of ours is while it exists.
  const TFd lock(::fcntl(file.Get(), F_DUPFD_CLOEXEC, 0));
  if (lock.Valid()) (void)::flock(lock.Get(), LOCK_EX | LOCK_NB);
  std::string name;
  for (int attempt = 0; attempt < 100 && name.empty(); ++attempt) {
    const std::string candidate = RandomTemporaryName();
    if (TNewFile::LinkDescriptor(file.Get(), folder, candidate.c_str())) {
      name = candidate;
    } else if (errno != EEXIST) {
      RaiseCreate(path, errno);
    }
  }
  if (name.empty()) RaiseCreate(path, EEXIST);
  // Removed again unless it takes the photograph's place.
  struct TNamed {
    int folder;
    const std::string& name;
    bool kept = false;
    ~TNamed() {
      if (!kept) ::unlinkat(folder, name.c_str(), 0);
    }
  } named{folder, name};
  if (file.Close() != 0) RaiseWrite();
  // Another program's bytes win over ours.
  if (!StillExpected(target, expected)) RaiseChanged(path);
  if (SysRenameAt(folder, name.c_str(), folder, leaf.c_str(), 0) != 0) RaiseCreate(path, errno);
  named.kept = true;
  return staged.made_;
}

TKeptOriginal KeepOriginal(const fs::path& path, const fs::path& copy, TLoadedFile& file,
                           bool flush) {
  TKeptOriginal kept;
  // Failed, with the reason read from errno before anything else can change it.
  const auto failed = [&kept](int error) {
    kept.Result = TKeepResult::Failed;
    // A step that failed without saying why (a short write, say) is told as an input/output
    // error rather than as "Success".
    kept.Error = error != 0 ? error : EIO;
    return kept;
  };
  if (!file.Handle.Valid()) return failed(EBADF);
  const TFd folder = OpenFolderOf(copy);
  if (!folder.Valid()) return failed(errno);
  const std::string leaf = Leaf(copy);
  struct stat original;
  if (::fstat(file.Handle.Get(), &original) != 0) return failed(errno);
  // A run killed between keeping the original and replacing the photograph left the copy's name
  // as a second name of the very file that was read: that is the kept original. Anything else
  // there is refused early so that nothing is made for nothing; the final link or rename refuses
  // any existing entry anyway, a dangling symbolic link included.
  struct stat existing;
  const bool present = ::fstatat(folder.Get(), leaf.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
  const bool alreadyLinked = present && S_ISREG(existing.st_mode) &&
                             existing.st_dev == original.st_dev &&
                             existing.st_ino == original.st_ino && original.st_nlink == 2;
  if (present && !alreadyLinked) return failed(EEXIST);
  // Changed since it was read: nothing is made. A change of its links alone (another name of it
  // replaced by this run, which moves its change time) keeps what it holds; its bytes decide.
  if (const TFileIdentity now = IdentityFromStat(original); now != file.Identity) {
    const TFileIdentity& was = file.Identity;
    const bool linksMoved = now.Device == was.Device && now.Inode == was.Inode &&
                            now.Size == was.Size && now.ModifiedNs == was.ModifiedNs &&
                            now.Mode == was.Mode && HoldsBytes(path, file.Bytes.Span()) &&
                            IdentityOf(path) == now;
    if (!linksMoved) {
      kept.Result = TKeepResult::Changed;
      return kept;
    }
    file.Identity = now;
  }

  // A second name of the very file that was read; where links are refused (FAT and exFAT, another
  // device, the link count limit), a copy of the bytes that were read. A photograph that has other
  // names already (two albums sharing one file) gets a copy too: a copy with other names is not
  // one a restore may trust, and the other names must keep the photograph as they hold it.
  if (alreadyLinked) {
    kept.Linked = true;
  } else if (const bool linking = original.st_nlink == 1;
             linking && TNewFile::LinkDescriptor(file.Handle.Get(), folder.Get(), leaf.c_str())) {
    kept.Linked = true;
  } else {
    if (linking && errno == EEXIST) return failed(EEXIST);
    TNewFile made(folder.Get(), 0600);
    if (!made.Valid()) return failed(errno);
    const timespec times[2] = {original.st_atim, original.st_mtim};
    if (!CopyAccess(file.Handle.Get(), original, made.Fd()) ||
        !WriteAll(made.Fd(), file.Bytes.Begin(), file.Bytes.Size) ||
        ::futimens(made.Fd(), times) != 0 || SysFsync(made.Fd()) != 0) {
      return failed(errno);
    }
    struct stat whole;
    if (::fstat(made.Fd(), &whole) != 0) return failed(errno);
    if (made.Unnamed()) {
      if (!TNewFile::LinkDescriptor(made.Fd(), folder.Get(), leaf.c_str())) return failed(errno);
    } else if (SysLinkAt(folder.Get(), made.Name().c_str(), folder.Get(), leaf.c_str(), 0) == 0) {
      ::unlinkat(folder.Get(), made.Name().c_str(), 0);
    } else if (errno == EEXIST) {
      return failed(EEXIST);
    } else if (!RenameWithoutReplacing(folder.Get(), made.Name(), leaf)) {
      return failed(errno);
    }
    made.Keep();
    if (made.Close() != 0) {
      const int error = errno;
      // Only the very file made here is taken back from the copy's name.
      TakeBackCopy(copy, IdentityFromStat(whole));
      return failed(error);
    }
  }
  struct stat result;
  if (::fstatat(folder.Get(), leaf.c_str(), &result, AT_SYMLINK_NOFOLLOW) != 0) {
    return failed(errno);
  }
  kept.Copy = IdentityFromStat(result);
  // A copy that may not survive a crash is no copy: the photograph must not be replaced after it.
  // A second name that a killed run left is not ours to take back.
  if (flush && !FlushFolder(folder.Get())) {
    const int error = errno;
    if (!alreadyLinked) TakeBackCopy(copy, kept.Copy);
    return failed(error);
  }

  // The copy must be of the version that the thumbnail is made from.
  // A second name moves the file's change time; only that may differ from what was read.
  TExpectedFile expected{file.Identity, file.Bytes.Span()};
  if (kept.Linked) {
    struct stat now;
    if (::fstat(file.Handle.Get(), &now) == 0) {
      TFileIdentity linked = IdentityFromStat(now);
      linked.ChangedNs = file.Identity.ChangedNs;
      if (linked == file.Identity) expected.Identity = IdentityFromStat(now);
    }
  }
  if (!StillExpected(path, expected)) {
    if (!alreadyLinked) TakeBackCopy(copy, kept.Copy);
    kept.Result = TKeepResult::Changed;
    return kept;
  }
  file.Identity = expected.Identity;
  kept.Result = TKeepResult::Kept;
  return kept;
}

void TakeBackCopy(const fs::path& copy, const TFileIdentity& made) {
  const TFd folder = OpenFolderOf(copy);
  if (!folder.Valid()) return;
  const std::string leaf = Leaf(copy);
  struct stat st;
  if (::fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      st.st_dev != made.Device || st.st_ino != made.Inode) {
    return;
  }
  if (::unlinkat(folder.Get(), leaf.c_str(), 0) == 0) (void)FlushFolder(folder.Get());
}

namespace {

[[noreturn]] void RaiseRestore(const fs::path& path, const TText& reason) {
  throw Exception(TText(QT_TRANSLATE_NOOP("Failure", "Cannot restore \"%1\". %2"),
                        {TText::Verbatim(path.string()), reason}));
}

// One entry of a restore, read whole through its own descriptor; the name is never followed.
TLoadedFile ReadEntry(int folder, const std::string& leaf, const fs::path& path,
                      const fs::path& shown, struct stat& st) {
  TLoadedFile entry;
  if (::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) RaiseOpen(shown, errno);
  if (S_ISLNK(st.st_mode)) {
    RaiseRestore(path, TText(QT_TRANSLATE_NOOP("Failure", "\"%1\" is a symbolic link."),
                             {TText::Verbatim(shown.string())}));
  }
  if (!S_ISREG(st.st_mode)) {
    RaiseRestore(path, TText(QT_TRANSLATE_NOOP("Failure", "\"%1\" is not a regular file."),
                             {TText::Verbatim(shown.string())}));
  }
  entry.Handle.Reset(SysOpenAt(folder, leaf.c_str(),
                               O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (!entry.Handle.Valid()) RaiseOpen(shown, errno);
  struct stat opened;
  if (::fstat(entry.Handle.Get(), &opened) != 0) RaiseOpen(shown, errno);
  if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) RaiseChanged(path);
  ReadOpened(entry, opened, shown, kMaxSourceBytes);
  st = opened;
  return entry;
}

// Whether the entry at leaf is still the very file identity describes, unchanged.
bool EntryIs(int folder, const std::string& leaf, const TFileIdentity& identity) {
  struct stat st;
  return ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         IdentityFromStat(st) == identity;
}

// Whether the entry at leaf is the file identity describes; its change time and the like may have
// moved (a rename moves them).
bool EntryHolds(int folder, const std::string& leaf, const TFileIdentity& identity) {
  struct stat st;
  return ::fstatat(folder, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == identity.Device && st.st_ino == identity.Inode;
}

}  // namespace

TRestorePair ReadRestorePair(const fs::path& path, const fs::path& copy) {
  const fs::path folderOfPath = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const fs::path folderOfCopy = copy.has_parent_path() ? copy.parent_path() : fs::path(".");
  if (folderOfPath != folderOfCopy)
    RaiseRestore(path, TText(QT_TRANSLATE_NOOP("Failure", "The copy is not beside it.")));
  TRestorePair pair;
  pair.Folder = OpenFolderOf(path);
  if (!pair.Folder.Valid()) RaiseOpen(path, errno);
  pair.Leaf = Leaf(path);
  pair.CopyLeaf = Leaf(copy);
  struct stat fileStat;
  struct stat copyStat;
  pair.Copy = ReadEntry(pair.Folder.Get(), pair.CopyLeaf, path, copy, copyStat);
  pair.File = ReadEntry(pair.Folder.Get(), pair.Leaf, path, path, fileStat);
  pair.FileOwner = fileStat.st_uid;
  pair.CopyOwner = copyStat.st_uid;
  pair.CopyLinks = copyStat.st_nlink;
  return pair;
}

void PutCopyBack(const fs::path& path, TRestorePair& pair) {
  const int folder = pair.Folder.Get();
  if (!EntryIs(folder, pair.Leaf, pair.File.Identity) ||
      !EntryIs(folder, pair.CopyLeaf, pair.Copy.Identity)) {
    RaiseChanged(path);
  }
  // Exchanged in one step, the photograph's name holds a whole file at every moment and no other
  // program's file can slip under either name between the check and the change.
  if (SysRenameAt(folder, pair.CopyLeaf.c_str(), folder, pair.Leaf.c_str(), RENAME_EXCHANGE) == 0) {
    if (!EntryHolds(folder, pair.CopyLeaf, pair.File.Identity)) {
      // Another program's file came between: the names are given back as they were.
      (void)SysRenameAt(folder, pair.CopyLeaf.c_str(), folder, pair.Leaf.c_str(), RENAME_EXCHANGE);
      (void)FlushFolder(folder);
      RaiseChanged(path);
    }
    if (::unlinkat(folder, pair.CopyLeaf.c_str(), 0) != 0) {
      const int error = errno;
      (void)SysRenameAt(folder, pair.CopyLeaf.c_str(), folder, pair.Leaf.c_str(), RENAME_EXCHANGE);
      (void)FlushFolder(folder);
      RaiseCreate(path, error);
    }
  } else {
    // Where names cannot be exchanged (FAT, exFAT and other FUSE file systems), one rename over
    // the photograph, right after looking again.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) RaiseCreate(path, errno);
    if (!EntryIs(folder, pair.Leaf, pair.File.Identity)) RaiseChanged(path);
    if (SysRenameAt(folder, pair.CopyLeaf.c_str(), folder, pair.Leaf.c_str(), 0) != 0) {
      RaiseCreate(path, errno);
    }
  }
  if (!FlushFolder(folder)) RaiseCreate(path, errno);
}

namespace {

[[noreturn]] void RaiseCannotCreateFolder(const fs::path& folder, int error) {
  throw Exception(TText(QT_TRANSLATE_NOOP("Failure", "Cannot create folder \"%1\". %2"),
                        {TText::Verbatim(folder.string()), SysErrorReason(error)}));
}

}  // namespace

void MakeFolders(const fs::path& folder, mode_t mode) {
  // Walked one folder at a time through descriptors, so that ".." means what the kernel says it
  // means and a folder made here is the one given its mode: a link that another program puts at
  // its name meanwhile is refused, not followed. A folder that was there already may be a link
  // to one, as a user may well have set up.
  TFd at(::open(folder.is_absolute() ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.Valid()) RaiseCannotCreateFolder(folder, errno);
  for (const fs::path& part : folder.relative_path()) {
    if (part.empty() || part == ".") continue;
    const bool made = ::mkdirat(at.Get(), part.c_str(), 0700) == 0;
    if (!made && errno != EEXIST) RaiseCannotCreateFolder(folder, errno);
    TFd next(::openat(at.Get(), part.c_str(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC | (made ? O_NOFOLLOW : 0)));
    if (!next.Valid()) RaiseCannotCreateFolder(folder, errno == ELOOP ? ENOTDIR : errno);
    if (made) {
      // Made private first and given its mode once it exists, so that the umask does not narrow
      // it and nobody else sees it half made; its parent is flushed so that it outlives a crash
      // together with the thumbnails it will hold.
      if (::fchmod(next.Get(), mode & 07777) != 0 || ::fsync(at.Get()) != 0) {
        const int error = errno;
        struct stat ours;
        struct stat there;
        if (::fstat(next.Get(), &ours) == 0 &&
            ::fstatat(at.Get(), part.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
            ours.st_dev == there.st_dev && ours.st_ino == there.st_ino) {
          ::unlinkat(at.Get(), part.c_str(), AT_REMOVEDIR);
        }
        RaiseCannotCreateFolder(folder, error);
      }
    }
    at = std::move(next);
  }
}

namespace {

// Why the entry at a name may not be replaced by a new file: 0 when it may (a regular file of
// this user with a write bit), else the errno that says why.
int NotReplaceableEntry(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return EPERM;
  if ((st.st_mode & 0222) == 0) return EACCES;
  return 0;
}

// Replaces the entry at leaf, which had identity old when it was looked at, with the temporary
// name's file. Exchanged in one step, then the entry that came out is checked to be the very one
// looked at; anything else another program put there is exchanged back and left. False, errno
// set, when it could not be done; ENOENT when the entry is gone meanwhile. stranded is set when
// another program's file could not be exchanged back and sits at the temporary name: it is theirs,
// not to be removed.
bool ReplaceEntry(int folder, const std::string& temporary, const std::string& leaf,
                  const struct stat& old, bool& stranded) {
  if (SysRenameAt(folder, temporary.c_str(), folder, leaf.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) return false;
    // No exchange on this file system: looked at again right before the rename.
    struct stat now;
    if (::fstatat(folder, leaf.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (now.st_dev != old.st_dev || now.st_ino != old.st_ino) {
      errno = EBUSY;
      return false;
    }
    return SysRenameAt(folder, temporary.c_str(), folder, leaf.c_str(), 0) == 0;
  }
  struct stat out;
  if (::fstatat(folder, temporary.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 &&
      out.st_dev == old.st_dev && out.st_ino == old.st_ino) {
    ::unlinkat(folder, temporary.c_str(), 0);
    return true;
  }
  stranded = SysRenameAt(folder, temporary.c_str(), folder, leaf.c_str(), RENAME_EXCHANGE) != 0;
  errno = EBUSY;
  return false;
}

}  // namespace

TWrittenFile WriteNewFile(const TNewFilePlace& place, std::span<const uint8_t> data) {
  const fs::path first = place.Folder / place.Name(0);
  const TFd folder(::open(place.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) RaiseCreate(first, errno);
  // 0666 less the umask, like any new file.
  TNewFile file(folder.Get(), 0666);
  if (!file.Valid()) RaiseCreate(first, errno);
  const struct stat made = WriteAndName(file, data, first, place.ModifiedNs);

  std::string leaf;
  for (int n = 0;; ++n) {
    leaf = place.Name(n);
    const fs::path path = place.Folder / leaf;
    struct stat old;
    if (place.Overwrite && ::fstatat(folder.Get(), leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
      if (place.Keep && place.Keep(IdentityFromStat(old))) continue;
      if (const int refused = NotReplaceableEntry(old); refused != 0) RaiseCreate(path, refused);
      bool stranded = false;
      if (ReplaceEntry(folder.Get(), file.Name(), leaf, old, stranded)) break;
      if (stranded) file.Keep();
      if (errno == ENOENT) {
        const int error = errno;
        struct stat ours;
        // Our own name gone (another program removed it) would otherwise look like a free name
        // for ever.
        if (::fstatat(folder.Get(), file.Name().c_str(), &ours, AT_SYMLINK_NOFOLLOW) != 0) {
          RaiseCreate(path, error);
        }
        --n;  // gone meanwhile: the name is free again
        continue;
      }
      if (errno == EBUSY) RaiseChanged(path);
      RaiseCreate(path, errno);
    }
    if (RenameWithoutReplacing(folder.Get(), file.Name(), leaf)) break;
    if (errno != EEXIST && errno != ENOTEMPTY) RaiseCreate(path, errno);
  }
  file.Keep();
  const fs::path path = place.Folder / leaf;
  if (!FlushFolder(folder.Get())) {
    throw TUnflushedReplacement(CannotCreate(path, SysErrorReason(errno)));
  }
  return TWrittenFile{path, IdentityFromStat(made)};
}

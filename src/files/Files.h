// File services: whole-file reads, the replacement of a file that never loses it, and the copy of
// an original that never replaces anything. Paths are the bytes the file system has; messages name
// them as given.
//
// Everything that creates, links or renames works relative to an open descriptor of the folder, so
// that a photograph whose own path is as long as the system allows still works, and that folder is
// flushed after a name in it changes. New files are written without a name (O_TMPFILE) where the
// file system allows it; elsewhere under a temporary name of ours, ".thumbwell-<random>.tmp", held
// under an exclusive flock(2) for as long as it exists, so that a later run can tell a temporary
// left by a killed run (which it removes) from another run's live one (which it never touches).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "SysUtils.h"

// "Cannot create file "<path>". <reason>", the text of every refused replacement.
TText CannotCreate(const std::filesystem::path& path, TText reason);

// Owns one descriptor and closes it exactly once.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd();
  TFd(TFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TFd& operator=(TFd&& other) noexcept;
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  // Closes and reports the result (a late write error shows here on some file systems); the
  // descriptor is gone either way.
  int Close();

 private:
  int fd_ = -1;
};

// What identifies one state of a file: another program's change alters at least one of these.
struct TFileIdentity {
  bool Exists = false;
  dev_t Device = 0;
  ino_t Inode = 0;
  off_t Size = 0;
  int64_t ModifiedNs = 0;
  int64_t ChangedNs = 0;
  // Also compared because timestamps can be coarse: a change of mode alone within one clock tick
  // would otherwise go unseen.
  mode_t Mode = 0;
  friend bool operator==(const TFileIdentity&, const TFileIdentity&) = default;
};

constexpr std::size_t kMaxSourceBytes = std::size_t{1} << 30;

// A file as it was read: every byte, the identity it had when they were read, and the open
// descriptor of the very file they came from. The descriptor lets a copy of the original be a
// second name of exactly that file; held until after a replacement, it also leaves the freeing of
// the replaced file's blocks to whoever closes it.
struct TLoadedFile {
  TBytes Bytes;
  TFileIdentity Identity;
  TFd Handle;
  nlink_t Links = 0;  // the names the file had when it was read
};

// The folder that holds path, open for the *at calls and for flushing ("." for a bare name); an
// invalid descriptor, errno set, when it cannot be opened.
TFd OpenFolderOf(const std::filesystem::path& path);

// Makes the names a folder holds durable. False, errno set, when the flush failed; a file system
// that does not flush folders at all (some FUSE ones say EINVAL) counts as flushed.
bool FlushFolder(int folder);

// Raised by ReplaceFileContents when the file was replaced but its folder could not be flushed:
// the new file stands and may not survive a crash, so the file is not made, and nothing that
// would undo the step before the replacement (taking back a kept original) may follow.
class TUnflushedReplacement : public Exception {
 public:
  using Exception::Exception;
};

// Reads a regular file whole. A missing, unreadable or non-regular file, or one larger than
// maxBytes, raises "Cannot open file "<path>". <reason>". Never blocks on FIFOs or devices.
TLoadedFile ReadWholeFile(const std::filesystem::path& path,
                          std::size_t maxBytes = kMaxSourceBytes);

// True when an entry that is not a directory exists at exactly this path (a dangling symbolic link
// counts: it is an entry).
bool FileExists(const std::filesystem::path& path);

// The file a path finally names once symbolic links are followed (relative links resolved against
// their own folder). A path that is not a link is returned unchanged; a missing final target is
// fine. Raises "Cannot create file ..." for a link loop.
std::filesystem::path ResolveLinks(const std::filesystem::path& path);

// The identity of what the path names now (links followed); Exists false when nothing is there.
TFileIdentity IdentityOf(const std::filesystem::path& path);

// What a replacement expects to find at its path just before the rename: the identity the file had
// (Exists false: nothing there) and, when known, the bytes it held. The bytes decide where the
// identity cannot: timestamps too coarse to show a change that kept the size, or an identity that
// our own second name of the file moved (its change time; on overlayfs, the inode).
struct TExpectedFile {
  TFileIdentity Identity;
  std::span<const uint8_t> Bytes;
};

// The identity of the entry at path itself, a symbolic link not followed.
TFileIdentity EntryIdentityOf(const std::filesystem::path& path);

// True while what the path names is still the expected file.
bool StillExpected(const std::filesystem::path& path, const TExpectedFile& expected);

// Raises "Cannot create file ..." as ReplaceFileContents would for a destination it may not
// replace (a folder, a device, a file without any write bit, one this process may not write) or
// whose rename over it would be refused (a folder this process may not write or search, another
// user's file in a sticky folder that is not ours either, an immutable or append-only file or
// folder); nothing there is fine. Lets a caller refuse before it makes anything else.
void CheckReplaceable(const std::filesystem::path& path);

// Replaces the file at path with data: a new file in the same folder is written, flushed and
// renamed over the link target, and the folder is flushed. The new file keeps the old one's access
// exactly: owner and group where the process may set them, extended attributes and ACL, and mode.
// The old file stays byte-identical on every failure and nothing of ours is left behind. What the
// path names must still be the expected file just before the rename; otherwise the other program's
// file stays and the call raises. With modifiedNs (nanoseconds since the epoch), the new file has
// that modification time from before it is flushed and named, so that the path never shows it with
// another; its access time is the system's. Raises "Cannot create file "<path>". <reason>" or
// "Stream write error" (a time that cannot be set too), or TUnflushedReplacement once the rename
// is done. Returns the identity of the new file, its time set.
TFileIdentity ReplaceFileContents(const std::filesystem::path& path, std::span<const uint8_t> data,
                                  const TExpectedFile& expected,
                                  std::optional<int64_t> modifiedNs = std::nullopt);

// A replacement written ahead: the new file, whole, with the replaced file's access and the time
// asked for, in the folder of the file it is to replace, without any name; flushed, unless its
// file system is one that FlushFileSystems flushes whole. Written by a worker thread while earlier
// files are committed; nothing a user sees changes until CommitStagedReplacement names it. Empty
// where nothing could be written so (a file system without unnamed files, a folder we may not
// write, a failing disk): ReplaceFileContents then does the whole replacement, and raises what it
// finds.
class TStagedReplacement {
 public:
  TStagedReplacement() = default;
  bool Valid() const { return file_.Valid(); }
  // The file it replaces, links followed, as it was when written.
  const std::filesystem::path& Target() const { return target_; }
  // The new file as made; its inode and device are the thumbnail's once named.
  const TFileIdentity& Made() const { return made_; }

 private:
  friend TStagedReplacement StageReplacement(const std::filesystem::path&, std::span<const uint8_t>,
                                             std::optional<int64_t>);
  friend TFileIdentity CommitStagedReplacement(const std::filesystem::path&, TStagedReplacement&,
                                               const TExpectedFile&, int);
  friend void FlushFileSystems(std::span<TStagedReplacement* const>);
  TFd file_;
  bool flushed_ = false;
  uint64_t opened_ = 0;  // the order in which staged files were made
  // The access it was given, and the change time of the file it was given from.
  int64_t accessFrom_ = 0;
  uid_t owner_ = 0;
  gid_t group_ = 0;
  mode_t mode_ = 0;
  std::vector<std::pair<std::string, std::string>> attributes_;
  std::filesystem::path target_;
  TFileIdentity made_;
};

// Writes data for the later replacement of path (see TStagedReplacement); never raises.
TStagedReplacement StageReplacement(const std::filesystem::path& path,
                                    std::span<const uint8_t> data,
                                    std::optional<int64_t> modifiedNs = std::nullopt);

// Flushes the staged files that were left unflushed (on ext4, XFS, btrfs) with one syncfs(2) of
// each file system they are on, rather than one flush each: a flush of a file whose data another
// flush made durable still waits for the disk's cache on ext4. Files written after the call are
// not covered by it. Where a syncfs fails, each of its files is flushed on its own as it is named.
void FlushFileSystems(std::span<TStagedReplacement* const> staged);

// Puts a staged file in the place of the file at path, as ReplaceFileContents does, in folder (the
// open folder of staged.Target()), its data flushed first where that was left to now, but leaves
// that folder unflushed: the caller flushes it (FlushFolder) before anything counts the file as
// replaced, once for every file it replaced there. The caller has refused what may not be
// replaced (CheckReplaceable) before it kept the original; here the file must still be the one
// read. Raises as ReplaceFileContents does before its rename; the staged file is used up either
// way.
TFileIdentity CommitStagedReplacement(const std::filesystem::path& path, TStagedReplacement& staged,
                                      const TExpectedFile& expected, int folder);

// The outcome of keeping an original: its copy made, no copy possible, or the listed file is no
// longer the version that was read (no copy is left).
enum class TKeepResult { Kept, Failed, Changed };

struct TKeptOriginal {
  TKeepResult Result = TKeepResult::Failed;
  bool Linked = false;  // a second name of the original rather than a copy of its bytes
  TFileIdentity Copy;   // what was made at the copy's name
  int Error = 0;        // with Failed: the errno value of the step that failed (EEXIST: the
                        // copy's name is taken)
};

// Makes `copy` hold the version of `path` that `file` holds, never replacing or removing an
// existing entry. Where the file system allows it, `copy` becomes a second name of the very file
// that was read (every attribute kept, nothing copied); elsewhere a new file is written from the
// bytes that were read, with the original's owner, group, extended attributes, ACL, mode and
// modification time. Either way the copy is whole or absent after a kill at any moment, and the
// folder is flushed before this returns. Afterwards `path` must still be the version read, or the
// copy is taken back. file.Identity follows the change time that a second name gives the file.
// An entry at `copy` that already is a second name of the very file that was read (a killed run's,
// left between keeping the original and replacing the photograph) is taken as the copy, Linked;
// this call never takes it back.
//
// With flush false, the folder is not flushed here: the caller flushes the copy's folder before
// the photograph is replaced, and takes the copy back when that flush fails.
TKeptOriginal KeepOriginal(const std::filesystem::path& path, const std::filesystem::path& copy,
                           TLoadedFile& file, bool flush = true);

// Takes back a copy that KeepOriginal made, when what should have followed it failed. Only the
// entry that is still exactly what was made is removed.
void TakeBackCopy(const std::filesystem::path& copy, const TFileIdentity& made);

// A photograph and the copy kept beside it, read for putting the copy back: both entries of the
// one folder, read whole through their own descriptors, neither name followed.
struct TRestorePair {
  TFd Folder;
  std::string Leaf;      // the photograph's name in Folder
  std::string CopyLeaf;  // the copy's name in Folder
  TLoadedFile File;      // what the photograph's name holds
  TLoadedFile Copy;      // what the copy's name holds
  uid_t FileOwner = 0;
  uid_t CopyOwner = 0;
  nlink_t CopyLinks = 0;
};

// Reads both entries of a restore. Raises "Cannot open file "<copy>". <reason>" when the copy is
// missing, "Cannot open file "<path>". <reason>" when the photograph is, and "Cannot restore
// "<path>". <reason>" when either name is a symbolic link or not a regular file, or the two are
// not in one folder.
TRestorePair ReadRestorePair(const std::filesystem::path& path, const std::filesystem::path& copy);

// Puts pair.Copy in pair.File's place, its own name going, when both names still hold exactly the
// files that were read; otherwise, or when it cannot be done, raises and both names are as they
// were. The two names are exchanged in one step where the file system can, and the photograph's
// former file, found at the copy's name, is removed only when it is still the one that was read.
// The folder is flushed.
void PutCopyBack(const std::filesystem::path& path, TRestorePair& pair);

// Makes folder and every missing folder above it, as mkdir -p does, each new one with exactly the
// permission bits of mode. Raises "Cannot create folder "<folder>". <reason>".
void MakeFolders(const std::filesystem::path& folder, mode_t mode);

// What decides where WriteNewFile may put a file: the n-th name it may take in the folder (n from
// 0), whether it may replace an existing regular file of this user there, and, when it may, which
// files it must never replace all the same (they count as taken names); and the modification time
// the file is to have (nanoseconds since the epoch), when not the moment it is written.
struct TNewFilePlace {
  std::filesystem::path Folder;
  std::function<std::string(int n)> Name;
  bool Overwrite = false;
  std::function<bool(const TFileIdentity&)> Keep;
  std::optional<int64_t> ModifiedNs;
};

// A file WriteNewFile made: where, and what it is.
struct TWrittenFile {
  std::filesystem::path Path;
  TFileIdentity Identity;
};

// Writes data as a new file of the folder: written without a name (or under a temporary one),
// given the place's modification time if it has one, flushed, then given the first of the place's
// names that it may take, in one step that never replaces what another program puts there
// meanwhile, and the folder flushed. With Overwrite, a regular file of this user with a write bit
// at a name, and not one the place keeps, is replaced instead, and only that very file (proved by
// its identity after the exchange); a folder, a symbolic link, another user's file or a read-only
// one there fails the call. Nothing of ours is left on any failure. Raises "Cannot create file
// "<path>". <reason>" naming the first name, or "Stream write error" (a time that cannot be set
// too); TUnflushedReplacement once the name is given but the folder not flushed.
TWrittenFile WriteNewFile(const TNewFilePlace& place, std::span<const uint8_t> data);

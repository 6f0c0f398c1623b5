// Failing disks: a read, write, flush, close or rename that fails (through the file-call seam), on
// file systems with and without unnamed files and links, a full file system, the file-size limit
// with and without its signal, and a file changed by another program while we work. After each,
// the destination is exactly as it was (or as the other program left it), nothing of ours is left
// beside it, and the message says what happened.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kit.h"
#include "JPEGResizer.h"

namespace kit {
namespace {

// The seam's fakes keep their state here; function pointers cannot capture.
int gCalls = 0;

struct SeamCase {
  const char* name;
  Fault fault;
};

// Every row runs on each kind of file system: the replacement's temporary file is unnamed or
// named, and the copy of an original is a second name of it or a copy of its bytes.
class SeamFailure : public ::testing::TestWithParam<std::tuple<SeamCase, FileSystem>> {
 protected:
  Fault TheFault() const { return std::get<0>(GetParam()).fault; }
  FileSystem TheFileSystem() const { return std::get<1>(GetParam()); }
  void Install() const {
    InstallFault(TheFault());
    Imitate(TheFileSystem());
  }
};

struct SeamCaseName {
  std::string operator()(
      const ::testing::TestParamInfo<std::tuple<SeamCase, FileSystem>>& row) const {
    return std::string(std::get<0>(row.param).name) + "_" + NameOf(std::get<1>(row.param));
  }
};

TEST_P(SeamFailure, ThumbnailLeavesTheDestinationAsItWas) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  WriteFile(photo, Photo());
  ::chmod(photo.c_str(), 0640);
  const FileState before = Capture(photo);
  std::string message;
  {
    FileCallsGuard guard;
    Install();
    message = ThumbnailMessage(photo);
  }
  const std::string expected = TheFault() == Fault::ReadFails     ? CannotOpen(photo, EIO)
                               : TheFault() == Fault::RenameFails ? CannotCreate(photo, EIO)
                                                                  : "Stream write error";
  EXPECT_EQ(message, expected);
  ExpectSame(before, Capture(photo), "photo");
  EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
}

TEST_P(SeamFailure, CopyOfOriginalIsWholeOrAbsent) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  WriteFile(photo, Photo());
  const FileState before = Capture(photo);
  bool copied = false;
  {
    FileCallsGuard guard;
    Install();
    copied = SaveOriginal(photo);
  }
  ExpectSame(before, Capture(photo), "photo");
  // Nothing is kept of a file that could not be read, nor of one whose folder cannot be flushed
  // after it: a copy that may not survive a crash is none. A second name writes, closes and
  // renames nothing of its own. A copy of the bytes loses to every fault of its writing; where it
  // cannot be linked in under its name, to the failing rename that names it as well.
  const bool secondName =
      TheFileSystem() == FileSystem::Full || TheFileSystem() == FileSystem::NoUnnamedFiles;
  const bool expected = TheFault() != Fault::ReadFails && TheFault() != Fault::FsyncFails &&
                        (secondName || (TheFileSystem() == FileSystem::LinkLimitReached &&
                                        TheFault() == Fault::RenameFails));
  EXPECT_EQ(copied, expected);
  if (copied) {
    EXPECT_TRUE(ReadFile(dir / "photo_orig.jpg") == before.bytes);
    EXPECT_EQ(StrayNames(dir.Path(), {"photo_orig.jpg"}), std::vector<std::string>{});
  } else {
    EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SeamFailure,
    ::testing::Combine(::testing::Values(SeamCase{"ReadFails", Fault::ReadFails},
                                         SeamCase{"WriteFails", Fault::WriteFails},
                                         SeamCase{"ShortWriteThenFails",
                                                  Fault::ShortWriteThenFails},
                                         SeamCase{"FsyncFails", Fault::FsyncFails},
                                         SeamCase{"CloseFails", Fault::CloseFails},
                                         SeamCase{"RenameFails", Fault::RenameFails}),
                       ::testing::Values(FileSystem::Full, FileSystem::NoUnnamedFiles,
                                         FileSystem::NoLinks, FileSystem::LinkLimitReached)),
    SeamCaseName());

// Another program changes the file while our thumbnail is being written: its change wins.

enum class Moment { Read, Write, Fsync, Close, Link };
enum class Change { RewrittenInPlace, ReplacedByRename, Removed, PermissionsChanged, Touched };

struct ChangeCase {
  const char* name;
  Moment moment;
  Change change;
  bool namedTemporary = false;
};

fs::path gChanged;
FileState gAfterChange;

void ChangeTheFile(Change change) {
  const Bytes other = Photo(50, 40, false, 99);
  switch (change) {
    case Change::RewrittenInPlace:
      WriteFile(gChanged, other);
      break;
    case Change::ReplacedByRename: {
      const fs::path side = gChanged.parent_path() / "other-program.tmp";
      WriteFile(side, other);
      ::rename(side.c_str(), gChanged.c_str());
      break;
    }
    case Change::Removed:
      ::unlink(gChanged.c_str());
      break;
    case Change::PermissionsChanged:
      ::chmod(gChanged.c_str(), 0600);
      break;
    case Change::Touched: {
      // A time far from now: timestamps are coarse, "now" could equal the time we read.
      const timespec times[2] = {{978307200, 0}, {978307200, 0}};
      ::utimensat(AT_FDCWD, gChanged.c_str(), times, 0);
      break;
    }
  }
  gAfterChange = Capture(gChanged);
}

class ChangedByAnotherProgram : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangedByAnotherProgram, TheirBytesWin) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  WriteFile(photo, Photo());
  gChanged = photo;
  static Change change;
  change = GetParam().change;
  std::string message;
  {
    FileCallsGuard guard;
    gCalls = 0;
    if (GetParam().namedTemporary) Imitate(FileSystem::NoUnnamedFiles);
    switch (GetParam().moment) {
      // Right after the source was read, while the thumbnail is still being made.
      case Moment::Read:
        FileCalls().Read = [](int fd, void* buffer, std::size_t count) {
          const ssize_t n = ::read(fd, buffer, count);
          if (gCalls++ == 0) ChangeTheFile(change);
          return n;
        };
        break;
      case Moment::Write:
        FileCalls().Write = [](int fd, const void* buffer, std::size_t count) {
          if (gCalls++ == 0) ChangeTheFile(change);
          return ::write(fd, buffer, count);
        };
        break;
      case Moment::Fsync:
        // The new file's flush, on its own or with the whole file system's (ext4, XFS, btrfs).
        FileCalls().Fsync = [](int fd) {
          ChangeTheFile(change);
          return ::fsync(fd);
        };
        FileCalls().SyncFs = [](int fd) {
          ChangeTheFile(change);
          return ::syncfs(fd);
        };
        break;
      case Moment::Close:
        FileCalls().Close = [](int fd) {
          ChangeTheFile(change);
          return ::close(fd);
        };
        break;
      // Right after the unnamed file got its temporary name.
      case Moment::Link:
        FileCalls().Link = [](int fromFolder, const char* from, int toFolder, const char* to,
                              int flags) {
          const int result = ::linkat(fromFolder, from, toFolder, to, flags);
          ChangeTheFile(change);
          return result;
        };
        break;
    }
    message = ThumbnailMessage(photo);
  }
  EXPECT_EQ(message, "Cannot create file \"" + photo.string() +
                         "\". The file was changed by another program.");
  ExpectSame(gAfterChange, Capture(photo), "the other program's file");
  EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ChangedByAnotherProgram,
    ::testing::Values(ChangeCase{"RewrittenAfterReading", Moment::Read, Change::RewrittenInPlace},
                      ChangeCase{"ReplacedAfterReading", Moment::Read, Change::ReplacedByRename},
                      ChangeCase{"RemovedAfterReading", Moment::Read, Change::Removed},
                      ChangeCase{"TouchedAfterReading", Moment::Read, Change::Touched},
                      ChangeCase{"RewrittenDuringWrite", Moment::Write, Change::RewrittenInPlace},
                      ChangeCase{"ReplacedDuringWrite", Moment::Write, Change::ReplacedByRename},
                      ChangeCase{"RewrittenDuringFlush", Moment::Fsync, Change::RewrittenInPlace},
                      ChangeCase{"ReplacedDuringFlush", Moment::Fsync, Change::ReplacedByRename},
                      ChangeCase{"RemovedDuringFlush", Moment::Fsync, Change::Removed},
                      ChangeCase{"PermissionsChangedDuringFlush", Moment::Fsync,
                                 Change::PermissionsChanged},
                      ChangeCase{"TouchedDuringFlush", Moment::Fsync, Change::Touched},
                      ChangeCase{"RewrittenDuringClose", Moment::Close, Change::RewrittenInPlace},
                      ChangeCase{"RewrittenWhileNamed", Moment::Link, Change::RewrittenInPlace},
                      ChangeCase{"ReplacedWhileNamed", Moment::Link, Change::ReplacedByRename},
                      ChangeCase{"TouchedWhileNamed", Moment::Link, Change::Touched},
                      ChangeCase{"ReplacedDuringClose", Moment::Close, Change::ReplacedByRename},
                      ChangeCase{"RewrittenDuringFlushNamedTemporary", Moment::Fsync,
                                 Change::RewrittenInPlace, true},
                      ChangeCase{"ReplacedDuringCloseNamedTemporary", Moment::Close,
                                 Change::ReplacedByRename, true}),
    CaseName());

// Another program changes the photograph while its copy is being made: a copy of another version
// than the one read is taken back, and the other program's file stays.
struct CopyChangeCase {
  const char* name;
  Moment moment;
  Change change;
  FileSystem fileSystem;
};

class CopyOfAChangedOriginal : public ::testing::TestWithParam<CopyChangeCase> {};

TEST_P(CopyOfAChangedOriginal, IsTakenBack) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  WriteFile(photo, Photo());
  gChanged = photo;
  static Change change;
  change = GetParam().change;
  bool copied = true;
  {
    FileCallsGuard guard;
    gCalls = 0;
    Imitate(GetParam().fileSystem);
    switch (GetParam().moment) {
      case Moment::Read:
        FileCalls().Read = [](int fd, void* buffer, std::size_t count) {
          const ssize_t n = ::read(fd, buffer, count);
          if (gCalls++ == 0) ChangeTheFile(change);
          return n;
        };
        break;
      case Moment::Link:
        FileCalls().Link = [](int fromFolder, const char* from, int toFolder, const char* to,
                              int flags) {
          const int result = ::linkat(fromFolder, from, toFolder, to, flags);
          ChangeTheFile(change);
          return result;
        };
        break;
      default:
        FileCalls().Fsync = [](int fd) {
          if (gCalls++ == 0) ChangeTheFile(change);
          return ::fsync(fd);
        };
        break;
    }
    copied = SaveOriginal(photo);
  }
  EXPECT_FALSE(copied);
  ExpectSame(gAfterChange, Capture(photo), "the other program's file");
  EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CopyOfAChangedOriginal,
    ::testing::Values(CopyChangeCase{"RewrittenAfterReading", Moment::Read,
                                     Change::RewrittenInPlace, FileSystem::Full},
                      CopyChangeCase{"ReplacedAfterReading", Moment::Read, Change::ReplacedByRename,
                                     FileSystem::Full},
                      CopyChangeCase{"ReplacedWhileLinked", Moment::Link, Change::ReplacedByRename,
                                     FileSystem::Full},
                      CopyChangeCase{"RewrittenWhileLinked", Moment::Link, Change::RewrittenInPlace,
                                     FileSystem::Full},
                      CopyChangeCase{"RemovedWhileLinked", Moment::Link, Change::Removed,
                                     FileSystem::Full},
                      CopyChangeCase{"ReplacedWhileTheCopyIsFlushed", Moment::Fsync,
                                     Change::ReplacedByRename, FileSystem::NoLinks},
                      CopyChangeCase{"RewrittenWhileTheCopyIsFlushed", Moment::Fsync,
                                     Change::RewrittenInPlace, FileSystem::NoLinks}),
    CaseName());

// A full file system: a small tmpfs of our own, mounted in a private mount namespace so that it
// vanishes with this process whatever happens.

enum class Shortage { NoSpace, SpaceForAPart, NoInodes };

struct FullCase {
  const char* name;
  Shortage shortage;
};

class FullDisk : public ::testing::TestWithParam<FullCase> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    if (::unshare(CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "no private mount namespace here: " << std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "cannot make mounts private: " << std::strerror(errno);
    }
    const std::string options =
        GetParam().shortage == Shortage::NoInodes ? "size=4m,nr_inodes=8" : "size=2m";
    if (::mount("thumbwell-full", root_.Path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount2(root_.Path().c_str(), MNT_DETACH);
  }

  // Fills the file system so that at most `leave` bytes (or no inode) remain.
  void Fill(Shortage shortage) {
    if (shortage == Shortage::NoInodes) {
      for (int i = 0; i < 100; ++i) {
        const fs::path name = root_ / ("filler" + std::to_string(i));
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
          ASSERT_EQ(errno, ENOSPC);
          return;
        }
        ::close(fd);
      }
      FAIL() << "the inodes never ran out";
    }
    const fs::path filler = root_ / "filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    std::vector<char> block(65536, 'x');
    off_t written = 0;
    for (;;) {
      const ssize_t n = ::write(fd, block.data(), block.size());
      if (n <= 0) break;
      written += n;
    }
    // Enough room for part of any thumbnail, never for a whole one.
    if (shortage == Shortage::SpaceForAPart) {
      ASSERT_EQ(::ftruncate(fd, written - 8192), 0);
    }
    ::close(fd);
  }

  TempDir root_;
  bool mounted_ = false;
};

TEST_P(FullDisk, ThumbnailFailsAndTheOriginalStays) {
  const fs::path photo = root_ / "photo.jpg";
  WriteFile(photo, Photo());
  const FileState before = Capture(photo);
  Fill(GetParam().shortage);
  const std::string expected = GetParam().shortage == Shortage::NoInodes
                                   ? CannotCreate(photo, ENOSPC)
                                   : "Stream write error";
  EXPECT_EQ(ThumbnailMessage(photo), expected);
  ExpectSame(before, Capture(photo), "photo");
  EXPECT_EQ(StrayNames(root_.Path()), std::vector<std::string>{});
}

TEST_P(FullDisk, CopyOfItsBytesFailsWhole) {
  const fs::path photo = root_ / "photo.jpg";
  WriteFile(photo, Photo());
  const FileState before = Capture(photo);
  Fill(GetParam().shortage);
  bool copied = true;
  {
    FileCallsGuard guard;
    Imitate(FileSystem::LinkLimitReached);
    copied = SaveOriginal(photo);
  }
  EXPECT_FALSE(copied);
  ExpectSame(before, Capture(photo), "photo");
  EXPECT_EQ(StrayNames(root_.Path()), std::vector<std::string>{});
}

// A second name needs no space for data. (tmpfs counts every name as an inode, so without inodes
// it may be refused; then nothing may be left either.)
TEST_P(FullDisk, ASecondNameIsWholeOrAbsent) {
  const fs::path photo = root_ / "photo.jpg";
  WriteFile(photo, Photo());
  const FileState before = Capture(photo);
  Fill(GetParam().shortage);
  const bool copied = SaveOriginal(photo);
  if (GetParam().shortage != Shortage::NoInodes) {
    EXPECT_TRUE(copied);
  }
  ExpectSame(before, Capture(photo), "photo");
  if (copied) {
    ExpectSame(before, Capture(root_ / "photo_orig.jpg"), "the copy");
    EXPECT_EQ(StrayNames(root_.Path(), {"photo_orig.jpg"}), std::vector<std::string>{});
  } else {
    EXPECT_EQ(StrayNames(root_.Path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Shortages, FullDisk,
                         ::testing::Values(FullCase{"NoSpace", Shortage::NoSpace},
                                           FullCase{"SpaceForAPart", Shortage::SpaceForAPart},
                                           FullCase{"NoInodes", Shortage::NoInodes}),
                         CaseName());

// The file-size limit in a child process: with SIGXFSZ ignored the write fails; with its default
// action the child dies in the middle of the write and can clean nothing up itself, which leaves
// nothing only because its files have no name until complete. (Where the file system cannot make
// unnamed files, a killed process leaves its named temporary file or partial copy behind.) A copy
// that is a second name writes nothing, and no limit on writing stops it.

struct SizeLimitCase {
  const char* name;
  bool ignoreSignal;
  bool copy;  // SaveOriginal instead of CreateThumbnail
  FileSystem fileSystem = FileSystem::Full;
};

class FileSizeLimit : public ::testing::TestWithParam<SizeLimitCase> {};

TEST_P(FileSizeLimit, NothingIsLostOrLeft) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  WriteFile(photo, Photo());
  const FileState before = Capture(photo);
  ChildLimits limits;
  limits.fileSizeBytes = 4096;
  limits.ignoreFileSizeSignal = GetParam().ignoreSignal;
  const bool copy = GetParam().copy;
  const FileSystem fileSystem = GetParam().fileSystem;
  const ChildResult result = RunInChild(
      [&] {
        Imitate(fileSystem);
        if (copy) return std::string(SaveOriginal(photo) ? "copied" : "not copied");
        return ThumbnailMessage(photo);
      },
      limits);
  const bool secondName = copy && fileSystem == FileSystem::Full;
  if (secondName) {
    EXPECT_TRUE(result.exited) << result.Describe();
    EXPECT_EQ(result.text, "copied");
  } else if (GetParam().ignoreSignal) {
    EXPECT_TRUE(result.exited) << result.Describe();
    EXPECT_EQ(result.text, copy ? "not copied" : "Stream write error");
  } else {
    EXPECT_FALSE(result.exited) << result.Describe();
    EXPECT_EQ(result.signal, SIGXFSZ) << result.Describe();
  }
  ExpectSame(before, Capture(photo), "photo");
  if (secondName) {
    ExpectSame(before, Capture(dir / "photo_orig.jpg"), "the copy");
    EXPECT_EQ(StrayNames(dir.Path(), {"photo_orig.jpg"}), std::vector<std::string>{});
  } else {
    EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, FileSizeLimit,
    ::testing::Values(SizeLimitCase{"ThumbnailSignalIgnored", true, false},
                      SizeLimitCase{"ThumbnailKilled", false, false},
                      SizeLimitCase{"CopySignalIgnored", true, true, FileSystem::LinkLimitReached},
                      SizeLimitCase{"CopyKilled", false, true, FileSystem::LinkLimitReached},
                      SizeLimitCase{"ThumbnailSignalIgnoredNamedTemporary", true, false,
                                    FileSystem::NoUnnamedFiles},
                      SizeLimitCase{"CopySignalIgnoredNamedTemporary", true, true,
                                    FileSystem::NoLinks},
                      SizeLimitCase{"CopyAsASecondName", false, true, FileSystem::Full}),
    CaseName());

}  // namespace
}  // namespace kit

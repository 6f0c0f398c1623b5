// Kept dates: a replaced photograph, or a new file, given a modification time has exactly that
// time (nanoseconds included, before 1970 too) under its name from the start, and reports it in
// the identity it returns; without one it has the moment it was written. When another program
// changes the file before the rename, its file keeps its own date and bytes, and nothing of ours,
// our date included, is left in the folder.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

#include "Files.h"
#include "Kit.h"

namespace kit {
namespace {

// 2001-01-01, with nanoseconds, so that neither a fresh time nor any kept one can equal it.
constexpr int64_t kOldNs = int64_t{978307200} * 1000000000 + 5;
constexpr char kPhoto[] = "photo.jpg";

int64_t ModifiedNsAt(const fs::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "cannot stat " << path;
    return 0;
  }
  return int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
}

// Gives path a modification time (and the same access time) the way any program can.
void SetModifiedNs(const fs::path& path, int64_t ns) {
  const timespec time{.tv_sec = static_cast<time_t>(ns / 1000000000),
                      .tv_nsec = static_cast<long>(ns % 1000000000)};
  const timespec times[2] = {time, time};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// The names WriteNewFile may give: photo.jpg, then photo-1.jpg, photo-2.jpg, ...
TNewFilePlace PlaceIn(const fs::path& folder, bool overwrite, std::optional<int64_t> modifiedNs) {
  TNewFilePlace place;
  place.Folder = folder;
  place.Name = [](int n) {
    return n == 0 ? std::string(kPhoto) : "photo-" + std::to_string(n) + ".jpg";
  };
  place.Overwrite = overwrite;
  place.ModifiedNs = modifiedNs;
  return place;
}

// ---------------------------------------------------------------------------------------------
// Every way a file is made, with each kind of time and without one, on each kind of file system.

struct TimeCase {
  const char* name;
  std::optional<int64_t> modifiedNs;  // none: the file has the moment it was written
};

enum class Way {
  Replaced,     // ReplaceFileContents over the photograph
  NewName,      // WriteNewFile at a free name
  NextName,     // WriteNewFile, its first name taken: the taken file stays as it was
  Overwritten,  // WriteNewFile with Overwrite over the photograph
};

struct WayCase {
  const char* name;
  Way way;
};

class KeptDate : public ::testing::TestWithParam<std::tuple<TimeCase, WayCase>> {};

TEST_P(KeptDate, TheFileHasExactlyTheTimeGivenOrAFreshOne) {
  const std::optional<int64_t> modifiedNs = std::get<0>(GetParam()).modifiedNs;
  const Way way = std::get<1>(GetParam()).way;
  for (const FileSystem fileSystem :
       {FileSystem::Full, FileSystem::NoUnnamedFiles, FileSystem::NoLinks}) {
    SCOPED_TRACE(NameOf(fileSystem));
    TempDir dir;
    const fs::path photo = dir / kPhoto;
    const Bytes old = RandomBytes(3000, 1);
    const Bytes data = RandomBytes(5000, 2);
    if (way != Way::NewName) {
      WriteFile(photo, old);
      SetModifiedNs(photo, kOldNs);
    }
    const int64_t before = NowNs();
    fs::path made;
    TFileIdentity identity;
    {
      FileCallsGuard guard;
      Imitate(fileSystem);
      if (way == Way::Replaced) {
        const TLoadedFile read = ReadWholeFile(photo);
        made = photo;
        identity = ReplaceFileContents(photo, data, TExpectedFile{read.Identity, read.Bytes.Span()},
                                       modifiedNs);
      } else {
        const TWrittenFile written =
            WriteNewFile(PlaceIn(dir.Path(), way == Way::Overwritten, modifiedNs), data);
        made = written.Path;
        identity = written.Identity;
      }
    }
    const int64_t after = NowNs();

    EXPECT_EQ(made, way == Way::NextName ? dir / "photo-1.jpg" : photo);
    EXPECT_TRUE(ReadFile(made) == data);
    struct stat st;
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(identity.Device, st.st_dev);
    EXPECT_EQ(identity.Inode, st.st_ino);
    EXPECT_EQ(identity.ModifiedNs, ModifiedNsAt(made)) << "the identity is the file's as made";
    if (modifiedNs) {
      EXPECT_EQ(ModifiedNsAt(made), *modifiedNs);
    } else {
      // The kernel stamps files from a coarse clock that may lag the one read here: a second's
      // room either side tells "now" from a kept date all the same.
      EXPECT_GE(ModifiedNsAt(made), before - 1000000000);
      EXPECT_LE(ModifiedNsAt(made), after + 1000000000);
    }
    if (way == Way::NextName) {
      EXPECT_TRUE(ReadFile(photo) == old);
      EXPECT_EQ(ModifiedNsAt(photo), kOldNs) << "the taken name keeps its own date";
    }
    EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
  }
}

std::string KeptDateName(const ::testing::TestParamInfo<std::tuple<TimeCase, WayCase>>& row) {
  return std::string(std::get<1>(row.param).name) + "_" + std::get<0>(row.param).name;
}

INSTANTIATE_TEST_SUITE_P(
    Times, KeptDate,
    ::testing::Combine(
        ::testing::Values(TimeCase{"NoTimeGiven", std::nullopt},
                          TimeCase{"WithNanoseconds", int64_t{1700000000} * 1000000000 + 123456789},
                          TimeCase{"WholeSecond", int64_t{1000000000} * 1000000000},
                          TimeCase{"OneNanosecondBeforeTheEpoch", int64_t{-1}},
                          TimeCase{"In1960WithNanoseconds",
                                   int64_t{-315619200} * 1000000000 + 987654321}),
        ::testing::Values(WayCase{"Replaced", Way::Replaced}, WayCase{"NewName", Way::NewName},
                          WayCase{"NextName", Way::NextName},
                          WayCase{"Overwritten", Way::Overwritten})),
    KeptDateName);

// ---------------------------------------------------------------------------------------------
// The time is the file's before its data is flushed and before any name shows it, so that neither
// a crash nor a reader ever finds the new file with another date, and no second flush is needed.

constexpr int64_t kGivenNs = int64_t{1234567890} * 1000000000 + 13579;

std::vector<int64_t> gFlushedTimes;  // of each regular file flushed
std::vector<int64_t> gNamedTimes;    // of each file as a name is given to it or moved onto it

void RecordFlushed(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    gFlushedTimes.push_back(int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  }
}

void RecordNamed(int folder, const char* name, int flags) {
  struct stat st;
  if (::fstatat(folder, name, &st, flags) == 0 && S_ISREG(st.st_mode)) {
    gNamedTimes.push_back(int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec);
  }
}

TEST(KeptDateOrder, SetBeforeTheFlushAndBeforeAnyName) {
  for (const FileSystem fileSystem :
       {FileSystem::Full, FileSystem::NoUnnamedFiles, FileSystem::NoLinks}) {
    for (const WayCase& row : {WayCase{"Replaced", Way::Replaced}, WayCase{"NewName", Way::NewName},
                               WayCase{"Overwritten", Way::Overwritten}}) {
      SCOPED_TRACE(NameOf(fileSystem) + " " + row.name);
      const Way way = row.way;
      TempDir dir;
      const fs::path photo = dir / kPhoto;
      if (way != Way::NewName) WriteFile(photo, RandomBytes(3000, 1));
      const Bytes data = RandomBytes(5000, 2);
      gFlushedTimes.clear();
      gNamedTimes.clear();
      {
        FileCallsGuard guard;
        FileCalls().Fsync = [](int fd) {
          RecordFlushed(fd);
          return ::fsync(fd);
        };
        FileCalls().Link = [](int fromFolder, const char* from, int toFolder, const char* to,
                              int flags) {
          const int follow = (flags & AT_SYMLINK_FOLLOW) != 0 ? 0 : AT_SYMLINK_NOFOLLOW;
          RecordNamed(fromFolder, from, follow | (flags & AT_EMPTY_PATH));
          return ::linkat(fromFolder, from, toFolder, to, flags);
        };
        FileCalls().Rename = [](int from, const char* a, int to, const char* b, unsigned flags) {
          RecordNamed(from, a, AT_SYMLINK_NOFOLLOW);
          return ::renameat2(from, a, to, b, flags);
        };
        Imitate(fileSystem);
        if (way == Way::Replaced) {
          const TLoadedFile read = ReadWholeFile(photo);
          (void)ReplaceFileContents(photo, data, TExpectedFile{read.Identity, read.Bytes.Span()},
                                    kGivenNs);
        } else {
          (void)WriteNewFile(PlaceIn(dir.Path(), way == Way::Overwritten, kGivenNs), data);
        }
      }
      EXPECT_EQ(gFlushedTimes, std::vector<int64_t>{kGivenNs});
      ASSERT_FALSE(gNamedTimes.empty());
      for (const int64_t named : gNamedTimes) EXPECT_EQ(named, kGivenNs);
      EXPECT_EQ(ModifiedNsAt(photo), kGivenNs);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Another program changes the file after ours has its time and before the rename: its file wins
// with its own date, and our date is found nowhere.

constexpr int64_t kOurNs = int64_t{1500000000} * 1000000000 + 424242;
constexpr int64_t kTheirNs = int64_t{1600000000} * 1000000000 + 777;

enum class Moment {
  Flush,     // ReplaceFileContents, while our file is flushed
  Close,     // ReplaceFileContents, once our file is named and closed
  Exchange,  // WriteNewFile with Overwrite, right before our file is exchanged for the old one
};
enum class Change { RewrittenInPlace, ReplacedByRename };

struct ChangeCase {
  const char* name;
  Moment moment;
  Change change;
  FileSystem fileSystem;
};

// The fakes keep their state here; function pointers cannot capture.
fs::path gPhoto;
Change gChange;
bool gChanged = false;
FileState gTheirs;

// The other program saves its own version with its own date, once.
void ChangeOnce() {
  if (gChanged) return;
  gChanged = true;
  const Bytes theirs = RandomBytes(4000, 3);
  if (gChange == Change::RewrittenInPlace) {
    WriteFile(gPhoto, theirs);
    SetModifiedNs(gPhoto, kTheirNs);
  } else {
    const fs::path side = gPhoto.parent_path() / "other-program.tmp";
    WriteFile(side, theirs);
    SetModifiedNs(side, kTheirNs);
    ASSERT_EQ(::rename(side.c_str(), gPhoto.c_str()), 0);
  }
  gTheirs = Capture(gPhoto);
}

class DateOfAChangedFile : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(DateOfAChangedFile, TheOtherProgramsFileKeepsItsDateAndBytes) {
  const ChangeCase& row = GetParam();
  TempDir dir;
  gPhoto = dir / kPhoto;
  gChange = row.change;
  gChanged = false;
  WriteFile(gPhoto, RandomBytes(3000, 1));
  SetModifiedNs(gPhoto, kOldNs);
  const TLoadedFile read = ReadWholeFile(gPhoto);
  const Bytes data = RandomBytes(5000, 2);
  std::string message;
  {
    FileCallsGuard guard;
    Imitate(row.fileSystem);
    switch (row.moment) {
      case Moment::Flush:
        FileCalls().Fsync = [](int fd) {
          ChangeOnce();
          return ::fsync(fd);
        };
        break;
      case Moment::Close:
        FileCalls().Close = [](int fd) {
          ChangeOnce();
          return ::close(fd);
        };
        break;
      case Moment::Exchange:
        FileCalls().Rename = [](int from, const char* a, int to, const char* b, unsigned flags) {
          if ((flags & RENAME_EXCHANGE) != 0) ChangeOnce();
          return ::renameat2(from, a, to, b, flags);
        };
        break;
    }
    message = MessageOf([&] {
      if (row.moment == Moment::Exchange) {
        (void)WriteNewFile(PlaceIn(dir.Path(), true, kOurNs), data);
      } else {
        (void)ReplaceFileContents(gPhoto, data, TExpectedFile{read.Identity, read.Bytes.Span()},
                                  kOurNs);
      }
    });
  }
  ASSERT_TRUE(gChanged);
  EXPECT_EQ(message, "Cannot create file \"" + gPhoto.string() +
                         "\". The file was changed by another program.");
  ExpectSame(gTheirs, Capture(gPhoto), "the other program's file");
  EXPECT_EQ(gTheirs.modifiedNs, kTheirNs);
  EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    EXPECT_NE(ModifiedNsAt(entry.path()), kOurNs) << entry.path() << " has our date";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, DateOfAChangedFile,
    ::testing::Values(
        ChangeCase{"RewrittenWhileFlushed", Moment::Flush, Change::RewrittenInPlace,
                   FileSystem::Full},
        ChangeCase{"ReplacedWhileFlushed", Moment::Flush, Change::ReplacedByRename,
                   FileSystem::Full},
        ChangeCase{"RewrittenOnceNamed", Moment::Close, Change::RewrittenInPlace, FileSystem::Full},
        ChangeCase{"ReplacedOnceNamed", Moment::Close, Change::ReplacedByRename, FileSystem::Full},
        ChangeCase{"ReplacedOnceNamedUnderATemporaryName", Moment::Close, Change::ReplacedByRename,
                   FileSystem::NoUnnamedFiles},
        ChangeCase{"ReplacedOnceNamedWithoutLinks", Moment::Close, Change::ReplacedByRename,
                   FileSystem::NoLinks},
        ChangeCase{"ReplacedBeforeTheExchange", Moment::Exchange, Change::ReplacedByRename,
                   FileSystem::Full},
        ChangeCase{"ReplacedBeforeTheExchangeUnderATemporaryName", Moment::Exchange,
                   Change::ReplacedByRename, FileSystem::NoUnnamedFiles}),
    CaseName());

}  // namespace
}  // namespace kit

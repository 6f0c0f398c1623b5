// Files committed together, when one of them fails on the way: every failure is told, whatever
// the answer; every photograph is itself or its whole thumbnail beside its whole kept original;
// and access given to a photograph between its thumbnail's writing and its commit (an attribute,
// an owner) is never undone.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "BatchRun.h"
#include "Journal.h"
#include "Kit.h"

namespace kit {
namespace {

constexpr int kFiles = 12;
constexpr int kFailingFile = 4;

// The seam's fakes read from here; function pointers cannot capture.
std::atomic<int> gRenamed{0};
std::atomic<bool> gFailed{false};

std::string NameOfDescriptor(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool IsFolder(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

enum class Failing { FolderFlushAfterRenames, Rename, JournalFlush };

struct FailCase {
  const char* name;
  Failing failing;
  TFailureChoice answer;
};

void PrintTo(const FailCase& row, std::ostream* os) {
  *os << row.name;
}

void InstallFailure(Failing failing) {
  gRenamed = 0;
  gFailed = false;
  TFileCalls& calls = FileCalls();
  calls.Rename = [](int fromFolder, const char* from, int toFolder, const char* to,
                    unsigned flags) {
    // The photographs' own names, not the temporaries'.
    if (std::strncmp(to, "p", 1) == 0 && std::strstr(to, "_orig") == nullptr) ++gRenamed;
    return ::renameat2(fromFolder, from, toFolder, to, flags);
  };
  switch (failing) {
    case Failing::FolderFlushAfterRenames:
      calls.Fsync = [](int fd) {
        if (IsFolder(fd) && gRenamed >= kFailingFile && !gFailed.exchange(true)) {
          errno = EIO;
          return -1;
        }
        return ::fsync(fd);
      };
      break;
    case Failing::Rename:
      calls.Rename = [](int fromFolder, const char* from, int toFolder, const char* to,
                        unsigned flags) {
        if (std::string(to) == "p" + std::to_string(kFailingFile) + ".jpg") {
          errno = EIO;
          return -1;
        }
        return ::renameat2(fromFolder, from, toFolder, to, flags);
      };
      break;
    case Failing::JournalFlush:
      calls.Fsync = [](int fd) {
        if (NameOfDescriptor(fd).find("kept-originals") != std::string::npos &&
            !gFailed.exchange(true)) {
          errno = EIO;
          return -1;
        }
        return ::fsync(fd);
      };
      break;
  }
}

struct TellingObserver : TBatchObserver {
  TFailureChoice answer = TFailureChoice::Skip;
  std::set<std::size_t> made;
  std::set<std::size_t> failed;
  void FileMade(std::size_t index) override { made.insert(index); }
  TFailureChoice FileFailed(std::size_t index, const TFailure&) override {
    failed.insert(index);
    return answer;
  }
};

class GroupFailure : public testing::TestWithParam<FailCase> {};

TEST_P(GroupFailure, EveryFailureIsToldAndEveryPhotographKept) {
  const FailCase& row = GetParam();
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<Bytes> photos;
  for (int i = 0; i < kFiles; ++i) {
    photos.push_back(Photo(320, 240, i % 2 == 1, static_cast<uint32_t>(500 + i)));
    paths.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
    WriteFile(paths.back(), photos.back());
  }
  TBatchOptions options;
  options.Jobs = 4;
  options.KeepOriginal = true;
  TellingObserver observer;
  observer.answer = row.answer;
  TBatchResult result;
  {
    FileCallsGuard guard;
    InstallFailure(row.failing);
    result = RunBatch(paths, options, observer);
  }
  EXPECT_FALSE(observer.failed.empty());
  EXPECT_EQ(result.Made, observer.made.size());
  EXPECT_EQ(std::set<std::size_t>(result.Skipped.begin(), result.Skipped.end()).size() +
                (result.StoppedAtFailure ? 1 : 0),
            observer.failed.size());
  EXPECT_EQ(result.Made + observer.failed.size() + result.NotReached, paths.size());
  EXPECT_EQ(result.Stopped, row.answer == TFailureChoice::Stop);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i].filename().string());
    const Bytes now = ReadFile(paths[i]);
    const fs::path copy = dir / ("p" + std::to_string(i) + "_orig.jpg");
    if (now == photos[i]) {
      EXPECT_FALSE(observer.made.contains(i));
      if (fs::exists(copy)) EXPECT_TRUE(ReadFile(copy) == photos[i]);
      continue;
    }
    // Replaced: its whole thumbnail, and its whole original beside it, told made or failed
    // (a replacement whose folder could not be flushed is not made).
    EXPECT_TRUE(VerifyJpeg(now, 200, 200));
    EXPECT_TRUE(ReadFile(copy) == photos[i]);
    EXPECT_TRUE(observer.made.contains(i) || observer.failed.contains(i));
  }
  // With Skip, the run goes on to make every file that did not fail.
  if (row.answer == TFailureChoice::Skip) {
    EXPECT_EQ(result.Made + observer.failed.size(), paths.size());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Failures, GroupFailure,
    testing::Values(FailCase{"FolderFlushAfterRenamesSkipped", Failing::FolderFlushAfterRenames,
                             TFailureChoice::Skip},
                    FailCase{"FolderFlushAfterRenamesStopped", Failing::FolderFlushAfterRenames,
                             TFailureChoice::Stop},
                    FailCase{"RenameSkipped", Failing::Rename, TFailureChoice::Skip},
                    FailCase{"RenameStopped", Failing::Rename, TFailureChoice::Stop},
                    FailCase{"JournalFlushSkipped", Failing::JournalFlush, TFailureChoice::Skip},
                    FailCase{"JournalFlushStopped", Failing::JournalFlush, TFailureChoice::Stop}),
    [](const auto& row) { return std::string(row.param.name); });

// Access given to a photograph after its thumbnail was written ahead with the photograph's
// access, while the files before it are committed: another program's change, which wins. Each
// file is either made with the access its photograph has now, or left as it is and failed,
// never made with the access it had before.
enum class AccessChange { Attribute, Owner };

struct AccessCase {
  const char* name;
  AccessChange change;
  bool keepOriginal;
};

void PrintTo(const AccessCase& row, std::ostream* os) {
  *os << row.name;
}

class GroupAccess : public testing::TestWithParam<AccessCase> {};

std::vector<fs::path> gPhotos;
AccessChange gChange;
std::atomic<bool> gChanged{false};

// Once, at the first flush of the run (a thumbnail's, or a whole file system's), every photograph
// gets its new access.
void ChangeEveryPhotograph() {
  if (gChanged.exchange(true)) return;
  for (const fs::path& photo : gPhotos) {
    if (gChange == AccessChange::Attribute) {
      (void)::setxattr(photo.c_str(), "user.album", "new", 3, 0);
    } else {
      (void)::chown(photo.c_str(), 4242, 4242);
    }
  }
}

TEST_P(GroupAccess, APhotographsNewAccessIsNeverUndone) {
  const AccessCase& row = GetParam();
  if (row.change == AccessChange::Owner && ::geteuid() != 0) {
    GTEST_SKIP() << "giving a file to another owner needs root";
  }
  TempDir dir;
  std::vector<Bytes> photos;
  gPhotos.clear();
  gChange = row.change;
  gChanged = false;
  for (int i = 0; i < kFiles; ++i) {
    gPhotos.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
    photos.push_back(Photo(320, 240, false, static_cast<uint32_t>(700 + i)));
    WriteFile(gPhotos.back(), photos.back());
    if (::setxattr(gPhotos.back().c_str(), "user.album", "old", 3, 0) != 0) {
      GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
  }
  TBatchOptions options;
  options.Jobs = 4;
  options.KeepOriginal = row.keepOriginal;
  TellingObserver observer;
  TBatchResult result;
  {
    FileCallsGuard guard;
    FileCalls().Fsync = [](int fd) {
      struct stat st;
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) ChangeEveryPhotograph();
      return ::fsync(fd);
    };
    FileCalls().SyncFs = [](int fd) {
      ChangeEveryPhotograph();
      return ::syncfs(fd);
    };
    result = RunBatch(gPhotos, options, observer);
  }
  EXPECT_TRUE(gChanged);
  EXPECT_EQ(result.Made + observer.failed.size(), gPhotos.size());
  for (std::size_t i = 0; i < gPhotos.size(); ++i) {
    const fs::path& path = gPhotos[i];
    SCOPED_TRACE(path.filename().string());
    char value[8] = {};
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    const bool hasNewAccess =
        row.change == AccessChange::Attribute
            ? ::getxattr(path.c_str(), "user.album", value, sizeof value) == 3 &&
                  std::string(value) == "new"
            : st.st_uid == 4242 && st.st_gid == 4242;
    EXPECT_TRUE(hasNewAccess);
    if (observer.made.contains(i)) {
      EXPECT_TRUE(VerifyJpeg(ReadFile(path), 200, 200));
    } else {
      EXPECT_TRUE(observer.failed.contains(i));
      EXPECT_TRUE(ReadFile(path) == photos[i]);
      EXPECT_FALSE(fs::exists(dir / ("p" + std::to_string(i) + "_orig.jpg")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, GroupAccess,
    testing::Values(AccessCase{"AttributeKeepingOriginals", AccessChange::Attribute, true},
                    AccessCase{"Attribute", AccessChange::Attribute, false},
                    AccessCase{"OwnerKeepingOriginals", AccessChange::Owner, true},
                    AccessCase{"Owner", AccessChange::Owner, false}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kit

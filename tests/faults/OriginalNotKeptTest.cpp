// A copy of an original that cannot be made: the message says why, the run passes over the file
// only when asked to, and a file passed over is exactly as it was, with no copy and nothing of ours
// beside it. Someone else's file under the copy's name is never touched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "BatchRun.h"
#include "Kit.h"

namespace kit {
namespace {

constexpr char kFirstSentence[] = "Failed to save original - exiting to avoid loss! ";

// The seam's fakes read from here; function pointers cannot capture.
int gRefusal = 0;
std::string gIntruder;

// The folder refuses every new entry, as a folder without write permission or a read-only file
// system does, while the photograph itself stays readable.
void RefuseNewEntries(int error) {
  gRefusal = error;
  TFileCalls& calls = FileCalls();
  calls.Open = [](int folder, const char* path, int flags, mode_t mode) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
      errno = gRefusal;
      return -1;
    }
    return ::openat(folder, path, flags, mode);
  };
  calls.Link = [](int, const char*, int, const char*, int) {
    errno = gRefusal;
    return -1;
  };
}

struct NotKeptCase {
  const char* name;
  void (*prepare)(const fs::path& copy);  // before the run, outside the seam
  void (*install)();                      // the seam during the run
  std::string reason;                     // with "%copy" for the copy's path
};

struct Answering : TBatchObserver {
  TFailureChoice answer = TFailureChoice::Skip;
  std::vector<TFailure> failures;
  std::vector<std::size_t> made;
  void FileMade(std::size_t index) override { made.push_back(index); }
  TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
    failures.push_back(failure);
    return answer;
  }
};

class OriginalNotKept : public ::testing::TestWithParam<NotKeptCase> {};

TEST_P(OriginalNotKept, SaysWhyAndIsPassedOverWhenAskedLeavingThePhotographAsItWas) {
  const NotKeptCase& row = GetParam();
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  const fs::path copy = dir / "photo_orig.jpg";
  WriteFile(photo, Photo(320, 240));
  row.prepare(copy);
  const FileState before = Capture(photo);
  const bool copyThere = fs::exists(fs::symlink_status(copy));
  const FileState copyBefore = copyThere ? Capture(copy) : FileState{};
  Answering observer;
  TBatchOptions options;
  options.KeepOriginal = true;
  options.Jobs = 1;
  TBatchResult result;
  {
    FileCallsGuard guard;
    row.install();
    result = RunBatch({photo}, options, observer);
  }
  ASSERT_EQ(observer.failures.size(), 1u);
  std::string reason = row.reason;
  if (const auto at = reason.find("%copy"); at != std::string::npos) {
    reason.replace(at, 5, copy.string());
  }
  EXPECT_EQ(observer.failures[0].Message, kFirstSentence + reason);
  EXPECT_TRUE(observer.failures[0].AskEachTime);
  EXPECT_FALSE(result.Stopped);
  EXPECT_EQ(result.Skipped, std::vector<std::size_t>{0});
  EXPECT_TRUE(observer.made.empty());
  ExpectSame(before, Capture(photo), "the photograph");
  if (copyThere) {
    ExpectSame(copyBefore, Capture(copy), "the other file");
    EXPECT_EQ(StrayNames(dir.Path(), {"photo_orig.jpg"}), std::vector<std::string>{});
  } else {
    EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
  }
}

void Nothing(const fs::path&) {}
void NoFault() {}

INSTANTIATE_TEST_SUITE_P(
    Reasons, OriginalNotKept,
    ::testing::Values(
        NotKeptCase{"NameTakenByAnotherFile",
                    [](const fs::path& copy) {
                      WriteFile(copy, Bytes{'n', 'o', 't', 'e'});
                    },
                    NoFault, "The name \"%copy\" is taken by another file."},
        NotKeptCase{"NameTakenByALink",
                    [](const fs::path& copy) { fs::create_symlink("elsewhere.jpg", copy); },
                    NoFault, "The name \"%copy\" is taken by another file."},
        // Where the copy is one of bytes, the disk fills after its first part: that part goes.
        NotKeptCase{"NoRoom", Nothing,
                    [] {
                      Imitate(FileSystem::NoLinks);
                      InstallFault(Fault::ShortWriteThenFails);
                    },
                    "There is no room left on the disk for the copy."},
        NotKeptCase{"NoPermission", Nothing, [] { RefuseNewEntries(EACCES); },
                    "There is no permission to make \"%copy\"."},
        NotKeptCase{"ReadOnlyFileSystem", Nothing, [] { RefuseNewEntries(EROFS); },
                    "The disk holding the photograph is read-only."},
        // The copy is made but its folder cannot be flushed: a copy that may not survive a crash
        // is taken back.
        NotKeptCase{"OtherwiseTheSystemsOwnWords", Nothing, [] { InstallFault(Fault::FsyncFails); },
                    "Input/output error."}),
    CaseName());

// The copy is whole and named, and then its close fails: it is taken back, but only the very file
// that was made. Another program that put its own file at that name in the meantime keeps it.
TEST(OriginalNotKept, TakingBackACopyNeverRemovesAnotherProgramsFile) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  WriteFile(photo, Photo(320, 240));
  const FileState before = Capture(photo);
  gIntruder = (dir / "intruder").string();
  Answering observer;
  TBatchOptions options;
  options.KeepOriginal = true;
  options.Jobs = 1;
  TBatchResult result;
  {
    FileCallsGuard guard;
    Imitate(FileSystem::NoLinks);  // the copy is written, named, then closed
    FileCalls().Close = [](int fd) {
      char target[4096] = {};
      const std::string self = "/proc/self/fd/" + std::to_string(fd);
      const ssize_t n = ::readlink(self.c_str(), target, sizeof target - 1);
      const std::string name(target, n > 0 ? static_cast<std::size_t>(n) : 0);
      if (!name.ends_with("/photo_orig.jpg")) return ::close(fd);
      WriteFile(gIntruder, Bytes{'t', 'h', 'e', 'i', 'r', 's'});
      ::rename(gIntruder.c_str(), name.c_str());
      ::close(fd);
      errno = EIO;
      return -1;
    };
    result = RunBatch({photo}, options, observer);
  }
  ASSERT_EQ(observer.failures.size(), 1u);
  EXPECT_EQ(observer.failures[0].Message, std::string(kFirstSentence) + "Input/output error.");
  EXPECT_EQ(result.Skipped, std::vector<std::size_t>{0});
  ExpectSame(before, Capture(photo), "the photograph");
  EXPECT_TRUE(ReadFile(dir / "photo_orig.jpg") == (Bytes{'t', 'h', 'e', 'i', 'r', 's'}));
  EXPECT_EQ(StrayNames(dir.Path(), {"photo_orig.jpg"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kit

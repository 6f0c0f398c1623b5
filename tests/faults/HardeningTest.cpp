// What an outside probe of the batch found, each made a test: another program saving the photo
// while its original is kept, ACLs and extended attributes, overlayfs, file systems without links
// or unnamed files killed midway, a sparse giant, a run by root on a user's photo, work bombs, an
// APP1 flood, timestamps too coarse to show a change, paths as long as the system allows, and
// folders that cannot be flushed.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

#include "BatchRun.h"
#include "Kit.h"

namespace kit {
namespace {

// Hears a run and answers every failure with Skip, so that one run shows what happens to each
// file.
struct Recorder : TBatchObserver {
  std::vector<std::size_t> made;
  std::vector<std::pair<std::size_t, std::string>> failed;
  void FileMade(std::size_t index) override { made.push_back(index); }
  TFailureChoice FileFailed(std::size_t index, const TFailure& failure) override {
    failed.emplace_back(index, failure.Message);
    return TFailureChoice::Skip;
  }
};

TBatchOptions Keeping(bool keepOriginal = true, unsigned jobs = 2) {
  TBatchOptions options;
  options.KeepOriginal = keepOriginal;
  options.Jobs = jobs;
  return options;
}

std::string Changed(const fs::path& path) {
  return "Cannot create file \"" + path.string() + "\". The file was changed by another program.";
}

// ---------------------------------------------------------------------------------------------
// Another program saves version B while the batch holds version A: the copy of the original and
// the thumbnail come from one version, or the file fails and nothing of ours is left.

enum class Saving {
  ByRename,        // as editors save: a new file renamed over the old one
  InPlaceSameTime  // as cp, rsync --inplace -t or exiftool -P: the same file rewritten, mtime kept
};

struct RaceCase {
  std::string name;
  FileSystem fileSystem;
  Saving saving;
};

class KeepOriginalRace : public testing::TestWithParam<RaceCase> {};

fs::path gRacePath;
Bytes gVersionB;
std::atomic<bool> gSaved{false};

void SaveVersionB(Saving saving) {
  if (saving == Saving::ByRename) {
    ReplaceFile(gRacePath, gVersionB);
    return;
  }
  struct stat before;
  ASSERT_EQ(::stat(gRacePath.c_str(), &before), 0);
  const int fd = ::open(gRacePath.c_str(), O_WRONLY | O_TRUNC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, gVersionB.data(), gVersionB.size()),
            static_cast<ssize_t>(gVersionB.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

TEST_P(KeepOriginalRace, TheCopyIsOfTheVersionTheThumbnailIsMadeFrom) {
  TempDir dir;
  gRacePath = dir / "x.jpg";
  const Bytes versionA = Photo(800, 600, false, 1);
  gVersionB = Photo(800, 600, false, 2);
  gVersionB.resize(versionA.size(), 0);  // the same size, as a careful rewrite often has
  WriteFile(gRacePath, versionA);
  WriteFile(dir / "y.jpg", Photo(640, 480, false, 3));

  Recorder recorder;
  {
    FileCallsGuard guard;
    Imitate(GetParam().fileSystem);
    gSaved = false;
    // Right after the batch has read x.jpg whole, before anything is committed.
    static Saving saving;
    saving = GetParam().saving;
    FileCalls().Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      const ssize_t n = ::read(fd, buffer, count);
      char link[64];
      char target[4096];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t length = ::readlink(link, target, sizeof target - 1);
      if (n > 0 && length > 0 &&
          std::string(target, static_cast<std::size_t>(length)) == gRacePath.string() &&
          !gSaved.exchange(true)) {
        SaveVersionB(saving);
      }
      return n;
    };
    RunBatch({gRacePath, dir / "y.jpg"}, Keeping(true, 1), recorder);
  }
  ASSERT_TRUE(gSaved);
  ASSERT_EQ(recorder.failed.size(), 1u);
  EXPECT_EQ(recorder.failed[0].second, Changed(gRacePath));
  EXPECT_EQ(recorder.made, std::vector<std::size_t>{1});
  EXPECT_TRUE(ReadFile(gRacePath) == gVersionB) << "the other program's version is kept";
  EXPECT_FALSE(fs::exists(dir / "x_orig.jpg")) << "a failed file leaves no copy";
  EXPECT_TRUE(fs::exists(dir / "y_orig.jpg"));
  EXPECT_EQ(StrayNames(dir.Path(), {"y_orig.jpg"}), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Savings, KeepOriginalRace,
    testing::Values(RaceCase{"LinkedByRename", FileSystem::Full, Saving::ByRename},
                    RaceCase{"LinkedInPlace", FileSystem::Full, Saving::InPlaceSameTime},
                    RaceCase{"CopiedByRename", FileSystem::NoLinks, Saving::ByRename},
                    RaceCase{"CopiedInPlace", FileSystem::NoLinks, Saving::InPlaceSameTime}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Access kept exactly: the ACL (whose mask the group bits are), user.* attributes, the mode; and a
// folder's default ACL widens nothing.

constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kMask = 0x10, kOther = 0x20;

// A POSIX ACL as the kernel stores it in system.posix_acl_access: version 2, then (tag, perm, id).
std::string Acl(std::vector<std::tuple<uint16_t, uint16_t, uint32_t>> entries) {
  std::string value(4, '\0');
  value[0] = 2;
  for (const auto& [tag, perm, id] : entries) {
    char entry[8];
    std::memcpy(entry, &tag, 2);
    std::memcpy(entry + 2, &perm, 2);
    std::memcpy(entry + 4, &id, 4);
    value.append(entry, 8);
  }
  return value;
}

std::string SharedWithNobody() {
  return Acl({{kUserObj, 6, ~0u},
              {kUser, 6, kNobody},
              {kGroupObj, 0, ~0u},
              {kMask, 6, ~0u},
              {kOther, 0, ~0u}});
}

std::optional<std::string> Attribute(const fs::path& path, const char* name) {
  char value[1024];
  const ssize_t n = ::getxattr(path.c_str(), name, value, sizeof value);
  if (n < 0) return std::nullopt;
  return std::string(value, static_cast<std::size_t>(n));
}

mode_t ModeOf(const fs::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

class AccessKept : public testing::TestWithParam<FileSystem> {};

TEST_P(AccessKept, AclAndAttributesOfTheOriginalReachTheThumbnailAndTheCopy) {
  TempDir dir;
  const fs::path photo = dir / "x.jpg";
  WriteFile(photo, Photo(640, 480));
  ASSERT_EQ(::chmod(photo.c_str(), 0600), 0);
  const std::string acl = SharedWithNobody();
  if (::setxattr(photo.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
    GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
  }
  const bool userAttributes = ::setxattr(photo.c_str(), "user.origin", "camera", 6, 0) == 0;
  const mode_t mode = ModeOf(photo);
  ASSERT_EQ(mode, 0660) << "the group bits are the mask";

  Recorder recorder;
  {
    FileCallsGuard guard;
    Imitate(GetParam());
    RunBatch({photo}, Keeping(), recorder);
  }
  ASSERT_EQ(recorder.made, std::vector<std::size_t>{0}) << recorder.failed.size();
  for (const fs::path& kept : {photo, dir / "x_orig.jpg"}) {
    SCOPED_TRACE(kept.filename().string());
    EXPECT_EQ(Attribute(kept, "system.posix_acl_access"), acl);
    EXPECT_EQ(ModeOf(kept), mode);
    if (userAttributes) {
      EXPECT_EQ(Attribute(kept, "user.origin"), "camera");
    }
  }
  EXPECT_TRUE(IsThumbnail(ReadFile(photo)));
}

TEST_P(AccessKept, AFoldersDefaultAclWidensNothing) {
  TempDir dir;
  const std::string open = Acl({{kUserObj, 7, ~0u},
                                {kUser, 7, kNobody},
                                {kGroupObj, 7, ~0u},
                                {kMask, 7, ~0u},
                                {kOther, 7, ~0u}});
  if (::setxattr(dir.Path().c_str(), "system.posix_acl_default", open.data(), open.size(), 0) !=
      0) {
    GTEST_SKIP() << "no default ACLs here: " << std::strerror(errno);
  }
  const fs::path photo = dir / "x.jpg";
  WriteFile(photo, Photo(640, 480));
  ASSERT_EQ(::removexattr(photo.c_str(), "system.posix_acl_access"), 0);
  ASSERT_EQ(::chmod(photo.c_str(), 0600), 0);

  Recorder recorder;
  {
    FileCallsGuard guard;
    Imitate(GetParam());
    RunBatch({photo}, Keeping(), recorder);
  }
  ASSERT_EQ(recorder.made, std::vector<std::size_t>{0});
  for (const fs::path& kept : {photo, dir / "x_orig.jpg"}) {
    SCOPED_TRACE(kept.filename().string());
    EXPECT_EQ(Attribute(kept, "system.posix_acl_access"), std::nullopt);
    EXPECT_EQ(ModeOf(kept), 0600u);
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, AccessKept,
                         testing::Values(FileSystem::Full, FileSystem::NoLinks),
                         [](const auto& row) { return NameOf(row.param); });

// ---------------------------------------------------------------------------------------------
// Run by root on a user's photo: the copy belongs to the photo's owner, as the thumbnail does.

TEST(RootOnAUsersPhoto, TheCopyBelongsToTheOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  for (const FileSystem fileSystem : {FileSystem::Full, FileSystem::NoLinks}) {
    SCOPED_TRACE(NameOf(fileSystem));
    TempDir dir;
    const fs::path photo = dir / "x.jpg";
    WriteFile(photo, Photo(640, 480));
    ASSERT_EQ(::chown(photo.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chmod(photo.c_str(), 0600), 0);
    Recorder recorder;
    {
      FileCallsGuard guard;
      Imitate(fileSystem);
      RunBatch({photo}, Keeping(), recorder);
    }
    ASSERT_EQ(recorder.made, std::vector<std::size_t>{0});
    for (const fs::path& kept : {photo, dir / "x_orig.jpg"}) {
      const FileState state = Capture(kept);
      EXPECT_EQ(state.owner, kNobody) << kept;
      EXPECT_EQ(state.group, kNobody) << kept;
      EXPECT_EQ(state.mode & 07777, 0600u) << kept;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// overlayfs, as live systems and containers have: the files of the lower layer are made in one
// run, their copies too.

TEST(Overlayfs, LowerLayerPhotosAreMade) {
  TempDir dir;
  for (const char* part : {"lower", "upper", "work", "merged"}) fs::create_directories(dir / part);
  std::vector<Bytes> photos;
  for (int i = 0; i < 3; ++i) {
    photos.push_back(Photo(640, 480, i == 1, 20 + static_cast<uint32_t>(i)));
    WriteFile(dir / "lower" / ("p" + std::to_string(i) + ".jpg"), photos.back());
  }
  const std::string options = "lowerdir=" + (dir / "lower").string() +
                              ",upperdir=" + (dir / "upper").string() +
                              ",workdir=" + (dir / "work").string();
  if (::mount("overlay", (dir / "merged").c_str(), "overlay", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "cannot mount overlayfs here: " << std::strerror(errno);
  }
  std::vector<fs::path> paths;
  for (int i = 0; i < 3; ++i) paths.push_back(dir / "merged" / ("p" + std::to_string(i) + ".jpg"));
  Recorder recorder;
  RunBatch(paths, Keeping(), recorder);
  Recorder again;
  std::vector<fs::path> fresh;
  // Without copies as well, on files the run above did not touch.
  for (int i = 0; i < 2; ++i) {
    fresh.push_back(dir / "merged" / ("q" + std::to_string(i) + ".jpg"));
  }
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    WriteFile(dir / "lower" / fresh[i].filename(), photos[i]);
  }
  RunBatch(fresh, Keeping(false), again);
  std::vector<std::string> messages;
  for (const auto& [index, message] : recorder.failed) messages.push_back(message);
  for (const auto& [index, message] : again.failed) messages.push_back(message);
  const bool made = recorder.made.size() == 3;
  for (int i = 0; made && i < 3; ++i) {
    EXPECT_TRUE(IsThumbnail(ReadFile(paths[static_cast<std::size_t>(i)])));
    EXPECT_TRUE(ReadFile(dir / "merged" / ("p" + std::to_string(i) + "_orig.jpg")) ==
                photos[static_cast<std::size_t>(i)]);
  }
  EXPECT_EQ(again.made.size(), 2u);
  ::umount2((dir / "merged").c_str(), MNT_DETACH);
  EXPECT_TRUE(made);
  EXPECT_EQ(messages, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------------------------
// A file system without links or unnamed files (FAT, exFAT), killed at any moment while keeping
// originals: no partial copy ever looks like a real one, and the next run clears what a killed
// run left.

TEST(KilledWithoutLinks, NoPartialCopyAndTheNextRunClearsTheRest) {
  TempDir dir;
  std::vector<Bytes> photos;
  std::vector<fs::path> paths;
  for (int i = 0; i < 4; ++i) {
    photos.push_back(Photo(1600, 1200, false, 40 + static_cast<uint32_t>(i)));
    paths.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> delays(0, 400000);
  for (int round = 0; round < 25 && !HasFailure(); ++round) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
      fs::remove(dir / ("p" + std::to_string(i) + "_orig.jpg"));
      WriteFile(paths[i], photos[i]);
    }
    const int delay = delays(random);
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      Imitate(FileSystem::NoLinks);
      Recorder recorder;
      RunBatch(paths, Keeping(), recorder);
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(delay));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const fs::path orig = dir / ("p" + std::to_string(i) + "_orig.jpg");
      const Bytes now = ReadFile(paths[i]);
      if (fs::exists(orig)) {
        EXPECT_TRUE(ReadFile(orig) == photos[i]) << "partial copy " << orig;
      }
      if (now != photos[i]) {
        EXPECT_TRUE(IsThumbnail(now)) << paths[i];
        EXPECT_TRUE(fs::exists(orig)) << "a thumbnail without its copy";
      }
    }
  }
  // What killed runs left is ours by name and held by nobody; once old enough, the next run
  // that writes into the folder removes it.
  const timespec old[2] = {{1, 0}, {1, 0}};
  for (const std::string& name : dir.Names()) {
    if (name.starts_with(".thumbwell-")) {
      ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), old, 0), 0);
    }
  }
  for (const fs::path& path : paths) fs::remove(dir / (path.stem().string() + "_orig.jpg"));
  Recorder recorder;
  {
    FileCallsGuard guard;
    Imitate(FileSystem::NoLinks);
    // Made again, thumbnails of the killed runs too: every file takes the road that clears.
    TBatchOptions again = Keeping();
    again.Again = true;
    RunBatch(paths, again, recorder);
  }
  EXPECT_EQ(recorder.made.size(), paths.size());
  EXPECT_EQ(StrayNames(dir.Path(), {"p0_orig.jpg", "p1_orig.jpg", "p2_orig.jpg", "p3_orig.jpg"}),
            std::vector<std::string>{});
}

// A live temporary of another run is never taken for a stale one: it is locked while it exists.
TEST(KilledWithoutLinks, AnotherRunsLiveTemporaryIsLeftAlone) {
  TempDir dir;
  const fs::path live = dir / ".thumbwell-0123456789abcdef.tmp";
  WriteFile(live, Bytes{1, 2, 3});
  const timespec old[2] = {{1, 0}, {1, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, live.c_str(), old, 0), 0);
  const int holder = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  // Held through another open file, as another run's lock would be.
  const fs::path photo = dir / "x.jpg";
  WriteFile(photo, Photo(320, 240));
  Recorder recorder;
  {
    FileCallsGuard guard;
    Imitate(FileSystem::NoLinks);
    RunBatch({photo}, Keeping(), recorder);
  }
  ::close(holder);
  EXPECT_EQ(recorder.made.size(), 1u);
  EXPECT_TRUE(fs::exists(live));
}

// ---------------------------------------------------------------------------------------------
// Checks that can refuse a file come before any copy: a sparse giant is refused at once.

TEST(RefusedBeforeAnyCopy, ASparseGiantLeavesNoCopy) {
  TempDir dir;
  const fs::path giant = dir / "giant.jpg";
  const Bytes head = Photo(64, 48);
  WriteFile(giant, head);
  ASSERT_EQ(::truncate(giant.c_str(), off_t{3} << 30), 0);
  const fs::path unreadable = dir / "not.jpg";
  WriteFile(unreadable, Bytes{'G', 'I', 'F', '8', '9', 'a'});
  Recorder recorder;
  RunBatch({giant, unreadable}, Keeping(), recorder);
  ASSERT_EQ(recorder.failed.size(), 2u);
  EXPECT_EQ(recorder.failed[0].second, CannotOpen(giant, EFBIG));
  EXPECT_EQ(recorder.failed[1].second, "This is not a JPEG file (JPEG error #53).");
  EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
}

// A replacement that fails after the copy was made takes the copy back.
TEST(RefusedBeforeAnyCopy, AReplacementThatFailsTakesTheCopyBack) {
  for (const FileSystem fileSystem : {FileSystem::Full, FileSystem::NoLinks}) {
    SCOPED_TRACE(NameOf(fileSystem));
    TempDir dir;
    const fs::path photo = dir / "x.jpg";
    const Bytes original = Photo(640, 480);
    WriteFile(photo, original);
    Recorder recorder;
    {
      FileCallsGuard guard;
      Imitate(fileSystem);
      FileCalls().Rename = [](int from, const char* a, int to, const char* b, unsigned flags) {
        // Only the replacement fails: the copy's own naming still works.
        if (flags == 0 && std::strstr(b, "_orig") == nullptr) {
          errno = EIO;
          return -1;
        }
        return ::renameat2(from, a, to, b, flags);
      };
      RunBatch({photo}, Keeping(), recorder);
    }
    ASSERT_EQ(recorder.failed.size(), 1u);
    EXPECT_EQ(recorder.failed[0].second, CannotCreate(photo, EIO));
    EXPECT_TRUE(ReadFile(photo) == original);
    EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
  }
}

// ---------------------------------------------------------------------------------------------
// A folder that cannot be flushed after a name in it changed: the copy of an original is taken
// back before anything is replaced; after the replacement the file fails and its copy stays, the
// only sure name of the original. A file system that does not flush folders at all (some FUSE
// ones say EINVAL) works.

struct FolderFlushCase {
  const char* name;
  int failingFlush;  // the first failing folder flush: 1 after the copy, 2 after the replacement
  int error;
  bool replaced;  // the photo is the thumbnail afterwards
  bool copyKept;
  const char* message;  // "" when the file is made; "create" for the replacement's own failure
};

int gFolderFlushes = 0;
int gFailingFlush = 0;
int gFlushError = 0;

class FolderFlush : public ::testing::TestWithParam<FolderFlushCase> {};

TEST_P(FolderFlush, TheFileFailsUnlessItsCopyAndThumbnailAreDurable) {
  const FolderFlushCase& row = GetParam();
  for (const FileSystem fileSystem : {FileSystem::Full, FileSystem::NoLinks}) {
    SCOPED_TRACE(NameOf(fileSystem));
    TempDir dir;
    const fs::path photo = dir / "x.jpg";
    const Bytes original = Photo(320, 240);
    WriteFile(photo, original);
    const FileState before = Capture(photo);
    Recorder recorder;
    TBatchResult result;
    {
      FileCallsGuard guard;
      Imitate(fileSystem);
      gFolderFlushes = 0;
      gFailingFlush = row.failingFlush;
      gFlushError = row.error;
      FileCalls().Fsync = [](int fd) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && ++gFolderFlushes >= gFailingFlush) {
          errno = gFlushError;
          return -1;
        }
        return ::fsync(fd);
      };
      result = RunBatch({photo}, Keeping(), recorder);
    }
    const std::string expected =
        std::string(row.message) == "create" ? CannotCreate(photo, row.error) : row.message;
    if (expected.empty()) {
      EXPECT_EQ(result.Made, 1u);
      EXPECT_TRUE(recorder.failed.empty());
    } else {
      EXPECT_EQ(result.Made, 0u);
      EXPECT_EQ(recorder.failed, (std::vector<std::pair<std::size_t, std::string>>{{0, expected}}));
    }
    if (row.replaced) {
      EXPECT_TRUE(IsThumbnail(ReadFile(photo)));
    } else {
      ExpectSame(before, Capture(photo), "photo");
    }
    if (row.copyKept) {
      EXPECT_TRUE(ReadFile(dir / "x_orig.jpg") == original);
      EXPECT_EQ(StrayNames(dir.Path(), {"x_orig.jpg"}), std::vector<std::string>{});
    } else {
      EXPECT_EQ(StrayNames(dir.Path()), std::vector<std::string>{});
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FolderFlush,
    ::testing::Values(FolderFlushCase{"FailsAfterTheCopy", 1, EIO, false, false,
                                      "Failed to save original - exiting to avoid loss! "
                                      "Input/output error."},
                      FolderFlushCase{"FailsAfterTheReplacement", 2, EIO, true, true, "create"},
                      FolderFlushCase{"NotFlushedByTheFileSystem", 1, EINVAL, true, true, ""}),
    CaseName());

// ---------------------------------------------------------------------------------------------
// Work bounded by what the file can hold, and metadata kept only as far as it is needed.

TEST(WorkBombs, TinyFilesThatDeclareHugeWorkAreRefused) {
  const struct {
    const char* name;
    Bytes stream;
  } cases[] = {
      // A few kilobytes of flat gray, arithmetic-coded, visited in each of 100 scans.
      {"scans", MakeJpeg({.width = 4096,
                          .height = 4096,
                          .components = 1,
                          .progressive = true,
                          .scanPerCoefficient = true,
                          .arithmetic = true,
                          .pattern = Pattern::Flat})},
      // A handful of scans over a picture whose coefficients alone would take gigabytes.
      {"coefficients",
       WithFrameSize(MakeJpeg({.width = 64, .height = 48, .progressive = true}), 40000, 6000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.stream.size(), 8192u);
    ChildLimits limits;
    limits.addressSpaceBytes = uint64_t{400} << 20;
    const ChildResult result = RunInChild(
        [&] { return MessageOf([&] { MakeThumbnail(c.stream, TThumbnailSettings{}); }); }, limits);
    EXPECT_TRUE(result.exited) << result.Describe();
    EXPECT_EQ(result.text,
              "The file is damaged: it claims far more picture than a file of its size can hold.");
  }
}

// Thousands of APP1 segments: only the first EXIF block is looked at, and in place, so the
// memory a thumbnail needs stays near the file's own size.
TEST(WorkBombs, AnApp1FloodCostsLittleMoreThanTheFile) {
  if (UnderAddressSanitizer()) GTEST_SKIP() << "ASan's own bookkeeping grows with every block";
  const Bytes photo = Photo(640, 480);
  Bytes flood(photo.begin(), photo.begin() + 2);
  Bytes segment = {0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0};
  segment.resize(65537, 0);
  for (int i = 0; i < 2000; ++i) flood.insert(flood.end(), segment.begin(), segment.end());
  flood.insert(flood.end(), photo.begin() + 2, photo.end());
  TempDir dir;
  const fs::path path = dir / "flood.jpg";
  WriteFile(path, flood);
  const uint64_t size = flood.size();
  flood = Bytes();
  // The child's resident memory from before the thumbnail to its peak.
  const ChildResult result = RunInChild([&]() -> std::string {
    long pages = 0, resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) return "?";
    std::fclose(statm);
    const uint64_t before = uint64_t(resident) * uint64_t(::sysconf(_SC_PAGESIZE));
    const std::string message = ThumbnailMessage(path);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const uint64_t peak = uint64_t(usage.ru_maxrss) * 1024;
    return message + (peak > before + size + (uint64_t{100} << 20) ? "peak too high" : "");
  });
  EXPECT_TRUE(result.exited) << result.Describe();
  EXPECT_EQ(result.text, "");
  EXPECT_TRUE(IsThumbnail(ReadFile(path)));
}

// ---------------------------------------------------------------------------------------------
// Where timestamps are too coarse to show it, a same-size change with its time put back is
// caught by the bytes. A file system of 128-byte inodes keeps whole seconds.

TEST(CoarseTimestamps, ASameSizeChangeWithItsTimePutBackIsCaught) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  TempDir dir;
  const fs::path image = dir / "ext4.img";
  {
    const int fd = ::open(image.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{32} << 20), 0);
    ::close(fd);
  }
  const fs::path mountPoint = dir / "m";
  fs::create_directories(mountPoint);
  const std::string make = "mkfs.ext4 -q -F -I 128 " + image.string() + " >/dev/null 2>&1";
  const std::string mount =
      "mount -o loop " + image.string() + " " + mountPoint.string() + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 || std::system(mount.c_str()) != 0) {
    GTEST_SKIP() << "cannot make and mount a loop file system here";
  }
  gRacePath = mountPoint / "x.jpg";
  const Bytes versionA = Photo(800, 600, false, 5);
  gVersionB = Photo(800, 600, false, 6);
  gVersionB.resize(versionA.size(), 0);
  WriteFile(gRacePath, versionA);
  struct stat st;
  ASSERT_EQ(::stat(gRacePath.c_str(), &st), 0);
  const bool coarse = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0;
  Recorder recorder;
  {
    FileCallsGuard guard;
    gSaved = false;
    FileCalls().Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      const ssize_t n = ::read(fd, buffer, count);
      if (n > 0 && !gSaved.exchange(true)) SaveVersionB(Saving::InPlaceSameTime);
      return n;
    };
    RunBatch({gRacePath}, Keeping(false, 1), recorder);
  }
  const Bytes after = ReadFile(gRacePath);
  ::umount2(mountPoint.c_str(), MNT_DETACH);
  ASSERT_TRUE(coarse) << "the loop file system keeps finer times than expected";
  ASSERT_EQ(recorder.failed.size(), 1u);
  EXPECT_EQ(recorder.failed[0].second, Changed(gRacePath));
  EXPECT_TRUE(after == gVersionB);
}

// ---------------------------------------------------------------------------------------------
// A photo whose path is as long as the system allows: temporaries and the copy are made relative
// to its folder, whose own path is shorter.

TEST(LongPaths, APhotoAtA4000BytePathIsMadeWithItsCopy) {
  TempDir dir;
  fs::path folder = dir.Path();
  // Short of 4000 by less than a name may hold (255 bytes, the copy's name included).
  while (folder.string().size() < 3760) folder /= std::string(200, 'd');
  fs::create_directories(folder);
  const std::string leaf = std::string(4000 - folder.string().size() - 5, 'p') + ".jpg";
  const fs::path photo = folder / leaf;
  ASSERT_GE(photo.string().size(), 3999u);
  const Bytes original = Photo(320, 240);
  WriteFile(photo, original);
  Recorder recorder;
  RunBatch({photo}, Keeping(), recorder);
  EXPECT_EQ(recorder.failed.size(), 0u) << recorder.failed[0].second;
  EXPECT_TRUE(IsThumbnail(ReadFile(photo)));
  EXPECT_TRUE(ReadFile(folder / (leaf.substr(0, leaf.size() - 4) + "_orig.jpg")) == original);
}

}  // namespace
}  // namespace kit

// The process's resources: the error paths repeated many times in one process leave no descriptor
// open (and, under the sanitizers, no memory leaks) however a call fails; a batch stays within the
// open-file limit and within its cgroup's memory, which is read from the cgroup's files.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <linux/magic.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>
#include <utility>

#include "BatchRun.h"
#include "JPEGResizer.h"
#include "Kit.h"
#include "Resources.h"

namespace kit {
namespace {

TEST(Resources, ErrorPathsRepeatedLeaveNoDescriptorOpen) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  const Bytes photoBytes = Photo(160, 120);
  WriteFile(photo, photoBytes);
  fs::create_directory(dir / "folder.jpg");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0644), 0);
  WriteFile(dir / "readonly.jpg", photoBytes);
  ::chmod((dir / "readonly.jpg").c_str(), 0444);
  WriteFile(dir / "kept.jpg", photoBytes);
  WriteFile(dir / "kept_orig.jpg", photoBytes);
  fs::create_symlink("loop2.jpg", dir / "loop1.jpg");
  fs::create_symlink("loop1.jpg", dir / "loop2.jpg");
  std::vector<fs::path> failing = {dir / "missing.jpg", dir / "folder.jpg", dir / "fifo.jpg",
                                   dir / "readonly.jpg", dir / "loop1.jpg"};
  for (const char* name : {"Empty", "PngNamedJpg", "BadHuffmanCounts", "Claim65000Progressive",
                           "ClaimOverDecoderMemory", "ScanBomb", "Precision12", "ZeroWidth"}) {
    failing.push_back(dir / (std::string(name) + ".jpg"));
    WriteFile(failing.back(), HostileBytes(name));
  }

  const int before = OpenDescriptorCount();
  ASSERT_GT(before, 0);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    for (const fs::path& path : failing) EXPECT_NE(ThumbnailMessage(path), "") << path;
    EXPECT_FALSE(SaveOriginal(dir / "kept.jpg"));
    EXPECT_FALSE(SaveOriginal(dir / "missing.jpg"));
    for (const Fault fault : {Fault::ReadFails, Fault::WriteFails, Fault::ShortWriteThenFails,
                              Fault::FsyncFails, Fault::CloseFails, Fault::RenameFails}) {
      FileCallsGuard guard;
      InstallFault(fault);
      // Each file system in turn, so that every road of the replacement and of the copy fails.
      const FileSystem fileSystem =
          std::array{FileSystem::Full, FileSystem::NoUnnamedFiles, FileSystem::NoLinks,
                     FileSystem::LinkLimitReached}[static_cast<std::size_t>(round % 4)];
      Imitate(fileSystem);
      EXPECT_NE(ThumbnailMessage(photo), "");
      // A second name needs none of the failing calls and is made; it is taken away again.
      if (SaveOriginal(photo)) fs::remove(dir / "photo_orig.jpg");
    }
    // Another program's change found just before the rename.
    {
      FileCallsGuard guard;
      static fs::path touched;
      touched = photo;
      static long second = 978307200;
      FileCalls().Fsync = [](int fd) {
        ++second;
        const timespec times[2] = {{second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, touched.c_str(), times, 0);
        return ::fsync(fd);
      };
      FileCalls().SyncFs = [](int fd) {
        ++second;
        const timespec times[2] = {{second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, touched.c_str(), times, 0);
        return ::syncfs(fd);
      };
      EXPECT_NE(ThumbnailMessage(photo), "");
    }
    ASSERT_TRUE(ReadFile(photo) == photoBytes);
    ASSERT_EQ(OpenDescriptorCount(), before);
  }
  EXPECT_EQ(StrayNames(dir.Path(), {"kept_orig.jpg"}), std::vector<std::string>{});
}

// Read-ahead keeps each file's descriptor open until it is committed: a batch of many more small
// files than the open-file limit allows runs out of descriptors unless their count is bounded.
// So does a second run that makes each again from its kept original, which it reads too.
TEST(Resources, ABatchOfMoreFilesThanTheOpenFileLimitIsMade) {
  constexpr uint64_t kOpenFiles = 256;
  constexpr int kFiles = 3 * kOpenFiles;
  const Bytes small = Photo(24, 16);
  for (const std::vector<std::string>& jobs :
       std::vector<std::vector<std::string>>{{"-j", "1"}, {}}) {
    SCOPED_TRACE(jobs.empty() ? "every processor" : "one job");
    TempDir dir;
    std::vector<std::string> arguments = jobs;
    arguments.push_back("--keep-original");
    const std::size_t first = arguments.size();
    for (int i = 0; i < kFiles; ++i) {
      arguments.push_back((dir / ("photo" + std::to_string(i) + ".jpg")).string());
      WriteFile(arguments.back(), small);
    }
    BenchLimits limits;
    limits.openFiles = kOpenFiles;
    const BenchResult run = RunBench(arguments, limits);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    for (std::size_t i = first; i < arguments.size(); ++i) {
      ASSERT_TRUE(IsThumbnail(ReadFile(arguments[i]))) << arguments[i];
    }
    arguments[first - 1] = "--size=120";
    const BenchResult again = RunBench(arguments, limits);
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_NE(again.errors.find(std::to_string(kFiles) + " files made again from their kept"),
              std::string::npos)
        << again.errors;
    for (std::size_t i = first; i < arguments.size(); ++i) {
      ASSERT_TRUE(IsThumbnail(ReadFile(arguments[i]), 120)) << arguments[i];
    }
  }
}

struct CgroupCase {
  const char* name;
  std::string cgroupText;                                  // of /proc/self/cgroup
  std::vector<std::pair<std::string, std::string>> files;  // under the cgroup mount
  std::optional<uint64_t> room;
};

constexpr uint64_t kMiB = uint64_t{1} << 20;
std::string MiB(uint64_t count) {
  return std::to_string(count * kMiB) + "\n";
}

class CgroupRoom : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupRoom, IsTheLeastLimitLessItsUseOnTheWayUp) {
  const CgroupCase& c = GetParam();
  TempDir root;
  for (const auto& [path, text] : c.files) {
    fs::create_directories((root / path).parent_path());
    WriteFile(root / path, Bytes(text.begin(), text.end()));
  }
  EXPECT_EQ(CgroupMemoryRoom(c.cgroupText, root.Path()), c.room);
}

const std::string kV1Unlimited = "9223372036854771712\n";

INSTANTIATE_TEST_SUITE_P(
    Resources, CgroupRoom,
    ::testing::Values(
        CgroupCase{"V2LimitAtTheLeaf",
                   "0::/user.slice/app.scope\n",
                   {{"user.slice/memory.max", "max\n"},
                    {"user.slice/memory.current", MiB(900)},
                    {"user.slice/app.scope/memory.max", MiB(700)},
                    {"user.slice/app.scope/memory.current", MiB(100)}},
                   600 * kMiB},
        CgroupCase{"V2LimitAtAParent",
                   "0::/box/app\n",
                   {{"box/memory.max", MiB(500)},
                    {"box/memory.current", MiB(200)},
                    {"box/app/memory.max", "max\n"},
                    {"box/app/memory.current", MiB(50)}},
                   300 * kMiB},
        CgroupCase{"V2TheParentsRoomIsLessThanTheLeafs",
                   "0::/box/app\n",
                   {{"box/memory.max", MiB(1000)},
                    {"box/memory.current", MiB(900)},
                    {"box/app/memory.max", MiB(800)},
                    {"box/app/memory.current", MiB(0)}},
                   100 * kMiB},
        CgroupCase{"V2UseOverTheLimitLeavesNone",
                   "0::/box\n",
                   {{"box/memory.max", MiB(300)}, {"box/memory.current", MiB(310)}},
                   0},
        CgroupCase{"V2LimitWithoutItsUse", "0::/box\n", {{"box/memory.max", MiB(300)}}, 300 * kMiB},
        CgroupCase{"V2LimitAtTheMountOfAContainer",
                   "0::/\n",
                   {{"memory.max", MiB(700)}, {"memory.current", MiB(200)}},
                   500 * kMiB},
        CgroupCase{"V2MaxEverywhere",
                   "0::/a/b\n",
                   {{"a/memory.max", "max\n"}, {"a/b/memory.max", "max\n"}},
                   std::nullopt},
        CgroupCase{"V2PathAboveTheMountStaysUnderIt",
                   "0::/../../box\n",
                   {{"box/memory.max", MiB(300)}},
                   300 * kMiB},
        CgroupCase{"V1WithALimit",
                   "5:cpu,cpuacct:/\n4:memory:/box\n0::/\n",
                   {{"memory/memory.limit_in_bytes", kV1Unlimited},
                    {"memory/box/memory.limit_in_bytes", MiB(700)},
                    {"memory/box/memory.usage_in_bytes", MiB(250)}},
                   450 * kMiB},
        CgroupCase{"V1MemoryAmongOtherControllers",
                   "3:cpu,memory:/box\n",
                   {{"memory/box/memory.limit_in_bytes", MiB(700)}},
                   700 * kMiB},
        CgroupCase{"V1UnlimitedIsNone",
                   "4:memory:/box\n0::/\n",
                   {{"memory/memory.limit_in_bytes", kV1Unlimited},
                    {"memory/box/memory.limit_in_bytes", kV1Unlimited},
                    {"memory/box/memory.usage_in_bytes", MiB(250)}},
                   std::nullopt},
        CgroupCase{"V1AndV2TheLeastOfBoth",
                   "4:memory:/box\n0::/app\n",
                   {{"memory/box/memory.limit_in_bytes", MiB(700)}, {"app/memory.max", MiB(400)}},
                   400 * kMiB},
        CgroupCase{"NoCgroupFiles", "0::/box\n4:memory:/box\n", {}, std::nullopt},
        CgroupCase{"NoCgroupText", "", {{"memory.max", MiB(300)}}, std::nullopt}),
    CaseName{});

TEST(Resources, MemAvailableIsReadInBytes) {
  const std::pair<std::string, std::optional<uint64_t>> rows[] = {
      {"MemTotal:       24683540 kB\nMemFree:        22328460 kB\n"
       "MemAvailable:   23282096 kB\nBuffers:           1000 kB\n",
       uint64_t{23282096} * 1024},
      {"MemAvailable: 0 kB", 0},
      {"MemTotal:       24683540 kB\nMemFree:        22328460 kB\n", std::nullopt},
      {"MemAvailable:   lots kB\n", std::nullopt},
      {"", std::nullopt}};
  for (const auto& [text, bytes] : rows) {
    SCOPED_TRACE(text);
    EXPECT_EQ(MemAvailable(text), bytes);
  }
}

// However much is installed, the budget leaves room for the rest of the system and the program.
TEST(Resources, TheDefaultBudgetIsAtMostHalfTheUsableMemory) {
  const uint64_t budget = DefaultMemoryBudget();
  EXPECT_LE(budget, uint64_t{1} << 30);
  EXPECT_LE(budget, PhysicalMemory() / 4);
  // The usable memory changes as other programs run; a tenth of slack keeps the check fair.
  EXPECT_LE(budget, UsableMemory() / 2 + UsableMemory() / 10);
}

// The cgroup of this process, where a child cgroup with the memory controller can be made: a
// cgroup v2 mount whose controllers given to children include memory.
std::optional<fs::path> MemoryCgroupParent(std::string& whyNot) {
  struct statfs mount;
  if (::statfs("/sys/fs/cgroup", &mount) != 0 || mount.f_type != CGROUP2_SUPER_MAGIC) {
    whyNot = "/sys/fs/cgroup is not a cgroup v2 mount";
    return std::nullopt;
  }
  const Bytes self = ReadFile("/proc/self/cgroup");
  const std::string text(self.begin(), self.end());
  const std::size_t at = text.find("0::/");
  if (at == std::string::npos) {
    whyNot = "this process is in no cgroup v2";
    return std::nullopt;
  }
  const std::string path = text.substr(at + 4, text.find('\n', at) - at - 4);
  const fs::path parent = fs::path("/sys/fs/cgroup") / path;
  const std::string controllers = [&] {
    std::ifstream in(parent / "cgroup.subtree_control");
    std::string all, word;
    while (in >> word) all += " " + word + " ";
    return all;
  }();
  if (controllers.find(" memory ") == std::string::npos) {
    whyNot = "the memory controller is not given to the children of " + parent.string();
    return std::nullopt;
  }
  if (::access(parent.c_str(), W_OK) != 0) {
    whyNot = parent.string() + " is not writable";
    return std::nullopt;
  }
  return parent;
}

// A cgroup with a memory limit well under the budget that the physical memory alone would give:
// several large progressive photographs, each of whose decode holds most of a hundred megabytes,
// on four jobs, run without the kernel's out-of-memory killer stepping in.
TEST(Resources, ABatchInASmallCgroupStaysWithinItsMemory) {
  std::string whyNot;
  const std::optional<fs::path> parent = MemoryCgroupParent(whyNot);
  if (!parent) GTEST_SKIP() << "cannot make a memory cgroup: " << whyNot;
  const fs::path cgroup = *parent / ("thumbwell-test-" + std::to_string(::getpid()));
  if (::mkdir(cgroup.c_str(), 0755) != 0) {
    GTEST_SKIP() << "cannot make a memory cgroup: " << std::strerror(errno);
  }
  struct Removed {
    fs::path path;
    ~Removed() { ::rmdir(path.c_str()); }
  } removed{cgroup};
  constexpr uint64_t kLimit = 300 * kMiB;
  WriteFile(cgroup / "memory.max", [&] {
    const std::string text = std::to_string(kLimit);
    return Bytes(text.begin(), text.end());
  }());
  // Swapping would hide the overrun.
  if (fs::exists(cgroup / "memory.swap.max")) WriteFile(cgroup / "memory.swap.max", {'0'});

  TempDir dir;
  const Bytes big = Photo(8000, 6000, true);
  std::vector<std::string> arguments = {"-j", "4"};
  for (int i = 0; i < 4; ++i) {
    arguments.push_back((dir / ("big" + std::to_string(i) + ".jpg")).string());
    WriteFile(arguments.back(), big);
  }
  BenchLimits limits;
  limits.cgroup = cgroup.string();
  const BenchResult run = RunBench(arguments, limits);
  EXPECT_EQ(run.signal, 0) << "killed";
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    EXPECT_TRUE(IsThumbnail(ReadFile(arguments[i]))) << arguments[i];
  }
}

}  // namespace
}  // namespace kit

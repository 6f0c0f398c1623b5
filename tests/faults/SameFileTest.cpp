// One file under several names is made once per run: a second turn would read our own thumbnail
// (when the first name was committed before the second was read) and make a thumbnail of the
// thumbnail, or, through a hard link and a kept original, stop the run on a change of our own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/mount.h>
#include <unistd.h>

#include "BatchRun.h"
#include "Restore.h"
#include "Kit.h"

namespace kit {
namespace {

struct Heard : TBatchObserver {
  std::vector<std::size_t> made;
  std::vector<std::pair<std::size_t, std::size_t>> same;
  std::vector<std::string> failures;
  void FileMade(std::size_t index) override { made.push_back(index); }
  void FileSameAs(std::size_t index, std::size_t earlier) override {
    same.emplace_back(index, earlier);
  }
  TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
    failures.push_back(failure.Message);
    return TFailureChoice::Skip;
  }
};

struct SecondNameCase {
  const char* name;
  // Gives dir/a.jpg a second name and returns it.
  fs::path (*make)(const fs::path& dir);
};

class SecondName : public ::testing::TestWithParam<SecondNameCase> {};

TEST_P(SecondName, MadeOnceWhateverTheOrderAndTheBudget) {
  // A budget of one byte holds the second name back until the first is committed, so it reads
  // our thumbnail; the full budget lets both read the photograph.
  for (const uint64_t budget : {uint64_t{1}, uint64_t{0}}) {
    for (const bool keep : {false, true}) {
      for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message()
                     << "budget " << budget << " keep " << keep << " jobs " << jobs);
        TempDir dir;
        fs::create_directories(dir / "sub");
        const Bytes original = Photo(640, 480);
        WriteFile(dir / "a.jpg", original);
        WriteFile(dir / "expected.jpg", original);
        const fs::path second = GetParam().make(dir.Path());
        if (second.empty()) GTEST_SKIP() << "this machine cannot make that second name";
        TBatchOptions options;
        options.KeepOriginal = keep;
        options.Jobs = jobs;
        options.MemoryBudget = budget;
        Heard heard;
        const TBatchResult result =
            RunBatch({dir / "a.jpg", second, dir / "expected.jpg"}, options, heard);
        EXPECT_EQ(heard.failures, std::vector<std::string>{});
        EXPECT_EQ(heard.made, (std::vector<std::size_t>{0, 2}));
        EXPECT_EQ(heard.same, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}}));
        EXPECT_EQ(result.Same, std::vector<std::size_t>{1});
        EXPECT_FALSE(result.Stopped);
        // The thumbnail of the photograph, not of its thumbnail.
        EXPECT_TRUE(ReadFile(dir / "a.jpg") == ReadFile(dir / "expected.jpg"));
        if (keep) {
          EXPECT_TRUE(ReadFile(dir / "a_orig.jpg") == original);
        }
        ::umount2((dir / "mount").c_str(), MNT_DETACH);  // a bind mount goes before its folder
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SecondName,
    ::testing::Values(SecondNameCase{"SymbolicLink",
                                     [](const fs::path& d) {
                                       fs::create_symlink("a.jpg", d / "link.jpg");
                                       return d / "link.jpg";
                                     }},
                      SecondNameCase{"DotName",
                                     [](const fs::path& d) { return d / "." / "a.jpg"; }},
                      SecondNameCase{"ThroughParent",
                                     [](const fs::path& d) { return d / "sub" / ".." / "a.jpg"; }},
                      SecondNameCase{"BindMount",
                                     [](const fs::path& d) {
                                       fs::create_directories(d / "mount");
                                       if (::mount(d.c_str(), (d / "mount").c_str(), nullptr,
                                                   MS_BIND, nullptr) != 0) {
                                         return fs::path();
                                       }
                                       return d / "mount" / "a.jpg";
                                     }}),
    CaseName());

// Two albums sharing one photograph through a hard link: replacing a.jpg gives that name a new
// file, so b.jpg still holds the photograph and is made too, from what it read, with a kept
// original of its own when asked. Each copy is a file of its own (a copy with other names is not
// one a restore trusts), so each name is put back on its own, and a second run passes over both.
TEST(SameFile, AHardLinkedPairIsMadeNameByName) {
  for (const uint64_t budget : {uint64_t{1}, uint64_t{0}}) {
    for (const bool keep : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "budget " << budget << " keep " << keep);
      TempDir dir;
      const Bytes original = Photo(640, 480);
      WriteFile(dir / "a.jpg", original);
      fs::create_hard_link(dir / "a.jpg", dir / "b.jpg");
      fs::create_symlink("b.jpg", dir / "link.jpg");
      WriteFile(dir / "expected.jpg", original);
      TBatchOptions options;
      options.KeepOriginal = keep;
      options.Jobs = 2;
      options.MemoryBudget = budget;
      Heard heard;
      const std::vector<fs::path> listed{dir / "a.jpg", dir / "b.jpg", dir / "link.jpg",
                                         dir / "expected.jpg"};
      const TBatchResult result = RunBatch(listed, options, heard);
      EXPECT_EQ(heard.failures, std::vector<std::string>{});
      EXPECT_EQ(heard.made, (std::vector<std::size_t>{0, 1, 3}));
      // The link shows b.jpg's new thumbnail: made with it.
      EXPECT_EQ(heard.same, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 1}}));
      EXPECT_EQ(result.Made, 3u);
      EXPECT_EQ(result.EntriesMade, 4u);
      EXPECT_EQ(result.NotReached, 0u);
      const Bytes expected = ReadFile(dir / "expected.jpg");
      EXPECT_TRUE(ReadFile(dir / "a.jpg") == expected);
      EXPECT_TRUE(ReadFile(dir / "b.jpg") == expected);
      EXPECT_NE(Capture(dir / "a.jpg").inode, Capture(dir / "b.jpg").inode);
      if (!keep) continue;
      for (const char* copy : {"a_orig.jpg", "b_orig.jpg"}) {
        EXPECT_TRUE(ReadFile(dir / copy) == original) << copy;
        EXPECT_EQ(fs::hard_link_count(dir / copy), 1u) << copy;
      }
      Heard again;
      const TBatchResult second = RunBatch(listed, options, again);
      EXPECT_EQ(second.MadeEarlier, 3u);
      EXPECT_TRUE(again.made.empty());
      const TRestoreResult restored = RestoreOriginals({dir / "a.jpg", dir / "link.jpg"});
      EXPECT_EQ(restored.Failures, (std::vector<std::string>{"", ""}));
      EXPECT_TRUE(ReadFile(dir / "a.jpg") == original);
      EXPECT_TRUE(ReadFile(dir / "b.jpg") == original);
      EXPECT_FALSE(fs::exists(dir / "a_orig.jpg"));
      EXPECT_FALSE(fs::exists(dir / "b_orig.jpg"));
    }
  }
}

// Two photographs that only look alike (the same bytes under two names, each its own file) are
// two files: each is made.
TEST(SameFile, EqualBytesAreNotOneFile) {
  TempDir dir;
  const Bytes photo = Photo(320, 240);
  WriteFile(dir / "a.jpg", photo);
  WriteFile(dir / "b.jpg", photo);
  Heard heard;
  TBatchOptions options;
  options.KeepOriginal = true;
  RunBatch({dir / "a.jpg", dir / "b.jpg"}, options, heard);
  EXPECT_EQ(heard.made, (std::vector<std::size_t>{0, 1}));
  EXPECT_TRUE(heard.same.empty());
}

// A file is one whatever became of it: a later name of a file that failed shares its failure and
// is not tried (nor asked about) again. A hard link is another entry of its folder: when the
// first name failed, it is tried on its own.
TEST(SameFile, ALaterNameSharesTheFailureOfItsFile) {
  TempDir dir;
  WriteFile(dir / "a.jpg", Photo(320, 240));
  fs::create_symlink("a.jpg", dir / "link.jpg");
  fs::create_hard_link(dir / "a.jpg", dir / "b.jpg");
  WriteFile(dir / "a_orig.jpg", Bytes{'x'});  // a.jpg's own copy cannot be kept
  Heard heard;
  TBatchOptions options;
  options.KeepOriginal = true;
  const TBatchResult result =
      RunBatch({dir / "a.jpg", dir / "link.jpg", dir / "b.jpg"}, options, heard);
  // a.jpg's original cannot be kept; passed over as answered, its later name shares that.
  EXPECT_FALSE(result.Stopped);
  EXPECT_EQ(heard.failures.size(), 1u);
  EXPECT_EQ(heard.same, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}}));
  EXPECT_EQ(heard.made, std::vector<std::size_t>{2});
  EXPECT_EQ(result.Skipped, std::vector<std::size_t>{0});

  fs::remove(dir / "b.jpg");
  fs::remove(dir / "b_orig.jpg");
  fs::create_hard_link(dir / "a.jpg", dir / "b.jpg");
  WriteFile(dir / "a_orig.jpg", Bytes{'y'});
  Heard skipping;
  options.KeepOriginal = false;
  ASSERT_EQ(::chmod((dir / "a.jpg").c_str(), 0444), 0);  // read-only for everyone: not replaced
  const TBatchResult second =
      RunBatch({dir / "a.jpg", dir / "link.jpg", dir / "b.jpg"}, options, skipping);
  EXPECT_EQ(skipping.failures.size(), 2u) << "a.jpg, and b.jpg tried on its own";
  EXPECT_EQ(skipping.same, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}}));
  EXPECT_EQ(second.Skipped, (std::vector<std::size_t>{0, 2}));
}

// A camera's card: exFAT through FUSE gives a.jpg and A.JPG, one file, inode numbers of their
// own. The name as the folder lists it decides; the second spelling is never opened, so the
// file system is not left holding one file open under two names while it is replaced.
TEST(SameFile, LetterCaseOnACameraCard) {
  if (::geteuid() != 0 ||
      std::system("command -v mkfs.exfat mount.exfat-fuse losetup >/dev/null") != 0) {
    GTEST_SKIP() << "needs root, exfatprogs and exfat-fuse";
  }
  TempDir dir;
  const fs::path image = dir / "card.img";
  const fs::path card = dir / "card";
  fs::create_directories(card);
  const std::string quiet = " >/dev/null 2>&1";
  ASSERT_EQ(
      std::system(("truncate -s 16M " + image.string() + " && mkfs.exfat " + image.string() + quiet)
                      .c_str()),
      0);
  const fs::path device = dir / "device";
  if (std::system(("losetup -f --show " + image.string() + " >" + device.string() + " 2>/dev/null")
                      .c_str()) != 0) {
    GTEST_SKIP() << "no loop device";
  }
  const Bytes named = ReadFile(device);
  std::string loop(named.begin(), named.end());
  loop.erase(loop.find_last_not_of('\n') + 1);
  // Let go of however the test ends.
  struct TCard {
    std::string loop;
    fs::path mount;
    bool mounted = false;
    ~TCard() {
      if (mounted) (void)std::system(("umount " + mount.string()).c_str());
      // The FUSE daemon lets go of the device a moment after the unmount.
      (void)std::system(("for i in 1 2 3 4 5 6 7 8 9 10; do losetup -d " + loop +
                         " 2>/dev/null && break; sleep 0.2; done")
                            .c_str());
    }
  } cardGuard{loop, card};
  if (std::system(("mount.exfat-fuse " + loop + " " + card.string() + quiet).c_str()) != 0) {
    GTEST_SKIP() << "cannot mount exFAT through FUSE";
  }
  cardGuard.mounted = true;
  const Bytes original = Photo(640, 480);
  for (const uint64_t budget : {uint64_t{1}, uint64_t{0}}) {
    SCOPED_TRACE(::testing::Message() << "budget " << budget);
    for (const auto& entry : fs::directory_iterator(card)) fs::remove(entry.path());
    WriteFile(card / "a.jpg", original);
    WriteFile(card / "expected.jpg", original);
    TBatchOptions options;
    options.KeepOriginal = true;
    options.MemoryBudget = budget;
    Heard heard;
    RunBatch({card / "a.jpg", card / "A.JPG", card / "expected.jpg"}, options, heard);
    EXPECT_EQ(heard.failures, std::vector<std::string>{});
    EXPECT_EQ(heard.same, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 0}}));
    EXPECT_TRUE(ReadFile(card / "a.jpg") == ReadFile(card / "expected.jpg"));
    EXPECT_TRUE(ReadFile(card / "a_orig.jpg") == original);
  }
  // The file system is still there: nothing we did took it down.
  EXPECT_TRUE(fs::exists(card / "expected.jpg"));
}

// thumbwell-cli names a file twice, and through a link: one thumbnail, exit 0.
TEST(SameFile, TheDriverMakesAFileOnce) {
  TempDir dir;
  const Bytes original = Photo(640, 480);
  WriteFile(dir / "a.jpg", original);
  WriteFile(dir / "expected.jpg", original);
  fs::create_symlink("a.jpg", dir / "link.jpg");
  const BenchResult run = RunBench({(dir / "a.jpg").string(), (dir / "link.jpg").string(),
                                    (dir / "a.jpg").string(), (dir / "expected.jpg").string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(ReadFile(dir / "a.jpg") == ReadFile(dir / "expected.jpg"));
}

}  // namespace
}  // namespace kit

// One file under several names is made once per run: a second turn would read our own thumbnail
// (when the first name was committed before the second was read) and make a thumbnail of the
// thumbnail, or, through a hard link and a kept original, stop the run on a change of our own.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include "BatchRun.h"
#include "Kit.h"

namespace kit {
namespace {

struct Heard : TBatchObserver {
  std::vector<std::size_t> made;
  std::vector<std::pair<std::size_t, std::size_t>> same;
  std::vector<std::string> failures;
  void FileMade(std::size_t index) override { made.push_back(index); }
  void FileMadeEarlier(std::size_t index, std::size_t earlier) override {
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
                      SecondNameCase{"HardLink",
                                     [](const fs::path& d) {
                                       fs::create_hard_link(d / "a.jpg", d / "b.jpg");
                                       return d / "b.jpg";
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

// A name that failed is no reason to pass over its other names: the file was not made.
TEST(SameFile, AFailedNameLeavesItsOtherNamesToTry) {
  TempDir dir;
  WriteFile(dir / "a.jpg", Photo(320, 240));
  fs::create_symlink("a.jpg", dir / "link.jpg");
  WriteFile(dir / "a_orig.jpg", Bytes{'x'});  // a.jpg's own copy cannot be kept
  Heard heard;
  TBatchOptions options;
  options.KeepOriginal = true;
  RunBatch({dir / "a.jpg", dir / "link.jpg"}, options, heard);
  EXPECT_EQ(heard.failures.size(), 1u);
  EXPECT_TRUE(heard.same.empty());
}

// thumbwell-bench names a file twice, and through a link: one thumbnail, exit 0.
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

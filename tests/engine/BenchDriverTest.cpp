// End-to-end runs of thumbwell-bench: files in order, exit codes, messages, and which files a
// failed run leaves done or untouched.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Fixtures.h"

namespace {

namespace fs = std::filesystem;
using enginetest::Distance;
using fixtures::Bytes;
using fixtures::Decoded;
using fixtures::Pattern;
using fixtures::TempDir;

struct BenchRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char ch : text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return quoted + "'";
}

std::string TextOf(const fs::path& path) {
  const Bytes bytes = fixtures::ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

BenchRun RunBench(const std::vector<std::string>& args) {
  TempDir outputs;  // apart from the files under test, so that their folder holds only them
  std::string command = Quoted(THUMBWELL_BENCH_BINARY);
  for (const auto& arg : args) command += " " + Quoted(arg);
  command += " >" + Quoted((outputs / "out").string()) + " 2>" + Quoted((outputs / "err").string());
  const int status = std::system(command.c_str());
  BenchRun run;
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.out = TextOf(outputs / "out");
  run.err = TextOf(outputs / "err");
  return run;
}

Bytes DarkPicture(int width, int height) {
  return fixtures::MakeJpeg(
      {.width = width, .height = height, .pattern = Pattern::Flat, .fill = 0x303030});
}

// The default settings' thumbnail: 200 x 200, silver ring, white gap, dark picture in the middle.
void ExpectDefaultThumbnail(const fs::path& path) {
  SCOPED_TRACE(path.filename().string());
  const Decoded d = fixtures::DecodeJpeg(fixtures::ReadFile(path));
  ASSERT_EQ(d.width, 200);
  ASSERT_EQ(d.height, 200);
  EXPECT_LE(Distance(d, 100, 0, 0xC0C0C0), 12);
  EXPECT_LE(Distance(d, 100, 5, 0xFFFFFF), 8);
  EXPECT_LE(Distance(d, 100, 100, 0x303030), 8);
}

class BenchDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b c.jpg", "d.jpg"}) {
      paths.push_back(dir / name);
      originals.push_back(DarkPicture(300 + static_cast<int>(paths.size()), 200));
      fixtures::WriteFile(paths.back(), originals.back());
    }
  }
  std::vector<std::string> Args(std::vector<std::string> options) const {
    for (const auto& p : paths) options.push_back(p.string());
    return options;
  }
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<Bytes> originals;
};

TEST_F(BenchDriverTest, ReplacesEveryFileWithTheDefaultsAndReportsTheCount) {
  const BenchRun run = RunBench(Args({}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  for (const auto& p : paths) ExpectDefaultThumbnail(p);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b c.jpg", "d.jpg"}));
  // One line: the number of files first, then the seconds and the rate.
  ASSERT_FALSE(run.out.empty());
  EXPECT_EQ(run.out.find('\n'), run.out.size() - 1) << run.out;
  std::istringstream line(run.out);
  int count = 0;
  line >> count;
  EXPECT_EQ(count, 3) << run.out;
}

TEST_F(BenchDriverTest, KeepOriginalCopiesEachFileFirst) {
  const BenchRun run = RunBench(Args({"--keep-original"}));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "a_orig.jpg", "b c.jpg", "b c_orig.jpg",
                                                   "d.jpg", "d_orig.jpg"}));
  EXPECT_EQ(fixtures::ReadFile(dir / "a_orig.jpg"), originals[0]);
  EXPECT_EQ(fixtures::ReadFile(dir / "b c_orig.jpg"), originals[1]);
  EXPECT_EQ(fixtures::ReadFile(dir / "d_orig.jpg"), originals[2]);
  for (const auto& p : paths) ExpectDefaultThumbnail(p);
}

TEST_F(BenchDriverTest, AnExistingCopyStopsTheRunBeforeThatFile) {
  const Bytes earlier{1, 2, 3};
  fixtures::WriteFile(dir / "b c_orig.jpg", earlier);
  const BenchRun run = RunBench(Args({"--keep-original"}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE((run.out + run.err).find("Failed to save original - exiting to avoid loss!"),
            std::string::npos)
      << run.out << run.err;
  ExpectDefaultThumbnail(paths[0]);
  EXPECT_EQ(fixtures::ReadFile(dir / "a_orig.jpg"), originals[0]);
  EXPECT_EQ(fixtures::ReadFile(paths[1]), originals[1]);
  EXPECT_EQ(fixtures::ReadFile(paths[2]), originals[2]);
  EXPECT_EQ(fixtures::ReadFile(dir / "b c_orig.jpg"), earlier);
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"a.jpg", "a_orig.jpg", "b c.jpg", "b c_orig.jpg", "d.jpg"}));
}

TEST_F(BenchDriverTest, AFailingFileStopsTheRunWithItsMessage) {
  originals[1] = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
  fixtures::WriteFile(paths[1], originals[1]);
  const BenchRun run = RunBench(Args({}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "JPEG error #53\n");
  ExpectDefaultThumbnail(paths[0]);
  EXPECT_EQ(fixtures::ReadFile(paths[1]), originals[1]);
  EXPECT_EQ(fixtures::ReadFile(paths[2]), originals[2]);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b c.jpg", "d.jpg"}));
}

TEST_F(BenchDriverTest, AMissingFileNamesItsPath) {
  const BenchRun run =
      RunBench({paths[0].string(), (dir / "gone.jpg").string(), paths[2].string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "Cannot open file \"" + (dir / "gone.jpg").string() +
                         "\". No such file or directory.\n");
  ExpectDefaultThumbnail(paths[0]);
  EXPECT_EQ(fixtures::ReadFile(paths[2]), originals[2]);
}

TEST_F(BenchDriverTest, OptionsReachTheEngine) {
  const BenchRun run = RunBench({"--size", "96", "--padding", "40", "--background", "00FF00",
                                 "--border", "0000FF", "--border-width", "3", paths[0].string()});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Decoded d = fixtures::DecodeJpeg(fixtures::ReadFile(paths[0]));
  ASSERT_EQ(d.width, 96);
  ASSERT_EQ(d.height, 96);
  EXPECT_LE(Distance(d, 24, 24, 0x00FF00), 8) << "background";
  EXPECT_LE(Distance(d, 48, 48, 0x303030), 8) << "picture";
  EXPECT_GT(d.B(0, 48), d.G(0, 48) + 100) << "blue border";
  EXPECT_GT(d.B(0, 48), d.R(0, 48) + 100) << "blue border";
  EXPECT_GT(d.G(3, 48), d.B(3, 48) + 60) << "the band of width 3 is 2 pixels deep";
  EXPECT_EQ(fixtures::ReadFile(paths[1]), originals[1]) << "files not named are not touched";
}

}  // namespace

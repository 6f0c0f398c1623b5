// A batch with " Keep original" killed at random moments: afterwards every file is either its
// untouched original or a complete thumbnail, files are done in order, and every thumbnail's
// "_orig" copy is whole. A copy is never left half made.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "JPEG.h"
#include "Kit.h"

namespace kit {
namespace {

// Starts thumbwell-cli with arguments, kills it after delay (never when delay is negative), and
// returns its wait status.
int RunAndKill(const std::vector<std::string>& arguments, std::chrono::microseconds delay) {
  const pid_t pid = SpawnBench(arguments);
  EXPECT_GT(pid, 0);
  if (delay.count() >= 0) {
    std::this_thread::sleep_for(delay);
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Runs the batch over fresh copies of the photos, kills it after `delay` (or lets it finish when
// delay is negative) and checks what it left. Returns how many files were done.
int KillAndCheck(const std::vector<Bytes>& photos, std::chrono::microseconds delay) {
  TempDir dir;
  std::vector<std::string> arguments = {"--keep-original"};
  std::vector<fs::path> paths;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    paths.push_back(dir / ("photo" + std::to_string(i) + ".jpg"));
    WriteFile(paths.back(), photos[i]);
    arguments.push_back(paths.back().string());
  }
  const int status = RunAndKill(arguments, delay);
  if (delay.count() < 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  int done = 0;
  bool sawOriginal = false;
  for (std::size_t i = 0; i < photos.size(); ++i) {
    SCOPED_TRACE(paths[i].filename().string());
    const Bytes bytes = ReadFile(paths[i]);
    const fs::path orig = dir / ("photo" + std::to_string(i) + "_orig.jpg");
    if (bytes == photos[i]) {
      sawOriginal = true;
      // Files committed together have their originals kept before the first is replaced: the
      // copy of a file not replaced yet may exist already, and then whole.
      if (fs::exists(orig)) EXPECT_TRUE(ReadFile(orig) == photos[i]) << "partial copy";
      continue;
    }
    EXPECT_FALSE(sawOriginal) << "a thumbnail after an untouched file";
    EXPECT_TRUE(IsThumbnail(bytes)) << "neither the original nor a whole thumbnail";
    EXPECT_TRUE(VerifyJpeg(bytes, 200, 200));
    EXPECT_TRUE(fs::exists(orig) && ReadFile(orig) == photos[i])
        << "a thumbnail without its whole copy";
    ++done;
  }
  // Only a temporary file caught between being named and being renamed may be left.
  for (const std::string& name : StrayNames(dir.Path())) {
    if (name.find("_orig") != std::string::npos) continue;  // checked above
    EXPECT_TRUE(name.starts_with(".thumbwell-")) << name;
  }
  if (delay.count() >= 0) {
    // The run again makes what the kill left, the originals kept ahead of it taken as kept.
    const BenchResult again = RunBench(arguments);
    EXPECT_EQ(again.exitCode, 0) << "the run after the kill: " << again.errors;
    for (std::size_t i = 0; i < photos.size(); ++i) {
      SCOPED_TRACE(paths[i].filename().string() + " after the run again");
      EXPECT_TRUE(VerifyJpeg(ReadFile(paths[i]), 200, 200));
      EXPECT_TRUE(ReadFile(dir / ("photo" + std::to_string(i) + "_orig.jpg")) == photos[i]);
    }
  }
  return done;
}

TEST(KilledBatch, EveryFileIsOriginalOrWholeThumbnail) {
  std::vector<Bytes> photos;
  for (int i = 0; i < 4; ++i) photos.push_back(Photo(1280, 960, i % 2 == 1, 100 + i));

  // How long an undisturbed run takes, so that the kills spread over the whole batch.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KillAndCheck(photos, std::chrono::microseconds(-1)), 4);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);

  std::mt19937 random(20240607);
  std::uniform_int_distribution<long> delays(0, full.count() + full.count() / 10);
  std::vector<int> doneCounts(photos.size() + 1, 0);
  for (int iteration = 0; iteration < 40 && !HasFailure(); ++iteration) {
    const std::chrono::microseconds delay(delays(random));
    SCOPED_TRACE("iteration " + std::to_string(iteration) + ", killed after " +
                 std::to_string(delay.count()) + " us");
    ++doneCounts[static_cast<std::size_t>(KillAndCheck(photos, delay))];
  }
  std::string spread;
  for (int count : doneCounts) spread += std::to_string(count) + " ";
  RecordProperty("files_done_spread", spread);
}

// Thumbnails made again from their kept originals (other choices), killed at random moments:
// afterwards each file is its earlier thumbnail or a whole new one, each kept original is as it
// was, and every original is put back over whichever thumbnail the kill left.
TEST(KilledBatch, AThumbnailMadeAgainIsTheEarlierOrTheNewOneAndItsOriginalGoesBack) {
  std::vector<Bytes> photos;
  for (int i = 0; i < 4; ++i) photos.push_back(Photo(1280, 960, i % 2 == 1, 200 + i));
  // A batch made with originals kept, then made again with another size, killed after delay.
  const auto remakeAndCheck = [&](std::chrono::microseconds delay) {
    TempDir dir;
    std::vector<std::string> arguments;
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < photos.size(); ++i) {
      paths.push_back(dir / ("photo" + std::to_string(i) + ".jpg"));
      WriteFile(paths.back(), photos[i]);
      arguments.push_back(paths.back().string());
    }
    std::vector<std::string> first = arguments;
    first.insert(first.begin(), "--keep-original");
    const BenchResult made = RunBench(first);
    EXPECT_EQ(made.exitCode, 0) << made.errors;
    std::vector<Bytes> earlier;
    for (const fs::path& path : paths) earlier.push_back(ReadFile(path));
    std::vector<std::string> again = arguments;
    again.insert(again.begin(), "--size=120");
    (void)RunAndKill(again, delay);
    int remade = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i].filename().string());
      const Bytes bytes = ReadFile(paths[i]);
      if (bytes != earlier[i]) {
        EXPECT_TRUE(IsThumbnail(bytes, 120)) << "neither the earlier thumbnail nor a whole new one";
        ++remade;
      }
      EXPECT_TRUE(ReadFile(dir / ("photo" + std::to_string(i) + "_orig.jpg")) == photos[i]);
    }
    std::vector<std::string> restore = arguments;
    restore.insert(restore.begin(), "--restore");
    const BenchResult restored = RunBench(restore);
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      EXPECT_TRUE(ReadFile(paths[i]) == photos[i]) << paths[i];
    }
    return remade;
  };

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(remakeAndCheck(std::chrono::microseconds(-1)), 4);
  const auto full = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  std::mt19937 random(20270103);
  // The first run and the restore take about two thirds of the whole; the kill falls in the rest.
  std::uniform_int_distribution<long> delays(0, full.count() / 2);
  for (int iteration = 0; iteration < 20 && !HasFailure(); ++iteration) {
    const std::chrono::microseconds delay(delays(random));
    SCOPED_TRACE("iteration " + std::to_string(iteration) + ", killed after " +
                 std::to_string(delay.count()) + " us");
    remakeAndCheck(delay);
  }
}

}  // namespace
}  // namespace kit

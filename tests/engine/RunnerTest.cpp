// The batch runner on several threads: every visible change happens on the committing thread in
// list order, a stop drops what was made ahead and leaves later files untouched, a failed copy of
// an original always stops, a file changed after it was read ahead is not overwritten, the memory
// budget holds files back, and one job makes exactly what many make. These tests also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "BatchRun.h"
#include "Kit.h"

namespace kit {
namespace {

// What happened, in the order it happened, and on which thread.
struct Event {
  std::string what;  // "read", "kept" (a copy's name made), "replaced" or "made"
  std::string file;  // the listed file's name, without "_orig"
  std::thread::id thread;
};

std::mutex gLogMutex;
std::vector<Event> gLog;

void Log(const std::string& what, const std::string& file) {
  const std::lock_guard<std::mutex> lock(gLogMutex);
  gLog.push_back({what, file, std::this_thread::get_id()});
}

std::vector<Event> LogSoFar() {
  const std::lock_guard<std::mutex> lock(gLogMutex);
  return gLog;
}

// The listed file a name belongs to: "p3_orig.jpg" and "p3.jpg" both give "p3.jpg".
std::string ListedName(std::string name) {
  const std::size_t orig = name.find("_orig");
  if (orig != std::string::npos) name.erase(orig, 5);
  return name;
}

std::string NameOfDescriptor(int fd) {
  char link[64];
  char target[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? fs::path(std::string(target, static_cast<std::size_t>(n))).filename().string()
               : "";
}

// Logs, through the file-call seam, every read of a listed file, every name given to a copy of
// an original and every replacement.
void WatchTheFiles() {
  {
    const std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.clear();
  }
  TFileCalls& calls = FileCalls();
  calls.Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
    const ssize_t n = ::read(fd, buffer, count);
    const std::string name = NameOfDescriptor(fd);
    if (n > 0 && name.starts_with("p") && name.find("_orig") == std::string::npos) {
      Log("read", name);
    }
    return n;
  };
  calls.Link = [](int from, const char* a, int to, const char* b, int flags) {
    const int result = ::linkat(from, a, to, b, flags);
    if (result == 0 && std::strstr(b, "_orig") != nullptr) Log("kept", ListedName(b));
    return result;
  };
  calls.Rename = [](int from, const char* a, int to, const char* b, unsigned flags) {
    const int result = ::renameat2(from, a, to, b, flags);
    if (result == 0) Log(std::strstr(b, "_orig") != nullptr ? "kept" : "replaced", ListedName(b));
    return result;
  };
}

// A batch of photos of alternating sizes, so that workers finish them out of order.
struct Batch {
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<Bytes> originals;

  explicit Batch(int count, const std::vector<int>& broken = {}) {
    for (int i = 0; i < count; ++i) {
      const bool big = i % 3 == 0;
      originals.push_back(
          Photo(big ? 1600 : 320, big ? 1200 : 240, i % 2 == 1, static_cast<uint32_t>(60 + i)));
      if (std::find(broken.begin(), broken.end(), i) != broken.end()) {
        originals.back() = Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
      }
      paths.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
      WriteFile(paths.back(), originals.back());
    }
  }
  std::string Name(std::size_t i) const { return paths[i].filename().string(); }
  fs::path Copy(std::size_t i) const { return dir / ("p" + std::to_string(i) + "_orig.jpg"); }
  bool Untouched(std::size_t i) const {
    return ReadFile(paths[i]) == originals[i] && !fs::exists(Copy(i));
  }
  bool Made(std::size_t i) const {
    return IsThumbnail(ReadFile(paths[i])) && ReadFile(Copy(i)) == originals[i];
  }
};

// Answers every failure as told, after an optional wait, and logs what it hears.
struct Observer : TBatchObserver {
  TFailureChoice answer = TFailureChoice::Stop;
  std::function<void(std::size_t)> onFailure;
  std::function<void(std::size_t)> onMade;
  const Batch* batch = nullptr;
  std::vector<std::pair<std::size_t, std::string>> failures;
  std::vector<TFailure> failed;
  std::vector<std::size_t> askedEachTime;

  void FileMade(std::size_t index) override {
    Log("made", batch->Name(index));
    if (onMade) onMade(index);
  }
  TFailureChoice FileFailed(std::size_t index, const TFailure& failure) override {
    failures.emplace_back(index, failure.Message);
    failed.push_back(failure);
    if (failure.AskEachTime) askedEachTime.push_back(index);
    if (onFailure) onFailure(index);
    return answer;
  }
};

TBatchOptions Options(unsigned jobs, bool keepOriginal = true) {
  TBatchOptions options;
  options.Jobs = jobs;
  options.KeepOriginal = keepOriginal;
  return options;
}

std::size_t Position(const std::vector<Event>& log, const std::string& what,
                     const std::string& file) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].what == what && log[i].file == file) return i;
  }
  return log.size();
}

class CommitOrder : public testing::TestWithParam<FileSystem> {};

TEST_P(CommitOrder, EveryVisibleChangeOnOneThreadInListOrder) {
  Batch batch(9);
  Observer observer;
  observer.batch = &batch;
  TBatchResult result;
  {
    FileCallsGuard guard;
    Imitate(GetParam());
    WatchTheFiles();
    result = RunBatch(batch.paths, Options(4), observer);
  }
  EXPECT_EQ(result.Made, 9u);
  EXPECT_FALSE(result.Stopped);
  const std::vector<Event> log = LogSoFar();
  for (const Event& event : log) {
    if (event.what == "read") continue;
    EXPECT_EQ(event.thread, std::this_thread::get_id()) << event.what << " " << event.file;
  }
  // Each kind of change in list order, and each file's in the order kept, replaced, made. Files
  // committed together have all their originals kept before the first of them is replaced, and
  // are reported once all are replaced.
  std::vector<std::string> names;
  for (std::size_t i = 0; i < batch.paths.size(); ++i) {
    names.push_back(batch.Name(i));
    const std::size_t kept = Position(log, "kept", batch.Name(i));
    const std::size_t replaced = Position(log, "replaced", batch.Name(i));
    const std::size_t made = Position(log, "made", batch.Name(i));
    EXPECT_LT(kept, replaced) << batch.Name(i);
    EXPECT_LT(replaced, made) << batch.Name(i);
    EXPECT_LT(made, log.size()) << batch.Name(i);
    EXPECT_TRUE(batch.Made(i)) << batch.Name(i);
  }
  for (const std::string what : {"kept", "replaced", "made"}) {
    std::vector<std::string> order;
    for (const Event& event : log) {
      if (event.what == what) order.push_back(event.file);
    }
    EXPECT_EQ(order, names) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, CommitOrder,
                         testing::Values(FileSystem::Full, FileSystem::NoLinks),
                         [](const auto& row) { return NameOf(row.param); });

// The run stops at a failing file while later files are already read and made: they are dropped,
// and every later file is left exactly as it was.
TEST(Stop, AtAFailureLaterFilesMadeAheadAreDroppedUntouched) {
  Batch batch(10, {4});
  Observer observer;
  observer.batch = &batch;
  observer.answer = TFailureChoice::Stop;
  // Before answering, the workers are let run ahead until a later file has been read.
  observer.onFailure = [&](std::size_t) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Position(LogSoFar(), "read", batch.Name(7)) == LogSoFar().size() &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  };
  TBatchResult result;
  {
    FileCallsGuard guard;
    WatchTheFiles();
    result = RunBatch(batch.paths, Options(3), observer);
  }
  ASSERT_NE(Position(LogSoFar(), "read", batch.Name(7)), LogSoFar().size())
      << "no later file was read ahead";
  EXPECT_TRUE(result.Stopped);
  EXPECT_EQ(result.StoppedAt, 4u);
  EXPECT_EQ(result.Made, 4u);
  ASSERT_EQ(observer.failures.size(), 1u);
  // Its content is read as what it is (a PNG cut short), whatever its name.
  EXPECT_EQ(observer.failures[0].second.rfind("The PNG file is damaged: ", 0), 0u)
      << observer.failures[0].second;
  for (std::size_t i = 0; i < batch.paths.size(); ++i) {
    SCOPED_TRACE(batch.Name(i));
    if (i < 4) {
      EXPECT_TRUE(batch.Made(i));
    } else {
      EXPECT_TRUE(batch.Untouched(i));
    }
  }
  EXPECT_EQ(
      StrayNames(batch.dir.Path(), {"p0_orig.jpg", "p1_orig.jpg", "p2_orig.jpg", "p3_orig.jpg"}),
      std::vector<std::string>{});
}

// A copy of an original that cannot be made, because another file has its name, is the user's
// safety net failing: the file is asked about by itself, and the run stops there or passes over it
// as answered. Either way the photograph and the other file are exactly as they were.
TEST(Stop, AnExistingCopyIsPassedOverOnlyWhenAnswered) {
  for (const TFailureChoice answer : {TFailureChoice::Stop, TFailureChoice::Skip}) {
    const bool skip = answer == TFailureChoice::Skip;
    SCOPED_TRACE(skip ? "skip" : "stop");
    Batch batch(6);
    const Bytes earlier{1, 2, 3};
    WriteFile(batch.Copy(2), earlier);
    const FileState photo = Capture(batch.paths[2]);
    const FileState other = Capture(batch.Copy(2));
    Observer observer;
    observer.batch = &batch;
    observer.answer = answer;
    const TBatchResult result = RunBatch(batch.paths, Options(3), observer);
    ASSERT_EQ(observer.failures.size(), 1u);
    EXPECT_EQ(observer.failures[0].second, std::string(kFailedToSaveOriginal) + " The name \"" +
                                               batch.Copy(2).string() +
                                               "\" is taken by another file.");
    EXPECT_EQ(observer.askedEachTime, std::vector<std::size_t>{2});
    EXPECT_EQ(result.Stopped, !skip);
    EXPECT_EQ(result.Skipped, skip ? std::vector<std::size_t>{2} : std::vector<std::size_t>{});
    EXPECT_TRUE(batch.Made(0));
    EXPECT_TRUE(batch.Made(1));
    ExpectSame(photo, Capture(batch.paths[2]), "the photograph");
    ExpectSame(other, Capture(batch.Copy(2)), "the other file");
    for (std::size_t i = 3; i < batch.paths.size(); ++i) {
      EXPECT_EQ(skip ? batch.Made(i) : batch.Untouched(i), true) << i;
    }
  }
}

// Files are committed in groups and reported once a group is replaced: a stop asked for as the
// third is reported ends the run after the files replaced with it.
TEST(Stop, ARequestEndsTheRunAfterTheFilesBeingCommitted) {
  Batch batch(8);
  Observer observer;
  observer.batch = &batch;
  std::atomic<bool> stop{false};
  observer.onMade = [&](std::size_t index) {
    if (index == 2) stop = true;
  };
  const TBatchResult result = RunBatch(batch.paths, Options(2), observer, &stop);
  EXPECT_TRUE(result.Stopped);
  EXPECT_GE(result.Made, 3u);
  EXPECT_LT(result.Made, batch.paths.size());
  EXPECT_EQ(result.StoppedAt, result.Made);
  EXPECT_EQ(result.NotReached, batch.paths.size() - result.Made);
  for (std::size_t i = 0; i < batch.paths.size(); ++i) {
    EXPECT_EQ(i < result.Made ? batch.Made(i) : batch.Untouched(i), true) << i;
  }
}

TEST(Skip, FailingFilesAreLeftAndTheRunGoesOn) {
  Batch batch(7, {1, 5});
  Observer observer;
  observer.batch = &batch;
  observer.answer = TFailureChoice::Skip;
  const TBatchResult result = RunBatch(batch.paths, Options(3), observer);
  EXPECT_FALSE(result.Stopped);
  EXPECT_EQ(result.Made, 5u);
  EXPECT_EQ(result.Skipped, (std::vector<std::size_t>{1, 5}));
  for (std::size_t i = 0; i < batch.paths.size(); ++i) {
    EXPECT_EQ(i == 1 || i == 5 ? batch.Untouched(i) : batch.Made(i), true) << i;
  }
}

// What a run counts, in entries (the names it is given) and in files (a later name of a file it
// had is that file again), however it ends.
struct CountCase {
  const char* name;
  std::vector<std::size_t> entries;  // each the batch's file it names
  std::vector<int> broken;           // the batch's files that are no photographs
  TFailureChoice answer;
  int stopAfter;  // a stop is requested once this entry is made; -1 for none
  std::size_t made, entriesMade, skipped, entriesSkipped;
  bool stoppedAtFailure;
  std::size_t notReached;
};

class Counts : public testing::TestWithParam<CountCase> {};

TEST_P(Counts, EveryEntryIsCountedOnceAndEveryFileOnce) {
  const CountCase& row = GetParam();
  Batch batch(4, row.broken);
  std::vector<fs::path> entries;
  for (const std::size_t file : row.entries) entries.push_back(batch.paths[file]);
  Observer observer;
  observer.batch = &batch;
  observer.answer = row.answer;
  std::atomic<bool> stop{false};
  observer.onMade = [&](std::size_t index) {
    if (static_cast<int>(index) == row.stopAfter) stop = true;
  };
  const TBatchResult result = RunBatch(entries, Options(3), observer, &stop);
  if (row.stopAfter >= 0) {
    // The files replaced together with the one the stop came at are made too.
    EXPECT_GE(result.Made, row.made);
    EXPECT_GE(result.EntriesMade, row.entriesMade);
    EXPECT_EQ(result.NotReached, entries.size() - result.EntriesMade - result.EntriesSkipped);
  } else {
    EXPECT_EQ(result.Made, row.made);
    EXPECT_EQ(result.EntriesMade, row.entriesMade);
    EXPECT_EQ(result.NotReached, row.notReached);
  }
  EXPECT_EQ(result.Skipped.size(), row.skipped);
  EXPECT_EQ(result.EntriesSkipped, row.entriesSkipped);
  EXPECT_EQ(result.StoppedAtFailure, row.stoppedAtFailure);
  EXPECT_EQ(result.Stopped, row.stoppedAtFailure || row.stopAfter >= 0);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Counts,
    testing::Values(
        CountCase{"AllMade", {0, 1, 2, 3}, {}, TFailureChoice::Stop, -1, 4, 4, 0, 0, false, 0},
        CountCase{"ANameGivenTwice", {0, 1, 0}, {}, TFailureChoice::Stop, -1, 2, 3, 0, 0, false, 0},
        CountCase{"AFailingNameGivenTwiceAndSkipped",
                  {0, 1, 2, 1},
                  {1},
                  TFailureChoice::Skip,
                  -1,
                  2,
                  2,
                  1,
                  2,
                  false,
                  0},
        // Its later name is after the stop: not reached.
        CountCase{"StoppedAtAFailingNameGivenTwice",
                  {0, 1, 2, 1},
                  {1},
                  TFailureChoice::Stop,
                  -1,
                  1,
                  1,
                  0,
                  0,
                  true,
                  2},
        CountCase{"StoppedAtTheFirstEntry",
                  {0, 1, 2},
                  {0},
                  TFailureChoice::Stop,
                  -1,
                  0,
                  0,
                  0,
                  0,
                  true,
                  2},
        CountCase{"StoppedOnRequest",
                  {0, 1, 2, 3, 0},
                  {},
                  TFailureChoice::Stop,
                  1,
                  2,
                  2,
                  0,
                  0,
                  false,
                  3}),
    CaseName());

// The time the observer takes to answer a failure (a question waiting for the user) is left out
// of the run's time; the workers go on meanwhile.
TEST(Elapsed, LeavesOutTheTimeAFailureWaitedForItsAnswer) {
  constexpr auto kWait = std::chrono::seconds(3);
  Batch batch(3, {1});
  Observer observer;
  observer.batch = &batch;
  observer.answer = TFailureChoice::Skip;
  observer.onFailure = [&](std::size_t) { std::this_thread::sleep_for(kWait); };
  const auto start = std::chrono::steady_clock::now();
  const TBatchResult result = RunBatch(batch.paths, Options(2), observer);
  ASSERT_GE(std::chrono::steady_clock::now() - start, kWait);
  EXPECT_EQ(result.Made, 2u);
  EXPECT_GT(result.Elapsed.count(), 0);
  EXPECT_LT(result.Elapsed, kWait);
}

// Originals that cannot be kept for one reason are alike whatever files they name; another
// reason, or a failure of another kind, is not.
TEST(Alike, OriginalsNotKeptForOneReason) {
  Batch batch(5, {4});
  for (const std::size_t taken : {1, 3}) WriteFile(batch.Copy(taken), Bytes{'x'});
  // "_orig" makes the name of its copy longer than a folder allows.
  std::vector<fs::path> paths = batch.paths;
  paths.insert(paths.begin() + 2, batch.dir / (std::string(251, 'n') + ".jpg"));
  WriteFile(paths[2], Photo(64, 48));
  Observer observer;
  observer.batch = &batch;
  observer.answer = TFailureChoice::Skip;
  const TBatchResult result = RunBatch(paths, Options(2), observer);
  ASSERT_EQ(observer.failed.size(), 4u);  // p1, the long name, p3, then p4, no photograph
  EXPECT_EQ(result.Skipped, (std::vector<std::size_t>{1, 2, 4, 5}));
  const TFailure& p1 = observer.failed[0];
  const TFailure& tooLong = observer.failed[1];
  const TFailure& p3 = observer.failed[2];
  const TFailure& notAPhoto = observer.failed[3];
  EXPECT_TRUE(p1.AskEachTime && tooLong.AskEachTime && p3.AskEachTime);
  EXPECT_NE(p1.Message, p3.Message);
  EXPECT_TRUE(Alike(p1, p3));
  EXPECT_TRUE(Alike(p3, p1));
  EXPECT_FALSE(Alike(p1, tooLong));
  EXPECT_FALSE(Alike(p1, notAPhoto));
  EXPECT_EQ(p1.Reason.find(batch.dir.Path().string()), std::string::npos) << p1.Reason;
}

// Another program's version of a file read ahead is not overwritten, nor copied as its original.
fs::path gChangedPath;
std::atomic<bool> gChanged{false};

TEST(ReadAhead, AFileChangedAfterItWasReadIsNotOverwritten) {
  Batch batch(6);
  gChangedPath = batch.paths[3];
  gChanged = false;
  const Bytes theirs = Photo(500, 400, false, 99);
  static const Bytes* theirBytes;
  theirBytes = &theirs;
  Observer observer;
  observer.batch = &batch;
  observer.answer = TFailureChoice::Skip;
  {
    FileCallsGuard guard;
    FileCalls().Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      const ssize_t n = ::read(fd, buffer, count);
      if (n > 0 && NameOfDescriptor(fd) == gChangedPath.filename().string() &&
          !gChanged.exchange(true)) {
        ReplaceFile(gChangedPath, *theirBytes);
      }
      return n;
    };
    RunBatch(batch.paths, Options(3), observer);
  }
  ASSERT_TRUE(gChanged);
  ASSERT_EQ(observer.failures.size(), 1u);
  EXPECT_EQ(observer.failures[0].first, 3u);
  EXPECT_EQ(observer.failures[0].second, "Cannot create file \"" + gChangedPath.string() +
                                             "\". The file was changed by another program.");
  EXPECT_TRUE(ReadFile(gChangedPath) == theirs);
  EXPECT_FALSE(fs::exists(batch.Copy(3)));
  for (const std::size_t i : {0, 1, 2, 4, 5}) EXPECT_TRUE(batch.Made(i)) << i;
}

// With room for no more than one file, a file is read only once the one before it is committed.
TEST(MemoryBudget, ABudgetTooSmallForTwoRunsOneFileAtATime) {
  Batch batch(5);
  Observer observer;
  observer.batch = &batch;
  TBatchOptions options = Options(4);
  options.MemoryBudget = 1;
  {
    FileCallsGuard guard;
    WatchTheFiles();
    EXPECT_EQ(RunBatch(batch.paths, options, observer).Made, 5u);
  }
  const std::vector<Event> log = LogSoFar();
  for (std::size_t i = 0; i + 1 < batch.paths.size(); ++i) {
    EXPECT_LT(Position(log, "replaced", batch.Name(i)), Position(log, "read", batch.Name(i + 1)))
        << batch.Name(i + 1) << " was read before " << batch.Name(i) << " was committed";
  }
}

// A stop answered at a failure while a later file waits for room to be read (a budget too small
// for two; a file larger than the read-ahead room beside files made ahead): the run ends there.
struct StopWaitingCase {
  const char* name;
  uint64_t budget;
  std::size_t largeBytes;  // the size of p3, not a photograph; 0: as it is
};

class StopWhileWaiting : public testing::TestWithParam<StopWaitingCase> {};

TEST_P(StopWhileWaiting, TheRunEndsAtTheFailure) {
  Batch batch(6, {1});
  if (GetParam().largeBytes > 0) WriteFile(batch.paths[3], Bytes(GetParam().largeBytes, 0x5A));
  Observer observer;
  observer.batch = &batch;
  observer.answer = TFailureChoice::Stop;
  // Answered once the file after it is read, so that the files after that wait for room.
  observer.onFailure = [&](std::size_t) {
    for (int i = 0; i < 2000 && Position(LogSoFar(), "read", batch.Name(2)) == LogSoFar().size();
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  TBatchOptions options = Options(3);
  options.MemoryBudget = GetParam().budget;
  TBatchResult result;
  {
    FileCallsGuard guard;
    WatchTheFiles();
    result = RunBatch(batch.paths, options, observer);
  }
  EXPECT_TRUE(result.Stopped);
  EXPECT_TRUE(result.StoppedAtFailure);
  EXPECT_EQ(result.StoppedAt, 1u);
  for (std::size_t i = 1; i < batch.paths.size(); ++i) {
    if (i != 3 || GetParam().largeBytes == 0) EXPECT_TRUE(batch.Untouched(i)) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Budgets, StopWhileWaiting,
                         testing::Values(StopWaitingCase{"TooSmallForTwo", 1, 0},
                                         StopWaitingCase{"LargeFileBesideFilesMadeAhead",
                                                         uint64_t{4} << 20, std::size_t{1} << 20}),
                         [](const auto& row) { return std::string(row.param.name); });

// The photographs open at once, read ahead and in flight together, stay within what the
// open-file limit leaves, however many workers there are.
std::atomic<int> gMostOpen{0};

// Photographs open for reading; a look at a file's attributes through O_PATH is no read.
int PhotographsOpen() {
  int open = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const std::string fd = entry.path().filename().string();
    const std::string name = NameOfDescriptor(std::stoi(fd));
    if (name.size() < 2 || name[0] != 'p' || !std::isdigit(static_cast<unsigned char>(name[1])) ||
        name.find("_orig") != std::string::npos) {
      continue;
    }
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string field;
    unsigned long flags = 0;
    while (info >> field) {
      if (field == "flags:") {
        info >> std::oct >> flags;
        break;
      }
    }
    if ((flags & O_PATH) == 0) ++open;
  }
  return open;
}

TEST(Descriptors, FewLeftKeepFewPhotographsOpen) {
  Batch batch(24);
  Observer observer;
  observer.batch = &batch;
  rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  std::size_t open = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++open;
  }
  // Room for the run's own margin of 64 and three files of two descriptors each.
  rlimit low = old;
  low.rlim_cur = open + 64 + 6;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  gMostOpen = 0;
  TBatchResult result;
  {
    FileCallsGuard guard;
    FileCalls().Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      const int now = PhotographsOpen();
      int most = gMostOpen.load();
      while (now > most && !gMostOpen.compare_exchange_weak(most, now)) {
      }
      return ::read(fd, buffer, count);
    };
    result = RunBatch(batch.paths, Options(8), observer);
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(result.Made, batch.paths.size());
  // Three files, and the commit's own brief look at the photograph it is about to replace
  // (whether it is immutable), which the margin is for.
  EXPECT_LE(gMostOpen.load(), 3 + 1);
}

// However many jobs, the same files come out, and the same as one call of CreateThumbnail makes.
TEST(Jobs, OneJobAndManyMakeTheSameThumbnails) {
  std::vector<std::vector<Bytes>> made;
  for (const unsigned jobs : {1u, 4u}) {
    Batch batch(6);
    Observer observer;
    observer.batch = &batch;
    EXPECT_EQ(RunBatch(batch.paths, Options(jobs, false), observer).Made, 6u);
    made.emplace_back();
    for (const fs::path& path : batch.paths) made.back().push_back(ReadFile(path));
  }
  EXPECT_TRUE(made[0] == made[1]);
  Batch single(6);
  for (std::size_t i = 0; i < single.paths.size(); ++i) {
    EXPECT_EQ(ThumbnailMessage(single.paths[i]), "");
    EXPECT_TRUE(ReadFile(single.paths[i]) == made[0][i]) << i;
  }
}

}  // namespace
}  // namespace kit

// Power cuts replayed at every point of a run. Every write, flush, link and rename of a run in
// place is recorded through the file-call seam, with the file it reached (device and inode, read
// through the descriptor). Then, for each point between two recorded calls, the disk is rebuilt
// as a power cut there may leave it: what a flush made durable stays; every write, link and
// rename not flushed yet may have reached the disk or not, in any combination. Each photograph's
// name must then hold its photograph or its whole thumbnail; where it may hold the thumbnail, its
// kept original must be durable beside it, whole, and the journal must hold the proof that pairs
// the two; and a file told made must be made durably.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BatchRun.h"
#include "FileFaults.h"
#include "Journal.h"
#include "Kit.h"

namespace kit {
namespace {

using TKey = std::pair<dev_t, ino_t>;

TKey KeyOf(const struct stat& st) {
  return {st.st_dev, st.st_ino};
}

// One recorded call, in the order the calls returned.
struct TCall {
  enum Kind { Write, Flush, FlushAll, Name, Made } kind;
  std::thread::id thread;
  TKey file;                  // Write, Flush: the file; Name: the file the name now holds;
                              // FlushAll: a file of the file system flushed whole
  TKey folder;                // Name: the folder of the name
  std::string name;           // Name: the name
  std::vector<uint8_t> data;  // Write: the bytes written
  std::size_t index = 0;      // Made: the file told made
};

std::mutex gMutex;
std::vector<TCall> gCalls;
TFileCalls gNext;  // what the seam did before the recording

void Record(TCall call) {
  call.thread = std::this_thread::get_id();
  const std::lock_guard<std::mutex> lock(gMutex);
  gCalls.push_back(std::move(call));
}

std::optional<TKey> KeyOfDescriptor(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return KeyOf(st);
}

ssize_t RecordedWrite(int fd, const void* buffer, std::size_t count) {
  const ssize_t n = gNext.Write(fd, buffer, count);
  struct stat st;
  if (n > 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    Record({.kind = TCall::Write, .file = KeyOf(st), .data = {bytes, bytes + n}});
  }
  return n;
}

// syncfs reports a write-back error only to descriptors opened before it: it must be asked
// through a file it is to cover, not a folder opened for the purpose.
int RecordedSyncFs(int fd) {
  struct stat st;
  EXPECT_TRUE(::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) << "a whole file system flushed "
                                                            << "through " << fd;
  const int result = gNext.SyncFs(fd);
  if (result == 0) {
    if (const auto key = KeyOfDescriptor(fd)) Record({.kind = TCall::FlushAll, .file = *key});
  }
  return result;
}

int RecordedFsync(int fd) {
  const int result = gNext.Fsync(fd);
  if (result == 0) {
    if (const auto key = KeyOfDescriptor(fd)) Record({.kind = TCall::Flush, .file = *key});
  }
  return result;
}

// The file a link's source names: a descriptor through /proc, an empty path, or a name.
std::optional<TKey> LinkSource(int folder, const char* from, int flags) {
  int fd = -1;
  if (std::sscanf(from, "/proc/self/fd/%d", &fd) == 1) return KeyOfDescriptor(fd);
  if ((flags & AT_EMPTY_PATH) != 0 && from[0] == '\0') return KeyOfDescriptor(folder);
  struct stat st;
  if (::fstatat(folder, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return KeyOf(st);
}

int RecordedLink(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
  const std::optional<TKey> source = LinkSource(fromFolder, from, flags);
  const int result = gNext.Link(fromFolder, from, toFolder, to, flags);
  const std::optional<TKey> folder = KeyOfDescriptor(toFolder);
  if (result == 0 && source && folder) {
    Record({.kind = TCall::Name, .file = *source, .folder = *folder, .name = to});
  }
  return result;
}

int RecordedRename(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  struct stat source;
  struct stat target;
  const bool hasSource = ::fstatat(fromFolder, from, &source, AT_SYMLINK_NOFOLLOW) == 0;
  const bool hasTarget = ::fstatat(toFolder, to, &target, AT_SYMLINK_NOFOLLOW) == 0;
  const int result = gNext.Rename(fromFolder, from, toFolder, to, flags);
  const std::optional<TKey> fromKey = KeyOfDescriptor(fromFolder);
  const std::optional<TKey> toKey = KeyOfDescriptor(toFolder);
  if (result == 0 && hasSource && toKey) {
    Record({.kind = TCall::Name, .file = KeyOf(source), .folder = *toKey, .name = to});
    if ((flags & RENAME_EXCHANGE) != 0 && hasTarget && fromKey) {
      Record({.kind = TCall::Name, .file = KeyOf(target), .folder = *fromKey, .name = from});
    }
  }
  return result;
}

// Records every call of the seam from now on, over whatever it did before.
void RecordTheCalls() {
  {
    const std::lock_guard<std::mutex> lock(gMutex);
    gCalls.clear();
  }
  gNext = FileCalls();
  FileCalls().Write = RecordedWrite;
  FileCalls().Fsync = RecordedFsync;
  FileCalls().Link = RecordedLink;
  FileCalls().Rename = RecordedRename;
  FileCalls().SyncFs = RecordedSyncFs;
}

struct TMadeObserver : TBatchObserver {
  void FileMade(std::size_t index) override { Record({.kind = TCall::Made, .index = index}); }
  TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
    ADD_FAILURE() << failure.Message;
    return TFailureChoice::Stop;
  }
};

// The disk as a power cut after the first `point` calls may leave it, asked about one name or
// file at a time, in the worst case: of what was not flushed, any part may be there or not.
class TCrashedDisk {
 public:
  TCrashedDisk(const std::vector<TCall>& calls, std::size_t point) : calls_(calls), point_(point) {}

  // Whether call i was made durable by a flush before the cut: a write by a flush of its file,
  // a name by a flush of its folder, either by a flush of their whole file system.
  bool Durable(std::size_t i) const {
    const TCall& call = calls_[i];
    const TKey flushed = call.kind == TCall::Name ? call.folder : call.file;
    for (std::size_t j = i + 1; j < point_; ++j) {
      const TCall& later = calls_[j];
      if (later.kind == TCall::Flush && later.file == flushed) return true;
      if (later.kind == TCall::FlushAll && later.file.first == flushed.first) return true;
    }
    return false;
  }
  // What a name may hold: the file its last durable call gave it (or what it held before the
  // run, nothing when it had nothing), or what any later call before the cut gave it.
  std::vector<std::optional<TKey>> MayHold(const TKey& folder, const std::string& name,
                                           std::optional<TKey> before) const {
    std::optional<TKey> durable = before;
    std::vector<std::optional<TKey>> later;
    for (std::size_t i = 0; i < point_; ++i) {
      const TCall& call = calls_[i];
      if (call.kind != TCall::Name || call.folder != folder || call.name != name) continue;
      if (Durable(i)) {
        durable = call.file;
        later.clear();
      } else {
        later.push_back(call.file);
      }
    }
    later.insert(later.begin(), durable);
    return later;
  }
  // A file's bytes in the worst case: only what was written and flushed before the cut.
  std::vector<uint8_t> DurableBytes(const TKey& file) const {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < point_; ++i) {
      const TCall& call = calls_[i];
      if (call.kind == TCall::Write && call.file == file && Durable(i)) {
        bytes.insert(bytes.end(), call.data.begin(), call.data.end());
      }
    }
    return bytes;
  }
  // The files told made before the cut.
  std::vector<std::size_t> Told() const {
    std::vector<std::size_t> told;
    for (std::size_t i = 0; i < point_; ++i) {
      if (calls_[i].kind == TCall::Made) told.push_back(calls_[i].index);
    }
    return told;
  }

 private:
  const std::vector<TCall>& calls_;
  std::size_t point_;
};

struct TReplayCase {
  const char* name;
  FileSystem fileSystem;
  bool keepOriginal;
  // On tmpfs, where each thumbnail is flushed as it is written, rather than where the test's
  // folders are (ext4, XFS and btrfs flush a group's thumbnails at once).
  bool onTmpfs = false;
};

// A folder of the test's on tmpfs: under /dev/shm.
std::unique_ptr<TempDir> TmpfsDir() {
  struct statfs where;
  constexpr long kTmpfs = 0x01021994;
  if (::statfs("/dev/shm", &where) != 0 || static_cast<long>(where.f_type) != kTmpfs) {
    return nullptr;
  }
  const char* was = std::getenv("TMPDIR");
  const std::string saved = was != nullptr ? was : "";
  ::setenv("TMPDIR", "/dev/shm", 1);
  auto dir = std::make_unique<TempDir>();
  if (was != nullptr) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  return dir;
}

void PrintTo(const TReplayCase& row, std::ostream* os) {
  *os << row.name;
}

class CrashReplay : public testing::TestWithParam<TReplayCase> {};

TEST_P(CrashReplay, EveryPointLeavesEachPhotographOrItsWholeThumbnail) {
  const TReplayCase& row = GetParam();
  std::unique_ptr<TempDir> made = row.onTmpfs ? TmpfsDir() : std::make_unique<TempDir>();
  if (!made) GTEST_SKIP() << "no tmpfs at /dev/shm";
  const TempDir& dir = *made;
  std::vector<fs::path> paths;
  std::vector<Bytes> photos;
  std::vector<TKey> before;
  for (int i = 0; i < 12; ++i) {
    photos.push_back(Photo(i % 3 == 0 ? 960 : 320, i % 3 == 0 ? 720 : 240, i % 2 == 1,
                           static_cast<uint32_t>(300 + i)));
    paths.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
    WriteFile(paths.back(), photos.back());
    struct stat st;
    ASSERT_EQ(::stat(paths.back().c_str(), &st), 0);
    before.push_back(KeyOf(st));
  }
  struct stat folderStat;
  ASSERT_EQ(::stat(dir.Path().c_str(), &folderStat), 0);
  const TKey folder = KeyOf(folderStat);

  TBatchOptions options;
  options.Jobs = 4;
  options.KeepOriginal = row.keepOriginal;
  TMadeObserver observer;
  TBatchResult result;
  std::vector<TCall> calls;
  {
    FileCallsGuard guard;
    Imitate(row.fileSystem);
    RecordTheCalls();
    result = RunBatch(paths, options, observer);
    const std::lock_guard<std::mutex> lock(gMutex);
    calls = gCalls;
  }
  ASSERT_EQ(result.Made, paths.size());
  std::vector<Bytes> thumbnails;
  for (const fs::path& path : paths) thumbnails.push_back(ReadFile(path));
  std::string journal;
  std::optional<TKey> journalFile;
  if (struct stat st; ::stat(KeptOriginalsJournal().c_str(), &st) == 0) journalFile = KeyOf(st);

  // Every name is given on the committing thread.
  for (const TCall& call : calls) {
    if (call.kind == TCall::Name) EXPECT_EQ(call.thread, std::this_thread::get_id()) << call.name;
  }

  std::size_t flushes = 0;
  for (const TCall& call : calls) flushes += call.kind == TCall::Flush ? 1 : 0;
  RecordProperty("calls", std::to_string(calls.size()));
  RecordProperty("flushes", std::to_string(flushes));

  for (std::size_t point = 0; point <= calls.size() && !HasFailure(); ++point) {
    SCOPED_TRACE("a power cut after call " + std::to_string(point) + " of " +
                 std::to_string(calls.size()));
    const TCrashedDisk disk(calls, point);
    const std::vector<uint8_t> proofs =
        journalFile ? disk.DurableBytes(*journalFile) : std::vector<uint8_t>{};
    const std::string proofText(proofs.begin(), proofs.end());
    for (std::size_t i = 0; i < paths.size(); ++i) {
      SCOPED_TRACE(paths[i].filename().string());
      const std::string leaf = paths[i].filename().string();
      for (const std::optional<TKey>& held : disk.MayHold(folder, leaf, before[i])) {
        ASSERT_TRUE(held.has_value()) << "the name may hold nothing";
        if (*held == before[i]) continue;  // the photograph, as it was
        const std::vector<uint8_t> bytes = disk.DurableBytes(*held);
        ASSERT_TRUE(Bytes(bytes.begin(), bytes.end()) == thumbnails[i])
            << "the name may hold " << bytes.size() << " bytes that are not its whole thumbnail";
        if (!row.keepOriginal) continue;
        const std::string copy = "p" + std::to_string(i) + "_orig.jpg";
        for (const std::optional<TKey>& original : disk.MayHold(folder, copy, std::nullopt)) {
          ASSERT_TRUE(original.has_value()) << "the thumbnail may stand without its original";
          // The photograph's own file, or a copy whose bytes are durable.
          if (*original != before[i]) {
            const std::vector<uint8_t> kept = disk.DurableBytes(*original);
            ASSERT_TRUE(Bytes(kept.begin(), kept.end()) == photos[i])
                << "the kept original may be partial";
          }
        }
        const std::string proof =
            kit::DigestHex(Sha256(thumbnails[i])) + ' ' + kit::DigestHex(Sha256(photos[i]));
        ASSERT_NE(proofText.find(proof), std::string::npos)
            << "the thumbnail may stand without the proof a restore needs";
      }
    }
    // A file told made is made for good: its name holds only the thumbnail.
    for (const std::size_t told : disk.Told()) {
      const std::vector<std::optional<TKey>> held =
          disk.MayHold(folder, paths[told].filename().string(), before[told]);
      EXPECT_TRUE(held.size() == 1 && held.front() != before[told])
          << paths[told].filename().string() << " is told made but may still be the photograph";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CrashReplay,
    testing::Values(TReplayCase{"KeepOriginal", FileSystem::Full, true},
                    TReplayCase{"KeepOriginalAsCopies", FileSystem::NoLinks, true},
                    TReplayCase{"KeepOriginalWithNamedTemporaries", FileSystem::NoUnnamedFiles,
                                true},
                    TReplayCase{"WithoutOriginals", FileSystem::Full, false},
                    TReplayCase{"KeepOriginalOnTmpfs", FileSystem::Full, true, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Into a folder of their own, each thumbnail a new file: a power cut at any point leaves each of
// its names holding the whole thumbnail or nothing, and a file told made holds it for good; the
// photographs are never written.
TEST(CrashReplay, EveryPointLeavesEachNewThumbnailWholeOrAbsent) {
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<Bytes> photos;
  for (int i = 0; i < 8; ++i) {
    photos.push_back(Photo(320, 240, i % 2 == 1, static_cast<uint32_t>(400 + i)));
    paths.push_back(dir / ("p" + std::to_string(i) + ".jpg"));
    WriteFile(paths.back(), photos.back());
  }
  fs::create_directory(dir / "thumbs");
  struct stat folderStat;
  ASSERT_EQ(::stat((dir / "thumbs").c_str(), &folderStat), 0);
  const TKey folder = KeyOf(folderStat);
  TBatchOptions options;
  options.Jobs = 4;
  options.Destination.Folder = dir / "thumbs";
  TMadeObserver observer;
  std::vector<TCall> calls;
  {
    FileCallsGuard guard;
    RecordTheCalls();
    EXPECT_EQ(RunBatch(paths, options, observer).Made, paths.size());
    const std::lock_guard<std::mutex> lock(gMutex);
    calls = gCalls;
  }
  std::vector<Bytes> thumbnails;
  for (const fs::path& path : paths) {
    EXPECT_TRUE(ReadFile(path) == photos[&path - paths.data()]) << "a photograph was written";
    thumbnails.push_back(ReadFile(dir / "thumbs" / path.filename()));
  }
  for (std::size_t point = 0; point <= calls.size() && !HasFailure(); ++point) {
    SCOPED_TRACE("a power cut after call " + std::to_string(point) + " of " +
                 std::to_string(calls.size()));
    const TCrashedDisk disk(calls, point);
    const std::vector<std::size_t> told = disk.Told();
    for (std::size_t i = 0; i < paths.size(); ++i) {
      const std::string leaf = paths[i].filename().string();
      SCOPED_TRACE(leaf);
      const auto held = disk.MayHold(folder, leaf, std::nullopt);
      for (const std::optional<TKey>& file : held) {
        if (!file) continue;
        const std::vector<uint8_t> bytes = disk.DurableBytes(*file);
        ASSERT_TRUE(Bytes(bytes.begin(), bytes.end()) == thumbnails[i])
            << "the name may hold " << bytes.size() << " bytes that are not its whole thumbnail";
      }
      if (std::find(told.begin(), told.end(), i) != told.end()) {
        EXPECT_TRUE(held.size() == 1 && held.front().has_value()) << "told made, may be absent";
      }
    }
  }
}

}  // namespace
}  // namespace kit

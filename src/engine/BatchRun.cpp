#include "BatchRun.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "Journal.h"
#include "MadeEarlier.h"
#include "PreviewCache.h"
#include "Resources.h"
#include "SameFile.h"

namespace fs = std::filesystem;

namespace {

// What the files in flight may hold: bytes, and descriptors (each file read ahead keeps its own
// open until it is committed and closed). A file waits to be admitted until its bytes fit beside
// what the others hold and the count of files is under its bound; it may grow while its growth
// fits. Whatever a file holds alone is always allowed, so one file is always allowed.
//
// A budget may be the room beside another (the files read ahead of their turn, beside the files
// in flight): then a file larger than all of its room (any file, when it has none) is admitted
// only while neither holds any file, so that a budget too small for two files still runs one file
// at a time.
class TMemoryBudget {
 public:
  TMemoryBudget(uint64_t limit, std::size_t fileLimit)
      : limit_(limit), fileLimit_(std::max<std::size_t>(fileLimit, 1)) {}
  // This budget's room is beside other's (set before either is used).
  void Beside(TMemoryBudget& other) {
    other_ = &other;
    other.watcher_ = this;
  }

  // One file's share, given back when it is destroyed. Declared first in what it guards, it is
  // destroyed last: the file's place is free only once its descriptor is closed and its bytes
  // freed.
  class THold {
   public:
    THold() = default;
    THold(THold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}
    THold& operator=(THold&& other) noexcept {
      if (this != &other) {
        Give();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = other.bytes_;
      }
      return *this;
    }
    ~THold() { Give(); }

   private:
    friend class TMemoryBudget;
    void Give() {
      if (budget_ != nullptr) std::exchange(budget_, nullptr)->Release(bytes_);
    }
    TMemoryBudget* budget_ = nullptr;
    uint64_t bytes_ = 0;
  };

  // Waits until one more file holding amount fits; nothing when the run stops while waiting.
  std::optional<THold> Admit(uint64_t amount) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      if (other_ != nullptr && (amount > limit_ || limit_ == 0)) {
        return files_ == 0 && other_->Empty();
      }
      // Beside a file that holds more than the other's room alone, nothing is read.
      if (other_ != nullptr && other_->Over()) return false;
      return files_ == 0 || (files_ < fileLimit_ && held_ + amount <= limit_);
    });
    if (stopping_) return std::nullopt;
    ++files_;
    held_ += amount;
    THold hold;
    hold.budget_ = this;
    hold.bytes_ = amount;
    return hold;
  }
  // Waits until amount more fits beside what the other files hold; false when the run stops.
  bool Grow(THold& hold, uint64_t amount) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return stopping_ || held_ == hold.bytes_ || held_ + amount <= limit_; });
    if (stopping_) return false;
    held_ += amount;
    hold.bytes_ += amount;
    return true;
  }
  // The file holds only amount from now on (less than it held): the rest is given back.
  void Shrink(THold& hold, uint64_t amount) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (hold.budget_ != this || amount >= hold.bytes_) return;
      held_ -= hold.bytes_ - amount;
      hold.bytes_ = amount;
    }
    changed_.notify_all();
    NotifyWatcher();
  }
  void Stop() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
  }

 private:
  void Release(uint64_t amount) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      held_ -= amount;
      --files_;
    }
    changed_.notify_all();
    NotifyWatcher();
  }
  // A budget that waits for this one to be empty, or within its limit, looks again; its mutex
  // taken and let go first, so that its look and its wait are never between this change and this
  // call.
  void NotifyWatcher() {
    if (watcher_ == nullptr) return;
    { const std::lock_guard<std::mutex> lock(watcher_->mutex_); }
    watcher_->changed_.notify_all();
  }
  bool Empty() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return files_ == 0;
  }
  // Holding more than its limit: a file larger than it, admitted alone.
  bool Over() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return held_ > limit_;
  }

  const uint64_t limit_;
  const std::size_t fileLimit_;
  TMemoryBudget* other_ = nullptr;    // the budget this one's room is beside
  TMemoryBudget* watcher_ = nullptr;  // the budget whose room is beside this one's
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t held_ = 0;
  std::size_t files_ = 0;
  bool stopping_ = false;
};

// Descriptors that committing one file opens beside the file's own (its folder, the copy's
// folder, the new file, the old file's O_PATH, a folder listing), with room to spare for the
// program's other threads (a window's fonts, icons and dialogs).
constexpr std::size_t kDescriptorMargin = 64;

// How many files may be in flight with the descriptors left now; at least one. Each holds two:
// the photograph's, and its thumbnail's written ahead.
std::size_t FilesInFlightLimit() {
  const std::size_t left = DescriptorsLeft();
  return left > kDescriptorMargin + 2 ? (left - kDescriptorMargin) / 2 : 1;
}

constexpr std::size_t kImageFormats = static_cast<std::size_t>(TImageFormat::Tiff) + 1;

std::array<TDigest, kImageFormats> ChoicesDigests(const TThumbnailSettings& settings) {
  std::array<TDigest, kImageFormats> digests{};
  for (std::size_t i = 0; i < kImageFormats; ++i) {
    digests[i] = ChoicesDigest(settings, static_cast<TImageFormat>(i));
  }
  return digests;
}

// One file as a worker left it for the committing thread.
struct TPrepared {
  TMemoryBudget::THold Held;      // first: when destroyed, given back after what follows is freed
  TMemoryBudget::THold ReadHold;  // while read ahead of its turn: its bytes' share of that room
  TLoadedFile File;
  TBytes Thumbnail;
  std::vector<TBytes> Others;                    // the further sizes' thumbnails
  TImageFormat Photograph = TImageFormat::Jpeg;  // what the photograph's content is
  TImageFormat Written = TImageFormat::Jpeg;     // what the thumbnail is
  std::optional<TFailure> Failure;               // none when the thumbnail is made
  std::string ListedName;                        // the name as its folder lists it (see SameFile.h)
  // The earlier file this one is under another name: it is neither opened nor made again.
  std::optional<std::size_t> SameAs;
  TKeptRecord Kept;  // with originals kept: the proof a restore will need, made by the worker
  TDigest ThumbnailDigest{};  // in place: the thumbnail's, for the journal's record of it
  // What the journal knows of the file when it is a thumbnail an earlier run made in place.
  std::optional<TMadeEarlier> Known;
  bool MadeEarlier = false;  // such a thumbnail, passed over
  // Such a thumbnail made with other choices: its kept original, read to make it again from. The
  // original stays as it is, at its copy's name.
  std::optional<TLoadedFile> Original;
  fs::path OriginalPath;
  // In place: the thumbnail written and flushed ahead, without a name, for the committing thread
  // to put in the photograph's place (empty where it could not be: the commit writes it then).
  TStagedReplacement Staged;
};

// Closes committed files and frees their bytes away from the committing thread: closing the last
// descriptor of a replaced original is when the file system frees its blocks, which costs
// milliseconds on some (ext4 with discard). Each file's share of the budget is given back here,
// once it is closed.
class TReleaser {
 public:
  TReleaser() : thread_([this] { Run(); }) {}
  ~TReleaser() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    waiting_.notify_one();
    thread_.join();
  }
  TReleaser(const TReleaser&) = delete;
  TReleaser& operator=(const TReleaser&) = delete;

  void Release(TPrepared&& prepared) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(std::move(prepared));
    }
    waiting_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      waiting_.wait(lock, [this] { return done_ || !queue_.empty(); });
      if (queue_.empty()) return;
      std::optional<TPrepared> released(std::move(queue_.front()));
      queue_.pop_front();
      lock.unlock();
      // Destroyed, not assigned over (which would give back its share first): closes and frees
      // here, outside the lock, and gives back its share last.
      released.reset();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable waiting_;
  std::deque<TPrepared> queue_;
  bool done_ = false;
  std::thread thread_;  // last: starts once everything above exists
};

// The file is not the version that was read: another program's change wins.
[[noreturn]] void RaiseChanged(const fs::path& path) {
  throw Exception(CannotCreate(
      path, TText(QT_TRANSLATE_NOOP("Failure", "The file was changed by another program."))));
}

// Puts a thumbnail written ahead in the photograph's place on its own, its folder flushed.
TFileIdentity ReplaceWithStaged(const fs::path& path, TStagedReplacement& staged,
                                const TExpectedFile& expected) {
  const TFd folder = OpenFolderOf(staged.Target());
  if (!folder.Valid()) throw Exception(CannotCreate(path, SysErrorReason(errno)));
  const TFileIdentity made = CommitStagedReplacement(path, staged, expected, folder.Get());
  if (!FlushFolder(folder.Get())) {
    throw TUnflushedReplacement(CannotCreate(path, SysErrorReason(errno)));
  }
  return made;
}

class TBatch {
 public:
  TBatch(const std::vector<fs::path>& files, const TBatchOptions& options)
      : files_(files),
        options_(options),
        keptBlocks_(KeptShare(options)),
        descriptorFiles_(FilesInFlightLimit()),
        readAhead_(descriptorFiles_ >= 2 ? ReadAheadShare(options) : 0,
                   ReadAheadFiles(descriptorFiles_, Jobs(options, files.size()))),
        budget_(
            BudgetOf(options) - KeptShare(options) - ReadAheadShare(options),
            std::max<std::size_t>(
                descriptorFiles_ - ReadAheadFiles(descriptorFiles_, Jobs(options, files.size())),
                1)),
        choices_(ChoicesDigests(options.Settings)) {
    readAhead_.Beside(budget_);
  }

  TBatchResult Run(TBatchObserver& observer, const std::atomic<bool>* stopRequest);

 private:
  void RunFiles(TBatchObserver& observer, const std::atomic<bool>* stopRequest);
  void Work();
  // Admission, in list order, in two steps around the read, which workers make at once: first
  // the room for the file's bytes in the read-ahead share (nothing when the run stops); then, in
  // its turn, what the journal knows of it and the room for what making its thumbnail will hold
  // (false when the run stops).
  std::optional<TPrepared> AdmitRead(std::size_t index);
  bool AdmitMaking(TPrepared& prepared, std::size_t index);
  // Reads the original kept beside the thumbnail prepared holds, when the journal has the proof
  // that it is that thumbnail's original.
  enum class TOriginalRead { Read, NotKept, Stopped };
  TOriginalRead ReadKeptOriginal(const fs::path& path, TPrepared& prepared);
  void Make(TPrepared& prepared, const fs::path& path);
  // File index as a worker left it; nothing when a stop is requested while it is awaited.
  std::optional<TPrepared> Await(std::size_t index, const std::atomic<bool>* stopRequest);
  // The copy of the original when asked, then the replacement: every visible change of a file.
  // Adds to written each file it writes: the photograph's own name replaced, or new files
  // elsewhere, one a size; raises with none of them left when one fails.
  void Commit(std::size_t index, TPrepared& prepared, std::vector<TWrittenFile>& written);
  // Whether committing the made file may still read the photograph's bytes: in place, to keep its
  // original as a copy of them (where a second name cannot be made), and to tell another
  // program's change where its identity cannot (timestamps too coarse, a change time moved by a
  // second name of it or by a change of its attributes, which then decides alone). Written
  // elsewhere, only its identity is looked at.
  bool SourceBytesNeeded(const TPrepared& prepared) const { return ReplacesPhotograph(prepared); }
  // The time the thumbnail is given: its photograph's with KeepDates (its kept original's when made
  // again from it).
  std::optional<int64_t> DateOf(const TPrepared& prepared) const {
    const TLoadedFile& source = prepared.Original ? *prepared.Original : prepared.File;
    return options_.KeepDates ? std::optional(source.Identity.ModifiedNs) : std::nullopt;
  }
  bool ReplacesPhotograph(const TPrepared& prepared) const {
    return ::ReplacesPhotograph(options_.Destination, options_.Settings.Format, prepared.Photograph,
                                SizesOf(options_.Settings).size());
  }
  void StopWorkers();

  // Committing in place in groups. A photograph of one name (not reached through a link, no hard
  // link of it, no file the run had under another name) joins the open group: its checks are made
  // and its original kept (a second name, unflushed). When the group is completed, the journal's
  // proofs of all its kept originals are written in one flushed write and each folder that got a
  // kept original is flushed once; only then is each photograph, in list order, replaced by its
  // thumbnail (written and flushed ahead by a worker); each folder is flushed once more, and only
  // then is each file reported made. So no photograph's replacement reaches the disk before its
  // kept original and its proof, nor a name before the data it names, nor a report before the
  // name. A group is completed before any file that does not join it is looked at, when the next
  // file is not ready yet, and when the run ends or stops.
  struct TGroupMember {
    std::size_t Index = 0;
    TPrepared Prepared;
    std::optional<fs::path> Copy;  // the kept original's name
    TKeptOriginal Kept;
    TMadeRecord Record;
    TFileIdentity Made;  // the thumbnail, once in the photograph's place
    bool Replaced = false;
    std::optional<TFailure> Failure;
  };
  // What the run does after a completed group: go on (from Resume when files of the group were
  // given back to be committed again), or stop.
  struct TGroupEnd {
    bool Stop = false;
    std::optional<std::size_t> Resume;
  };
  bool Groupable(std::size_t index, const TPrepared& prepared) const;
  // The steps before the replacement; raises, with nothing left of them, when the file fails.
  void Join(std::size_t index, TPrepared& prepared);
  // A stop requested before a photograph of the group is replaced gives back it and the rest.
  TGroupEnd CompleteGroup(TBatchObserver& observer, TReleaser& releaser,
                          const std::atomic<bool>* stopRequest);
  bool Ready(std::size_t index);
  // Counts a file made and tells the observer.
  void ReportMade(std::size_t index, bool fromOriginal, const std::vector<fs::path>& elsewhere,
                  TBatchObserver& observer);
  // Counts a failed file and asks the observer; true when the answer is to stop there.
  bool ReportFailed(std::size_t index, const TFailure& failure, TBatchObserver& observer);

  // Of the files that may be open at once, those that may be being read ahead: a quarter, at most
  // one a worker, at least one (with fewer than two open at once, a file is read only while no
  // other is open: the read-ahead room is then none).
  static std::size_t ReadAheadFiles(std::size_t open, unsigned jobs) {
    return std::clamp<std::size_t>(open / 4, 1, jobs);
  }
  static unsigned Jobs(const TBatchOptions& options, std::size_t files) {
    return std::clamp<unsigned>(options.Jobs > 0 ? options.Jobs : AvailableProcessors(), 1,
                                static_cast<unsigned>(std::max<std::size_t>(files, 1)));
  }
  // An eighth of the rest of the budget is the room of files being read ahead of their turn, at
  // most one a worker; a file larger than it is read alone.
  static uint64_t ReadAheadShare(const TBatchOptions& options) {
    return (BudgetOf(options) - KeptShare(options)) / 8;
  }
  static uint64_t BudgetOf(const TBatchOptions& options) {
    return options.MemoryBudget > 0 ? options.MemoryBudget : DefaultMemoryBudget();
  }
  // An eighth of the budget, and at most 64 MiB, holds the blocks that files finished with leave
  // for the next ones (TKeptBlocks), so that each worker reuses its last file's pages instead of
  // faulting in new ones; the files in flight share the rest.
  static uint64_t KeptShare(const TBatchOptions& options) {
    return std::min<uint64_t>(BudgetOf(options) / 8, uint64_t{64} << 20);
  }

  const std::vector<fs::path>& files_;
  const TBatchOptions& options_;
  TKeptBlocks keptBlocks_;             // before the budget and every file: it outlives their blocks
  const std::size_t descriptorFiles_;  // files that may be open at once (FilesInFlightLimit)
  TMemoryBudget readAhead_;
  TMemoryBudget budget_;
  std::atomic<bool> cancelled_{false};

  std::mutex admission_;  // held while a file is given its index and its read-ahead room
  std::size_t next_ = 0;
  std::mutex turnMutex_;  // the admission's second step, file by file in list order
  std::condition_variable turnChanged_;
  std::size_t turn_ = 0;
  std::map<std::string, std::size_t> admittedNames_;  // listed name to its first file

  std::mutex results_;
  std::condition_variable ready_;
  std::map<std::size_t, TPrepared> made_;

  TBatchResult result_;
  std::size_t reported_ = 0;  // the files before it are reported
  // For each file reported, later names too: what became of it.
  enum class TEnded : uint8_t { Skipped, Made, MadeEarlier };
  std::vector<TEnded> entryEnded_;
  TMadeThumbnails journal_;  // the thumbnails earlier runs made, read before the workers start
  // ChoicesDigest of the run's settings for each format written, for the journal's records.
  const std::array<TDigest, kImageFormats> choices_;
  std::chrono::steady_clock::duration answering_{0};  // in the observer's FileFailed
  TFolderListings listings_;
  TMadeFiles madeFiles_;  // the committing thread's alone
  // The photographs replaced in place, by file: what each name held before (device, inode).
  std::map<std::size_t, std::pair<dev_t, ino_t>> replacedInPlace_;  // the committing thread's
  // The originals this run kept or made thumbnails again from, with their photographs: a later
  // entry of one is left as it is.
  std::map<std::pair<dev_t, ino_t>, fs::path> keptOriginals_;  // the committing thread's
  // Every listed photograph as it was when the run began, so that a thumbnail written elsewhere
  // with Overwrite never takes the place of one, made yet or not, failed or skipped.
  std::set<std::pair<dev_t, ino_t>> photographs_;  // the committing thread's alone
  // The open group, and the photographs and listed names in it (the committing thread's).
  std::vector<TGroupMember> group_;
  std::set<std::pair<dev_t, ino_t>> groupFiles_;
  std::set<std::string> groupNames_;
};

std::optional<TPrepared> TBatch::AdmitRead(std::size_t index) {
  TPrepared prepared;
  const fs::path& path = files_[index];
  // A second spelling of a name is known before it is opened: some file systems (exFAT through
  // FUSE) do not bear one file open under two names while it is replaced.
  prepared.ListedName = listings_.ListedName(path);
  if (!prepared.ListedName.empty()) {
    const auto [earlier, first] = admittedNames_.emplace(prepared.ListedName, index);
    if (!first) {
      prepared.SameAs = earlier->second;
      return prepared;
    }
  }
  try {
    // The file's bytes are reserved before they are read.
    const TFileIdentity now = IdentityOf(path);
    const uint64_t size = now.Exists && S_ISREG(now.Mode) ? uint64_t(now.Size) : 0;
    std::optional<TMemoryBudget::THold> held =
        readAhead_.Admit(std::min<uint64_t>(size, kMaxSourceBytes));
    if (!held) return std::nullopt;
    prepared.ReadHold = std::move(*held);
  } catch (...) {
    prepared.Failure = FailureOf(std::current_exception());
  }
  return prepared;
}

bool TBatch::AdmitMaking(TPrepared& prepared, std::size_t index) {
  if (prepared.SameAs) return true;
  const fs::path& path = files_[index];
  // Its bytes move from the read-ahead room to the budget of the files in flight, which only
  // files before it hold: they are made or being made, and so give their room back.
  std::optional<TMemoryBudget::THold> held = budget_.Admit(prepared.File.Bytes.Size);
  if (!held) return false;
  prepared.Held = std::move(*held);
  prepared.ReadHold = TMemoryBudget::THold();
  if (prepared.Failure) return true;
  try {
    // The original kept for a thumbnail beside it, listed itself, stays as it is: it is all that
    // holds that photograph.
    if (const auto photo = KeptOriginalFor(path, prepared.File.Bytes.Span(), journal_)) {
      throw Exception(KeptOriginalText(*photo));
    }
    // Never a thumbnail of a thumbnail: only files of a recorded thumbnail's length are hashed.
    if (!options_.Again) {
      prepared.Known = KnownThumbnail(path, prepared.File.Bytes.Span(), journal_);
      if (prepared.Known) {
        const bool again = MadeAgainFromOriginal(*prepared.Known, options_.Settings);
        const TOriginalRead read =
            again ? ReadKeptOriginal(path, prepared) : TOriginalRead::NotKept;
        if (read == TOriginalRead::Stopped) return false;
        if (read == TOriginalRead::NotKept) {
          // An original that is gone, or not the one kept for it, makes nothing again.
          if (again) prepared.Known->OriginalKept = false;
          prepared.MadeEarlier = true;
          return true;
        }
      }
    }
    const TLoadedFile& source = prepared.Original ? *prepared.Original : prepared.File;
    const uint64_t work = ThumbnailMemory(source.Bytes.Span(), options_.Settings);
    if (!budget_.Grow(prepared.Held, work)) return false;
  } catch (...) {
    prepared.Failure = FailureOf(std::current_exception());
  }
  return true;
}

TBatch::TOriginalRead TBatch::ReadKeptOriginal(const fs::path& path, TPrepared& prepared) {
  const fs::path copy = OriginalCopyName(ResolveLinks(path));
  // The copy's own entry: a link at its name is no original this program kept.
  const TFileIdentity entry = EntryIdentityOf(copy);
  if (!entry.Exists || !S_ISREG(entry.Mode)) return TOriginalRead::NotKept;
  if (!budget_.Grow(prepared.Held, std::min<uint64_t>(uint64_t(entry.Size), kMaxSourceBytes))) {
    return TOriginalRead::Stopped;
  }
  // A copy that cannot be read fails the file, with the reason.
  TLoadedFile original = ReadWholeFile(copy);
  // Checked again by its name before the thumbnail is replaced: its descriptor is not held, so
  // that a file waiting to be committed holds one descriptor, as the run counts them.
  original.Handle.Reset();
  if (original.Identity != entry ||
      !journal_.HoldsKept({prepared.Known->Thumbnail, Sha256(original.Bytes.Span())})) {
    return TOriginalRead::NotKept;
  }
  prepared.Original = std::move(original);
  prepared.OriginalPath = copy;
  return TOriginalRead::Read;
}

void TBatch::Make(TPrepared& prepared, const fs::path& path) {
  try {
    TDecodeLimits limits;
    limits.PassOverAcScans = !options_.FullDecode;
    const TLoadedFile& source = prepared.Original ? *prepared.Original : prepared.File;
    TThumbnail made = MakeThumbnailOf(source.Bytes.Span(), options_.Settings, limits, &cancelled_);
    prepared.Thumbnail = std::move(made.Bytes);
    prepared.Others = std::move(made.Others);
    prepared.Photograph = made.Photograph;
    prepared.Written = made.Written;
    // Hashed here, beside the decode, rather than on the committing thread, which every file
    // waits for.
    if (options_.KeepOriginal || prepared.Original) {
      prepared.Kept = {Sha256(prepared.Thumbnail.Span()), Sha256(source.Bytes.Span())};
      prepared.ThumbnailDigest = prepared.Kept.Thumbnail;
    } else if (ReplacesPhotograph(prepared)) {
      prepared.ThumbnailDigest = Sha256(prepared.Thumbnail.Span());
    }
    // Its data is flushed here, beside the other workers' files, so that the disk flushes many of
    // them at once; nothing is named until the committing thread's turn for the file.
    if (ReplacesPhotograph(prepared)) {
      prepared.Staged = StageReplacement(path, prepared.Thumbnail.Span(), DateOf(prepared));
    }
    // Waiting for its commit, the file holds its thumbnails, and its photograph's bytes only where
    // the commit may still read them (in place); the decode's memory is free again, and its share
    // with it.
    if (!SourceBytesNeeded(prepared)) prepared.File.Bytes = TBytes();
    uint64_t retained = prepared.Thumbnail.Size + prepared.File.Bytes.Size;
    for (const TBytes& other : prepared.Others) retained += other.Size;
    if (prepared.Original) retained += prepared.Original->Bytes.Size;
    budget_.Shrink(prepared.Held, retained);
  } catch (...) {
    prepared.Failure = FailureOf(std::current_exception());
  }
}

void TBatch::Work() {
  for (;;) {
    std::size_t index = 0;
    std::optional<TPrepared> prepared;
    {
      const std::lock_guard<std::mutex> lock(admission_);
      if (cancelled_ || next_ >= files_.size()) return;
      index = next_++;
      prepared = AdmitRead(index);
    }
    if (!prepared) return;
    // Read beside the other workers' reads, into its reserved room.
    if (!prepared->Failure && !prepared->SameAs) {
      try {
        prepared->File = ReadWholeFile(files_[index]);
      } catch (...) {
        prepared->Failure = FailureOf(std::current_exception());
      }
    }
    {
      std::unique_lock<std::mutex> lock(turnMutex_);
      turnChanged_.wait(lock, [&] { return turn_ == index || cancelled_; });
      if (cancelled_) return;
    }
    const bool admitted = AdmitMaking(*prepared, index);
    {
      const std::lock_guard<std::mutex> lock(turnMutex_);
      ++turn_;
    }
    turnChanged_.notify_all();
    if (!admitted) return;
    if (!prepared->Failure && !prepared->SameAs && !prepared->MadeEarlier) {
      Make(*prepared, files_[index]);
    }
    {
      const std::lock_guard<std::mutex> lock(results_);
      made_.emplace(index, std::move(*prepared));
    }
    ready_.notify_all();
  }
}

std::optional<TPrepared> TBatch::Await(std::size_t index, const std::atomic<bool>* stopRequest) {
  const auto stopped = [&] { return stopRequest != nullptr && stopRequest->load(); };
  std::unique_lock<std::mutex> lock(results_);
  // A stop request is only a flag, so it is looked at every few milliseconds while a long decode
  // keeps the file from being ready.
  while (made_.count(index) == 0) {
    if (stopped()) return std::nullopt;
    ready_.wait_for(lock, std::chrono::milliseconds(20));
  }
  TPrepared prepared = std::move(made_.at(index));
  made_.erase(index);
  return prepared;
}

void TBatch::Commit(std::size_t index, TPrepared& prepared, std::vector<TWrittenFile>& written) {
  const fs::path& path = files_[index];
  // The photograph's date: its kept original's when made again from it.
  const TLoadedFile& source = prepared.Original ? *prepared.Original : prepared.File;
  const std::optional<int64_t> date = DateOf(prepared);
  if (!ReplacesPhotograph(prepared)) {
    // New files: never the photograph itself, nor any file this run read or made, whatever
    // Overwrite says, so two photographs of one name into one folder both get theirs, and each
    // size its own.
    const TFileIdentity photo = prepared.File.Identity;
    const auto keep = [&](const TFileIdentity& there) {
      const auto same = [&](const TFileIdentity& file) {
        return file.Device == there.Device && file.Inode == there.Inode;
      };
      return same(photo) || same(source.Identity) ||
             photographs_.contains({there.Device, there.Inode}) ||
             madeFiles_.Find(there, {}).has_value() ||
             std::ranges::any_of(written, same, &TWrittenFile::Identity);
    };
    const std::vector<TThumbnailSize> sizes = SizesOf(options_.Settings);
    // Beside the photograph in its own format, its own name is the photograph's.
    const bool beside =
        options_.Destination.Folder.empty() && prepared.Written == prepared.Photograph;
    try {
      for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::string nameTemplate = options_.Destination.NameTemplate.empty()
                                             ? DefaultNameTemplate(sizes, i, beside)
                                             : options_.Destination.NameTemplate;
        const std::string leaf =
            ThumbnailLeaf(path, prepared.Photograph, prepared.Written, nameTemplate, sizes[i]);
        const TBytes& bytes = i == 0 ? prepared.Thumbnail : prepared.Others.at(i - 1);
        written.push_back(
            WriteThumbnailElsewhere(path, bytes.Span(), options_.Destination, leaf, keep, date));
      }
    } catch (...) {
      // A photograph fails whole: the sizes written before the one that failed are taken back,
      // each only while its name still holds the very file written.
      for (const TWrittenFile& file : written) TakeBackCopy(file.Path, file.Identity);
      written.clear();
      throw;
    }
    return;
  }
  // Refused before its original is kept: a file that fails leaves no copy.
  CheckReplaceable(path);
  std::optional<fs::path> copy;
  TKeptOriginal kept;
  const TMadeRecord record{prepared.ThumbnailDigest, prepared.Thumbnail.Size,
                           choices_.at(static_cast<std::size_t>(prepared.Written))};
  // With an original kept, the thumbnail's record goes with the proof: known for a thumbnail for
  // as long as its original is kept.
  const bool recorded = prepared.Original || options_.KeepOriginal;
  if (prepared.Original) {
    // Made again from the original kept for it, which stays as it is: it must still be the file
    // read, and the proof that pairs it with the new thumbnail is written before the thumbnail.
    if (EntryIdentityOf(prepared.OriginalPath) != prepared.Original->Identity) {
      RaiseChanged(path);
    }
    RecordKeptOriginal(prepared.Kept, path, record);
    keptOriginals_.emplace(
        std::pair{prepared.Original->Identity.Device, prepared.Original->Identity.Inode}, path);
  } else if (options_.KeepOriginal) {
    // Beside the file a listed link leads to, so that it is put back through either name.
    copy = OriginalCopyName(ResolveLinks(path));
    kept = KeepOriginal(path, *copy, prepared.File);
    if (kept.Result == TKeepResult::Failed) {
      throw TOriginalNotKept(OriginalNotKeptText(*copy, kept.Error));
    }
    if (kept.Result == TKeepResult::Changed) {
      RaiseChanged(path);
    }
    // The proof that lets this very original, and nothing else, be put back over this very
    // thumbnail later; written before the photograph is replaced.
    try {
      RecordKeptOriginal(prepared.Kept, path, record);
    } catch (const Exception& e) {
      TakeBackCopy(*copy, kept.Copy);
      throw TOriginalNotKept(OriginalNotKeptText(e.Text()));
    }
    keptOriginals_.emplace(std::pair{kept.Copy.Device, kept.Copy.Inode}, path);
  }
  try {
    const TExpectedFile expected{prepared.File.Identity, prepared.File.Bytes.Span()};
    const TFileIdentity made =
        prepared.Staged.Valid()
            ? ReplaceWithStaged(path, prepared.Staged, expected)
            : ReplaceFileContents(path, prepared.Thumbnail.Span(), expected, date);
    written.push_back(TWrittenFile{path, made});
    // Known for a thumbnail when it is listed again. Not flushed: a record lost to a crash only
    // lets a later run take it for a photograph; and a record that cannot be written fails
    // nothing that is made.
    try {
      if (!recorded) RecordMadeThumbnail(record, path, false);
    } catch (const Exception&) {
    }
  } catch (const TUnflushedReplacement&) {
    throw;  // the photograph is replaced: its kept original is all that holds it now
  } catch (...) {
    if (copy) TakeBackCopy(*copy, kept.Copy);
    throw;
  }
  // File managers would go on showing the photograph from their cached previews of it.
  ForgetCachedPreviews(path);
}

bool TBatch::Groupable(std::size_t index, const TPrepared& prepared) const {
  if (prepared.Failure || prepared.SameAs || prepared.MadeEarlier || prepared.Original ||
      !prepared.Staged.Valid() || !ReplacesPhotograph(prepared) || prepared.File.Links != 1 ||
      prepared.Staged.Target() != files_[index]) {
    return false;
  }
  const std::pair id{prepared.File.Identity.Device, prepared.File.Identity.Inode};
  if (groupFiles_.contains(id) || keptOriginals_.contains(id) ||
      (!prepared.ListedName.empty() && groupNames_.contains(prepared.ListedName))) {
    return false;
  }
  return !madeFiles_.Find(prepared.File.Identity, prepared.ListedName).has_value();
}

void TBatch::Join(std::size_t index, TPrepared& prepared) {
  const fs::path& path = files_[index];
  // Refused before its original is kept: a file that fails leaves no copy.
  CheckReplaceable(path);
  TGroupMember member;
  member.Index = index;
  member.Record = {prepared.ThumbnailDigest, prepared.Thumbnail.Size,
                   choices_.at(static_cast<std::size_t>(prepared.Written))};
  if (options_.KeepOriginal) {
    member.Copy = OriginalCopyName(path);
    member.Kept = KeepOriginal(path, *member.Copy, prepared.File, false);
    if (member.Kept.Result == TKeepResult::Failed) {
      throw TOriginalNotKept(OriginalNotKeptText(*member.Copy, member.Kept.Error));
    }
    if (member.Kept.Result == TKeepResult::Changed) {
      RaiseChanged(path);
    }
    keptOriginals_.emplace(std::pair{member.Kept.Copy.Device, member.Kept.Copy.Inode}, path);
  }
  groupFiles_.insert({prepared.File.Identity.Device, prepared.File.Identity.Inode});
  if (!prepared.ListedName.empty()) groupNames_.insert(prepared.ListedName);
  member.Prepared = std::move(prepared);
  group_.push_back(std::move(member));
}

bool TBatch::Ready(std::size_t index) {
  const std::lock_guard<std::mutex> lock(results_);
  return made_.count(index) != 0;
}

TBatch::TGroupEnd TBatch::CompleteGroup(TBatchObserver& observer, TReleaser& releaser,
                                        const std::atomic<bool>* stopRequest) {
  TGroupEnd end;
  if (group_.empty()) return end;
  std::vector<TGroupMember> group = std::move(group_);
  group_.clear();
  groupFiles_.clear();
  groupNames_.clear();
  reported_ = group.front().Index;
  // Members from cut on are given back, untouched, to be committed again.
  std::size_t cut = group.size();

  // The thumbnails' data, and the kept originals' names, flushed in one step for all of them
  // where their file system allows it (once a device).
  std::vector<TStagedReplacement*> staged;
  for (TGroupMember& member : group) staged.push_back(&member.Prepared.Staged);
  FlushFileSystems(staged);
  // The kept originals and their proofs, durable before any photograph is replaced.
  std::vector<TKeptEntry> proofs;
  std::map<fs::path, fs::path> copyFolders;  // a folder, by one copy in it
  for (const TGroupMember& member : group) {
    if (!member.Copy) continue;
    proofs.push_back({member.Prepared.Kept, files_[member.Index], member.Record});
    copyFolders.emplace(member.Copy->parent_path(), *member.Copy);
  }
  if (!proofs.empty()) {
    try {
      for (const auto& [folder, copy] : copyFolders) {
        const TFd open = OpenFolderOf(copy);
        if (!open.Valid() || !FlushFolder(open.Get())) {
          throw TOriginalNotKept(OriginalNotKeptText(copy, errno));
        }
      }
      try {
        RecordKeptOriginals(proofs);
      } catch (const Exception& e) {
        throw TOriginalNotKept(OriginalNotKeptText(e.Text()));
      }
    } catch (...) {
      // No copy may be trusted: every one is taken back, the first file fails, and the others
      // are committed again, each on its own merits.
      TFailure failure = FailureOf(std::current_exception());
      for (const TGroupMember& member : group) {
        if (!member.Copy) continue;
        TakeBackCopy(*member.Copy, member.Kept.Copy);
        keptOriginals_.erase({member.Kept.Copy.Device, member.Kept.Copy.Inode});
      }
      group.front().Failure = std::move(failure);
      cut = 1;
    }
  }

  // The replacements, in list order; a file that fails ends them there.
  std::map<fs::path, TFd> folders;
  std::set<fs::path> replacedIn;
  for (std::size_t i = 0; i < cut && !group[i].Failure; ++i) {
    if (stopRequest != nullptr && stopRequest->load()) {
      cut = i;
      break;
    }
    TGroupMember& member = group[i];
    const fs::path& path = files_[member.Index];
    try {
      const fs::path folderPath = member.Prepared.Staged.Target().parent_path();
      auto folder = folders.find(folderPath);
      if (folder == folders.end()) {
        TFd open = OpenFolderOf(member.Prepared.Staged.Target());
        if (!open.Valid()) throw Exception(CannotCreate(path, SysErrorReason(errno)));
        folder = folders.emplace(folderPath, std::move(open)).first;
      }
      member.Made = CommitStagedReplacement(
          path, member.Prepared.Staged,
          TExpectedFile{member.Prepared.File.Identity, member.Prepared.File.Bytes.Span()},
          folder->second.Get());
      member.Replaced = true;
      replacedIn.insert(folderPath);
    } catch (...) {
      member.Failure = FailureOf(std::current_exception());
      if (member.Copy) TakeBackCopy(*member.Copy, member.Kept.Copy);
      cut = i + 1;
    }
  }
  // Each folder flushed once for all its new names; a replacement that may not survive a crash is
  // not a made file, and its kept original is all that holds the photograph now.
  for (const fs::path& folderPath : replacedIn) {
    if (FlushFolder(folders.at(folderPath).Get())) continue;
    const int error = errno;
    for (std::size_t i = 0; i < cut; ++i) {
      TGroupMember& member = group[i];
      if (member.Replaced && member.Prepared.Staged.Target().parent_path() == folderPath) {
        member.Failure = FailureOf(std::make_exception_ptr(
            TUnflushedReplacement(CannotCreate(files_[member.Index], SysErrorReason(error)))));
      }
    }
  }

  // Given back: their copies taken back, to be committed again from the first of them.
  if (cut < group.size()) {
    {
      const std::lock_guard<std::mutex> lock(results_);
      for (std::size_t i = cut; i < group.size(); ++i) {
        TGroupMember& member = group[i];
        if (member.Copy) {
          TakeBackCopy(*member.Copy, member.Kept.Copy);
          keptOriginals_.erase({member.Kept.Copy.Device, member.Kept.Copy.Inode});
        }
        made_.emplace(member.Index, std::move(member.Prepared));
      }
    }
    end.Resume = group[cut].Index;
    if (cut == 0) {
      reported_ = *end.Resume;
      return end;
    }
  }

  // Known for thumbnails when listed again; unflushed, and nothing fails for them.
  std::vector<std::pair<TMadeRecord, fs::path>> hints;
  for (std::size_t i = 0; i < cut; ++i) {
    const TGroupMember& member = group[i];
    if (!member.Failure && !member.Copy) hints.emplace_back(member.Record, files_[member.Index]);
  }
  try {
    RecordMadeThumbnails(hints);
  } catch (const Exception&) {
  }
  // File managers would go on showing the photographs from their cached previews of them.
  std::vector<fs::path> replaced;
  for (std::size_t i = 0; i < cut; ++i) {
    if (!group[i].Failure) replaced.push_back(files_[group[i].Index]);
  }
  ForgetCachedPreviews(replaced);

  // Reported in list order. A stop answered for one file leaves the files after it that are
  // replaced already: they are reported as what they are, a failure still told (its answer
  // changes nothing: the run stops after them).
  for (std::size_t i = 0; i < cut; ++i) {
    TGroupMember& member = group[i];
    reported_ = member.Index;
    const std::optional<TFailure> failure = std::move(member.Failure);
    if (!failure) {
      replacedInPlace_.emplace(member.Index, std::pair{member.Prepared.File.Identity.Device,
                                                       member.Prepared.File.Identity.Inode});
      madeFiles_.Add(member.Index, member.Prepared.File.Identity, member.Made,
                     member.Prepared.ListedName);
    }
    releaser.Release(std::move(member.Prepared));
    if (!failure) {
      ReportMade(member.Index, false, {}, observer);
    } else if (end.Stop) {
      const auto asked = std::chrono::steady_clock::now();
      (void)observer.FileFailed(member.Index, *failure);
      answering_ += std::chrono::steady_clock::now() - asked;
      entryEnded_.push_back(TEnded::Skipped);
      result_.Skipped.push_back(member.Index);
      ++result_.EntriesSkipped;
    } else if (ReportFailed(member.Index, *failure, observer)) {
      end.Stop = true;
    }
  }
  if (end.Stop) {
    end.Resume.reset();
  } else {
    reported_ = end.Resume ? *end.Resume : group[cut - 1].Index + 1;
  }
  return end;
}

void TBatch::ReportMade(std::size_t index, bool fromOriginal,
                        const std::vector<fs::path>& elsewhere, TBatchObserver& observer) {
  entryEnded_.push_back(TEnded::Made);
  ++result_.Made;
  ++result_.EntriesMade;
  if (fromOriginal) {
    ++result_.MadeFromOriginals;
    observer.FileMadeFromOriginal(index);
  }
  for (const fs::path& thumbnail : elsewhere) observer.ThumbnailWritten(index, thumbnail);
  observer.FileMade(index);
}

bool TBatch::ReportFailed(std::size_t index, const TFailure& failure, TBatchObserver& observer) {
  // The observer may wait for the user's answer here: that time is not the run's.
  const auto asked = std::chrono::steady_clock::now();
  const TFailureChoice choice = observer.FileFailed(index, failure);
  answering_ += std::chrono::steady_clock::now() - asked;
  if (choice == TFailureChoice::Stop) {
    result_.Stopped = true;
    result_.StoppedAt = index;
    result_.StoppedAtFailure = true;
    return true;
  }
  entryEnded_.push_back(TEnded::Skipped);
  result_.Skipped.push_back(index);
  ++result_.EntriesSkipped;
  return false;
}

void TBatch::StopWorkers() {
  // Not under the admission's lock: a worker may hold it while it waits for room, which only
  // stopping the budgets ends.
  cancelled_ = true;
  readAhead_.Stop();
  budget_.Stop();
  { const std::lock_guard<std::mutex> lock(turnMutex_); }
  turnChanged_.notify_all();
}

TBatchResult TBatch::Run(TBatchObserver& observer, const std::atomic<bool>* stopRequest) {
  const auto start = std::chrono::steady_clock::now();
  // Whatever keeps the run from going on (no thread to start, no memory for the bookkeeping)
  // ends it as a result: the files before are done, the rest untouched.
  try {
    RunFiles(observer, stopRequest);
  } catch (...) {
    result_.Failure = FailureOf(std::current_exception());
    result_.Stopped = true;
    result_.StoppedAt = reported_;
  }
  // Every entry is counted once: what is not made, made earlier, skipped or stopped at was not
  // reached.
  result_.NotReached = files_.size() - result_.EntriesMade - result_.EntriesMadeEarlier -
                       result_.EntriesSkipped - (result_.StoppedAtFailure ? 1 : 0);
  result_.Elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::steady_clock::now() - start - answering_);
  return result_;
}

void TBatch::RunFiles(TBatchObserver& observer, const std::atomic<bool>* stopRequest) {
  TBatchResult& result = result_;
  if (const auto problem =
          OutputProblem(options_.Destination, options_.Settings.Format, options_.Settings.Quality,
                        options_.KeepOriginal, SizesOf(options_.Settings))) {
    throw Exception(*problem);
  }
  if (files_.empty()) return;
  // Bounded before it is read: a journal grown past a megabyte loses the records that no longer
  // stand.
  CompactJournal(uint64_t{1} << 20);
  journal_ = TMadeThumbnails::Load();
  if (options_.Destination.Overwrite) {
    // Taken before the first file is made: a name that holds none of them yet holds no photograph
    // of this run. A listed link counts as the file it leads to, which is what the run reads.
    for (const fs::path& file : files_) {
      const TFileIdentity photo = IdentityOf(file);
      if (photo.Exists) photographs_.insert({photo.Device, photo.Inode});
    }
  }
  const unsigned jobs = Jobs(options_, files_.size());
  TReleaser releaser;
  // Stopped and joined however the loop below ends.
  struct TWorkers {
    TBatch& batch;
    std::vector<std::thread> threads;
    ~TWorkers() {
      batch.StopWorkers();
      for (std::thread& thread : threads) thread.join();
    }
  } workers{*this, {}};
  for (unsigned i = 0; i < jobs; ++i) workers.threads.emplace_back([this] { Work(); });

  // Completes the open group; false when the run stops there. index is where the loop goes on.
  // A stop requested while the group was reported ends the run before the file at index.
  const auto complete = [&](std::size_t& index) {
    const TGroupEnd end = CompleteGroup(observer, releaser, stopRequest);
    if (end.Stop) return false;
    if (end.Resume) index = *end.Resume;
    if (stopRequest != nullptr && stopRequest->load() && index < files_.size()) {
      result.Stopped = true;
      result.StoppedAt = index;
      return false;
    }
    return true;
  };
  // Completes the group before the awaited file at index is looked at: Next goes on with it;
  // Again when files of the group were given back, the loop going on from the first of them (the
  // awaited file given back too, to be awaited again in its turn); Stop.
  enum class TStep { Next, Again, Stop };
  const auto completeBefore = [&](std::size_t& index, TPrepared& prepared) {
    const std::size_t at = index;
    const bool goOn = complete(index);
    if (goOn && index == at) return TStep::Next;
    {
      const std::lock_guard<std::mutex> lock(results_);
      made_.emplace(at, std::move(prepared));
    }
    if (!goOn) return TStep::Stop;
    --index;
    return TStep::Again;
  };
  // The group is completed however the loop ends: its originals are kept and not flushed yet.
  struct TCompleteOnExit {
    TBatch& batch;
    TBatchObserver& observer;
    TReleaser& releaser;
    const std::atomic<bool>* stopRequest;
    ~TCompleteOnExit() {
      try {
        (void)batch.CompleteGroup(observer, releaser, stopRequest);
      } catch (...) {
      }
    }
  } completeOnExit{*this, observer, releaser, stopRequest};

  // index may be set back to a file given back by a group, and runs past the last file only to
  // complete the group open there.
  for (std::size_t index = 0;; ++index) {
    if (index >= files_.size()) {
      const std::size_t at = index;
      if (group_.empty() || !complete(index) || index == at) break;
      --index;  // files given back: committed again from the first of them
      continue;
    }
    reported_ = index;
    // Not waited for with a group open: the group is completed first.
    if (!group_.empty() && (!Ready(index) || (stopRequest != nullptr && stopRequest->load()))) {
      const std::size_t at = index;
      if (!complete(index)) break;
      if (index != at) {
        --index;  // given back: committed again from there
        continue;
      }
    }
    reported_ = index;
    std::optional<TPrepared> awaited;
    if (stopRequest == nullptr || !stopRequest->load()) awaited = Await(index, stopRequest);
    if (!awaited) {
      // A stop that came after the look above: the open group's files not replaced yet are
      // given back, and the run stops at the first of them.
      if (!group_.empty()) (void)complete(index);
      if (!result.Stopped) {
        result.Stopped = true;
        result.StoppedAt = index;
      }
      break;
    }
    TPrepared& prepared = *awaited;
    // An original this run kept, or made a thumbnail again from, listed after its photograph: it
    // is all that holds that photograph, and stays as it is. What the name holds now decides: a
    // link to the photograph that read it before it was replaced shows the thumbnail now, so an
    // open group is completed before that is looked at.
    const auto keptOriginal = [&]() -> const fs::path* {
      if (keptOriginals_.empty() || prepared.Failure || prepared.SameAs) return nullptr;
      const TFileIdentity now = IdentityOf(files_[index]);
      const auto kept = keptOriginals_.find({now.Device, now.Inode});
      return now.Exists && kept != keptOriginals_.end() ? &kept->second : nullptr;
    };
    if (!group_.empty() && (!Groupable(index, prepared) || keptOriginal() != nullptr)) {
      // What follows looks at what earlier files became: the group is completed first.
      const TStep step = completeBefore(index, prepared);
      if (step == TStep::Stop) break;
      if (step == TStep::Again) continue;
    }
    if (const fs::path* photo = keptOriginal()) {
      prepared.Failure = FailureOf(std::make_exception_ptr(Exception(KeptOriginalText(*photo))));
    }
    std::optional<std::size_t> sameAs = prepared.SameAs;
    if (!sameAs && !prepared.Failure) {
      // A later name of a file made already: whatever it read, the file or our thumbnail of it,
      // is not made again.
      sameAs = madeFiles_.Find(prepared.File.Identity, prepared.ListedName);
      // A hard link of a photograph replaced in place still holds the photograph: the replacement
      // gave the earlier name a new file. That name is made on its own, from the bytes it read.
      // A name that shows the earlier's thumbnail now (a symbolic link, another spelling) is
      // that file again.
      if (sameAs) {
        const auto replaced = replacedInPlace_.find(*sameAs);
        const TFileIdentity now = IdentityOf(files_[index]);
        const auto holds = [&](const TFileIdentity& file) {
          return replaced != replacedInPlace_.end() && file.Exists &&
                 file.Device == replaced->second.first && file.Inode == replaced->second.second;
        };
        if (holds(prepared.File.Identity) && holds(now)) sameAs.reset();
      }
    }
    if (!sameAs && Groupable(index, prepared)) {
      try {
        Join(index, prepared);
        continue;
      } catch (...) {
        prepared.Failure = FailureOf(std::current_exception());
      }
      // The files before it are reported first.
      const TStep step = completeBefore(index, prepared);
      if (step == TStep::Stop) break;
      if (step == TStep::Again) continue;
    }
    if (!sameAs && !prepared.Failure && prepared.MadeEarlier) {
      // A later name of it is this very thumbnail again.
      madeFiles_.Add(index, prepared.File.Identity, prepared.File.Identity, prepared.ListedName);
      const TMadeEarlier known = *prepared.Known;
      releaser.Release(std::move(prepared));
      entryEnded_.push_back(TEnded::MadeEarlier);
      ++result.MadeEarlier;
      ++result.EntriesMadeEarlier;
      observer.FileMadeEarlier(index, known);
      continue;
    }
    std::vector<fs::path> elsewhere;  // thumbnails written as new files
    const bool fromOriginal = prepared.Original.has_value();
    if (!prepared.Failure && !sameAs) {
      std::vector<TWrittenFile> written;
      try {
        Commit(index, prepared, written);
        if (ReplacesPhotograph(prepared)) {
          replacedInPlace_.emplace(
              index, std::pair{prepared.File.Identity.Device, prepared.File.Identity.Inode});
        }
        for (TWrittenFile& file : written) {
          madeFiles_.Add(index, prepared.File.Identity, file.Identity, prepared.ListedName);
          if (!ReplacesPhotograph(prepared)) elsewhere.push_back(std::move(file.Path));
        }
      } catch (...) {
        prepared.Failure = FailureOf(std::current_exception());
      }
    }
    const std::optional<TFailure> failure = std::move(prepared.Failure);
    releaser.Release(std::move(prepared));
    if (sameAs) {
      // What became of the earlier file, made, made earlier or skipped, became of this entry.
      const TEnded ended = entryEnded_.at(*sameAs);
      entryEnded_.push_back(ended);
      ++(ended == TEnded::Made          ? result.EntriesMade
         : ended == TEnded::MadeEarlier ? result.EntriesMadeEarlier
                                        : result.EntriesSkipped);
      result.Same.push_back(index);
      observer.FileSameAs(index, *sameAs);
      continue;
    }
    if (!failure) {
      ReportMade(index, fromOriginal, elsewhere, observer);
      continue;
    }
    if (ReportFailed(index, *failure, observer)) break;
  }
}

}  // namespace

TText NamingFile(const fs::path& path, const TText& text) {
  if (text.Shows(path.string())) return text;
  return TText(QT_TRANSLATE_NOOP("Failure", "%1: %2"), {TText::Verbatim(path.string()), text});
}

bool MakesAgain(bool replacedInPlace, const TBatchOptions& madeWith, const TBatchOptions& now) {
  // The Size square and a list of that one square are the same choice.
  const auto sized = [](TThumbnailSettings settings) {
    settings.Sizes = SizesOf(settings);
    settings.Size = 0;
    return settings;
  };
  const bool looksOther = sized(madeWith.Settings) != sized(now.Settings);
  // In place, only its kept original can make it again, as the run does for a thumbnail it knows
  // (MadeAgainFromOriginal); a thumbnail of the thumbnail would be made otherwise.
  if (replacedInPlace) return madeWith.KeepOriginal && looksOther;
  // The number of jobs, the memory and the decode's road change no byte of a thumbnail.
  return looksOther || madeWith.Destination != now.Destination ||
         madeWith.KeepDates != now.KeepDates;
}

uint64_t DefaultMemoryBudget() {
  return std::min({uint64_t{1} << 30, PhysicalMemory() / 4, UsableMemory() / 2});
}

TBatchResult RunBatch(const std::vector<fs::path>& files, const TBatchOptions& options,
                      TBatchObserver& observer, const std::atomic<bool>* stopRequest) {
  TBatch batch(files, options);
  return batch.Run(observer, stopRequest);
}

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
class TMemoryBudget {
 public:
  TMemoryBudget(uint64_t limit, std::size_t fileLimit)
      : limit_(limit), fileLimit_(std::max<std::size_t>(fileLimit, 1)) {}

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
      return stopping_ || files_ == 0 || (files_ < fileLimit_ && held_ + amount <= limit_);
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
  }

  const uint64_t limit_;
  const std::size_t fileLimit_;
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

// How many files may be in flight with the descriptors left now; at least one.
std::size_t FilesInFlightLimit() {
  const std::size_t left = DescriptorsLeft();
  return left > kDescriptorMargin + 1 ? left - kDescriptorMargin : 1;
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
  TMemoryBudget::THold Held;  // first: when destroyed, given back after what follows is freed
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

class TBatch {
 public:
  TBatch(const std::vector<fs::path>& files, const TBatchOptions& options)
      : files_(files),
        options_(options),
        keptBlocks_(KeptShare(options)),
        budget_(BudgetOf(options) - KeptShare(options), FilesInFlightLimit()),
        choices_(ChoicesDigests(options.Settings)) {}

  TBatchResult Run(TBatchObserver& observer, const std::atomic<bool>* stopRequest);

 private:
  void RunFiles(TBatchObserver& observer, const std::atomic<bool>* stopRequest);
  void Work();
  // Reads file index and reserves what making its thumbnail will hold; in list order.
  std::optional<TPrepared> Admit(std::size_t index);
  // Reads the original kept beside the thumbnail prepared holds, when the journal has the proof
  // that it is that thumbnail's original.
  enum class TOriginalRead { Read, NotKept, Stopped };
  TOriginalRead ReadKeptOriginal(const fs::path& path, TPrepared& prepared);
  void Make(TPrepared& prepared);
  // File index as a worker left it; nothing when a stop is requested while it is awaited.
  std::optional<TPrepared> Await(std::size_t index, const std::atomic<bool>* stopRequest);
  // The copy of the original when asked, then the replacement: every visible change of a file.
  // Adds to written each file it writes: the photograph's own name replaced, or new files
  // elsewhere, one a size; raises with none of them left when one fails.
  void Commit(std::size_t index, TPrepared& prepared, std::vector<TWrittenFile>& written);
  bool ReplacesPhotograph(const TPrepared& prepared) const {
    return ::ReplacesPhotograph(options_.Destination, options_.Settings.Format, prepared.Photograph,
                                SizesOf(options_.Settings).size());
  }
  void StopWorkers();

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
  TKeptBlocks keptBlocks_;  // before the budget and every file: it outlives their blocks
  TMemoryBudget budget_;
  std::atomic<bool> cancelled_{false};

  std::mutex admission_;  // held while a file is read and its memory reserved
  std::size_t next_ = 0;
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
};

std::optional<TPrepared> TBatch::Admit(std::size_t index) {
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
    // The file's bytes are reserved before they are read, the decode's memory once the header
    // tells it.
    const TFileIdentity now = IdentityOf(path);
    const uint64_t size = now.Exists && S_ISREG(now.Mode) ? uint64_t(now.Size) : 0;
    const uint64_t bytes = std::min<uint64_t>(size, kMaxSourceBytes);
    std::optional<TMemoryBudget::THold> held = budget_.Admit(bytes);
    if (!held) return std::nullopt;
    prepared.Held = std::move(*held);
    prepared.File = ReadWholeFile(path);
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
        const TOriginalRead read = again ? ReadKeptOriginal(path, prepared) : TOriginalRead::NotKept;
        if (read == TOriginalRead::Stopped) return std::nullopt;
        if (read == TOriginalRead::NotKept) {
          // An original that is gone, or not the one kept for it, makes nothing again.
          if (again) prepared.Known->OriginalKept = false;
          prepared.MadeEarlier = true;
          return prepared;
        }
      }
    }
    const TLoadedFile& source = prepared.Original ? *prepared.Original : prepared.File;
    const uint64_t work = ThumbnailMemory(source.Bytes.Span(), options_.Settings);
    if (!budget_.Grow(prepared.Held, work)) return std::nullopt;
  } catch (...) {
    prepared.Failure = FailureOf(std::current_exception());
  }
  return prepared;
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

void TBatch::Make(TPrepared& prepared) {
  try {
    TDecodeLimits limits;
    limits.PassOverAcScans = !options_.FullDecode;
    const TLoadedFile& source = prepared.Original ? *prepared.Original : prepared.File;
    TThumbnail made =
        MakeThumbnailOf(source.Bytes.Span(), options_.Settings, limits, &cancelled_);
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
      prepared = Admit(index);
    }
    if (!prepared) return;
    if (!prepared->Failure && !prepared->SameAs && !prepared->MadeEarlier) Make(*prepared);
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
  const std::optional<int64_t> date =
      options_.KeepDates ? std::optional(source.Identity.ModifiedNs) : std::nullopt;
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
      throw Exception(CannotCreate(
          path, TText(QT_TRANSLATE_NOOP("Failure", "The file was changed by another program."))));
    }
    RecordKeptOriginal(prepared.Kept, path, record);
    keptOriginals_.emplace(std::pair{prepared.Original->Identity.Device,
                                     prepared.Original->Identity.Inode},
                           path);
  } else if (options_.KeepOriginal) {
    // Beside the file a listed link leads to, so that it is put back through either name.
    copy = OriginalCopyName(ResolveLinks(path));
    kept = KeepOriginal(path, *copy, prepared.File);
    if (kept.Result == TKeepResult::Failed) {
      throw TOriginalNotKept(OriginalNotKeptText(*copy, kept.Error));
    }
    if (kept.Result == TKeepResult::Changed) {
      throw Exception(CannotCreate(
          path, TText(QT_TRANSLATE_NOOP("Failure", "The file was changed by another program."))));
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
    const TFileIdentity made = ReplaceFileContents(
        path, prepared.Thumbnail.Span(),
        TExpectedFile{prepared.File.Identity, prepared.File.Bytes.Span()}, date);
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

void TBatch::StopWorkers() {
  {
    const std::lock_guard<std::mutex> lock(admission_);
    cancelled_ = true;
  }
  budget_.Stop();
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
  const unsigned jobs =
      std::clamp<unsigned>(options_.Jobs > 0 ? options_.Jobs : AvailableProcessors(), 1,
                           static_cast<unsigned>(files_.size()));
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

  for (std::size_t index = 0; index < files_.size(); ++index) {
    reported_ = index;
    std::optional<TPrepared> awaited;
    if (stopRequest == nullptr || !stopRequest->load()) awaited = Await(index, stopRequest);
    if (!awaited) {
      result.Stopped = true;
      result.StoppedAt = index;
      break;
    }
    TPrepared& prepared = *awaited;
    // An original this run kept, or made a thumbnail again from, listed after its photograph: it
    // is all that holds that photograph, and stays as it is. What the name holds now decides: a
    // link to the photograph that read it before it was replaced shows the thumbnail now.
    if (!keptOriginals_.empty() && !prepared.Failure && !prepared.SameAs) {
      const TFileIdentity now = IdentityOf(files_[index]);
      const auto kept = keptOriginals_.find({now.Device, now.Inode});
      if (now.Exists && kept != keptOriginals_.end()) {
        prepared.Failure =
            FailureOf(std::make_exception_ptr(Exception(KeptOriginalText(kept->second))));
      }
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
      entryEnded_.push_back(TEnded::Made);
      ++result.Made;
      ++result.EntriesMade;
      if (fromOriginal) {
        ++result.MadeFromOriginals;
        observer.FileMadeFromOriginal(index);
      }
      for (const fs::path& thumbnail : elsewhere) observer.ThumbnailWritten(index, thumbnail);
      observer.FileMade(index);
      continue;
    }
    // The observer may wait for the user's answer here: that time is not the run's.
    const auto asked = std::chrono::steady_clock::now();
    const TFailureChoice choice = observer.FileFailed(index, *failure);
    answering_ += std::chrono::steady_clock::now() - asked;
    if (choice == TFailureChoice::Stop) {
      result.Stopped = true;
      result.StoppedAt = index;
      result.StoppedAtFailure = true;
      break;
    }
    entryEnded_.push_back(TEnded::Skipped);
    result.Skipped.push_back(index);
    ++result.EntriesSkipped;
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

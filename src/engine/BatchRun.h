// The batch run: every listed file replaced by its thumbnail, in list order, on all the cores the
// process may use.
//
// Worker threads read, decode, render, encode and check files ahead, in list order, while the
// memory that the files in flight hold stays under a budget (estimated from each file's header
// before it is started; one file is always allowed, so a single huge photograph works; several
// workers read their files at once, in an eighth of the budget kept for that), and their
// count stays under what the open-file limit leaves (each keeps its descriptor, and its thumbnail's
// written ahead, until it is committed and closed). In place, a worker also writes the thumbnail
// as a file without a name in the photograph's folder. They never touch a file that a user sees.
// The thread that calls RunBatch commits the results strictly in list order, and it alone makes a
// visible change: for file i the copy of its original when asked, then its replacement, then the
// report that it is made. In place, the files ready together are committed as a group, each step
// for all of them before the next (the order of writes and flushes is told at TBatch's group in
// BatchRun.cpp), so that a slow disk flushes once for many files. A result made for a later file
// is dropped when the run stops before it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Failure.h"
#include "JPEGResizer.h"
#include "MadeEarlier.h"
#include "Resources.h"

struct TBatchOptions {
  TThumbnailSettings Settings;  // with the format and quality of the files written
  TDestination Destination;     // in place of each photograph unless it names a folder
  bool KeepOriginal = false;    // only with replacement in place (OutputProblem)
  // Each thumbnail, new or in a photograph's place, gets its photograph's modification time.
  bool KeepDates = false;
  // A listed file that is byte for byte a thumbnail an earlier run made in place (MadeEarlier.h)
  // is made all the same, into a thumbnail of that thumbnail, rather than passed over or made
  // again from its kept original.
  bool Again = false;
  unsigned Jobs = 0;          // worker threads; 0 for every processor the process may use
  uint64_t MemoryBudget = 0;  // bytes the files in flight may hold; 0 for DefaultMemoryBudget()
  // Every coefficient decoded, even the AC scans that an eighth's picture never needs: the same
  // thumbnails, slower; for measuring what passing them over saves.
  bool FullDecode = false;
};

// Whether a file that a run with madeWith made is made again by a run with now. When its
// photograph was replaced in place, it is a thumbnail now, and a thumbnail of it would be one of a
// thumbnail: only with its original kept (madeWith.KeepOriginal), and once a choice of how it
// looks differs, from that original. When its thumbnails were new files beside or elsewhere, once
// a choice of how they look, where they go or how they are named differs (the photograph is as it
// was).
bool MakesAgain(bool replacedInPlace, const TBatchOptions& madeWith, const TBatchOptions& now);

// A quarter of the physical memory, at most 1 GiB, and at most half of what the process may still
// use (UsableMemory: its cgroups' room and the memory available).
uint64_t DefaultMemoryBudget();

enum class TFailureChoice { Stop, Skip };

// Told what happens, on the committing thread, in list order.
class TBatchObserver {
 public:
  virtual ~TBatchObserver() = default;
  // The file is replaced by its thumbnail (its original kept first when asked), on disk.
  virtual void FileMade(std::size_t index) = 0;
  // The file could not be made. The answer says whether the run goes on with the next file.
  virtual TFailureChoice FileFailed(std::size_t index, const TFailure& failure) = 0;
  // The file's thumbnail is a new file at thumbnail (a destination folder, another format, or one
  // of several sizes, each told in the order of the sizes); FileMade follows. Not told when the
  // photograph itself is replaced.
  virtual void ThumbnailWritten(std::size_t index, const std::filesystem::path& thumbnail) {
    (void)index;
    (void)thumbnail;
  }
  // The file is file earlier under another name: it is not made twice, and what became of
  // earlier (made, or failed and passed over) became of it. A hard link that still holds the
  // photograph once earlier was replaced in place (which gave earlier's name a new file) is not
  // told so: it is made on its own, with its own kept original.
  virtual void FileSameAs(std::size_t index, std::size_t earlier) {
    (void)index;
    (void)earlier;
  }
  // The file is byte for byte a thumbnail an earlier run made in place: it is passed over, never
  // made into a thumbnail of a thumbnail (unless Again). known tells what the journal knows of it:
  // whether its original is kept, so that other choices would make it again from that.
  virtual void FileMadeEarlier(std::size_t index, const TMadeEarlier& known) {
    (void)index;
    (void)known;
  }
  // The file was such a thumbnail, made with other choices than the run's: its thumbnail is made
  // again from the original kept for it, which stays as it is. FileMade follows.
  virtual void FileMadeFromOriginal(std::size_t index) { (void)index; }
};

// What a run did, counted the two ways a user meets it. Entries are the items of its list as
// given: a name given twice, and two names of one file, are two entries. Files are what is on
// disk: a later entry of a file the run had under an earlier name (FileSameAs) is that file again
// and is not counted as a file a second time. Every entry ends as exactly one of: made (or a later
// name of a file made), made earlier (a thumbnail of an earlier run, passed over, or a later name
// of one), skipped (or a later name of a file skipped), the file the run stopped at because it
// failed, or not reached.
struct TBatchResult {
  std::size_t Made = 0;                // files made
  std::vector<std::size_t> Skipped;    // failed files the run went on past, in list order
  std::vector<std::size_t> Same;       // later names of files the run had under an earlier name
  std::size_t EntriesMade = 0;         // the files made, each with its later names
  std::size_t EntriesSkipped = 0;      // the files skipped, each with its later names
  std::size_t MadeEarlier = 0;         // files that were thumbnails of an earlier run, passed over
  std::size_t EntriesMadeEarlier = 0;  // those files, each with its later names
  std::size_t MadeFromOriginals = 0;   // files made (counted in Made) again from kept originals
  bool Stopped = false;                // ended before its last file
  std::size_t StoppedAt = 0;           // with Stopped: the file that failed, or the first file a
                                       // stop request kept from being committed
  bool StoppedAtFailure = false;       // with Stopped: the file at StoppedAt failed, and the
                                       // observer's answer was to stop there
  std::size_t NotReached = 0;          // entries the run ended before, untouched by it
  // The time from the run's start to its end, less the time the observer took to answer
  // FileFailed (a question waiting for the user): the same clock for the window and the driver.
  // Workers go on reading and making files ahead during such a wait, within their budget.
  std::chrono::nanoseconds Elapsed{0};
  // Why the run could not go on at all (its workers could not start, say); it then stopped at the
  // first file it had not reported.
  std::optional<TFailure> Failure;
};

// A failure's text naming its file: the text as it is when it already names the file (as
// "Cannot open file "<path>". ..." does), else "<path>: <text>".
TText NamingFile(const std::filesystem::path& path, const TText& text);

// Runs the batch. A stop request (set from any thread) ends the run after the files being
// committed: those of a group replaced already are reported, the others given back untouched;
// nothing is left half-done. Likewise the files of a group replaced already are all reported
// when the observer's answer to one of them is to stop (a failure among them still told).
TBatchResult RunBatch(const std::vector<std::filesystem::path>& files, const TBatchOptions& options,
                      TBatchObserver& observer, const std::atomic<bool>* stopRequest = nullptr);

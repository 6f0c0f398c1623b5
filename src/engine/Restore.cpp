#include "Restore.h"

#include <exception>
#include <map>
#include <utility>

#include "Failure.h"
#include "JPEGResizer.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const fs::path& path, const std::string& reason) {
  throw Exception("Cannot restore \"" + path.string() + "\". " + reason);
}

}  // namespace

void RestoreOriginal(const fs::path& path, const TKeptOriginals& journal) {
  const fs::path copy = OriginalCopyName(path);
  TRestorePair pair = ReadRestorePair(path, copy);
  // A file of another user's, or one with other names, was not kept by us: putting it in the
  // photograph's place would hand the photograph's name to someone else's file.
  if (pair.CopyLinks != 1) {
    Refuse(path, "\"" + copy.string() + "\" has other names, so it is not a copy Thumbwell kept.");
  }
  if (pair.CopyOwner != pair.FileOwner) {
    Refuse(path, "\"" + copy.string() + "\" belongs to another user.");
  }
  const TKeptRecord record{Sha256(pair.File.Bytes.Span()), Sha256(pair.Copy.Bytes.Span())};
  if (!journal.HoldsThumbnail(record.Thumbnail)) {
    Refuse(path,
           "It is not a thumbnail Thumbwell made with its original kept, or it was changed since.");
  }
  if (!journal.Holds(record)) {
    Refuse(path, "\"" + copy.string() + "\" is not the original Thumbwell kept for it.");
  }
  PutCopyBack(path, pair);
}

void RestoreOriginal(const fs::path& path) {
  RestoreOriginal(path, TKeptOriginals::Load());
}

TRestoreResult RestoreOriginals(const std::vector<fs::path>& files,
                                const std::atomic<bool>* stopRequest) {
  TRestoreResult result;
  TKeptOriginals journal;
  std::string unreadable;
  try {
    journal = TKeptOriginals::Load();
  } catch (...) {
    unreadable = FailureOf(std::current_exception()).Message;
  }
  // Each entry is known by what its name held before anything was put back: a later name of a
  // file already dealt with shares its outcome.
  std::map<std::pair<dev_t, ino_t>, std::size_t> seen;
  std::vector<std::size_t> firstName(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const TFileIdentity entry = EntryIdentityOf(files[i]);
    firstName[i] =
        entry.Exists ? seen.emplace(std::pair{entry.Device, entry.Inode}, i).first->second : i;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stopRequest != nullptr && stopRequest->load()) {
      result.Stopped = true;
      break;
    }
    if (firstName[i] != i) {
      result.Failures.push_back(result.Failures[firstName[i]]);
      continue;
    }
    std::string failure = unreadable;
    if (failure.empty()) {
      try {
        RestoreOriginal(files[i], journal);
      } catch (...) {
        failure = FailureOf(std::current_exception()).Message;
      }
    }
    result.Failures.push_back(std::move(failure));
  }
  return result;
}

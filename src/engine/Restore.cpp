#include "Restore.h"

#include <exception>
#include <map>
#include <optional>
#include <utility>

#include "Failure.h"
#include "JPEGResizer.h"
#include "PreviewCache.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

[[noreturn]] void Refuse(const fs::path& path, TText reason) {
  throw Exception(TText(QT_TRANSLATE_NOOP("Failure", "Cannot restore \"%1\". %2"),
                        {TText::Verbatim(path.string()), std::move(reason)}));
}

}  // namespace

void RestoreOriginal(const fs::path& given, const TKeptOriginals& journal) {
  // Through a link, the photograph is the file it leads to, and its original sits beside that.
  const fs::path path = ResolveLinks(given);
  const fs::path copy = OriginalCopyName(path);
  TRestorePair pair = ReadRestorePair(path, copy);
  // A file of another user's, or one with other names, was not kept by us: putting it in the
  // photograph's place would hand the photograph's name to someone else's file.
  if (pair.CopyLinks != 1) {
    Refuse(path,
           TText(QT_TRANSLATE_NOOP("Failure",
                                   "\"%1\" has other names, so it is not a copy Thumbwell kept."),
                 {TText::Verbatim(copy.string())}));
  }
  if (pair.CopyOwner != pair.FileOwner) {
    Refuse(path, TText(QT_TRANSLATE_NOOP("Failure", "\"%1\" belongs to another user."),
                       {TText::Verbatim(copy.string())}));
  }
  const TKeptRecord record{Sha256(pair.File.Bytes.Span()), Sha256(pair.Copy.Bytes.Span())};
  if (!journal.HoldsThumbnail(record.Thumbnail)) {
    Refuse(path, TText(QT_TRANSLATE_NOOP("Failure",
                                         "It is not a thumbnail Thumbwell made with its "
                                         "original kept, or it was changed since.")));
  }
  if (!journal.Holds(record)) {
    Refuse(path,
           TText(QT_TRANSLATE_NOOP("Failure", "\"%1\" is not the original Thumbwell kept for it."),
                 {TText::Verbatim(copy.string())}));
  }
  PutCopyBack(path, pair);
  // Its records may go once the journal grows.
  RecordPutBack(record.Thumbnail, path);
  // The previews file managers made of the thumbnail would go on showing it.
  ForgetCachedPreviews(path);
}

void RestoreOriginal(const fs::path& path) {
  RestoreOriginal(path, TKeptOriginals::Load());
}

TRestoreResult RestoreOriginals(const std::vector<fs::path>& files,
                                const std::atomic<bool>* stopRequest) {
  TRestoreResult result;
  TKeptOriginals journal;
  std::optional<TFailure> unreadable;
  try {
    journal = TKeptOriginals::Load();
  } catch (...) {
    unreadable = FailureOf(std::current_exception());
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
      result.FailureTexts.push_back(result.FailureTexts[firstName[i]]);
      continue;
    }
    std::optional<TFailure> failure = unreadable;
    if (!failure) {
      try {
        RestoreOriginal(files[i], journal);
      } catch (...) {
        failure = FailureOf(std::current_exception());
      }
    }
    result.Failures.push_back(failure ? failure->Message : std::string());
    result.FailureTexts.push_back(failure ? failure->Text : TText());
  }
  return result;
}

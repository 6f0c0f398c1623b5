// Failures as a run sees them. Whatever a step raises becomes one TFailure: the user's text, and
// what it means for the run. Callers decide by the flag, never by the text.
#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "SysUtils.h"

// The message of a file whose original could not be kept, with the reason in its place, and its
// first sentence.
inline constexpr char kOriginalNotKept[] =
    QT_TRANSLATE_NOOP("Failure", "Failed to save original - exiting to avoid loss! %1");
inline constexpr std::string_view kFailedToSaveOriginal =
    std::string_view(kOriginalNotKept).substr(0, std::string_view(kOriginalNotKept).size() - 3);

struct TFailure {
  TText Text;           // in the user's language where the window shows it
  std::string Message;  // the same in English
  // The copy of an original, the user's safety net, could not be made; the photograph is as it
  // was. The run goes on past it only for an answer given for it: for this very file, or for
  // every file whose original cannot be kept for the same reason (Alike). A standing "skip every
  // failure" does not cover it.
  bool AskEachTime = false;
  // Why it failed, naming no file: the texts of ours that say so without what fills their places,
  // and the system's own words where they are the whole reason. Files that fail for one reason
  // have one Reason, in any language.
  std::string Reason;
};

// Whether later failed for the reason earlier did, whatever files they name: an answer given for
// earlier may stand for later. Never by the shown text, which names the file.
bool Alike(const TFailure& earlier, const TFailure& later);

// Raised when an original could not be kept, with the reason as its text. Nothing of the file is
// changed and no copy of it is left.
class TOriginalNotKept : public Exception {
 public:
  using Exception::Exception;
};

// "Failed to save original - exiting to avoid loss! <reason>", the reason being why the copy at
// copyName could not be made: the errno value of the call that failed.
TText OriginalNotKeptText(const std::filesystem::path& copyName, int error);
// The same with a reason of its own (the journal that could not be written, say).
TText OriginalNotKeptText(TText reason);
// What GO says of a photograph whose copy's name another entry has (OriginalCopyInTheWay).
TText OriginalInTheWayText(const std::filesystem::path& path);

// The one mapping of what was raised to the user's text: ours as it stands, "Out of system
// resources" for memory that could not be had, a library's own text otherwise.
TFailure FailureOf(const std::exception_ptr& raised);

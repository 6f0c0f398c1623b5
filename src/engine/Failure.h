// Failures as a run sees them. Whatever a step raises becomes one TFailure: the user's text, and
// what it means for the run. Callers decide by the flag, never by the text.
#pragma once

#include <exception>
#include <string>

#include "SysUtils.h"

// The message of a run that stops because an original could not be kept.
extern const char kFailedToSaveOriginal[];

struct TFailure {
  std::string Message;
  // The run stops here whatever the user answers: the copy of an original, the user's safety
  // net, could not be made.
  bool StopsRun = false;
};

// Raised when an original could not be kept, with the reason as its text.
class TOriginalNotKept : public Exception {
 public:
  using Exception::Exception;
};

// The one mapping of what was raised to the user's text: ours as it stands, "Out of system
// resources" for memory that could not be had, a library's own text otherwise.
TFailure FailureOf(const std::exception_ptr& raised);

#include "Failure.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "Files.h"
#include "Names.h"

namespace {

// A text's sources, a reason inside it in turn, without what fills their places (paths, numbers,
// the system's words beside a text of ours); a text that is verbatim as a whole is itself.
std::string ReasonOf(const TText& text) {
  if (text.IsVerbatim()) return text.Source();
  std::string reason = text.Source();
  for (const TText& arg : text.Args()) {
    if (!arg.IsVerbatim()) reason += '\n' + ReasonOf(arg);
  }
  return reason;
}

TFailure Failure(TText text, bool askEachTime = false) {
  std::string message = text.English();
  std::string reason = ReasonOf(text);
  // An original that could not be kept says why in its one place: the name taken, no room, no
  // permission, a read-only disk, or the system's own words for any other errno, which then tell
  // one reason from another.
  if (text.Source() == kOriginalNotKept && text.Args().size() == 1 &&
      text.Args().front().IsVerbatim()) {
    reason += '\n' + text.Args().front().Source();
  }
  return TFailure{std::move(text), std::move(message), askEachTime, std::move(reason)};
}

}  // namespace

bool Alike(const TFailure& earlier, const TFailure& later) {
  return earlier.AskEachTime == later.AskEachTime && earlier.Reason == later.Reason;
}

TText OriginalNotKeptText(const std::filesystem::path& copyName, int error) {
  switch (error) {
    case EEXIST:
      return OriginalNotKeptText(
          TText(QT_TRANSLATE_NOOP("Failure", "The name \"%1\" is taken by another file."),
                {TText::Verbatim(copyName.string())}));
    case ENOSPC:
    case EDQUOT:
      return OriginalNotKeptText(
          TText(QT_TRANSLATE_NOOP("Failure", "There is no room left on the disk for the copy.")));
    case EACCES:
    case EPERM:
      return OriginalNotKeptText(
          TText(QT_TRANSLATE_NOOP("Failure", "There is no permission to make \"%1\"."),
                {TText::Verbatim(copyName.string())}));
    case EROFS:
      return OriginalNotKeptText(
          TText(QT_TRANSLATE_NOOP("Failure", "The disk holding the photograph is read-only.")));
    default:
      return OriginalNotKeptText(SysErrorReason(error));
  }
}

TText OriginalInTheWayText(const std::filesystem::path& path) {
  // The copy's name is beside the file a link leads to, as the run keeps it.
  std::filesystem::path photo = path;
  try {
    photo = ResolveLinks(path);
  } catch (const Exception&) {
  }
  return OriginalNotKeptText(OriginalCopyName(photo), EEXIST);
}

TText OriginalNotKeptText(TText reason) {
  return TText(kOriginalNotKept, {std::move(reason)});
}

TFailure FailureOf(const std::exception_ptr& raised) {
  try {
    std::rethrow_exception(raised);
  } catch (const TOriginalNotKept& e) {
    return Failure(e.Text(), true);
  } catch (const Exception& e) {
    return Failure(e.Text());
  } catch (const std::bad_alloc&) {
    return Failure(QT_TRANSLATE_NOOP("Failure", "Out of system resources"));
  } catch (const std::exception& e) {
    return Failure(TText::Verbatim(e.what()));
  } catch (...) {
    return Failure(QT_TRANSLATE_NOOP("Failure", "Unknown exception"));
  }
}

#include "Failure.h"

#include <cerrno>
#include <new>
#include <string_view>

#include "Names.h"

namespace {

TFailure Failure(TText text, bool askEachTime = false) {
  std::string message = text.English();
  return TFailure{std::move(text), std::move(message), askEachTime};
}

}  // namespace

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
  return OriginalNotKeptText(OriginalCopyName(path), EEXIST);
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

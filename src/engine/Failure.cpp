#include "Failure.h"

#include <new>

const char kFailedToSaveOriginal[] = "Failed to save original - exiting to avoid loss!";

TFailure FailureOf(const std::exception_ptr& raised) {
  try {
    std::rethrow_exception(raised);
  } catch (const TOriginalNotKept& e) {
    return TFailure{e.Message(), true};
  } catch (const Exception& e) {
    return TFailure{e.Message()};
  } catch (const std::bad_alloc&) {
    return TFailure{"Out of system resources"};
  } catch (const std::exception& e) {
    return TFailure{e.what()};
  } catch (...) {
    return TFailure{"Unknown exception"};
  }
}

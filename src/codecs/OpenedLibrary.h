// A shared library opened by its SONAME the first time a format needs it, rather than linked and
// loaded at every start, and its functions looked up by name. Each user keeps one, made once for
// the process (a function-local static), so that opening it is safe from any thread.
#pragma once

#include <string>

class TOpenedLibrary {
 public:
  // Opens the library; Failure() says why when it cannot be.
  explicit TOpenedLibrary(const char* soname);

  // Looks name up into function. A needed function that is missing makes Failure() name it; one
  // that is not needed (missing from older versions) is left null.
  template <typename Function>
  void Take(Function& function, const char* name, bool needed = true) {
    function = reinterpret_cast<Function>(Symbol(name));
    if (function == nullptr && needed && failure_.empty()) failure_ = name;
  }

  // Empty when the library is open with every needed function.
  const std::string& Failure() const { return failure_; }

 private:
  void* Symbol(const char* name) const;

  void* handle_ = nullptr;  // never closed: its functions are used until the process ends
  std::string failure_;
};

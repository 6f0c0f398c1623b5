/*
 * Opens a shared library with dlopen, keeping the loader's reason on failure, after which lookups
 * give null.
 */
#include "OpenedLibrary.h"

#include <dlfcn.h>

TOpenedLibrary::TOpenedLibrary(const char* soname) {
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    failure_ = why != nullptr ? why : soname;
  }
}

void* TOpenedLibrary::Symbol(const char* name) const {
  return handle_ != nullptr ? dlsym(handle_, name) : nullptr;
}

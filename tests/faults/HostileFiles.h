// Damaged and hostile JPEG streams, made at run time with libjpeg and byte patches. The fault
// tests run each through the engine; the fuzzer's seed corpus is written from the same list.
#pragma once

#include <string>
#include <vector>

#include "Fixtures.h"

namespace faults {

struct HostileFile {
  std::string name;
  fixtures::Bytes bytes;
};

// Every hostile stream, by name.
const std::vector<HostileFile>& HostileFiles();
const fixtures::Bytes& HostileBytes(const std::string& name);

}  // namespace faults

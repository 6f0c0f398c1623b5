// Damaged and hostile JPEG streams, made at run time with libjpeg and byte patches. The fault
// tests run each through the engine; the fuzzer's seed corpus is written from the same list.
#pragma once

#include <string>
#include <vector>

#include "Bytes.h"

namespace kit {

struct HostileFile {
  std::string name;
  Bytes bytes;
};

// Damage that the decoder must tell apart. Data that cannot be decoded: a marker in the middle of
// the first scan where data should be, or a run of the all-ones code, which no Huffman table may
// use, at `at` (a share of the first scan's data). A progressive stream cut between two scans (no
// end marker). Stray bytes before the frame header, which lose no picture data.
Bytes WithCorruptData(Bytes jpeg);
Bytes WithInvalidCode(Bytes jpeg, double at = 0.5);
Bytes CutBetweenScans(Bytes progressive);
Bytes WithExtraneousBytes(Bytes jpeg);

// Every hostile stream, by name.
const std::vector<HostileFile>& HostileFiles();
const Bytes& HostileBytes(const std::string& name);

}  // namespace kit

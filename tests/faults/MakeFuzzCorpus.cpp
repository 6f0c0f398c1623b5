// Writes every hostile stream, and a few sound ones, into a folder as the fuzzer's seed corpus:
//   make-fuzz-corpus FOLDER
#include <cstdio>
#include <filesystem>

#include "HostileFiles.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-fuzz-corpus FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  for (const kit::HostileFile& file : kit::HostileFiles()) {
    // The fuzzer reads a file's last byte as its choice of settings; a seed is used as it stands.
    kit::WriteFile(folder / file.name, file.bytes);
  }
  return 0;
}

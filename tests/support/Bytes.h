// The kit's plainest helpers: bytes as a vector, whole files, a temporary folder that cleans up
// after itself, the one seeded random sequence, and the text of a failure.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SysUtils.h"

namespace kit {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

// The bytes a TBytes holds.
Bytes BytesOf(const TBytes& bytes);

// xorshift32: the same sequence on every machine, so that a failing row can be replayed.
uint32_t NextRandom(uint32_t& state);
Bytes RandomBytes(std::size_t size, uint32_t seed);

// Whole files, failing the test when they cannot be read or written.
Bytes ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const Bytes& bytes);
// Puts bytes at path the way a careful program replaces a file: a new file renamed over the old
// one, so that other names of the old file (a hard-linked copy) keep what they held.
void ReplaceFile(const fs::path& path, const Bytes& bytes);

// A fresh folder under the system's temporary folder, removed with everything in it at the end,
// read-only folders and files included.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& Path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  fs::path path_;
};

// The text of the engine exception f throws, or a description of what happened instead.
std::string MessageOf(const std::function<void()>& f);

// Whether a message is the decoder's refusal of a picture in plain words: one of libjpeg's errors
// that a photograph can meet, its number in brackets, or one of the decoder's own. The generic
// text for an error that has no words of its own is not.
bool IsPictureRefusal(const std::string& message);

// A SHA-256 digest as the journal writes it: 64 lowercase hexadecimal digits.
std::string DigestHex(const std::array<uint8_t, 32>& digest);

}  // namespace kit

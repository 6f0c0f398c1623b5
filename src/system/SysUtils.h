// Small system helpers shared by every layer: the one exception type, the platform's integer
// scaling with its rounding, and the path extension rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "Text.h"

// Every failure the engine reports travels as this exception. Its text is shown to the user: in
// English by Message() (the driver's standard error), in the user's language by the window, which
// only adds a closing full stop.
class Exception : public std::exception {
 public:
  explicit Exception(TText text) : text_(std::move(text)), message_(text_.English()) {}
  const TText& Text() const noexcept { return text_; }
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  TText text_;
  std::string message_;
};

// Large blocks held with malloc/free (a file's bytes, a decoded picture) may be kept when they are
// freed, and handed out again for the next block of about their size, instead of going back to
// the system: a batch then faults in and zeroes a photograph's worth of pages once, not once for
// every file. Blocks are kept only while a TKeptBlocks is alive: the last two at most, and up to
// the smallest limit of those alive, each a share that its batch counts within its memory budget.
// The surplus of a kept block handed out for a smaller one stays counted with the kept bytes
// until it is freed. Everything kept goes back to the system when the last TKeptBlocks ends.
// Safe to use from several threads.
void* TakeBlock(std::size_t size);         // as malloc
void GiveBackBlock(void* block) noexcept;  // as free

class TKeptBlocks {
 public:
  explicit TKeptBlocks(std::size_t limit);
  ~TKeptBlocks();
  TKeptBlocks(const TKeptBlocks&) = delete;
  TKeptBlocks& operator=(const TKeptBlocks&) = delete;

 private:
  std::size_t limit_;
};

struct FreeDeleter {
  void operator()(void* p) const noexcept { GiveBackBlock(p); }
};

// A block of bytes owned with malloc/free, so that buffers from libjpeg can be held alike.
struct TBytes {
  std::unique_ptr<uint8_t, FreeDeleter> Data;
  std::size_t Size = 0;
  const uint8_t* Begin() const { return Data.get(); }
  std::span<const uint8_t> Span() const { return {Data.get(), Size}; }
};

// Raises "Out of system resources": no memory, or a library that could not get its own.
[[noreturn]] void RaiseOutOfResources();

// A working buffer of size bytes, not zero-filled; raises "Out of system resources" when there is
// no memory for it.
std::unique_ptr<uint8_t[]> AllocateBuffer(std::size_t size);

// A copy of bytes that a library lent us, held with malloc/free; raises "Out of system resources"
// when there is no memory for it.
TBytes CopyToBytes(std::span<const uint8_t> data);

// Large blocks (a photograph's bytes, a progressive decode's coefficients) straight from and back
// to the system: glibc would otherwise raise its threshold after the first such block is freed and
// keep the next files' blocks on a heap that never shrinks during a batch. Called once by each
// program's main, before any work.
void ReturnLargeBlocksToSystem();

// (a * b) / c with a 64-bit product, rounded to nearest with a half away from zero.
// A zero divisor, or a result outside the signed 32-bit range, gives -1.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// Round(numerator / 2) with a half rounded to the even neighbour, the processor's default rounding.
// Exact for every 64-bit numerator, as the extended-precision original was for 32-bit operands.
int64_t HalveRoundEven(int64_t numerator);

// 32-bit signed arithmetic that wraps around as unchecked machine integers do.
int32_t WrapSub(int32_t a, int32_t b);
int32_t WrapMul(int32_t a, int32_t b);

// The extension of a path: its tail from the last full stop, provided that no '/', '\' or ':'
// follows that full stop; otherwise empty. The full stop belongs to the extension.
std::string ExtractFileExt(std::string_view path);

// Replaces the extension of a path with newExt, or appends newExt when there is none.
std::string ChangeFileExt(std::string_view path, std::string_view newExt);

// strerror's text for an errno value followed by a full stop: "No such file or directory."
std::string SysErrorText(int errorNumber);

// The same, as an argument of a text: glibc gives it in the user's language itself.
TText SysErrorReason(int errorNumber);

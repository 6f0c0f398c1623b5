#include "SysUtils.h"

#include <cstring>
#include <limits>
#include <malloc.h>
#include <new>

void RaiseOutOfResources() {
  throw Exception(QT_TRANSLATE_NOOP("Failure", "Out of system resources"));
}

std::unique_ptr<uint8_t[]> AllocateBuffer(std::size_t size) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!buffer) RaiseOutOfResources();
  return buffer;
}

TBytes CopyToBytes(std::span<const uint8_t> data) {
  TBytes bytes;
  bytes.Data.reset(static_cast<uint8_t*>(std::malloc(data.size() > 0 ? data.size() : 1)));
  if (!bytes.Data) RaiseOutOfResources();
  if (!data.empty()) std::memcpy(bytes.Data.get(), data.data(), data.size());
  bytes.Size = data.size();
  return bytes;
}

void ReturnLargeBlocksToSystem() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  int64_t product = static_cast<int64_t>(a) * b;
  int64_t divisor = c;
  if (divisor < 0) {
    product = -product;
    divisor = -divisor;
  }
  // Adding half the divisor before a truncating division rounds a half away from zero.
  const int64_t half = divisor / 2;
  const int64_t quotient = (product >= 0 ? product + half : product - half) / divisor;
  if (quotient > std::numeric_limits<int32_t>::max() ||
      quotient < std::numeric_limits<int32_t>::min()) {
    return -1;
  }
  return static_cast<int32_t>(quotient);
}

int64_t HalveRoundEven(int64_t numerator) {
  // Floor division by 2, then a remaining half goes up only when that makes the result even.
  int64_t floor = numerator >> 1;
  if ((numerator & 1) != 0 && (floor & 1) != 0) ++floor;
  return floor;
}

int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

namespace {
// Index of the extension's full stop, or npos when the path has no extension.
std::size_t ExtensionStart(std::string_view path) {
  const std::size_t stop = path.find_last_of(".");
  if (stop == std::string_view::npos) return stop;
  if (path.find_first_of("/\\:", stop + 1) != std::string_view::npos) {
    return std::string_view::npos;
  }
  return stop;
}
}  // namespace

std::string ExtractFileExt(std::string_view path) {
  const std::size_t stop = ExtensionStart(path);
  return stop == std::string_view::npos ? std::string() : std::string(path.substr(stop));
}

std::string ChangeFileExt(std::string_view path, std::string_view newExt) {
  const std::size_t stop = ExtensionStart(path);
  std::string result(stop == std::string_view::npos ? path : path.substr(0, stop));
  result += newExt;
  return result;
}

std::string SysErrorText(int errorNumber) {
  char buffer[256];
  // The GNU strerror_r returns the text, which may or may not live in our buffer.
  const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
  return std::string(text) + ".";
}

TText SysErrorReason(int errorNumber) {
  return TText::Verbatim(SysErrorText(errorNumber));
}

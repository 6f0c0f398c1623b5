#include "SysUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <set>
#include <new>
#include <unordered_map>
#include <vector>

void RaiseOutOfResources() {
  throw Exception(QT_TRANSLATE_NOOP("Failure", "Out of system resources"));
}

std::unique_ptr<uint8_t[]> AllocateBuffer(std::size_t size) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size > 0 ? size : 1]);
  if (!buffer) RaiseOutOfResources();
  return buffer;
}

namespace {

// Below this glibc's heap reuses freed blocks by itself; from it on (the mapping threshold that
// ReturnLargeBlocksToSystem sets) every block is a mapping of its own.
constexpr std::size_t kSmallestKeptBlock = std::size_t{1} << 20;
// What the batch's last files let go of; more would only hold memory that the sizes of other
// files do not fit.
constexpr std::size_t kMostKeptBlocks = 2;

struct TKept {
  std::mutex mutex;
  // The limits of the keepers alive; the smallest holds, so that each batch's own share bounds
  // what is kept while it runs.
  std::multiset<std::size_t> limits;
  std::size_t held = 0;  // the kept blocks
  std::size_t lent = 0;  // the surplus of blocks handed out for less than they hold
  std::vector<std::pair<void*, std::size_t>> blocks;  // oldest first, with their usable size
  std::unordered_map<void*, std::size_t> surplus;     // by block handed out
  std::size_t Limit() const { return limits.empty() ? 0 : *limits.begin(); }
};

TKept& Kept() {
  // Never destroyed: a thread of a run may still be here while the process ends.
  static TKept& kept = *new TKept;
  return kept;
}

void FreeKept(TKept& kept, std::size_t index) {
  std::free(kept.blocks[index].first);
  kept.held -= kept.blocks[index].second;
  kept.blocks.erase(kept.blocks.begin() + static_cast<std::ptrdiff_t>(index));
}

// Frees the oldest kept blocks until what is kept, with room for `more`, is within the limit.
void TrimKept(TKept& kept, std::size_t more) {
  while (!kept.blocks.empty() && kept.held + kept.lent + more > kept.Limit()) FreeKept(kept, 0);
}

}  // namespace

void* TakeBlock(std::size_t size) {
  if (size >= kSmallestKeptBlock) {
    TKept& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    // The smallest that holds it, and no more than half as large again.
    std::size_t best = kept.blocks.size();
    for (std::size_t i = 0; i < kept.blocks.size(); ++i) {
      const std::size_t usable = kept.blocks[i].second;
      if (usable >= size && usable <= size + size / 2 &&
          (best == kept.blocks.size() || usable < kept.blocks[best].second)) {
        best = i;
      }
    }
    if (best < kept.blocks.size()) {
      const auto [block, usable] = kept.blocks[best];
      try {
        if (usable > size) kept.surplus[block] = usable - size;
      } catch (...) {
        return std::malloc(size);  // no memory to note it: the kept block stays kept
      }
      kept.blocks.erase(kept.blocks.begin() + static_cast<std::ptrdiff_t>(best));
      kept.held -= usable;
      kept.lent += usable - size;
      return block;
    }
  }
  return std::malloc(size > 0 ? size : 1);
}

void GiveBackBlock(void* block) noexcept {
  if (block == nullptr) return;
  const std::size_t usable = malloc_usable_size(block);
  if (usable >= kSmallestKeptBlock) {
    TKept& kept = Kept();
    const std::lock_guard<std::mutex> lock(kept.mutex);
    if (const auto lent = kept.surplus.find(block); lent != kept.surplus.end()) {
      kept.lent -= lent->second;
      kept.surplus.erase(lent);
    }
    // Kept only where it fits beside the surplus still handed out, making room among the kept
    // blocks, oldest first; otherwise the kept blocks stay as they are.
    if (kept.lent + usable <= kept.Limit()) {
      try {
        kept.blocks.reserve(kMostKeptBlocks + 1);
        if (kept.blocks.size() >= kMostKeptBlocks) FreeKept(kept, 0);
        TrimKept(kept, usable);
        kept.blocks.emplace_back(block, usable);
        kept.held += usable;
        return;
      } catch (...) {  // no memory to note it: it goes back
      }
    }
  }
  std::free(block);
}

TKeptBlocks::TKeptBlocks(std::size_t limit) : limit_(limit) {
  TKept& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  kept.limits.insert(limit);
  TrimKept(kept, 0);
}

TKeptBlocks::~TKeptBlocks() {
  TKept& kept = Kept();
  const std::lock_guard<std::mutex> lock(kept.mutex);
  kept.limits.erase(kept.limits.find(limit_));
  TrimKept(kept, 0);
}

TBytes CopyToBytes(std::span<const uint8_t> data) {
  TBytes bytes;
  bytes.Data.reset(static_cast<uint8_t*>(TakeBlock(data.size())));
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

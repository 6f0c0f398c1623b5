// Conventions: bits are read most significant first from a 64-bit buffer kept left-aligned, with
// its unused low bits zero or already the next bits of the data; "natural order" is row-major
// within a block, as libjpeg's dequantisation tables are. The integer arithmetic of the inverse
// DCTs, the range limits, the colour tables and the quantiser is libjpeg-turbo 2.1's, written out
// on the same types (16-bit coefficients and multipliers, 32-bit workspace, 64-bit products), so
// that every sample comes out as libjpeg makes it.
#include "EighthDecode.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "SysUtils.h"

namespace {

constexpr int kLookBits = 11;
constexpr int kRunBits = 14;
constexpr int kNeverFits = 127;
// The most bits one block can take: 64 codes of at most 16 bits with at most 15 extra bits each.
constexpr std::size_t kMostBlockBytes = 64 * 31 / 8 + 1;
constexpr int kMostBlocksInMcu = 10;  // as libjpeg allows; the layouts taken have at most 8
constexpr std::size_t kMcuMargin = kMostBlockBytes * kMostBlocksInMcu + 16;
constexpr std::size_t kChunkBytes = std::size_t{64} << 10;
// Past the data in the chunk: zeros, as libjpeg feeds its decoder past a marker, and room for one
// MCU that runs off the end (it is then found out) and for the 8-byte reads.
constexpr std::size_t kPaddingBytes = kMcuMargin + 16;

constexpr uint8_t kMarkerEoi = 0xD9;
constexpr uint8_t kMarkerRst0 = 0xD0;

// Where each coefficient of zigzag order sits in natural order.
constexpr std::array<uint8_t, 64> kNaturalOrder = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

uint64_t LoadBigEndian64(const uint8_t* p) {
  uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return __builtin_bswap64(word);
}

// A coefficient's value from its extra bits, as JPEG's EXTEND.
int Extend(uint32_t bits, int size) {
  return bits < (uint32_t{1} << (size - 1)) ? static_cast<int>(bits) - (1 << size) + 1
                                            : static_cast<int>(bits);
}

// A Huffman table ready for decoding: the codes of up to kLookBits bits by lookup, longer ones
// canonically, as libjpeg's jpeg_huff_decode does.
struct TFastTable {
  // length: bits of the code (0 when the next kLookBits bits do not finish a code); symbol; total:
  // length plus the extra bits that follow the code; advance: coefficients of the block that the
  // symbol fills or passes (a run and its value, 16 for a run of sixteen zeros, 0 for the end of
  // the block; unused for DC).
  struct TEntry {
    uint8_t length = 0;
    uint8_t symbol = 0;
    uint8_t total = 0;
    uint8_t advance = 0;
  };
  std::array<TEntry, 1 << kLookBits> fast{};
  // For blocks whose AC coefficients are only passed over: the whole symbols (codes with their
  // extra bits) that the next kRunBits bits hold, up to and with an end of block, packed as the
  // bits they take (bits 0-3), the room they need in the block (bits 4-10: the coefficients they
  // fill or pass, and one more for an end of block; kNeverFits when not even the first symbol
  // fits) and whether they end the block (bit 11).
  std::array<uint16_t, 1 << kRunBits> runs{};
  // A DC difference, or for blocks whose values are kept an AC symbol, with its value where the
  // code and its extra bits fit in kLookBits (total 0 where they do not).
  struct TValued {
    int16_t value = 0;
    uint8_t total = 0;
    uint8_t advance = 0;
  };
  std::array<TValued, 1 << kLookBits> valued{};
  std::array<int32_t, 18> maxCode{};
  std::array<int32_t, 17> valueOffset{};
  std::array<uint8_t, 256> symbols{};

  static TEntry EntryFor(int length, uint8_t symbol, bool dc) {
    TEntry entry;
    entry.length = static_cast<uint8_t>(length);
    entry.symbol = symbol;
    const int size = dc ? symbol : symbol & 15;
    const int run = symbol >> 4;
    entry.total = static_cast<uint8_t>(length + size);
    if (!dc) entry.advance = static_cast<uint8_t>(size != 0 ? run + 1 : (run == 15 ? 16 : 0));
    return entry;
  }

  // The entry for the code at the top of bits, which holds at least 16 valid bits; false for
  // bits that begin no code (libjpeg's "corrupt data: bad Huffman code").
  bool Decode(uint64_t bits, bool dc, TEntry& entry) const {
    entry = fast[bits >> (64 - kLookBits)];
    if (entry.length != 0) return true;
    for (int length = kLookBits + 1; length <= 16; ++length) {
      const auto code = static_cast<int32_t>(bits >> (64 - length));
      if (code <= maxCode[static_cast<std::size_t>(length)]) {
        const int index = (code + valueOffset[static_cast<std::size_t>(length)]) & 0xFF;
        entry = EntryFor(length, symbols[static_cast<std::size_t>(index)], dc);
        return true;
      }
    }
    return false;
  }
};

// Builds table as libjpeg's jpeg_make_d_derived_tbl does; false where libjpeg refuses it.
bool BuildTable(const TEighthHuffmanTable& source, bool dc, TFastTable& table) {
  std::array<uint8_t, 257> sizes{};
  std::size_t count = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < source.counts[static_cast<std::size_t>(length - 1)]; ++i) {
      if (count >= 256) return false;
      sizes[count++] = static_cast<uint8_t>(length);
    }
  }
  if (count != source.symbols.size()) return false;
  std::array<uint32_t, 256> codes{};
  uint32_t code = 0;
  int size = sizes[0];
  for (std::size_t p = 0; sizes[p] != 0;) {
    while (sizes[p] == size) codes[p++] = code++;
    if (code >= (uint32_t{1} << size)) return false;
    code <<= 1;
    ++size;
  }
  std::size_t p = 0;
  for (int length = 1; length <= 16; ++length) {
    const auto l = static_cast<std::size_t>(length);
    const int n = source.counts[l - 1];
    if (n == 0) {
      table.maxCode[l] = -1;
      continue;
    }
    table.valueOffset[l] = static_cast<int32_t>(p) - static_cast<int32_t>(codes[p]);
    p += static_cast<std::size_t>(n);
    table.maxCode[l] = static_cast<int32_t>(codes[p - 1]);
  }
  table.maxCode[17] = 0xFFFFF;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t symbol = source.symbols[i];
    if (dc && symbol > 15) return false;
    table.symbols[i] = symbol;
    if (sizes[i] > kLookBits) continue;
    const int spare = kLookBits - sizes[i];
    const std::size_t first = std::size_t{codes[i]} << spare;
    for (std::size_t j = 0; j < (std::size_t{1} << spare); ++j) {
      table.fast[first + j] = TFastTable::EntryFor(sizes[i], symbol, dc);
    }
  }
  for (std::size_t pattern = 0; pattern < table.valued.size(); ++pattern) {
    const TFastTable::TEntry& entry = table.fast[pattern];
    const int valueSize = dc ? entry.symbol : entry.symbol & 15;
    if (entry.length == 0 || entry.total > kLookBits) continue;
    TFastTable::TValued& valued = table.valued[pattern];
    valued.total = entry.total;
    valued.advance = entry.advance;
    if (valueSize != 0) {
      const auto extra = static_cast<uint32_t>((pattern >> (kLookBits - entry.total)) &
                                               ((uint32_t{1} << valueSize) - 1));
      valued.value = static_cast<int16_t>(Extend(extra, valueSize));
    }
  }
  if (dc) return true;
  for (std::size_t pattern = 0; pattern < table.runs.size(); ++pattern) {
    const uint64_t bits = uint64_t{pattern} << (64 - kRunBits);
    int used = 0, advance = 0;
    bool endsBlock = false;
    TFastTable::TEntry entry;
    while (advance < 64 && table.Decode(bits << used, false, entry) &&
           used + entry.total <= kRunBits) {
      used += entry.total;
      if (entry.advance == 0) {
        endsBlock = true;
        break;
      }
      advance += entry.advance;
    }
    // What the block must still have room for: the coefficients passed, and the end of block's
    // own place; more than any block has where not even the first symbol fits.
    const int need = used == 0 ? kNeverFits : advance + (endsBlock ? 1 : 0);
    table.runs[pattern] = static_cast<uint16_t>(used | (need << 4) | (endsBlock ? 1 << 11 : 0));
  }
  return true;
}

// The bits being read: a 64-bit buffer, left-aligned, refilled from the chunk 7 or 8 bytes at a
// time. A plain value, so that the decoding loops keep it in registers.
struct TBits {
  uint64_t bits = 0;
  int count = 0;  // valid bits at the top of `bits`
  const uint8_t* next = nullptr;

  // At least 32 bits in the buffer: enough for any one code with its extra bits.
  void Fill() {
    if (count < 32) Refill();
  }
  // 56 bits or more.
  void Refill() {
    bits |= LoadBigEndian64(next) >> count;
    next += (63 - count) >> 3;
    count |= 56;
  }
  void Skip(int n) {
    bits <<= n;
    count -= n;
  }
};

// The tables of the last files this thread decoded, by their contents: the files of one camera
// share their tables, and building the run tables costs about as much as decoding a photograph
// of a few megapixels at an eighth. Nothing for a table libjpeg refuses. Each thread keeps at
// most kCachedTables of about 50 KiB.
std::shared_ptr<const TFastTable> TableFor(const TEighthHuffmanTable& source, bool dc) {
  constexpr std::size_t kCachedTables = 8;
  struct TCached {
    bool dc = false;
    TEighthHuffmanTable source;
    std::shared_ptr<const TFastTable> table;
  };
  thread_local std::array<TCached, kCachedTables> cache;
  thread_local std::size_t next = 0;
  for (const TCached& cached : cache) {
    if (cached.table != nullptr && cached.dc == dc && cached.source.counts == source.counts &&
        cached.source.symbols == source.symbols) {
      return cached.table;
    }
  }
  auto table = std::make_shared<TFastTable>();
  if (!BuildTable(source, dc, *table)) return nullptr;
  TCached& slot = cache[next++ % kCachedTables];
  slot = TCached{dc, source, table};
  return table;
}

// The entropy-coded data of one scan, read a segment (the data between two restart markers, or
// the whole scan) at a time through a chunk with the stuffed zero bytes taken out.
class TBitReader {
 public:
  explicit TBitReader(std::span<const uint8_t> stream, std::size_t at)
      : stream_(stream), in_(at), chunk_(AllocateBuffer(kChunkBytes + kPaddingBytes)) {
    StartSegment();
  }

  // The decoder works on a copy and hands it back after each MCU.
  TBits State() const { return state_; }
  void SetState(const TBits& state) { state_ = state; }

  // Before each MCU: keeps the chunk holding at least one MCU's worth of data, or all of the
  // segment that is left.
  void Prepare() {
    if (!ended_ && static_cast<std::size_t>(filled_ - BytePosition()) < kMcuMargin) RefillChunk();
  }

  // After each MCU: false once the decoder has taken more bits than the segment holds.
  bool WithinData() const { return !ended_ || Consumed() <= uint64_t{filled_} * 8; }

  // At the end of a segment: whether every whole byte of it was used, no more than it holds, and
  // the marker after it is `marker`; then the reader moves past the marker to the next segment.
  bool EndSegment(uint8_t marker) {
    if (!WithinData()) return false;
    RefillChunk();
    if (!ended_ || cut_) return false;
    const uint64_t consumed = Consumed();
    if (consumed > uint64_t{filled_} * 8 || (consumed + 7) / 8 != filled_) return false;
    if (in_ + 1 >= stream_.size() || stream_[in_] != 0xFF || stream_[in_ + 1] != marker) {
      return false;
    }
    in_ += 2;
    StartSegment();
    return true;
  }

 private:
  std::size_t BytePosition() const { return static_cast<std::size_t>(Consumed() >> 3); }
  uint64_t Consumed() const {
    return uint64_t{static_cast<std::size_t>(state_.next - chunk_.get())} * 8 -
           static_cast<uint64_t>(state_.count);
  }

  void StartSegment() {
    filled_ = 0;
    ended_ = cut_ = false;
    state_ = TBits{0, 0, chunk_.get()};
    RefillChunk();
  }

  // Moves what is left of the chunk to its front and adds to it from the stream, up to the marker
  // that ends the segment.
  void RefillChunk() {
    const uint64_t consumed = Consumed();
    const std::size_t keepFrom = std::min(static_cast<std::size_t>(consumed >> 3), filled_);
    const int bitInByte = static_cast<int>(consumed - uint64_t{keepFrom} * 8);
    assert(bitInByte < 8);
    uint8_t* chunk = chunk_.get();
    std::memmove(chunk, chunk + keepFrom, filled_ - keepFrom);
    filled_ -= keepFrom;
    while (!ended_ && filled_ < kChunkBytes) {
      const std::size_t room = std::min(kChunkBytes - filled_, stream_.size() - in_);
      if (room == 0) {
        ended_ = cut_ = true;  // no marker before the stream ends
        break;
      }
      const uint8_t* from = stream_.data() + in_;
      const auto* mark = static_cast<const uint8_t*>(std::memchr(from, 0xFF, room));
      const std::size_t plain = mark != nullptr ? static_cast<std::size_t>(mark - from) : room;
      std::memcpy(chunk + filled_, from, plain);
      filled_ += plain;
      in_ += plain;
      if (mark == nullptr) continue;
      if (in_ + 1 >= stream_.size()) {
        ended_ = cut_ = true;
      } else if (stream_[in_ + 1] == 0) {
        chunk[filled_++] = 0xFF;
        in_ += 2;
      } else {
        ended_ = true;  // a marker: in_ stays at its 0xFF
      }
    }
    std::memset(chunk + filled_, 0, kPaddingBytes);
    state_ = TBits{0, 0, chunk};
    state_.Fill();
    state_.Skip(bitInByte);
    state_.Fill();
  }

  std::span<const uint8_t> stream_;
  std::size_t in_;  // the next byte of the stream to read into the chunk
  std::unique_ptr<uint8_t[]> chunk_;
  std::size_t filled_ = 0;  // bytes of data in the chunk
  bool ended_ = false;      // the segment's marker (or the stream's end) is reached
  bool cut_ = false;        // the stream ended without a marker
  TBits state_;
};

// libjpeg's range limit after an inverse DCT, indexed by the descaled value masked to 10 bits:
// the value plus 128, saturated, and wrapping as libjpeg's table does for values far out.
struct TIdctLimit {
  std::array<uint8_t, 1024> table{};
  constexpr TIdctLimit() {
    for (int m = 0; m < 1024; ++m) {
      const int value = (m >= 512 ? m - 1024 : m) + 128;
      table[static_cast<std::size_t>(m)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
    }
  }
  uint8_t operator()(long value) const { return table[static_cast<std::size_t>(value & 1023)]; }
};
constexpr TIdctLimit kIdctLimit;

// libjpeg's YCbCr to RGB tables (jdcolor.c), 16 fractional bits.
struct TColourTables {
  std::array<int, 256> crToR{}, cbToB{};
  std::array<long, 256> crToG{}, cbToG{};
  constexpr TColourTables() {
    constexpr int kScaleBits = 16;
    constexpr long kHalf = 1L << (kScaleBits - 1);
    const auto fix = [](double x) { return static_cast<long>(x * (1L << kScaleBits) + 0.5); };
    for (int i = 0; i < 256; ++i) {
      const long x = i - 128;
      const auto at = static_cast<std::size_t>(i);
      crToR[at] = static_cast<int>((fix(1.40200) * x + kHalf) >> kScaleBits);
      cbToB[at] = static_cast<int>((fix(1.77200) * x + kHalf) >> kScaleBits);
      crToG[at] = -fix(0.71414) * x;
      cbToG[at] = -fix(0.34414) * x + kHalf;
    }
  }
};
constexpr TColourTables kColourTables;

uint8_t Saturate(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

int Dequantise(int16_t coefficient, uint16_t quant) {
  return int{coefficient} * int{static_cast<int16_t>(quant)};
}

// jpeg_idct_1x1.
uint8_t InverseDct1x1(int16_t dc, uint16_t quant) {
  const long value = Dequantise(dc, quant);
  return kIdctLimit((value + 4) >> 3);
}

// jpeg_idct_2x2: the block's odd rows and columns and its DC into 2 x 2 samples. libjpeg-turbo
// runs its SSE2 form of this transform, which keeps dequantised coefficients and the first
// pass's results in 16 bits and saturates the samples, where the C form above keeps 32 and 64
// bits and wraps samples far out of range. The two agree exactly while every value stays in
// those bounds, as in any block a real encoder writes; false, with out untouched, for a block
// that leaves them (damaged or made by hand), which then goes to libjpeg whole.
bool InverseDct2x2(const int16_t* block, const std::array<uint16_t, 64>& quant, uint8_t* out,
                   std::size_t stride) {
  constexpr int kConstBits = 13, kPass1Bits = 2;
  constexpr long kFix0720959822 = 5906, kFix0850430095 = 6967, kFix1272758580 = 10426,
                 kFix3624509785 = 29692;
  const auto descale = [](long x, int n) { return (x + (1L << (n - 1))) >> n; };
  // Whether x lies in [-half, half - 1], in one comparison.
  const auto outside = [](long x, long half) {
    return static_cast<unsigned long>(x + half) >= static_cast<unsigned long>(2 * half);
  };
  bool out16 = false;
  std::array<long, 64> dq{};
  for (int row : {0, 1, 3, 5, 7}) {
    for (int column : {0, 1, 3, 5, 7}) {
      const auto at = static_cast<std::size_t>(8 * row + column);
      dq[at] = Dequantise(block[at], quant[at]);
      out16 |= outside(dq[at], 32768);
    }
  }
  if (out16) return false;
  std::array<long, 16> work{};
  for (int column : {0, 1, 3, 5, 7}) {
    const auto c = static_cast<std::size_t>(column);
    const long even = dq[c] * (1L << (kConstBits + 2));
    const long odd = dq[56 + c] * -kFix0720959822 + dq[40 + c] * kFix0850430095 +
                     dq[24 + c] * -kFix1272758580 + dq[8 + c] * kFix3624509785;
    work[c] = descale(even + odd, kConstBits - kPass1Bits + 2);
    work[8 + c] = descale(even - odd, kConstBits - kPass1Bits + 2);
    out16 |= outside(work[c], 32768) | outside(work[8 + c], 32768);
  }
  if (out16) return false;
  std::array<long, 4> samples{};
  for (std::size_t row = 0; row < 2; ++row) {
    const long* w = &work[8 * row];
    const long even = w[0] * (1L << (kConstBits + 2));
    const long odd = w[7] * -kFix0720959822 + w[5] * kFix0850430095 + w[3] * -kFix1272758580 +
                     w[1] * kFix3624509785;
    samples[2 * row] = descale(even + odd, kConstBits + kPass1Bits + 3 + 2);
    samples[2 * row + 1] = descale(even - odd, kConstBits + kPass1Bits + 3 + 2);
  }
  // Within these, libjpeg's range limit and a plain saturation agree.
  for (const long sample : samples) out16 |= outside(sample, 512);
  if (out16) return false;
  const TIdctLimit& limit = kIdctLimit;
  for (std::size_t row = 0; row < 2; ++row) {
    uint8_t* o = out + row * stride;
    o[0] = limit(samples[2 * row]);
    o[1] = limit(samples[2 * row + 1]);
  }
  return true;
}

// libjpeg's one-pass quantiser (jquant1.c) for one gray component: 236 evenly spread levels,
// Floyd-Steinberg dithered, rows taken alternately left to right and right to left.
class TGrayQuantiser {
 public:
  static constexpr int kLevels = 236;

  explicit TGrayQuantiser(int32_t width)
      : width_(width), errors_(static_cast<std::size_t>(width) + 2, 0) {
    constexpr int kMaxLevel = kLevels - 1;
    for (int j = 0; j < kLevels; ++j) {
      levels_[static_cast<std::size_t>(j)] =
          static_cast<uint8_t>((j * 255 + kMaxLevel / 2) / kMaxLevel);
    }
    int level = 0;
    int largest = (255 + kMaxLevel) / (2 * kMaxLevel);
    for (int j = 0; j < 256; ++j) {
      while (j > largest) {
        ++level;
        largest = ((2 * level + 1) * 255 + kMaxLevel) / (2 * kMaxLevel);
      }
      index_[static_cast<std::size_t>(j)] = static_cast<uint8_t>(level);
    }
  }

  uint8_t Level(int index) const { return levels_[static_cast<std::size_t>(index)]; }

  void Row(const uint8_t* in, uint8_t* out) {
    const int dir = oddRow_ ? -1 : 1;
    const int32_t start = oddRow_ ? width_ - 1 : 0;
    // error points at the entry of the column before the current one in the walking direction.
    int16_t* error = errors_.data() + (oddRow_ ? width_ + 1 : 0);
    int cur = 0, belowError = 0, belowPrevError = 0;
    for (int32_t i = 0, col = start; i < width_; ++i, col += dir) {
      cur = (cur + error[dir] + 8) >> 4;
      cur = std::clamp(cur + in[col], 0, 255);
      const uint8_t code = index_[static_cast<std::size_t>(cur)];
      out[col] = code;
      cur -= levels_[code];
      const int belowNextError = cur;
      const int delta = cur * 2;
      cur += delta;  // 3/16
      error[0] = static_cast<int16_t>(belowPrevError + cur);
      cur += delta;  // 5/16
      belowPrevError = belowError + cur;
      belowError = belowNextError;
      cur += delta;  // 7/16
      error += dir;
    }
    error[0] = static_cast<int16_t>(belowPrevError);
    oddRow_ = !oddRow_;
  }

 private:
  int32_t width_;
  std::vector<int16_t> errors_;
  std::array<uint8_t, kLevels> levels_{};
  std::array<uint8_t, 256> index_{};
  bool oddRow_ = false;
};

int32_t Eighth(int32_t value) {
  return (value + 7) / 8;
}

// The one scan decoded, an MCU row at a time, into the picture at an eighth.
class TEighthDecoder {
 public:
  TEighthDecoder(const TEighthFrame& frame, std::span<const uint8_t> stream, std::size_t at)
      : frame_(frame), reader_(stream, at) {}

  TEighthOutcome Run(const std::atomic<bool>* cancelled, TRowSink& sink);

 private:
  // Inlined, so that the bits stay in registers across a whole MCU.
  template <bool kValues>
  [[gnu::always_inline]] bool DecodeBlock(TBits& b, const TFastTable& dc, const TFastTable& ac,
                                          int& prediction, int16_t* block);
  // Not inlined, so that its registers are its own hot loop's.
  [[gnu::noinline]] bool DecodeMcuRow(unsigned& mcusToRestart, unsigned& restartNumber);

  const TEighthFrame& frame_;
  TBitReader reader_;
  std::array<std::shared_ptr<const TFastTable>, 3> dcTables_;  // by component
  std::array<std::shared_ptr<const TFastTable>, 3> acTables_;
  bool gray_ = false;
  bool twoByTwo_ = false;  // 4:2:0 chroma: a 2x2 inverse DCT
  int hMax_ = 1, vMax_ = 1;
  int32_t mcusAcross_ = 0, mcuRows_ = 0;
  int32_t outWidth_ = 0, outHeight_ = 0;
  std::size_t bandStride_ = 0;  // samples across one band row: every MCU's, dummy blocks included
  std::array<std::vector<uint8_t>, 3> bands_;  // each component at the output's sampling
  std::array<int, 3> predictions_{};
};

template <bool kValues>
inline bool TEighthDecoder::DecodeBlock(TBits& b, const TFastTable& dc, const TFastTable& ac,
                                        int& prediction, int16_t* block) {
  TFastTable::TEntry entry;
  b.Fill();
  if (const TFastTable::TValued& valued = dc.valued[b.bits >> (64 - kLookBits)];
      valued.total != 0) {
    prediction += valued.value;
    b.Skip(valued.total);
  } else {
    if (!dc.Decode(b.bits, true, entry)) return false;
    const int size = entry.symbol;
    if (size != 0) {
      const auto extra = static_cast<uint32_t>((b.bits << entry.length) >> (64 - size));
      prediction += Extend(extra, size);
    }
    b.Skip(entry.total);
  }
  if (prediction < -32768 || prediction > 32767) return false;
  block[0] = static_cast<int16_t>(prediction);
  for (int k = 1;;) {
    if constexpr (!kValues) {
      // Several symbols at once where they fit in the block: a refill holds 56 bits, enough for
      // four runs of up to kRunBits.
      static_assert(4 * kRunBits <= 56);
      b.Refill();
      bool fits = true;
      for (int i = 0; i < 4 && fits; ++i) {
        const unsigned run = ac.runs[b.bits >> (64 - kRunBits)];
        const int need = static_cast<int>((run >> 4) & 127);
        fits = k + need <= 64;
        if (fits) {
          b.Skip(static_cast<int>(run & 15));
          // Past 64 at an end of block.
          k += need + static_cast<int>((run >> 5) & 64);
          if (k >= 64) return true;
        }
      }
      if (fits) continue;
    }
    if constexpr (kValues) {
      // Symbols with their values where the code and its extra bits fit in kLookBits: four to a
      // refill.
      static_assert(4 * kLookBits <= 56);
      b.Refill();
      bool fits = true;
      for (int i = 0; i < 4 && fits; ++i) {
        const TFastTable::TValued& valued = ac.valued[b.bits >> (64 - kLookBits)];
        fits = valued.total != 0;
        if (fits) {
          b.Skip(valued.total);
          if (valued.advance == 0) return true;  // end of block
          k += valued.advance;
          if (k > 64) return false;
          // A run of sixteen zeros puts a zero where a zero is.
          block[kNaturalOrder[static_cast<std::size_t>(k - 1)]] = valued.value;
          if (k == 64) return true;
        }
      }
      if (fits) continue;
    }
    b.Fill();
    if (!ac.Decode(b.bits, false, entry)) return false;
    const uint64_t bits = b.bits;
    b.Skip(entry.total);
    if (entry.advance == 0) return true;  // end of block
    k += entry.advance;
    if (k > 64) return false;  // past the block: libjpeg would not say so
    if constexpr (kValues) {
      const int valueSize = entry.symbol & 15;
      if (valueSize != 0) {
        const auto extra = static_cast<uint32_t>((bits << entry.length) >> (64 - valueSize));
        block[kNaturalOrder[static_cast<std::size_t>(k - 1)]] =
            static_cast<int16_t>(Extend(extra, valueSize));
      }
    }
    if (k == 64) return true;
  }
}

bool TEighthDecoder::DecodeMcuRow(unsigned& mcusToRestart, unsigned& restartNumber) {
  const std::size_t stride = bandStride_;
  alignas(16) std::array<int16_t, 64> block{};
  for (int32_t mcu = 0; mcu < mcusAcross_; ++mcu) {
    if (frame_.restartInterval != 0) {
      if (mcusToRestart == 0) {
        if (!reader_.EndSegment(static_cast<uint8_t>(kMarkerRst0 + restartNumber))) return false;
        restartNumber = (restartNumber + 1) & 7;
        mcusToRestart = frame_.restartInterval;
        predictions_.fill(0);
      }
      --mcusToRestart;
    }
    reader_.Prepare();
    TBits b = reader_.State();
    for (std::size_t c = 0; c < frame_.components.size(); ++c) {
      const TEighthComponent& component = frame_.components[c];
      const TFastTable& dc = *dcTables_[c];
      const TFastTable& ac = *acTables_[c];
      uint8_t* band = bands_[c].data();
      if (c == 0 || gray_) {
        // One sample a block.
        const int across = gray_ ? 1 : component.h;
        const int down = gray_ ? 1 : component.v;
        for (int v = 0; v < down; ++v) {
          for (int h = 0; h < across; ++h) {
            if (!DecodeBlock<false>(b, dc, ac, predictions_[c], block.data())) return false;
            band[static_cast<std::size_t>(v) * stride +
                 static_cast<std::size_t>(mcu * across + h)] =
                InverseDct1x1(block[0], component.quant[0]);
          }
        }
      } else if (twoByTwo_) {
        // Only the rows the transform reads need be clear: values land anywhere in the block.
        for (const std::size_t row : {0, 1, 3, 5, 7}) {
          std::memset(block.data() + 8 * row, 0, 8 * sizeof(int16_t));
        }
        if (!DecodeBlock<true>(b, dc, ac, predictions_[c], block.data())) return false;
        if (!InverseDct2x2(block.data(), component.quant, band + static_cast<std::size_t>(mcu) * 2,
                           stride)) {
          return false;
        }
      } else if (component.h == 1 && component.v == 1) {
        // One sample an MCU, replicated over the luma's hMax_ x vMax_.
        if (!DecodeBlock<false>(b, dc, ac, predictions_[c], block.data())) return false;
        const uint8_t sample = InverseDct1x1(block[0], component.quant[0]);
        for (int v = 0; v < vMax_; ++v) {
          for (int h = 0; h < hMax_; ++h) {
            band[static_cast<std::size_t>(v) * stride + static_cast<std::size_t>(mcu * hMax_ + h)] =
                sample;
          }
        }
      } else {
        // One sample a block, replicated to the luma's sampling.
        const int across = hMax_ / component.h;
        const int down = vMax_ / component.v;
        for (int v = 0; v < component.v; ++v) {
          for (int h = 0; h < component.h; ++h) {
            if (!DecodeBlock<false>(b, dc, ac, predictions_[c], block.data())) return false;
            const uint8_t sample = InverseDct1x1(block[0], component.quant[0]);
            for (int y = v * down; y < (v + 1) * down; ++y) {
              for (int x = h * across; x < (h + 1) * across; ++x) {
                band[static_cast<std::size_t>(y) * stride +
                     static_cast<std::size_t>(mcu * hMax_ + x)] = sample;
              }
            }
          }
        }
      }
    }
    reader_.SetState(b);
    if (!reader_.WithinData()) return false;
  }
  return true;
}

TEighthOutcome TEighthDecoder::Run(const std::atomic<bool>* cancelled, TRowSink& sink) {
  // Only the tables the scan uses, as libjpeg builds them.
  for (std::size_t c = 0; c < frame_.components.size(); ++c) {
    const auto dc = static_cast<std::size_t>(frame_.components[c].dcTable);
    const auto ac = static_cast<std::size_t>(frame_.components[c].acTable);
    if (dc >= 4 || ac >= 4 || frame_.dcTables[dc] == nullptr || frame_.acTables[ac] == nullptr) {
      return TEighthOutcome::NotShown;
    }
    dcTables_[c] = TableFor(*frame_.dcTables[dc], true);
    acTables_[c] = TableFor(*frame_.acTables[ac], false);
    if (dcTables_[c] == nullptr || acTables_[c] == nullptr) return TEighthOutcome::NotShown;
  }
  gray_ = frame_.components.size() == 1;
  hMax_ = gray_ ? 1 : frame_.components[0].h;
  vMax_ = gray_ ? 1 : frame_.components[0].v;
  twoByTwo_ = EighthDctSize(frame_, 1) == 2;
  mcusAcross_ = (frame_.width + 8 * hMax_ - 1) / (8 * hMax_);
  mcuRows_ = (frame_.height + 8 * vMax_ - 1) / (8 * vMax_);
  outWidth_ = Eighth(frame_.width);
  outHeight_ = Eighth(frame_.height);
  bandStride_ = static_cast<std::size_t>(mcusAcross_) * static_cast<std::size_t>(hMax_);
  for (std::size_t c = 0; c < frame_.components.size(); ++c) {
    bands_[c].assign(bandStride_ * static_cast<std::size_t>(vMax_), 0);
  }

  const TRowShape shape = EighthShape(frame_);
  const std::size_t outStride =
      static_cast<std::size_t>(outWidth_) * (gray_ ? std::size_t{1} : std::size_t{3});
  // A block that the batch may keep for the next file (TakeBlock).
  const std::unique_ptr<uint8_t, FreeDeleter> picture(
      static_cast<uint8_t*>(TakeBlock(outStride * static_cast<std::size_t>(outHeight_))));
  if (!picture) RaiseOutOfResources();
  TGrayQuantiser quantiser(gray_ ? outWidth_ : 1);
  const TColourTables& colour = kColourTables;

  unsigned mcusToRestart = frame_.restartInterval;
  unsigned restartNumber = 0;
  for (int32_t mcuRow = 0; mcuRow < mcuRows_; ++mcuRow) {
    if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) {
      return TEighthOutcome::Cancelled;
    }
    if (!DecodeMcuRow(mcusToRestart, restartNumber)) return TEighthOutcome::NotShown;
    for (int v = 0; v < vMax_; ++v) {
      const int32_t y = mcuRow * vMax_ + v;
      if (y >= outHeight_) break;
      const std::size_t from = static_cast<std::size_t>(v) * bandStride_;
      uint8_t* out = picture.get() + static_cast<std::size_t>(y) * outStride;
      if (gray_) {
        quantiser.Row(bands_[0].data() + from, out);
        continue;
      }
      const uint8_t* luma = bands_[0].data() + from;
      const uint8_t* cb = bands_[1].data() + from;
      const uint8_t* cr = bands_[2].data() + from;
      for (int32_t x = 0; x < outWidth_; ++x, out += 3) {
        const int y0 = luma[x];
        const auto b = static_cast<std::size_t>(cb[x]);
        const auto r = static_cast<std::size_t>(cr[x]);
        out[0] = Saturate(y0 + colour.cbToB[b]);
        out[1] = Saturate(y0 + static_cast<int>((colour.cbToG[b] + colour.crToG[r]) >> 16));
        out[2] = Saturate(y0 + colour.crToR[r]);
      }
    }
  }
  if (!reader_.EndSegment(kMarkerEoi)) return TEighthOutcome::NotShown;
  sink.Begin(shape);
  sink.Rows(picture.get(), outStride, outHeight_);
  return TEighthOutcome::Decoded;
}

}  // namespace

TRowShape EighthShape(const TEighthFrame& frame) {
  TRowShape shape;
  shape.Width = Eighth(frame.width);
  shape.Height = Eighth(frame.height);
  if (frame.components.size() == 1) {
    shape.Format = TRowFormat::Indexed;
    const TGrayQuantiser quantiser(1);
    for (int j = 0; j < TGrayQuantiser::kLevels; ++j) {
      const uint32_t level = quantiser.Level(j);
      shape.Palette[static_cast<std::size_t>(j)] = level | (level << 8) | (level << 16);
    }
  }
  return shape;
}

int EighthDctSize(const TEighthFrame& frame, std::size_t c) {
  if (c == 0 || frame.components.size() != 3) return 1;
  const TEighthComponent& luma = frame.components[0];
  const TEighthComponent& chroma = frame.components[c];
  return luma.h == 2 * chroma.h && luma.v == 2 * chroma.v ? 2 : 1;
}

bool EighthLayoutTaken(const TEighthFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return false;
  if (frame.components.size() == 1) return true;
  if (frame.components.size() != 3) return false;
  // Luma at 1 or 2 both ways, chroma alike in both components and at most the luma's.
  const TEighthComponent& luma = frame.components[0];
  const TEighthComponent& cb = frame.components[1];
  const TEighthComponent& cr = frame.components[2];
  const bool lumaTaken = (luma.h == 1 || luma.h == 2) && (luma.v == 1 || luma.v == 2);
  return lumaTaken && cb.h == cr.h && cb.v == cr.v && cb.h >= 1 && cb.v >= 1 && cb.h <= luma.h &&
         cb.v <= luma.v && luma.h * luma.v + 2 * cb.h * cb.v <= kMostBlocksInMcu;
}

TEighthOutcome DecodeEighth(const TEighthFrame& frame, std::span<const uint8_t> stream,
                            std::size_t dataStart, const std::atomic<bool>* cancelled,
                            TRowSink& sink) {
  if (!EighthLayoutTaken(frame) || dataStart > stream.size()) return TEighthOutcome::NotShown;
  for (const TEighthComponent& component : frame.components) {
    // libjpeg-turbo's multipliers are 16 bits wide.
    for (const uint16_t q : component.quant) {
      if (q > 32767) return TEighthOutcome::NotShown;
    }
  }
  TEighthDecoder decoder(frame, stream, dataStart);
  return decoder.Run(cancelled, sink);
}

uint64_t EighthDecodeMemory(int32_t width, int32_t height) {
  const auto across = static_cast<uint64_t>(Eighth(std::max(width, 0)));
  const auto down = static_cast<uint64_t>(Eighth(std::max(height, 0)));
  // The picture as blue, green, red, three bands of two rows, the chunk.
  return across * down * 3 + 3 * 2 * (across + 16) + kChunkBytes + kPaddingBytes;
}

// The baseline road at an eighth: a single-scan Huffman-coded picture decoded to an eighth of its
// size without libjpeg's entropy decoder, sample for sample as libjpeg-turbo 2.1 decodes it with
// the settings of JPEG.cpp.
//
// At an eighth libjpeg's inverse DCT of a block is 1x1 and reads the DC coefficient alone, except
// that 4:2:0 chroma gets a 2x2 inverse DCT (libjpeg upsamples there inside the transform). The
// entropy decoder still has to walk every AC coefficient to stay in step with the data, but it
// need not value or keep those nobody reads, and it reads bits from a copy of the data with the
// stuffed zero bytes taken out, 64 bits at a time, instead of byte by byte. Everything after the
// coefficients is libjpeg's own arithmetic, done on the same integers: the 1x1 and 2x2 inverse
// DCTs with their range limit, plain replication where a component is subsampled (libjpeg does
// no fancy upsampling below a 2x2 transform), its YCbCr to BGR tables, and for gray its one-pass
// 236-level Floyd-Steinberg quantiser with its serpentine order.
//
// The road takes only what it can show to be sound, and answers "not shown" for everything else,
// with nothing sent to the sink; the caller then decodes with libjpeg, which decides as it always
// does. "Not shown" is a code that no table holds, a run of coefficients past the end of a block, a
// DC value past 16 bits, a scan that ends early (fewer bits than its blocks need) or that leaves a
// whole byte unread before its marker, a restart marker out of place or of the wrong number, any
// marker between the scan and the end marker but the restarts, fill bytes, and a stream that ends
// before its end marker. So no file that libjpeg would refuse or warn about, and none that it
// would decode differently, is decoded here.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

#include "Graphics.h"

struct TEighthHuffmanTable {
  std::array<uint8_t, 16> counts{};  // codes of each length, 1 to 16 bits
  std::vector<uint8_t> symbols;      // in code order
};

struct TEighthComponent {
  int h = 1;  // sampling factors
  int v = 1;
  int dcTable = 0;
  int acTable = 0;
  std::array<uint16_t, 64> quant{};  // in natural (row-major) order
};

// What the frame and scan headers say, as libjpeg parsed them.
struct TEighthFrame {
  int32_t width = 0;  // at full size
  int32_t height = 0;
  std::vector<TEighthComponent> components;  // 1 (gray) or 3 (YCbCr), in frame and scan order
  std::array<const TEighthHuffmanTable*, 4> dcTables{};
  std::array<const TEighthHuffmanTable*, 4> acTables{};
  unsigned restartInterval = 0;  // MCUs, 0 for none
};

enum class TEighthOutcome { Decoded, NotShown, Cancelled };

// The rows libjpeg's shape for this frame would have at an eighth: gray as palette indices (the
// palette in the shape), colour as blue, green, red.
TRowShape EighthShape(const TEighthFrame& frame);

// The size of the inverse DCT of component c at an eighth, as libjpeg chooses it for the layouts
// taken (below): 2 (2x2) for chroma at half the luma's sampling both ways, 1 otherwise.
int EighthDctSize(const TEighthFrame& frame, std::size_t c);

// Whether the road takes frames of this layout at all: gray, or YCbCr whose luma is sampled 1 or 2
// both ways and whose chroma, alike in both components, at most as much (4:4:4, 4:2:2, 4:4:0,
// 4:2:0, and such layouts as 2x2 luma with 1x2 chroma); the data decides the rest.
bool EighthLayoutTaken(const TEighthFrame& frame);

// Decodes the entropy-coded data that starts at stream[dataStart] (just past the scan header) to
// the end marker. With Decoded, every row went to sink; otherwise nothing did.
TEighthOutcome DecodeEighth(const TEighthFrame& frame, std::span<const uint8_t> stream,
                            std::size_t dataStart, const std::atomic<bool>* cancelled,
                            TRowSink& sink);

// The memory DecodeEighth works with beside the stream: the picture at an eighth and its buffers.
uint64_t EighthDecodeMemory(int32_t width, int32_t height);

// Positions in a stream are found by walking its marker segments; every patch keeps segment
// lengths consistent unless breaking them is the point.
#include "HostileFiles.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "Markers.h"
#include "Pictures.h"

namespace kit {
namespace {

Bytes Make(const JpegRecipe& recipe) {
  return MakeJpeg(recipe);
}

JpegRecipe Recipe(int width, int height, bool progressive = false) {
  JpegRecipe recipe;
  recipe.width = width;
  recipe.height = height;
  recipe.progressive = progressive;
  return recipe;
}

// Flips one bit in each of `count` seeded positions of the entropy-coded data.
Bytes Flipped(Bytes jpeg, int count, uint32_t seed) {
  const std::size_t begin = ScanData(jpeg);
  const std::size_t end = jpeg.size() - 2;
  for (int i = 0; i < count; ++i) {
    const std::size_t pos = begin + NextRandom(seed) % (end - begin);
    jpeg[pos] = static_cast<uint8_t>(jpeg[pos] ^ (1u << (NextRandom(seed) % 8)));
  }
  return jpeg;
}

// The first Huffman table's counts of codes per length.
Bytes PatchHuffmanCounts(Bytes jpeg, bool overfull) {
  const std::size_t counts = FindSegment(jpeg, kDht) + 5;
  if (!overfull) {
    for (int i = 0; i < 16; ++i) jpeg[counts + i] = 0xFF;  // far more codes than the segment holds
    return jpeg;
  }
  // Two more codes of length 1 than fit, taken from a longer length so the total stays right:
  // the code space overflows.
  for (int length = 15; length >= 1; --length) {
    if (jpeg[counts + length] >= 2) {
      jpeg[counts + length] = static_cast<uint8_t>(jpeg[counts + length] - 2);
      jpeg[counts] = static_cast<uint8_t>(jpeg[counts] + 2);
      break;
    }
  }
  return jpeg;
}

// A progressive gray picture followed by thousands of DC refinement scans, each repeating the
// last one: every scan is a full pass over the coefficients, and each after the first is out of
// order.
Bytes ScanBomb(int scans) {
  JpegRecipe recipe = Recipe(64, 64, true);
  recipe.components = 1;
  Bytes jpeg = Make(recipe);
  jpeg.resize(jpeg.size() - 2);  // EOI
  const uint8_t refine[] = {0xFF, kSos, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x10};
  for (int i = 0; i < scans; ++i) {
    jpeg.insert(jpeg.end(), std::begin(refine), std::end(refine));
    jpeg.insert(jpeg.end(), 8, 0x00);  // one bit for each of the 64 blocks
  }
  jpeg.push_back(0xFF);
  jpeg.push_back(kEoi);
  return jpeg;
}

Bytes WithPrecision(Bytes jpeg, int precision, int frameCode) {
  const std::size_t frame = FindFrame(jpeg);
  jpeg[frame + 1] = static_cast<uint8_t>(frameCode);
  jpeg[frame + 4] = static_cast<uint8_t>(precision);
  return jpeg;
}

// Patches one byte of the frame header at offset (from the marker).
Bytes PatchFrame(Bytes jpeg, std::size_t offset, uint8_t value) {
  jpeg[FindFrame(jpeg) + offset] = value;
  return jpeg;
}

Bytes PatchScanHeader(Bytes jpeg, std::size_t offset, uint8_t value) {
  jpeg[FindSegment(jpeg, kSos) + offset] = value;
  return jpeg;
}

// What a user may well have named .jpg: a note about the photographs.
constexpr char kTextNamedJpg[] = "Holiday 2024: the pictures of the lake are in the album.\n";

Bytes Png() {
  const uint8_t png[] = {0x89, 'P',  'N',  'G',  0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                         'I',  'H',  'D',  'R',  0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10,
                         0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x91, 0x68, 0x36, 0x00, 0x00, 0x00,
                         0x00, 'I',  'E',  'N',  'D',  0xAE, 0x42, 0x60, 0x82};
  return Bytes(std::begin(png), std::end(png));
}

Bytes WithMarkers(int count) {
  JpegRecipe recipe = Recipe(64, 48);
  for (int i = 0; i < count; ++i) recipe.markers.emplace_back(0xFE, Bytes{'h', 'i'});
  return Make(recipe);
}

Bytes Appended(Bytes jpeg, const Bytes& tail) {
  jpeg.insert(jpeg.end(), tail.begin(), tail.end());
  return jpeg;
}

// An APP1 segment that claims 65533 bytes and then the file ends.
Bytes HugeSegment() {
  Bytes jpeg = Make(Recipe(64, 48));
  jpeg.resize(2);
  const uint8_t app1[] = {0xFF, 0xE1, 0xFF, 0xFF, 'E', 'x', 'i', 'f', 0, 0};
  jpeg.insert(jpeg.end(), std::begin(app1), std::end(app1));
  return jpeg;
}

// A progressive file that ends properly after its first scan (and the tables of the second): the
// later scans were never written.
Bytes FirstScanOnly() {
  Bytes jpeg = Make(Recipe(64, 48, true));
  std::size_t pos = ScanData(jpeg);
  while (pos + 1 < jpeg.size() && !(jpeg[pos] == 0xFF && jpeg[pos + 1] == kSos)) ++pos;
  jpeg.resize(pos);
  jpeg.push_back(0xFF);
  jpeg.push_back(kEoi);
  return jpeg;
}

std::vector<HostileFile> MakeAll() {
  const Bytes baseline = Make(Recipe(64, 48));
  const Bytes progressive = Make(Recipe(64, 48, true));
  JpegRecipe noisy = Recipe(160, 120);
  noisy.pattern = Pattern::Noise;
  const Bytes noise = Make(noisy);
  noisy.progressive = true;
  const Bytes noiseProgressive = Make(noisy);

  JpegRecipe cmyk = Recipe(64, 48);
  cmyk.components = 4;
  JpegRecipe ycck = cmyk;
  ycck.ycck = true;
  JpegRecipe cmykProgressive = cmyk;
  cmykProgressive.progressive = true;
  JpegRecipe gray = Recipe(64, 48);
  gray.components = 1;
  JpegRecipe grayProgressive = gray;
  grayProgressive.progressive = true;
  JpegRecipe arithmetic = Recipe(64, 48);
  arithmetic.arithmetic = true;
  JpegRecipe arithmeticProgressive = arithmetic;
  arithmeticProgressive.progressive = true;
  JpegRecipe manyScans = Recipe(64, 64, true);
  manyScans.components = 1;
  manyScans.scanPerCoefficient = true;
  JpegRecipe restarts = Recipe(64, 48);
  restarts.restartInterval = 1;
  JpegRecipe sampling = Recipe(64, 48);
  sampling.hSampling = 4;
  sampling.vSampling = 2;  // ten blocks to an MCU, the most there may be
  // Three full-resolution components: a 16384 x 16384 claim needs 1.5 GiB of coefficients.
  JpegRecipe full = Recipe(64, 48, true);
  full.hSampling = 1;
  full.vSampling = 1;

  Bytes randomAfterStart = RandomBytes(4096, 11);
  randomAfterStart[0] = 0xFF;
  randomAfterStart[1] = 0xD8;
  Bytes random = RandomBytes(4096, 12);
  random[0] = 0x42;
  Bytes damagedRestart = Make(restarts);
  for (std::size_t i = ScanData(damagedRestart); i + 1 < damagedRestart.size() - 2; ++i) {
    if (damagedRestart[i] == 0xFF && damagedRestart[i + 1] >= 0xD0 &&
        damagedRestart[i + 1] <= 0xD7) {
      damagedRestart[i + 1] =
          static_cast<uint8_t>(0xD7 - (damagedRestart[i + 1] - 0xD0));  // out of sequence
      break;
    }
  }

  return {
      {"Empty", {}},
      {"OneByte", {0xFF}},
      {"StartMarkerOnly", {0xFF, 0xD8}},
      {"StartAndEndOnly", {0xFF, 0xD8, 0xFF, 0xD9}},
      {"HeaderOnly", Cut(baseline, ScanData(baseline))},
      {"MarkersWithoutScan", Cut(baseline, FindSegment(baseline, kSos))},
      {"CutShortBaseline", Cut(noise, noise.size() * 3 / 5)},
      {"CutShortProgressive", Cut(noiseProgressive, noiseProgressive.size() * 3 / 5)},
      {"CutBeforeEndMarker", Cut(baseline, baseline.size() - 2)},
      {"BadHuffmanCounts", PatchHuffmanCounts(baseline, false)},
      {"OverfullHuffmanCode", PatchHuffmanCounts(baseline, true)},
      {"FlippedBytesBaseline1", Flipped(noise, 8, 1)},
      {"FlippedBytesBaseline2", Flipped(noise, 64, 2)},
      {"FlippedBytesProgressive1", Flipped(noiseProgressive, 8, 3)},
      {"FlippedBytesProgressive2", Flipped(noiseProgressive, 64, 4)},
      {"PngNamedJpg", Png()},
      {"TextNamedJpg", Bytes(kTextNamedJpg, kTextNamedJpg + sizeof kTextNamedJpg - 1)},
      {"RandomBytes", random},
      {"RandomAfterStartMarker", randomAfterStart},
      {"Claim65000Baseline", WithFrameSize(baseline, 65000, 65000)},
      {"Claim65000Progressive", WithFrameSize(progressive, 65000, 65000)},
      {"Claim65535Progressive", WithFrameSize(progressive, 65535, 65535)},
      {"ClaimOverDecoderMemory", WithFrameSize(Make(full), 16384, 16384)},
      {"Claim40000x6000Progressive", WithFrameSize(progressive, 40000, 6000)},
      {"ZeroWidth", WithFrameSize(baseline, 0, 48)},
      {"ZeroHeight", WithFrameSize(baseline, 64, 0)},
      {"Baseline", baseline},
      {"Progressive", progressive},
      {"ScanBomb", ScanBomb(3000)},
      {"ManySoundScans", Make(manyScans)},
      {"Arithmetic", Make(arithmetic)},
      {"ArithmeticProgressive", Make(arithmeticProgressive)},
      {"RestartMarkers", Make(restarts)},
      {"RestartMarkersOutOfSequence", damagedRestart},
      {"Tall1x65000", Make(Recipe(1, 65000))},
      {"Wide65000x1", Make(Recipe(65000, 1))},
      {"Cmyk", Make(cmyk)},
      {"Ycck", Make(ycck)},
      {"CmykProgressive", Make(cmykProgressive)},
      {"Gray", Make(gray)},
      {"GrayProgressive", Make(grayProgressive)},
      {"Sampling4x2", Make(sampling)},
      {"Precision12", WithPrecision(baseline, 12, 0xC1)},
      {"Precision12Progressive", WithPrecision(progressive, 12, 0xC2)},
      {"Lossless", WithPrecision(baseline, 8, 0xC3)},
      {"TooManyComponents", PatchFrame(baseline, 9, 11)},
      {"BadSamplingFactor", PatchFrame(baseline, 11, 0x55)},
      {"UndefinedHuffmanTable", PatchScanHeader(baseline, 6, 0x33)},
      {"HugeSegmentLength", HugeSegment()},
      {"ThousandsOfMarkers", WithMarkers(5000)},
      {"TrailingGarbage", Appended(baseline, RandomBytes(10000, 13))},
      {"FirstScanOnly", FirstScanOnly()},
      {"CutBetweenScans", CutBetweenScans(noiseProgressive)},
      {"CorruptData", WithCorruptData(noise)},
      {"CorruptDataProgressive", WithCorruptData(noiseProgressive)},
      {"InvalidCodeProgressive", WithInvalidCode(noiseProgressive)},
      {"InvalidCodeAtTheEnd", WithInvalidCode(noise, 0.95)},
      {"ExtraneousBytesBeforeFrame", WithExtraneousBytes(baseline)},
  };
}

}  // namespace

Bytes WithCorruptData(Bytes jpeg) {
  const std::size_t begin = ScanData(jpeg);
  const std::size_t middle = begin + (ScanDataEnd(jpeg) - begin) / 2;
  const Bytes restart = {0xFF, 0xD3};
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(middle), restart.begin(), restart.end());
  return jpeg;
}

Bytes WithInvalidCode(Bytes jpeg, double at) {
  const std::size_t begin = ScanData(jpeg);
  const std::size_t end = ScanDataEnd(jpeg);
  const std::size_t first = begin + static_cast<std::size_t>(static_cast<double>(end - begin) * at);
  // 0xFF is stuffed with a 0 in entropy-coded data: each pair carries eight one bits.
  for (std::size_t i = first; i + 1 < end && i < first + 32; i += 2) {
    jpeg[i] = 0xFF;
    jpeg[i + 1] = 0x00;
  }
  return jpeg;
}

Bytes CutBetweenScans(Bytes progressive) {
  return Cut(progressive, ScanDataEnd(progressive));
}

Bytes WithExtraneousBytes(Bytes jpeg) {
  const Bytes stray = {0x00, 0x11, 0x22, 0x33};
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(FindFrame(jpeg)), stray.begin(),
              stray.end());
  return jpeg;
}

const std::vector<HostileFile>& HostileFiles() {
  static const std::vector<HostileFile> files = MakeAll();
  return files;
}

const Bytes& HostileBytes(const std::string& name) {
  for (const HostileFile& file : HostileFiles()) {
    if (file.name == name) return file.bytes;
  }
  ADD_FAILURE() << "no hostile file named " << name;
  static const Bytes none;
  return none;
}

}  // namespace kit

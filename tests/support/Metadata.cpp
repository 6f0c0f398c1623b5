/*
 * Builds EXIF payloads byte by byte in either byte order, and ICC profiles through Little CMS,
 * which are saved to memory and can be split into numbered APP2 pieces. The CMYK profile gets its
 * table by sampling InkModelSrgb, so a test can work out an expected colour from the same formula
 * that filled the profile. The profile makers hand their finished handle to one helper, which
 * saves and closes it.
 */
#include "Metadata.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>

namespace kit {
namespace {

class ByteWriter {
 public:
  explicit ByteWriter(bool bigEndian) : bigEndian_(bigEndian) {}
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) {
    if (bigEndian_) {
      U8(static_cast<uint8_t>(v >> 8));
      U8(static_cast<uint8_t>(v));
    } else {
      U8(static_cast<uint8_t>(v));
      U8(static_cast<uint8_t>(v >> 8));
    }
  }
  // The order of the halves matters as well as the order inside them: 8 is written as 00 00 00 08
  // in big-endian and 08 00 00 00 in little-endian.
  void U32(uint32_t v) {
    if (bigEndian_) {
      U16(static_cast<uint16_t>(v >> 16));
      U16(static_cast<uint16_t>(v));
    } else {
      U16(static_cast<uint16_t>(v));
      U16(static_cast<uint16_t>(v >> 16));
    }
  }
  Bytes bytes;

 private:
  bool bigEndian_;
};

// Takes ownership of the handle and closes it. The first save, with no buffer, just reports the
// size; the second fills a buffer of that size.
Bytes SaveProfile(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  Bytes bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
  cmsCloseProfile(profile);
  return bytes;
}

// Each ink passes a share of the light below it, channel by channel, like a filter.
// Paper is white: a profile's table is relative to its paper, as real profiles' are.
constexpr double kPaper[3] = {255, 255, 255};
constexpr double kInks[4][3] = {
    {20, 150, 215},  // cyan
    {215, 40, 130},  // magenta
    {250, 220, 30},  // yellow
    {40, 38, 36},    // black
};

struct InkSampling {
  cmsHTRANSFORM srgbToLab;
};

// Little CMS calls this for the grid's nodes, with inks as 16-bit values where 65535 is full ink.
// The model's sRGB colour is turned into Lab, the space the profile connects through.
int SampleInks(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto* sampling = static_cast<const InkSampling*>(cargo);
  const std::array<double, 3> rgb =
      InkModelSrgb(in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0, in[3] / 65535.0);
  // The transform takes doubles from 0 to 1, while the model gives 0 to 255.
  const double unit[3] = {rgb[0] / 255, rgb[1] / 255, rgb[2] / 255};
  cmsCIELab lab;
  cmsDoTransform(sampling->srgbToLab, unit, &lab, 1);
  cmsFloat2LabEncodedV2(out, &lab);  // a version 2 table holds version 2 Lab
  return TRUE;
}

}  // namespace

Bytes ExifBlock(bool bigEndian, const std::vector<IfdEntry>& entries, uint32_t ifdOffset) {
  ByteWriter w(bigEndian);
  for (char c : {'E', 'x', 'i', 'f', '\0', '\0'}) w.U8(static_cast<uint8_t>(c));
  const uint8_t order = bigEndian ? 'M' : 'I';
  w.U8(order);
  w.U8(order);
  w.U16(42);
  // The offset counts from the byte-order mark, 6 bytes into the block. With the default of 8 the
  // header already ends at 6 + 8 = 14 and the loop below adds no padding.
  w.U32(ifdOffset);
  while (w.bytes.size() < 6 + ifdOffset) w.U8(0);
  w.U16(static_cast<uint16_t>(entries.size()));
  for (const IfdEntry& e : entries) {
    w.U16(e.tag);
    w.U16(e.type);
    w.U32(e.count);
    // Written as a LONG, a big-endian SHORT would land in the last two bytes of the field:
    // orientation 6 must be 00 06 00 00, not 00 00 00 06.
    if (e.type == 3) {
      w.U16(static_cast<uint16_t>(e.value));
      w.U16(0);
    } else {
      w.U32(e.value);
    }
  }
  w.U32(0);  // no IFD1
  return w.bytes;
}

Bytes OrientationBlock(bool bigEndian, uint16_t orientation) {
  return ExifBlock(bigEndian, {
                                  {0x0100, 3, 1, 4000},        // ImageWidth
                                  {0x010F, 2, 4, 0x41424300},  // Make "ABC"
                                  {0x0112, 3, 1, orientation},
                                  {0x011A, 4, 1, 200},  // XResolution (an offset, never read)
                              });
}

Marker IccPiece(int sequence, int count, const Bytes& data) {
  Bytes payload = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
  payload.push_back(static_cast<uint8_t>(sequence));
  payload.push_back(static_cast<uint8_t>(count));
  payload.insert(payload.end(), data.begin(), data.end());
  return {kApp2, payload};
}

std::vector<Marker> IccMarkers(const Bytes& profile, int chunks) {
  std::vector<Marker> markers;
  // Rounded up so that the pieces cover the whole profile: 1000 bytes in 3 chunks gives 334, 334
  // and 332. chunks must be at least 1.
  const std::size_t piece = (profile.size() + chunks - 1) / chunks;
  for (int i = 0; i < chunks; ++i) {
    // Both ends are clamped because rounding up can use the data early: 5 bytes in 4 chunks gives
    // 2, 2, 1 and an empty piece, whose begin would otherwise be 6.
    const std::size_t begin = std::min(profile.size(), piece * i);
    const std::size_t end = std::min(profile.size(), begin + piece);
    markers.push_back(IccPiece(i + 1, chunks,
                               Bytes(profile.begin() + static_cast<std::ptrdiff_t>(begin),
                                     profile.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  return markers;
}

Bytes AdobeRgbProfile() {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  // The profile keeps its own copy of the curve, so the one shared by the three channels can be
  // freed before saving.
  cmsFreeToneCurve(gamma);
  return SaveProfile(profile);
}

Bytes LinearGrayProfile() {
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), linear);
  cmsFreeToneCurve(linear);
  return SaveProfile(profile);
}

Bytes DeviceLinkProfile() {
  cmsToneCurve* identity = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {identity, identity, identity};
  cmsHPROFILE link = cmsCreateLinearizationDeviceLink(cmsSigRgbData, curves);
  cmsFreeToneCurve(identity);
  return SaveProfile(link);
}

std::array<double, 3> InkModelSrgb(double c, double m, double y, double k) {
  const double amounts[4] = {c, m, y, k};
  std::array<double, 3> rgb{};
  for (int channel = 0; channel < 3; ++channel) {
    double light = kPaper[channel];
    for (int ink = 0; ink < 4; ++ink) {
      // Full cyan leaves 20/255 of the red light, and half cyan leaves 1 - 0.5 * (1 - 20/255),
      // which takes red from 255 to 137.5.
      light *= 1 - amounts[ink] * (1 - kInks[ink][channel] / 255);
    }
    rgb[static_cast<std::size_t>(channel)] = light;
  }
  return rgb;
}

Bytes TestInksProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  InkSampling sampling{
      cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0)};
  cmsCloseProfile(srgb);
  cmsCloseProfile(lab);

  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  // The version must agree with the Lab encoding that SampleInks writes, since version 4 encodes
  // Lab differently.
  cmsSetProfileVersion(profile, 2.1);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsPipeline* table = cmsPipelineAlloc(nullptr, 4, 3);
  // Four inks at 9 points make 9^4 = 6561 nodes of three values. The table starts without data and
  // is filled by the sampling call.
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  EXPECT_TRUE(cmsStageSampleCLut16bit(grid, SampleInks, &sampling, 0));
  // From here the pipeline owns the grid, and freeing the pipeline frees both. Writing the tag
  // copies the pipeline, so that can happen before the profile is saved.
  cmsPipelineInsertStage(table, cmsAT_END, grid);
  EXPECT_TRUE(cmsWriteTag(profile, cmsSigAToB0Tag, table));
  EXPECT_TRUE(cmsWriteTag(profile, cmsSigMediaWhitePointTag, cmsD50_XYZ()));
  cmsMLU* description = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(description, "en", "US", "Test inks");
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
  cmsMLUfree(description);
  cmsPipelineFree(table);
  cmsDeleteTransform(sampling.srgbToLab);
  return SaveProfile(profile);
}

}  // namespace kit

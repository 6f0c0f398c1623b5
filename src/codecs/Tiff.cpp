// The libtiff boundary. Every handle reads or writes a file in memory through our own procedures,
// and reports its errors and warnings to handlers of its own (set through its open options), so
// that threads reading several files at once never share one. The handlers only write the first
// message into the handle's TTiffMessages; C++ code looks at it after each call and raises from
// there, so nothing is thrown through libtiff's frames.
//
// The first page is read. Its pixels are turned into 8-bit RGBA by libtiff's RGBA interface,
// which knows every common layout (gray, palette, RGB, CMYK, YCbCr, Lab, 1 to 16 bits, alpha),
// but are not all read by it:
// - Pictures whose samples lie together, in strips or tiles, are read here a band of rows at a
//   time (scanline by scanline, or a row of tiles), and the band is converted by the routine the
//   RGBA interface picked for the file. Through the RGBA interface itself, a strip is decoded from
//   its start for every band that ends inside it, so a picture stored as one compressed strip (as
//   many tools write them) would be decoded over and over, or held whole; here each row is
//   decoded once and only the band is held. (It also passes by libtiff 4.5's misreading of 16-bit
//   gray tiles that stick out past the picture's right edge.)
// - Samples in planes, subsampled YCbCr and old-style JPEG are read by the RGBA interface, a band
//   of whole strips or rows of tiles at a time, so that each is decoded once.
// - CMYK in 8 or 16 bits with its samples together is handed over as inks, so that the engine
//   converts them through the file's profile (or plainly without one).
// Rows reach the sink as stored: the RGBA interface is asked for the file's own orientation,
// which makes it flip nothing, and the header tells the engine what is left to do.
//
// Warnings are taken as they come: while the header is read they are about the file's wrapping
// (unknown or odd tags) and pass; once pixels are decoded, every warning and every error refuses
// the file, as damage there means pixels are missing or wrong.
#include "Tiff.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <tiffio.h>

namespace {

constexpr TImageFormat kFormat = TImageFormat::Tiff;

// Rows a band holds at most, and the bytes it should stay within for a wide picture.
constexpr uint32_t kBandRows = 64;
constexpr uint64_t kBandBytes = uint64_t{16} << 20;

// libtiff takes no more of a strip's or tile's stored bytes than ten times its decoded size and
// 4096 more (and says so, which refuses the file).
constexpr uint64_t kRawPerDecoded = 10;
constexpr uint64_t kRawMargin = 4096;

uint64_t SaturatingMultiply(uint64_t a, uint64_t b) {
  if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) {
    return std::numeric_limits<uint64_t>::max();
  }
  return a * b;
}

uint64_t SaturatingAdd(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max()
                                                      : a + b;
}

// The first error and the first warning a handle reported since the last Clear.
struct TTiffMessages {
  char Error[320] = {};
  char Warning[320] = {};
  bool HasError = false;
  bool HasWarning = false;

  void Clear() {
    HasError = false;
    HasWarning = false;
    Error[0] = '\0';
    Warning[0] = '\0';
  }
};

void Keep(char (&text)[320], const char* module, const char* format, va_list arguments) noexcept {
  int used = 0;
  if (module != nullptr && module[0] != '\0') {
    used = std::snprintf(text, sizeof text, "%s: ", module);
    if (used < 0 || static_cast<std::size_t>(used) >= sizeof text) used = 0;
  }
  std::vsnprintf(text + used, sizeof text - static_cast<std::size_t>(used), format, arguments);
}

int OnError(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
  auto* messages = static_cast<TTiffMessages*>(user);
  if (!messages->HasError) {
    Keep(messages->Error, module, format, arguments);
    messages->HasError = true;
  }
  return 1;  // handled: libtiff's global handler (standard error) stays silent
}

int OnWarning(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
  auto* messages = static_cast<TTiffMessages*>(user);
  if (!messages->HasWarning) {
    Keep(messages->Warning, module, format, arguments);
    messages->HasWarning = true;
  }
  return 1;
}

// The file a handle reads (Read) or writes (Written, which grows as libtiff writes past its end).
struct TMemoryFile {
  std::span<const uint8_t> Read;
  std::vector<uint8_t>* Written = nullptr;
  uint64_t Position = 0;

  uint64_t Size() const { return Written != nullptr ? Written->size() : Read.size(); }
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<TMemoryFile*>(handle);
  const uint8_t* data = file->Written != nullptr ? file->Written->data() : file->Read.data();
  const uint64_t total = file->Size();
  if (size <= 0 || file->Position >= total) return 0;
  const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(size), total - file->Position);
  std::memcpy(buffer, data + file->Position, static_cast<std::size_t>(count));
  file->Position += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t WriteProc(thandle_t handle, void* buffer, tmsize_t size) {
  auto* file = static_cast<TMemoryFile*>(handle);
  if (file->Written == nullptr || size < 0) return -1;
  const auto count = static_cast<uint64_t>(size);
  const uint64_t end = file->Position + count;
  // Growing may fail for want of memory; libtiff hears of it as a failed write, not as an
  // exception through its frames.
  try {
    if (end > file->Written->size()) file->Written->resize(static_cast<std::size_t>(end));
  } catch (...) {
    return -1;
  }
  std::memcpy(file->Written->data() + file->Position, buffer, static_cast<std::size_t>(count));
  file->Position = end;
  return size;
}

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* file = static_cast<TMemoryFile*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = file->Position;
  if (whence == SEEK_END) base = file->Size();
  const uint64_t position = base + offset;
  // A file in memory cannot lie beyond what an offset of libtiff holds; a seek past the end of a
  // file being read is allowed, and reads nothing.
  if (position < base) return static_cast<toff_t>(-1);
  file->Position = position;
  return position;
}

int CloseProc(thandle_t) {
  return 0;
}

toff_t SizeProc(thandle_t handle) {
  return static_cast<TMemoryFile*>(handle)->Size();
}

// A file being read is mapped: libtiff decodes its strips and tiles where they lie, as it does
// from a file it maps itself (read-only: it copies data it must change first). libtiff 4.5 needs
// it too, as without a map it takes an uncompressed tile whose size is not a multiple of 1024
// bytes for a damaged one (it compares the tile's size with its rounded buffer's).
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* file = static_cast<TMemoryFile*>(handle);
  if (file->Written != nullptr) return 0;
  *base = const_cast<uint8_t*>(file->Read.data());
  *size = file->Read.size();
  return 1;
}
void UnmapProc(thandle_t, void*, toff_t) {}

struct TTiffClose {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TTiffHandle = std::unique_ptr<TIFF, TTiffClose>;

struct TOptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A handle over file, reporting to messages; no single allocation of libtiff's may exceed maxAlloc
// (0: no limit). Null when libtiff cannot open the file; messages say why.
TTiffHandle OpenMemory(const char* mode, TMemoryFile& file, TTiffMessages& messages,
                       tmsize_t maxAlloc) {
  const std::unique_ptr<TIFFOpenOptions, TOptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) RaiseOutOfResources();
  if (maxAlloc > 0) TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), maxAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &messages);
  return TTiffHandle(TIFFClientOpenExt("", mode, &file, ReadProc, WriteProc, SeekProc, CloseProc,
                                       SizeProc, MapProc, UnmapProc, options.get()));
}

// The colour space an ICC profile's header names ("RGB ", "GRAY", "CMYK"...).
std::string ProfileSpace(const std::vector<uint8_t>& profile) {
  if (profile.size() < 20) return {};
  return std::string(reinterpret_cast<const char*>(profile.data()) + 16, 4);
}

// Lays count RGBA pixels of libtiff's raster (red in the low byte) on matte, into blue, green,
// red. libtiff hands most layouts over premultiplied (it associates unassociated alpha itself);
// gray with alpha it hands over as stored.
void LayRasterOnMatte(const uint32_t* raster, uint8_t* out, std::size_t count, uint32_t matte,
                      bool premultiplied) {
  const uint32_t matteSample[3] = {(matte >> 16) & 0xFF, (matte >> 8) & 0xFF, matte & 0xFF};
  for (std::size_t x = 0; x < count; ++x, out += 3) {
    const uint32_t pixel = raster[x];
    const uint32_t sample[3] = {(pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF};
    const uint32_t alpha = pixel >> 24;
    if (alpha == 255) {
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(sample[c]);
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      if (premultiplied) {
        // sample + (1 - alpha) * matte, divided by 255 and rounded where it is a fraction.
        const uint32_t sum = sample[c] + ((255 - alpha) * matteSample[c] + 127) / 255;
        out[c] = static_cast<uint8_t>(std::min<uint32_t>(sum, 255));
      } else {
        const uint32_t sum = alpha * sample[c] + (255 - alpha) * matteSample[c] + 128;
        out[c] = static_cast<uint8_t>((sum + (sum >> 8)) >> 8);
      }
    }
  }
}

// The RGBA interface's state, ended before the handle it reads is closed.
struct TRgbaImage {
  TIFFRGBAImage Image{};
  bool Begun = false;
  TRgbaImage() = default;
  TRgbaImage(const TRgbaImage&) = delete;
  TRgbaImage& operator=(const TRgbaImage&) = delete;
  ~TRgbaImage() {
    if (Begun) TIFFRGBAImageEnd(&Image);
  }
};

std::unique_ptr<uint32_t[]> AllocateRaster(std::size_t pixels) {
  std::unique_ptr<uint32_t[]> raster(new (std::nothrow) uint32_t[pixels]);
  if (!raster) RaiseOutOfResources();
  return raster;
}

class TTiffReader : public TPictureReader {
 public:
  TTiffReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits);

  void ChooseSize(int32_t targetEdge) override {
    // TIFF has no cheaper smaller size: the whole picture is decoded.
    ChooseDecodeScale(header_.Width, header_.Height, targetEdge);
  }
  int32_t Width() const override { return header_.Width; }
  int32_t Height() const override { return header_.Height; }
  uint64_t DecodeMemory() const override { return decodeMemory_; }
  void Decode(TRowSink& sink) override;

 private:
  // Inks and Rows read the stored rows themselves (a scanline, or a row of tiles, at a time);
  // Rgba leaves the reading to the RGBA interface.
  enum class TRoad { Inks, Rows, Rgba };

  // Raises for an error or warning libtiff reported, or for a call that failed without one.
  void CheckMessages(bool failed);
  // The stored rows from row on, count of them (a whole number of rows of tiles, but for the
  // last), one after the other as scanlines lie.
  void ReadRows(uint32_t row, uint32_t count, uint8_t* rows, uint8_t* tile);
  void DecodeRows(TRowSink& sink);
  void DecodeRgba(TRowSink& sink);

  TDecodeLimits limits_;
  TMemoryFile file_;
  TTiffMessages messages_;  // before tiff_, which reports to it until it is closed
  TTiffHandle tiff_;
  TRgbaImage rgba_;  // after tiff_, so that it ends first
  TIFFRGBAImage& image_ = rgba_.Image;
  TRoad road_ = TRoad::Rgba;
  bool premultiplied_ = true;
  bool tiled_ = false;
  uint16_t bitsPerSample_ = 8;
  uint32_t tileWidth_ = 0;
  uint32_t tileLength_ = 0;
  uint64_t scanline_ = 0;
  uint64_t tileSize_ = 0;
  uint32_t bandRows_ = 1;
  uint64_t decodeMemory_ = 0;
};

TTiffReader::TTiffReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits)
    : limits_(limits) {
  header_.Format = kFormat;
  file_.Read = bytes;
  tiff_ = OpenMemory("r", file_, messages_, static_cast<tmsize_t>(limits.MaxDecoderMemory));
  if (!tiff_) {
    RaiseDamaged(kFormat, messages_.HasError ? messages_.Error : "libtiff cannot open the file");
  }
  TIFF* tiff = tiff_.get();
  uint32_t width = 0;
  uint32_t height = 0;
  if (!TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width) ||
      !TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height)) {
    RaiseDamaged(kFormat, "the picture's size is missing");
  }
  CheckDeclaredSize(kFormat, width, height, bytes.size(), limits, false);
  header_.Width = static_cast<int32_t>(width);
  header_.Height = static_cast<int32_t>(height);

  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  // The tag's values mean what EXIF's do.
  if (orientation >= 1 && orientation <= 8) header_.Orientation = TOrientation(orientation);

  uint16_t photometric = 0;
  const bool hasPhotometric = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  uint16_t samples = 1;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t inkSet = INKSET_CMYK;
  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bitsPerSample_);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  tiled_ = TIFFIsTiled(tiff) != 0;
  if (tiled_) {
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth_);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength_);
    if (tileWidth_ == 0 || tileLength_ == 0) RaiseDamaged(kFormat, "the tile size is missing");
  }
  const bool together = planar == PLANARCONFIG_CONTIG || samples == 1;
  const uint64_t pixelBits = SaturatingMultiply(bitsPerSample_, together ? samples : 1u);
  const uint64_t tileRowBits = SaturatingMultiply(tileWidth_, pixelBits);
  // Tiles are laid side by side in a band here only where each tile's row ends on a byte, as it
  // does for every tile width a writer should choose (a multiple of 16).
  const bool bytesWide = tileRowBits % 8 == 0;
  const bool cmyk = hasPhotometric && photometric == PHOTOMETRIC_SEPARATED;

  if (cmyk && inkSet == INKSET_CMYK && samples == 4 && together && bytesWide &&
      compression != COMPRESSION_OJPEG && (bitsPerSample_ == 8 || bitsPerSample_ == 16)) {
    road_ = TRoad::Inks;
  } else {
    char reason[1024] = {};
    if (!TIFFRGBAImageOK(tiff, reason) || !TIFFRGBAImageBegin(&image_, tiff, 1, reason)) {
      RaiseDamaged(kFormat, reason[0] != '\0'    ? reason
                            : messages_.HasError ? messages_.Error
                                                 : "libtiff cannot read the picture");
    }
    rgba_.Begun = true;
    // Rows as stored: asked for its own orientation, the RGBA interface flips nothing.
    image_.req_orientation = image_.orientation;
    uint16_t subH = 1;
    uint16_t subV = 1;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_YCBCRSUBSAMPLING, &subH, &subV);
    // Begin has turned JPEG-compressed YCbCr into RGB, which libjpeg upsamples. Other YCbCr
    // comes in blocks of subsampled pixels rather than in rows.
    const bool subsampled = image_.photometric == PHOTOMETRIC_YCBCR && (subH != 1 || subV != 1);
    const bool byRows = image_.isContig && !subsampled && compression != COMPRESSION_OJPEG &&
                        bytesWide && image_.put.contig != nullptr;
    road_ = byRows ? TRoad::Rows : TRoad::Rgba;
    const bool gray = image_.photometric == PHOTOMETRIC_MINISBLACK ||
                      image_.photometric == PHOTOMETRIC_MINISWHITE;
    premultiplied_ = !(gray && image_.isContig && image_.alpha == EXTRASAMPLE_UNASSALPHA);
  }

  // The profile, where the rows handed over are in its colour space.
  uint32_t profileSize = 0;
  void* profileData = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profileData) && profileData &&
      profileSize > 0) {
    std::vector<uint8_t> profile(static_cast<const uint8_t*>(profileData),
                                 static_cast<const uint8_t*>(profileData) + profileSize);
    const std::string space = ProfileSpace(profile);
    const auto colours = static_cast<uint16_t>(samples - std::min(samples, extraCount));
    const bool grayPicture =
        road_ != TRoad::Inks && hasPhotometric && colours == 1 &&
        (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
    const bool rgbRows = road_ != TRoad::Inks && !cmyk && photometric != PHOTOMETRIC_CIELAB &&
                         photometric != PHOTOMETRIC_LOGLUV && photometric != PHOTOMETRIC_LOGL;
    if (road_ == TRoad::Inks ? space == "CMYK" : (space == "RGB " && rgbRows)) {
      header_.ColorProfile = std::move(profile);
    } else if (grayPicture && space == "GRAY") {
      header_.ColorProfile = std::move(profile);
      header_.Gray = true;
    }
  }
  header_.Inks = road_ == TRoad::Inks;

  // What a decode holds: the band (its stored rows, libtiff's RGBA raster, the rows handed over),
  // one decoded tile, or libtiff's buffer of a decoded strip or tile where its RGBA interface
  // reads them, and a copy of one strip's or tile's stored bytes where libtiff makes one.
  const uint64_t w = width;
  scanline_ = TIFFScanlineSize64(tiff);  // after Begin, which may have changed the layout
  uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  uint64_t strile = 0;  // decoded bytes of one strip or tile
  uint32_t unit = 1;    // the rows a band must be a multiple of
  if (tiled_) {
    strile = SaturatingMultiply(tileRowBits / 8 + (bytesWide ? 0 : 1), tileLength_);
    strile = std::max<uint64_t>(strile, TIFFTileSize64(tiff));  // after Begin, as the scanline
    tileSize_ = strile;
    unit = std::min(tileLength_, height);
  } else {
    strile = SaturatingMultiply(std::max<uint64_t>(scanline_, 1), rowsPerStrip);
    unit = road_ == TRoad::Rgba ? rowsPerStrip : 1;
  }
  // The stored bytes are read where they lie in the map, but for bits stored in the other order,
  // which libtiff turns round in a copy.
  uint16_t fillOrder = FILLORDER_MSB2LSB;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_FILLORDER, &fillOrder);
  const uint64_t raw =
      fillOrder != FILLORDER_LSB2MSB
          ? 0
          : std::min<uint64_t>(
                bytes.size(),
                SaturatingAdd(SaturatingMultiply(strile, kRawPerDecoded), kRawMargin));
  const uint64_t rowBytes = SaturatingAdd(road_ == TRoad::Rgba ? 0 : scanline_, w * 4 + w * 4);
  uint64_t rows = std::max<uint64_t>(1, std::min<uint64_t>(kBandRows, kBandBytes / rowBytes));
  rows = std::max<uint64_t>(1, rows / unit) * unit;
  bandRows_ = static_cast<uint32_t>(std::min<uint64_t>(rows, height));
  decodeMemory_ = SaturatingAdd(SaturatingMultiply(rowBytes, bandRows_), raw);
  if (road_ == TRoad::Rgba) {
    decodeMemory_ = SaturatingAdd(decodeMemory_, SaturatingMultiply(strile, together ? 1 : 4));
  } else if (tiled_) {
    decodeMemory_ = SaturatingAdd(decodeMemory_, tileSize_);
  }
}

void TTiffReader::CheckMessages(bool failed) {
  if (messages_.HasError) RaiseDamaged(kFormat, messages_.Error);
  if (messages_.HasWarning) RaiseDamaged(kFormat, messages_.Warning);
  if (failed) RaiseDamaged(kFormat, "libtiff cannot read the picture data");
}

void TTiffReader::Decode(TRowSink& sink) {
  CheckDecodeMemory(decodeMemory_, limits_);
  messages_.Clear();
  if (road_ == TRoad::Rgba) {
    DecodeRgba(sink);
  } else {
    DecodeRows(sink);
  }
}

void TTiffReader::ReadRows(uint32_t row, uint32_t count, uint8_t* rows, uint8_t* tile) {
  TIFF* tiff = tiff_.get();
  const auto scanline = static_cast<std::size_t>(scanline_);
  if (!tiled_) {
    for (uint32_t i = 0; i < count; ++i) {
      const int read = TIFFReadScanline(tiff, rows + i * scanline, row + i, 0);
      CheckMessages(read < 0);
    }
    return;
  }
  // Each tile's row ends on a byte (see bytesWide), so the next one starts on a byte of the row.
  const auto tileRow = static_cast<std::size_t>(TIFFTileRowSize64(tiff));
  const auto width = static_cast<uint32_t>(header_.Width);
  for (uint32_t top = row; top < row + count; top += tileLength_) {
    const uint32_t lines = std::min(tileLength_, row + count - top);
    std::size_t at = 0;
    for (uint32_t left = 0; left < width; left += tileWidth_) {
      const tmsize_t read = TIFFReadTile(tiff, tile, left, top, 0, 0);
      CheckMessages(read < 0);
      const std::size_t part = std::min(tileRow, scanline - at);
      for (uint32_t i = 0; i < lines; ++i) {
        std::memcpy(rows + (top - row + i) * scanline + at, tile + i * tileRow, part);
      }
      at += part;
    }
  }
}

void TTiffReader::DecodeRows(TRowSink& sink) {
  const auto width = static_cast<std::size_t>(header_.Width);
  const auto height = static_cast<uint32_t>(header_.Height);
  const bool inks = road_ == TRoad::Inks;
  TRowShape shape;
  shape.Format = inks ? TRowFormat::Cmyk : TRowFormat::Bgr;  // TIFF stores 0 as no ink
  shape.Width = header_.Width;
  shape.Height = header_.Height;
  sink.Begin(shape);
  const std::size_t outStride = width * (inks ? 4 : 3);
  const auto scanline = static_cast<std::size_t>(scanline_);
  const std::unique_ptr<uint8_t[]> rows = AllocateBuffer(scanline * bandRows_);
  const std::unique_ptr<uint8_t[]> tile =
      AllocateBuffer(tiled_ ? static_cast<std::size_t>(tileSize_) : 0);
  const std::unique_ptr<uint32_t[]> raster = AllocateRaster(inks ? 0 : width * bandRows_);
  const std::unique_ptr<uint8_t[]> out = AllocateBuffer(outStride * bandRows_);
  for (uint32_t row = 0; row < height; row += bandRows_) {
    if (IsCancelled()) RaiseCancelled();
    const uint32_t count = std::min(bandRows_, height - row);
    ReadRows(row, count, rows.get(), tile.get());
    if (!inks) {
      // The routine the RGBA interface chose for this layout, over rows that lie one after the
      // other: nothing to skip in either.
      image_.put.contig(&image_, raster.get(), 0, row, image_.width, count, 0, 0, rows.get());
      CheckMessages(false);
      LayRasterOnMatte(raster.get(), out.get(), width * count, Matte, premultiplied_);
    } else if (bitsPerSample_ == 8) {
      for (uint32_t i = 0; i < count; ++i) {
        std::memcpy(out.get() + i * outStride, rows.get() + i * scanline, outStride);
      }
    } else {
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* in = rows.get() + i * scanline;
        uint8_t* inksOut = out.get() + i * outStride;
        for (std::size_t s = 0; s < outStride; ++s) {
          uint16_t value = 0;
          std::memcpy(&value, in + 2 * s, 2);
          inksOut[s] = static_cast<uint8_t>((value + 128u) / 257u);
        }
      }
    }
    sink.Rows(out.get(), outStride, static_cast<int32_t>(count));
  }
}

void TTiffReader::DecodeRgba(TRowSink& sink) {
  const auto width = static_cast<std::size_t>(header_.Width);
  const auto height = static_cast<uint32_t>(header_.Height);
  TRowShape shape;
  shape.Width = header_.Width;
  shape.Height = header_.Height;
  sink.Begin(shape);
  const std::unique_ptr<uint32_t[]> raster = AllocateRaster(width * bandRows_);
  const std::unique_ptr<uint8_t[]> bgr = AllocateBuffer(width * 3 * bandRows_);
  for (uint32_t row = 0; row < height; row += bandRows_) {
    if (IsCancelled()) RaiseCancelled();
    const uint32_t count = std::min(bandRows_, height - row);
    image_.row_offset = static_cast<int>(row);
    image_.col_offset = 0;
    const int got = TIFFRGBAImageGet(&image_, raster.get(), image_.width, count);
    CheckMessages(got == 0);
    LayRasterOnMatte(raster.get(), bgr.get(), width * count, Matte, premultiplied_);
    sink.Rows(bgr.get(), width * 3, static_cast<int32_t>(count));
  }
}

[[noreturn]] void RaiseNotWritten(const TTiffMessages& messages, const char* otherwise) {
  RaiseNotEncoded(kFormat, messages.HasError ? messages.Error : otherwise);
}

}  // namespace

bool IsTiff(std::span<const uint8_t> head) {
  if (head.size() < 4) return false;
  // Classic TIFF (42) and BigTIFF (43), in either byte order.
  const bool little =
      head[0] == 'I' && head[1] == 'I' && head[3] == 0 && (head[2] == 42 || head[2] == 43);
  const bool big =
      head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  return little || big;
}

std::unique_ptr<TPictureReader> NewTiffReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits) {
  return std::make_unique<TTiffReader>(bytes, limits);
}

TBytes EncodeTiff(const TBitmap& canvas) {
  std::vector<uint8_t> written;
  TMemoryFile file;
  file.Written = &written;
  TTiffMessages messages;
  TTiffHandle tiff = OpenMemory("wm", file, messages, 0);
  if (!tiff) RaiseNotWritten(messages, "libtiff cannot make the file");
  TIFF* t = tiff.get();
  const auto width = static_cast<uint32_t>(std::max(canvas.Width(), 0));
  const auto height = static_cast<uint32_t>(std::max(canvas.Height(), 0));
  const bool set =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3) &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
      TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) &&
      TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) &&
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
  if (!set || canvas.Empty()) RaiseNotWritten(messages, "the picture has no pixels");
  const std::unique_ptr<uint8_t[]> row = AllocateBuffer(static_cast<std::size_t>(width) * 3);
  for (uint32_t y = 0; y < height; ++y) {
    const auto line = static_cast<int32_t>(y);
    uint8_t* out = row.get();
    if (canvas.PixelFormat() == TPixelFormat::pf24bit) {
      const uint8_t* in = canvas.ScanLine(line);
      for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (uint32_t x = 0; x < width; ++x, out += 3) {
        const uint32_t colour = canvas.Pixel(static_cast<int32_t>(x), line);
        out[0] = static_cast<uint8_t>(colour);
        out[1] = static_cast<uint8_t>(colour >> 8);
        out[2] = static_cast<uint8_t>(colour >> 16);
      }
    }
    if (TIFFWriteScanline(t, row.get(), y, 0) < 0)
      RaiseNotWritten(messages, "a row was not written");
  }
  if (!TIFFFlush(t)) RaiseNotWritten(messages, "the file was not finished");
  tiff.reset();
  if (messages.HasError) RaiseNotWritten(messages, "");
  return CopyToBytes(written);
}

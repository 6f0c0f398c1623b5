#include "WebP.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "Exif.h"

namespace {

// Frees what libwebp allocated for us, exactly once.
struct TWebpFree {
  void operator()(uint8_t* p) const { WebPFree(p); }
};

}  // namespace

TBytes EncodeWebp(const TBitmap& bitmap, int32_t quality) {
  WebPConfig config;
  if (!WebPConfigInit(&config)) RaiseOutOfResources();
  config.lossless = 0;
  config.quality = static_cast<float>(quality);
  config.method = 4;  // libwebp's own default: its slower methods gain little on a small picture
  WebPPicture picture;
  if (!WebPPictureInit(&picture)) RaiseOutOfResources();
  picture.width = bitmap.Width();
  picture.height = bitmap.Height();
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  const bool made =
      WebPPictureImportBGR(&picture, bitmap.ScanLine(0), static_cast<int>(bitmap.Stride())) &&
      WebPEncode(&config, &picture);
  const WebPEncodingError error = picture.error_code;
  WebPPictureFree(&picture);
  if (!made) {
    WebPMemoryWriterClear(&writer);
    // A side over 16383 pixels is past the format itself, not past the memory.
    if (error == VP8_ENC_ERROR_BAD_DIMENSION) {
      throw Exception(
          QT_TRANSLATE_NOOP("Failure", "WebP holds no picture larger than 16383 pixels on a side"));
    }
    RaiseOutOfResources();
  }
  TBytes bytes;
  try {
    bytes = CopyToBytes({writer.mem, writer.size});
  } catch (...) {
    WebPMemoryWriterClear(&writer);
    throw;
  }
  WebPMemoryWriterClear(&writer);
  return bytes;
}

TBitmap DecodeWebp(std::span<const uint8_t> stream) {
  int width = 0;
  int height = 0;
  const std::unique_ptr<uint8_t, TWebpFree> pixels(
      WebPDecodeBGR(stream.data(), stream.size(), &width, &height));
  if (!pixels || width <= 0 || height <= 0)
    throw Exception(QT_TRANSLATE_NOOP("Failure", "WebP decode failed"));
  TBitmap bitmap;
  bitmap.SetSizeUninitialised(TPixelFormat::pf24bit, width, height);
  const std::size_t row = static_cast<std::size_t>(width) * 3;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(bitmap.ScanLine(y), pixels.get() + static_cast<std::size_t>(y) * row, row);
  }
  return bitmap;
}

bool VerifyWebp(std::span<const uint8_t> stream, int32_t width, int32_t height) {
  int w = 0;
  int h = 0;
  const std::unique_ptr<uint8_t, TWebpFree> pixels(
      WebPDecodeBGR(stream.data(), stream.size(), &w, &h));
  return pixels && w == width && h == height;
}

// ---- The reader ----

namespace {

// Rows are handed over this many at a time.
constexpr int32_t kBandRows = 64;
// The stream is given to libwebp's incremental decoder this much at a time, so that the rows it
// has made can be handed over, and a cancelled run noticed, while a large picture is decoded.
constexpr std::size_t kFeedBytes = std::size_t{256} << 10;

struct TDemuxFree {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct TIncrementalFree {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

[[noreturn]] void RaiseStatus(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      RaiseOutOfResources();
    case VP8_STATUS_INVALID_PARAM:
      RaiseDamaged(TImageFormat::Webp, "libwebp was given an invalid parameter");
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      RaiseDamaged(TImageFormat::Webp, "it uses a feature libwebp does not support");
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA:
      RaiseDamaged(TImageFormat::Webp, "the data ends before the picture does");
    case VP8_STATUS_USER_ABORT:
      RaiseDamaged(TImageFormat::Webp, "the decode was aborted");
    case VP8_STATUS_BITSTREAM_ERROR:
    case VP8_STATUS_OK:
      break;
  }
  RaiseDamaged(TImageFormat::Webp, "the compressed data is corrupt");
}

// A chunk's payload found by the demuxer, or empty.
std::span<const uint8_t> Chunk(const WebPDemuxer* demux, const char (&fourcc)[5]) {
  WebPChunkIterator iterator;
  if (!WebPDemuxGetChunk(demux, fourcc, 1, &iterator)) return {};
  const std::span<const uint8_t> payload(iterator.chunk.bytes, iterator.chunk.size);
  WebPDemuxReleaseChunkIterator(&iterator);
  return payload;
}

// The orientation of a WebP's EXIF chunk, which holds the TIFF structure either bare or behind the
// "Exif\0\0" that JPEG's APP1 segment puts before it (both kinds are written).
TOrientation OrientationOf(std::span<const uint8_t> exif) {
  static constexpr uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (exif.empty()) return TOrientation::Upright;
  if (exif.size() >= 6 && std::equal(kExifPrefix, kExifPrefix + 6, exif.begin())) {
    return ExifOrientation(exif);
  }
  std::vector<uint8_t> block(kExifPrefix, kExifPrefix + 6);
  block.insert(block.end(), exif.begin(), exif.end());
  return ExifOrientation(block);
}

class TWebpReader : public TPictureReader {
 public:
  TWebpReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits);

  void ChooseSize(int32_t targetEdge) override;
  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  uint64_t DecodeMemory() const override;
  void Decode(TRowSink& sink) override;

 private:
  void ReadFirstFrame();
  // The working memory the decode holds whatever size it makes.
  uint64_t StoredMemory() const;

  TDecodeLimits limits_;
  std::unique_ptr<WebPDemuxer, TDemuxFree> demux_;
  // What libwebp decodes: the whole file, or an animation's first frame, which lies at (frameX_,
  // frameY_) on the canvas of the header's size.
  std::span<const uint8_t> frame_;
  int32_t frameX_ = 0;
  int32_t frameY_ = 0;
  int32_t frameWidth_ = 0;
  int32_t frameHeight_ = 0;
  bool alpha_ = false;
  bool lossless_ = false;
  bool animation_ = false;
  // The size the decode delivers.
  int32_t width_ = 0;
  int32_t height_ = 0;
};

TWebpReader::TWebpReader(std::span<const uint8_t> bytes, const TDecodeLimits& limits)
    : limits_(limits), frame_(bytes) {
  header_.Format = TImageFormat::Webp;
  if (!IsWebp(bytes)) RaiseDamaged(TImageFormat::Webp, "it does not begin as a WebP file does");
  WebPBitstreamFeatures features;
  if (const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
      status != VP8_STATUS_OK) {
    RaiseStatus(status);
  }
  // libwebp's incremental decoder takes data that ends early for data still to come, and may make
  // the whole picture without its last bytes; the RIFF's own size tells whether it is all there.
  const uint64_t riffSize = uint64_t{bytes[4]} | uint64_t{bytes[5]} << 8 |
                            uint64_t{bytes[6]} << 16 | uint64_t{bytes[7]} << 24;
  if (riffSize + 8 > bytes.size()) RaiseStatus(VP8_STATUS_NOT_ENOUGH_DATA);
  // For an animation, the canvas.
  header_.Width = features.width;
  header_.Height = features.height;
  CheckDeclaredSize(TImageFormat::Webp, features.width, features.height, bytes.size(), limits,
                    true);
  frameWidth_ = width_ = features.width;
  frameHeight_ = height_ = features.height;
  alpha_ = features.has_alpha != 0;
  lossless_ = features.format == 2;
  animation_ = features.has_animation != 0;
  // Only the extended format (a VP8X chunk first) holds more than the picture.
  if (bytes.size() >= 16 && std::memcmp(bytes.data() + 12, "VP8X", 4) == 0) {
    const WebPData data{bytes.data(), bytes.size()};
    demux_.reset(WebPDemux(&data));
    if (!demux_) RaiseDamaged(TImageFormat::Webp, "its chunks cannot be read");
    const std::span<const uint8_t> icc = Chunk(demux_.get(), "ICCP");
    header_.ColorProfile.assign(icc.begin(), icc.end());
    header_.Orientation = OrientationOf(Chunk(demux_.get(), "EXIF"));
    if (animation_) ReadFirstFrame();
  } else if (animation_) {
    RaiseDamaged(TImageFormat::Webp, "an animation without its VP8X chunk");
  }
  CheckDecodeMemory(StoredMemory(), limits);
}

void TWebpReader::ReadFirstFrame() {
  WebPIterator iterator;
  if (!WebPDemuxGetFrame(demux_.get(), 1, &iterator)) {
    RaiseDamaged(TImageFormat::Webp, "the animation has no frame");
  }
  frame_ = {iterator.fragment.bytes, iterator.fragment.size};
  frameX_ = iterator.x_offset;
  frameY_ = iterator.y_offset;
  frameWidth_ = iterator.width;
  frameHeight_ = iterator.height;
  alpha_ = iterator.has_alpha != 0;
  WebPDemuxReleaseIterator(&iterator);
  WebPBitstreamFeatures features;
  if (const VP8StatusCode status = WebPGetFeatures(frame_.data(), frame_.size(), &features);
      status != VP8_STATUS_OK) {
    RaiseStatus(status);
  }
  if (features.width != frameWidth_ || features.height != frameHeight_ || frameX_ < 0 ||
      frameY_ < 0 || frameX_ + frameWidth_ > header_.Width ||
      frameY_ + frameHeight_ > header_.Height) {
    RaiseDamaged(TImageFormat::Webp, "the first frame does not fit its place on the canvas");
  }
  lossless_ = features.format == 2;
  alpha_ = alpha_ || features.has_alpha != 0;
}

void TWebpReader::ChooseSize(int32_t targetEdge) {
  ChooseDecodeScale(header_.Width, header_.Height, targetEdge);
  width_ = header_.Width;
  height_ = header_.Height;
  // An animation's frame is decoded whole: it is rarely larger than a thumbnail by much.
  const int32_t longer = std::max(width_, height_);
  if (animation_ || targetEdge <= 0 || longer <= targetEdge) return;
  // libwebp scales to any size as it decodes, for little more than the cost of the rows it makes.
  const auto scaled = [&](int32_t side) {
    const int64_t rounded = (int64_t{side} * targetEdge + longer / 2) / longer;
    return static_cast<int32_t>(std::max<int64_t>(1, rounded));
  };
  if (width_ >= height_) {
    height_ = scaled(height_);
    width_ = targetEdge;
  } else {
    width_ = scaled(width_);
    height_ = targetEdge;
  }
}

uint64_t TWebpReader::StoredMemory() const {
  const uint64_t pixels = static_cast<uint64_t>(frameWidth_) * static_cast<uint64_t>(frameHeight_);
  // The lossless decoder holds the whole stored picture as 32-bit pixels even while it scales; the
  // lossy one holds a few rows, but its alpha plane whole, and the alpha's own lossless decode as
  // much again in the worst case, 4 bytes a pixel.
  if (lossless_) return pixels * 4;
  return alpha_ ? pixels * 5 : 0;
}

uint64_t TWebpReader::DecodeMemory() const {
  // The frame's rows libwebp makes, and the band of the canvas's rows handed over.
  const int32_t outWidth = animation_ ? frameWidth_ : width_;
  const int32_t outHeight = animation_ ? frameHeight_ : height_;
  const uint64_t out =
      static_cast<uint64_t>(outWidth) * static_cast<uint64_t>(outHeight) * (alpha_ ? 4u : 3u);
  const uint64_t band = static_cast<uint64_t>(width_) * 3 * kBandRows;
  return StoredMemory() + out + band;
}

void TWebpReader::Decode(TRowSink& sink) {
  if (IsCancelled()) RaiseCancelled();
  CheckDecodeMemory(DecodeMemory(), limits_);
  const int32_t outWidth = animation_ ? frameWidth_ : width_;
  const int32_t outHeight = animation_ ? frameHeight_ : height_;
  const int channels = alpha_ ? 4 : 3;
  const std::size_t outStride =
      static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(channels);
  const std::size_t outSize = outStride * static_cast<std::size_t>(outHeight);
  const std::unique_ptr<uint8_t[]> pixels = AllocateBuffer(outSize);

  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) RaiseOutOfResources();
  if (!animation_ && (width_ != header_.Width || height_ != header_.Height)) {
    config.options.use_scaling = 1;
    config.options.scaled_width = width_;
    config.options.scaled_height = height_;
  }
  config.output.colorspace = alpha_ ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels.get();
  config.output.u.RGBA.stride = static_cast<int>(outStride);
  config.output.u.RGBA.size = outSize;
  const std::unique_ptr<WebPIDecoder, TIncrementalFree> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) RaiseOutOfResources();

  TRowShape shape;
  shape.Format = TRowFormat::Bgr;
  shape.Width = width_;
  shape.Height = height_;
  sink.Begin(shape);
  const std::size_t bandStride = static_cast<std::size_t>(width_) * 3;
  const std::unique_ptr<uint8_t[]> band = AllocateBuffer(bandStride * kBandRows);
  const uint8_t matte[3] = {static_cast<uint8_t>(Matte >> 16), static_cast<uint8_t>(Matte >> 8),
                            static_cast<uint8_t>(Matte)};
  int32_t handed = 0;
  // Hands over the canvas's rows up to (not including) row end; those of the frame come from its
  // decoded rows, the rest of the canvas is the matte.
  const auto handOver = [&](int32_t end) {
    while (handed < end) {
      const int32_t count = std::min(kBandRows, end - handed);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t y = handed + i;
        uint8_t* out = band.get() + static_cast<std::size_t>(i) * bandStride;
        const bool inFrame = y >= frameY_ && y < frameY_ + outHeight;
        if (!inFrame || outWidth != width_) {
          for (int32_t x = 0; x < width_; ++x) std::memcpy(out + 3 * x, matte, 3);
        }
        if (!inFrame) continue;
        const uint8_t* in = pixels.get() + static_cast<std::size_t>(y - frameY_) * outStride;
        uint8_t* at = out + static_cast<std::size_t>(frameX_) * 3;
        if (alpha_) {
          LayOnMatte(in, at, outWidth, Matte);
        } else {
          std::memcpy(at, in, static_cast<std::size_t>(outWidth) * 3);
        }
      }
      sink.Rows(band.get(), bandStride, count);
      handed += count;
    }
  };

  VP8StatusCode status = VP8_STATUS_SUSPENDED;
  for (std::size_t fed = 0; fed < frame_.size() && status == VP8_STATUS_SUSPENDED;) {
    if (IsCancelled()) RaiseCancelled();
    fed = std::min(frame_.size(), fed + kFeedBytes);
    status = WebPIUpdate(decoder.get(), frame_.data(), fed);
    if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) RaiseStatus(status);
    int decodedRows = 0;
    int decodedWidth = 0;
    int decodedHeight = 0;
    if (WebPIDecGetRGB(decoder.get(), &decodedRows, &decodedWidth, &decodedHeight, nullptr) !=
        nullptr) {
      if (decodedWidth != outWidth || decodedHeight != outHeight) {
        RaiseDamaged(TImageFormat::Webp, "the picture is not of the size the file declares");
      }
      // The rows above the frame are the matte's alone; a row is handed over once decoded whole.
      handOver(frameY_ + std::clamp(decodedRows, 0, outHeight));
    }
  }
  if (status != VP8_STATUS_OK) RaiseStatus(status);
  if (handed < frameY_ + outHeight) {
    RaiseDamaged(TImageFormat::Webp, "the data ends before the picture does");
  }
  handOver(height_);
}

}  // namespace

bool IsWebp(std::span<const uint8_t> head) {
  return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 &&
         std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

std::unique_ptr<TPictureReader> NewWebpReader(std::span<const uint8_t> bytes,
                                              const TDecodeLimits& limits) {
  return std::make_unique<TWebpReader>(bytes, limits);
}

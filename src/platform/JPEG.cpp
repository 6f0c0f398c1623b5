// The libjpeg boundary. libjpeg reports a fatal error by calling error_exit, which must not return;
// ours longjmps back to a setjmp taken in one of the small Call* functions below. Those functions
// hold nothing with a destructor, so the jump skips no C++ clean-up; they report failure by their
// result and the C++ caller raises "JPEG error #<libjpeg's message number>" from there. A decoder
// or encoder object owns its libjpeg struct together with the error manager and the jump buffer,
// so the three live and die together.
//
// Warnings are ignored by decision: a cut-short or slightly damaged file still gives a picture, as
// the user would rather see most of a photograph than an error. They are counted for the tests.
#include "JPEG.h"

#include <cassert>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "ColorProfile.h"
#include "Exif.h"
#include "SysUtils.h"

namespace {

// Failures of ours that are reported beside libjpeg's numbers.
constexpr int kTooManyScans = -1;

constexpr int kStripRows = 16;

struct TErrorManager {
  jpeg_error_mgr pub;  // first, so that libjpeg's err pointer is also ours
  std::jmp_buf jump;
  int code;
};

extern "C" {
[[noreturn]] static void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
  err->code = cinfo->err->msg_code;
  std::longjmp(err->jump, 1);
}

static void EmitMessage(j_common_ptr cinfo, int level) {
  if (level < 0) ++cinfo->err->num_warnings;
}

static void OutputMessage(j_common_ptr) {}

static void ProgressMonitor(j_common_ptr cinfo) {
  auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (dinfo->input_scan_number > kMaxProgressiveScans) {
    auto* err = reinterpret_cast<TErrorManager*>(cinfo->err);
    err->code = kTooManyScans;
    std::longjmp(err->jump, 1);
  }
}
}

void InitErrorManager(TErrorManager& err) {
  jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = EmitMessage;
  err.pub.output_message = OutputMessage;
  err.code = 0;
}

[[noreturn]] void RaiseJpegError(int code) {
  if (code == kTooManyScans) {
    throw Exception("JPEG error: more than " + std::to_string(kMaxProgressiveScans) + " scans");
  }
  throw Exception("JPEG error #" + std::to_string(code));
}

struct TDecoder {
  jpeg_decompress_struct cinfo;
  TErrorManager err;
  jpeg_progress_mgr progress;
  bool created = false;

  TDecoder() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InitErrorManager(err);
    cinfo.err = &err.pub;
    progress.progress_monitor = ProgressMonitor;
  }
  ~TDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;
};

bool CallReadHeader(TDecoder* d, const uint8_t* data, std::size_t size, bool keepTags) {
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  d->cinfo.progress = &d->progress;
  jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  if (keepTags) {
    // EXIF lives in APP1 and ICC profiles in APP2; every other marker is skipped unread.
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d->cinfo, JPEG_APP0 + 2, 0xFFFF);
  }
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

bool CallStartDecompress(TDecoder* d) {
  if (setjmp(d->err.jump)) return false;
  jpeg_start_decompress(&d->cinfo);
  return true;
}

bool CallReadScanlines(TDecoder* d, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* read) {
  if (setjmp(d->err.jump)) return false;
  *read = jpeg_read_scanlines(&d->cinfo, rows, count);
  return true;
}

// The strict read-back of a stream of ours: the whole stream is decoded (no scaling, since a scaled
// decode skips coefficients), as cheaply as libjpeg allows, into one reused row from libjpeg's own
// pool. A size other than the expected one stops it before any pixel work.
bool CallVerify(TDecoder* d, const uint8_t* data, std::size_t size, JDIMENSION width,
                JDIMENSION height, bool* matches) {
  if (setjmp(d->err.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  jpeg_decompress_struct& cinfo = d->cinfo;
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  cinfo.progress = &d->progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  *matches = cinfo.image_width == width && cinfo.image_height == height;
  if (!*matches) return true;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
  }
  *matches = cinfo.output_scanline == height;
  jpeg_finish_decompress(&cinfo);
  return true;
}

bool IsGrayscale(const jpeg_decompress_struct& cinfo) {
  return cinfo.num_components == 1;
}
bool IsFourComponent(const jpeg_decompress_struct& cinfo) {
  return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// Parses the header of data into d, keeping the APP1 and APP2 markers when asked; raises on
// failure.
void ReadHeader(TDecoder& d, const TBytes& data, bool keepTags = false) {
  if (!CallReadHeader(&d, data.Begin(), data.Size, keepTags)) RaiseJpegError(d.err.code);
}

// The orientation of the first EXIF block and the ICC profile among the markers a header read kept.
void ReadTags(const jpeg_decompress_struct& cinfo, TOrientation& orientation,
              std::vector<uint8_t>& profile) {
  bool exifSeen = false;
  std::vector<std::span<const uint8_t>> app2;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    const std::span<const uint8_t> payload(m->data, m->data_length);
    if (m->marker == JPEG_APP0 + 1 && !exifSeen && IsExifBlock(payload)) {
      exifSeen = true;
      orientation = ExifOrientation(payload);
    } else if (m->marker == JPEG_APP0 + 2) {
      app2.push_back(payload);
    }
  }
  profile = JoinIccChunks(app2);
}

// CMYK (as libjpeg gives it, YCCK already converted) to blue, green, red. Adobe's files store the
// inks inverted, 255 meaning no ink, which is what nearly every CMYK JPEG in the wild is.
void CmykToBgr(const uint8_t* in, uint8_t* out, int32_t width, bool inverted) {
  for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = static_cast<uint8_t>((y * k + 127) / 255);
    out[1] = static_cast<uint8_t>((m * k + 127) / 255);
    out[2] = static_cast<uint8_t>((c * k + 127) / 255);
  }
}

class TBitmapSink : public TRowSink {
 public:
  explicit TBitmapSink(TBitmap& bitmap) : bitmap_(bitmap) {}
  void Begin(TPixelFormat format, int32_t width, int32_t height,
             const std::array<uint32_t, 256>& palette) override {
    bitmap_.SetSizeUninitialised(format, width, height);
    bitmap_.Palette() = palette;
  }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, ++row_) {
      std::memcpy(bitmap_.ScanLine(row_), first + static_cast<std::size_t>(i) * stride,
                  bitmap_.Stride());
    }
  }

 private:
  TBitmap& bitmap_;
  int32_t row_ = 0;
};

// A growing in-memory destination for the encoder that owns its buffer through TBytes, so that
// nothing leaks when encoding fails midway.
struct TMemoryDestination {
  jpeg_destination_mgr pub;
  TBytes* bytes;
  std::size_t capacity;
};

extern "C" {
static void InitDestination(j_compress_ptr) {}

static boolean EmptyOutputBuffer(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TMemoryDestination*>(cinfo->dest);
  const std::size_t used = dest->capacity;
  const std::size_t grown = used * 2;
  void* bigger = std::realloc(dest->bytes->Data.get(), grown);
  if (bigger == nullptr) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 10);
  (void)dest->bytes->Data.release();
  dest->bytes->Data.reset(static_cast<uint8_t*>(bigger));
  dest->capacity = grown;
  dest->pub.next_output_byte = dest->bytes->Data.get() + used;
  dest->pub.free_in_buffer = grown - used;
  return TRUE;
}

static void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<TMemoryDestination*>(cinfo->dest);
  dest->bytes->Size = dest->capacity - dest->pub.free_in_buffer;
}
}

struct TEncoder {
  jpeg_compress_struct cinfo;
  TErrorManager err;
  TMemoryDestination dest;
  bool created = false;

  TEncoder() {
    std::memset(&cinfo, 0, sizeof cinfo);
    InitErrorManager(err);
    cinfo.err = &err.pub;
  }
  ~TEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
};

// Encodes a pf24bit bitmap into out. The encoder settings live here and nowhere else.
bool CallEncode(TEncoder* e, const TBitmap* bitmap, bool progressive, TBytes* out) {
  if (setjmp(e->err.jump)) return false;
  jpeg_create_compress(&e->cinfo);
  e->created = true;
  jpeg_compress_struct& cinfo = e->cinfo;

  // A thumbnail compresses to far less than its raw size; start at a quarter and grow if needed.
  const std::size_t raw = bitmap->Stride() * static_cast<std::size_t>(bitmap->Height());
  e->dest.capacity = raw / 4 + 4096;
  out->Data.reset(static_cast<uint8_t*>(std::malloc(e->dest.capacity)));
  if (!out->Data) ERREXIT1(&cinfo, JERR_OUT_OF_MEMORY, 10);
  e->dest.bytes = out;
  e->dest.pub.init_destination = InitDestination;
  e->dest.pub.empty_output_buffer = EmptyOutputBuffer;
  e->dest.pub.term_destination = TermDestination;
  e->dest.pub.next_output_byte = out->Data.get();
  e->dest.pub.free_in_buffer = e->dest.capacity;
  cinfo.dest = &e->dest.pub;

  cinfo.image_width = static_cast<JDIMENSION>(bitmap->Width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap->Height());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);  // YCbCr with 2x2 luminance sampling, JFIF 1.01, density 1:1 unit 0
  jpeg_set_quality(&cinfo, 90, TRUE);
  cinfo.dct_method = JDCT_FLOAT;
  if (progressive) {
    jpeg_simple_progression(&cinfo);
    cinfo.optimize_coding = TRUE;
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes non-const rows but only reads them.
    JSAMPROW row =
        const_cast<uint8_t*>(bitmap->ScanLine(static_cast<int32_t>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}

int32_t DivideRoundingUp(int32_t value, TJPEGScale scale) {
  const int32_t divisor = 1 << scale;
  return (value + divisor - 1) / divisor;
}

}  // namespace

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::LoadFromFile(const std::filesystem::path& path) {
  TLoadedFile file = ReadWholeFile(path);
  identity_ = file.Identity;
  LoadFromBytes(std::move(file.Bytes));
}

void TJPEGImage::LoadFromBytes(TBytes bytes) {
  bitmap_.reset();
  data_ = std::move(bytes);
  storedWidth_ = storedHeight_ = 0;
  grayscale_ = false;
  inks_ = false;
  orientation_ = TOrientation::Upright;
  colorProfile_.clear();
  ProgressiveEncoding = false;
  if (data_.Size == 0) return;  // an empty file loads as a 0 x 0 picture and fails when decoded
  TDecoder decoder;
  ReadHeader(decoder, data_, true);
  storedWidth_ = static_cast<int32_t>(decoder.cinfo.image_width);
  storedHeight_ = static_cast<int32_t>(decoder.cinfo.image_height);
  grayscale_ = IsGrayscale(decoder.cinfo);
  inks_ = IsFourComponent(decoder.cinfo);
  ReadTags(decoder.cinfo, orientation_, colorProfile_);
  ProgressiveEncoding = jpeg_has_multiple_scans(&decoder.cinfo) != 0;
}

int32_t TJPEGImage::Width() const {
  return bitmap_ ? bitmap_->Width() : DivideRoundingUp(storedWidth_, scale_);
}

int32_t TJPEGImage::Height() const {
  return bitmap_ ? bitmap_->Height() : DivideRoundingUp(storedHeight_, scale_);
}

bool TJPEGImage::Empty() const {
  return bitmap_ ? bitmap_->Empty() : data_.Size == 0;
}

void TJPEGImage::SetScale(TJPEGScale scale) {
  if (scale == scale_) return;
  scale_ = scale;
  if (data_.Size > 0) bitmap_.reset();
}

const TBitmap& TJPEGImage::Bitmap() {
  if (!bitmap_) bitmap_ = std::make_unique<TBitmap>(Decode());
  return *bitmap_;
}

TBitmap TJPEGImage::Decode() const {
  TBitmap bitmap;
  TBitmapSink sink(bitmap);
  Decode(sink);
  return bitmap;
}

void TJPEGImage::Decode(TRowSink& sink) const {
  TDecoder d;
  ReadHeader(d, data_);  // an empty stream fails here with libjpeg's "empty input"
  jpeg_decompress_struct& cinfo = d.cinfo;
  // Refuse a declared size that could never be worked with before libjpeg allocates for it.
  if (uint64_t{cinfo.image_width} * cinfo.image_height > kMaxDeclaredPixels) {
    RaiseJpegError(JERR_IMAGE_TOO_BIG);
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << scale_;
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = TRUE;
  const bool gray = IsGrayscale(cinfo);
  const bool fourComponent = IsFourComponent(cinfo);
  if (gray) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.two_pass_quantize = FALSE;
  } else if (fourComponent) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space = JCS_EXT_BGR;
  }
  // With a usable profile the inks go through it; without one, through the plain conversion.
  const TSrgbTransform inkTransform(
      fourComponent ? std::span<const uint8_t>(colorProfile_) : std::span<const uint8_t>(),
      cinfo.saw_Adobe_marker ? TColorLayout::CmykInverted : TColorLayout::Cmyk);
  d.err.pub.num_warnings = 0;
  if (!CallStartDecompress(&d)) RaiseJpegError(d.err.code);

  const auto width = static_cast<int32_t>(cinfo.output_width);
  const auto height = static_cast<int32_t>(cinfo.output_height);
  std::array<uint32_t, 256> palette{};
  if (gray) {
    for (int j = 0; j < cinfo.actual_number_of_colors && j < 256; ++j) {
      const uint32_t level = cinfo.colormap[0][j];
      palette[static_cast<std::size_t>(j)] = level | (level << 8) | (level << 16);
    }
  }
  const TPixelFormat format = gray ? TPixelFormat::pf8bit : TPixelFormat::pf24bit;
  sink.Begin(format, width, height, palette);

  const std::size_t stride = static_cast<std::size_t>(width) * cinfo.output_components;
  const std::size_t outStride = static_cast<std::size_t>(width) * (gray ? 1 : 3);
  std::unique_ptr<uint8_t[]> strip(new uint8_t[stride * kStripRows]);
  std::unique_ptr<uint8_t[]> converted(fourComponent ? new uint8_t[outStride * kStripRows]
                                                     : nullptr);
  JSAMPROW rows[kStripRows];
  for (int i = 0; i < kStripRows; ++i) rows[i] = strip.get() + stride * static_cast<std::size_t>(i);

  while (cinfo.output_scanline < cinfo.output_height) {
    JDIMENSION read = 0;
    if (!CallReadScanlines(&d, rows, kStripRows, &read)) RaiseJpegError(d.err.code);
    if (read == 0) break;  // cannot happen with an in-memory source, which never suspends
    const uint8_t* out = strip.get();
    if (fourComponent) {
      if (inkTransform) {
        // The strip's rows follow one another without gaps, so they convert in one call.
        inkTransform.Apply(strip.get(), converted.get(), std::size_t{read} * width);
      } else {
        for (JDIMENSION i = 0; i < read; ++i) {
          CmykToBgr(rows[i], converted.get() + outStride * i, width, cinfo.saw_Adobe_marker != 0);
        }
      }
      out = converted.get();
    }
    sink.Rows(out, outStride, static_cast<int32_t>(read));
  }
  lastWarnings_ = static_cast<int>(d.err.pub.num_warnings);
}

void TJPEGImage::ConvertToSrgb(TBitmap& decoded) const {
  if (inks_ || colorProfile_.empty() || decoded.Empty()) return;
  assert(decoded.PixelFormat() == TPixelFormat::pf24bit);
  const TSrgbTransform transform(colorProfile_,
                                 grayscale_ ? TColorLayout::GrayInBgr : TColorLayout::Bgr);
  if (!transform) return;
  for (int32_t y = 0; y < decoded.Height(); ++y) {
    transform.Apply(decoded.ScanLine(y), decoded.ScanLine(y),
                    static_cast<std::size_t>(decoded.Width()));
  }
}

void TJPEGImage::Assign(TBitmap&& bitmap) {
  bitmap_ = std::make_unique<TBitmap>(std::move(bitmap));
  data_ = TBytes{};
  inks_ = false;
  orientation_ = TOrientation::Upright;
  colorProfile_ = {};
}

const TBytes& TJPEGImage::SaveToBytes() {
  if (data_.Size > 0 || !bitmap_) return data_;
  const TBitmap* source = bitmap_.get();
  TBitmap converted;
  if (source->PixelFormat() != TPixelFormat::pf24bit) {
    converted.SetSizeUninitialised(TPixelFormat::pf24bit, source->Width(), source->Height());
    converted.Canvas().Draw(0, 0, *source);
    source = &converted;
  }
  TEncoder encoder;
  TBytes bytes;
  if (!CallEncode(&encoder, source, ProgressiveEncoding, &bytes)) RaiseJpegError(encoder.err.code);
  data_ = std::move(bytes);
  return data_;
}

bool VerifyJpeg(const TBytes& data, int32_t width, int32_t height) {
  if (data.Size == 0 || width <= 0 || height <= 0) return false;
  TDecoder d;
  bool matches = false;
  if (!CallVerify(&d, data.Begin(), data.Size, static_cast<JDIMENSION>(width),
                  static_cast<JDIMENSION>(height), &matches)) {
    return false;
  }
  return matches && d.err.pub.num_warnings == 0;
}

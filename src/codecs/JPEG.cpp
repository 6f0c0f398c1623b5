// The libjpeg boundary. libjpeg reports a fatal error by calling error_exit, which must not return;
// ours longjmps back to a setjmp taken in one of the small Call* functions below. Those functions
// hold nothing with a destructor, so the jump skips no C++ clean-up; they report failure by their
// result and the C++ caller raises from there. A decoder or encoder object owns its libjpeg struct
// together with the error manager and the jump buffer, so the three live and die together.
//
// Warnings are a decision of the decoder, made as each one arrives (libjpeg goes on after a
// warning, so stopping is ours to do, by the same jump). A photograph's decode stops at one that
// means picture data is lost: the data ended inside a scan, or it is corrupt (a bad code, a
// marker where data should be, a scan out of order, entropy-coded data left unread). A file that
// lacks only its end marker loses nothing and passes, and so do warnings about the file's
// wrapping, such as an unknown JFIF version.
//
// Extraneous bytes before a marker are judged by where they are and how many. Before the first
// scan they sit between header segments (camera files with sloppy APP lengths) and lose nothing.
// Once a scan has begun, libjpeg skips as extraneous whatever entropy-coded data it did not read:
// when the data loses sync, the decoder finishes its blocks early and the rest of the scan is
// skipped up to the next marker, a restart, the next scan's tables or header, or the end. So
// they refuse the file, before the end marker as anywhere else (see kMaxUnreadBeforeEnd).
// A single-scan picture is therefore read on to its end marker after its last row.
//
// The strict read-back of our own output takes any warning at all as a failure.
//
// The DC-only road. At an eighth of the size libjpeg's inverse DCT of a block is 1x1 and reads its
// DC coefficient alone, and a progressive file carries DC in scans of its own (Ss = Se = 0). So
// such a file is decoded from its own bytes with its AC scans passed over: a walk over its markers
// finds each AC scan, from its header to the marker after its data, and a source manager serves
// libjpeg the rest in order. The samples are those of the full decode, block smoothing included,
// only where that can be shown from the walk and libjpeg's choices:
// - Block smoothing (libjpeg-turbo 2.1) estimates AC coefficients 1 to 9 that are still unknown,
//   which a 1x1 inverse DCT ignores; but a component with no AC scan among those nine has its DC
//   re-estimated from its neighbours as well. Such a file is read whole.
// - libjpeg upsamples a subsampled component inside its inverse DCT where the ratio allows (a
//   4:2:0 file's chroma gets a 2x2 one), which reads AC coefficients. Such a component's AC scans
//   are read, and must leave its first nine AC coefficients fully known, so that smoothing has
//   nothing to estimate in it.
// - Everything the full decode would check in a passed-over scan's header is checked by the walk:
//   the component, the progression (libjpeg's order rules), the Huffman table it names. Anything
//   the walk does not recognise (arithmetic coding, a DNL marker, a stray byte between segments,
//   a file that ends before its end marker, a file past the limits) is read whole, and so is a
//   file that makes libjpeg warn at all on this road, which then decides as it always does.
// What is not looked for is damage inside a passed-over scan's entropy-coded data: it cannot
// change the picture.
#include "JPEG.h"

#include "EighthDecode.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

// Failures of ours, reported beside libjpeg's own numbers.
constexpr int kTooManyScans = -1;
constexpr int kTooMuchWork = -2;
constexpr int kEndsEarly = -3;
constexpr int kCorrupt = -4;
constexpr int kCancelled = -5;

constexpr int kStripRows = 16;

// The most bytes libjpeg may report unread before the end marker of a sound file. Its decoder
// reads a few bytes ahead (3 to 6 in files of cjpeg, ImageMagick and ffmpeg), and bytes it has
// read ahead are never reported, so a few bytes of padding pass unseen whatever this is. Beyond
// them, cjpeg and ImageMagick (libjpeg-turbo 2.1.5: baseline, progressive, restarts, optimised
// and arithmetic coding) and ffmpeg's own mjpeg encoder (4:2:0, 4:2:2, 4:4:4, default and
// optimal tables) leave nothing. A scan that lost sync was seen to leave as few as 2, so any more
// is taken as data left unread. A camera that pads its last scan further (one is known to pad
// with 11 bytes, 8 of them reported) is refused, which keeps its photograph as it is.
constexpr unsigned kMaxUnreadBeforeEnd = 0;
constexpr uint64_t kCoefficientBytesPerBlock = 64 * sizeof(JCOEF);

// libjpeg's fatal errors that a photograph can meet, in words a user can act on; its number
// follows in brackets for whoever looks it up. Errors that only a wrong call of ours could cause
// get the generic text with the number.
constexpr const char* kNotJpeg =
    QT_TRANSLATE_NOOP("Failure", "This is not a JPEG file (JPEG error #%1).");
constexpr const char* kEmpty = QT_TRANSLATE_NOOP("Failure", "The file is empty (JPEG error #%1).");
constexpr const char* kIncomplete = QT_TRANSLATE_NOOP(
    "Failure", "The file ends early: the picture is incomplete (JPEG error #%1).");
constexpr const char* kTooLarge = QT_TRANSLATE_NOOP(
    "Failure", "The picture is larger than this program can read (JPEG error #%1).");
constexpr const char* kTooMuchMemory = QT_TRANSLATE_NOOP(
    "Failure", "The picture needs more memory than this program may use (JPEG error #%1).");
constexpr const char* kDeepSamples = QT_TRANSLATE_NOOP(
    "Failure",
    "The picture has more than 8 bits per colour, which this program cannot read (JPEG error "
    "#%1).");
// Lossless, hierarchical and arithmetic-coded files where this libjpeg was built without it.
constexpr const char* kUnsupportedKind =
    QT_TRANSLATE_NOOP("Failure",
                      "The picture is stored in a kind of JPEG that this program cannot read (JPEG "
                      "error #%1).");
constexpr const char* kUnsupportedColours = QT_TRANSLATE_NOOP(
    "Failure",
    "The picture's colours are stored in a way this program cannot read (JPEG error "
    "#%1).");
constexpr const char* kBrokenTable = QT_TRANSLATE_NOOP(
    "Failure",
    "The file is damaged: a table needed to decode the picture is missing or broken "
    "(JPEG error #%1).");
constexpr const char* kBrokenStructure = QT_TRANSLATE_NOOP(
    "Failure",
    "The file is damaged: its structure is not that of a JPEG picture (JPEG error "
    "#%1).");

struct TJpegErrorText {
  int code;
  const char* text;
};
constexpr TJpegErrorText kJpegErrorTexts[] = {
    {JERR_NO_SOI, kNotJpeg},
    {JERR_INPUT_EMPTY, kEmpty},
    {JERR_INPUT_EOF, kIncomplete},
    {JERR_IMAGE_TOO_BIG, kTooLarge},
    {JERR_WIDTH_OVERFLOW, kTooLarge},
    {JERR_OUT_OF_MEMORY, kTooMuchMemory},
    {JERR_BAD_PRECISION, kDeepSamples},
    {JERR_SOF_UNSUPPORTED, kUnsupportedKind},
    {JERR_ARITH_NOTIMPL, kUnsupportedKind},
    {JERR_NOT_COMPILED, kUnsupportedKind},
    {JERR_NOTIMPL, kUnsupportedKind},
    {JERR_FRACT_SAMPLE_NOTIMPL, kUnsupportedKind},
    {JERR_BAD_J_COLORSPACE, kUnsupportedColours},
    {JERR_CONVERSION_NOTIMPL, kUnsupportedColours},
    {JERR_COMPONENT_COUNT, kUnsupportedColours},
    {JERR_BAD_HUFF_TABLE, kBrokenTable},
    {JERR_DHT_INDEX, kBrokenTable},
    {JERR_NO_HUFF_TABLE, kBrokenTable},
    {JERR_HUFF_CLEN_OVERFLOW, kBrokenTable},
    {JERR_HUFF_MISSING_CODE, kBrokenTable},
    {JERR_DQT_INDEX, kBrokenTable},
    {JERR_NO_QUANT_TABLE, kBrokenTable},
    {JERR_MISMATCHED_QUANT_TABLE, kBrokenTable},
    {JERR_DAC_INDEX, kBrokenTable},
    {JERR_DAC_VALUE, kBrokenTable},
    {JERR_NO_ARITH_TABLE, kBrokenTable},
    {JERR_BAD_LENGTH, kBrokenStructure},
    {JERR_BAD_SAMPLING, kBrokenStructure},
    {JERR_BAD_MCU_SIZE, kBrokenStructure},
    {JERR_BAD_COMPONENT_ID, kBrokenStructure},
    {JERR_BAD_PROGRESSION, kBrokenStructure},
    {JERR_BAD_DCT_COEF, kBrokenStructure},
    {JERR_EMPTY_IMAGE, kBrokenStructure},
    {JERR_EOI_EXPECTED, kBrokenStructure},
    {JERR_NO_IMAGE, kBrokenStructure},
    {JERR_SOF_DUPLICATE, kBrokenStructure},
    {JERR_SOF_NO_SOS, kBrokenStructure},
    {JERR_SOI_DUPLICATE, kBrokenStructure},
    {JERR_SOS_NO_SOF, kBrokenStructure},
    {JERR_UNKNOWN_MARKER, kBrokenStructure},
};

TText JpegErrorText(int code, int maxScans) {
  switch (code) {
    case kTooManyScans:
      return TText(QT_TRANSLATE_NOOP("Failure",
                                     "The picture is stored in more than %1 scans, "
                                     "more than this program reads."),
                   {TText::Number(maxScans)});
    case kTooMuchWork:
      return TText(QT_TRANSLATE_NOOP("Failure",
                                     "The file is damaged: it claims far more picture "
                                     "than a file of its size can hold."));
    case kEndsEarly:
      return TText(QT_TRANSLATE_NOOP("Failure", "The file ends early: the picture is incomplete."));
    case kCorrupt:
      return TText(QT_TRANSLATE_NOOP("Failure",
                                     "The file is damaged: its picture data is "
                                     "corrupt."));
    case kCancelled:
      return TText(QT_TRANSLATE_NOOP("Failure", "Cancelled"));
    default:
      break;
  }
  for (const TJpegErrorText& known : kJpegErrorTexts) {
    if (known.code == code) return TText(known.text, {TText::Number(code)});
  }
  return TText(QT_TRANSLATE_NOOP("Failure", "The picture could not be read (JPEG error #%1)."),
               {TText::Number(code)});
}

[[noreturn]] void RaiseJpegError(int code, int maxScans) {
  throw Exception(JpegErrorText(code, maxScans));
}

enum class TWarnings {
  Photograph,  // stop where picture data is lost
  Strict,      // count every warning; the caller fails on any
  DcOnly,      // stop at any warning; the caller then reads the file whole
};

struct TByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// A source that serves the stream in ranges, in order, passing over what lies between them. Past
// the last range it ends as jpeg_mem_src does: a warning and a made-up end marker.
struct TRangeSource {
  jpeg_source_mgr pub;
  const uint8_t* stream = nullptr;
  std::vector<TByteRange> ranges;  // none empty
  std::size_t next = 0;
};

// One decode: libjpeg's struct with its error manager, progress monitor and jump buffer, and what
// the callbacks learn on the way.
struct TDecoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  bool created = false;
  int code = 0;

  TDecodeLimits limits;
  TWarnings warnings;
  const std::atomic<bool>* cancelled = nullptr;
  uint64_t streamBytes = 0;
  int scansSeen = 0;
  uint64_t blockVisits = 0;
  bool endedEarly = false;  // libjpeg ran out of data and made up an end marker
  std::array<bool, MAX_COMPONENTS> componentScanned{};
  TRangeSource source;  // the DC-only road's; jpeg_mem_src otherwise
  bool servesRanges = false;

  TDecoder(const TDecodeLimits& decodeLimits, TWarnings policy);
  ~TDecoder() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
  TDecoder(const TDecoder&) = delete;
  TDecoder& operator=(const TDecoder&) = delete;

  [[noreturn]] void Stop(int failure) {
    code = failure;
    std::longjmp(jump, 1);
  }
  // Once the data has run out after the frame header, whatever libjpeg fails with next (a missing
  // table or scan header, a bad length) is the cut, and is reported as such.
  [[noreturn]] void Raise() const {
    const bool cut = warnings == TWarnings::Photograph && endedEarly && cinfo.image_width > 0;
    RaiseJpegError(cut && code > 0 ? kEndsEarly : code, limits.MaxScans);
  }

  // Setting up: header, limits, decoder settings, start. Returns the shape of the rows to come.
  TRowShape Start(std::span<const uint8_t> stream, TJPEGScale scale);
  // After the header: the limits that it alone decides, and the decoder settings.
  TRowFormat Configure(TJPEGScale scale);
  // After the start: the rows' shape.
  TRowShape Shape(TRowFormat format) const;
  // Reading: every row into sink, a strip at a time.
  void ReadRows(TRowSink& sink);

  void OnWarning();
  void OnExtraneousBytes(unsigned count, int marker);
  void OnProgress();
  // Whether every component got every coefficient it will ever get: what a stream whose data ran
  // out between two scans lacks.
  bool InputComplete() const;
};

TDecoder* DecoderOf(j_common_ptr cinfo) {
  return static_cast<TDecoder*>(cinfo->client_data);
}

extern "C" {
[[noreturn]] static void ErrorExit(j_common_ptr cinfo) {
  DecoderOf(cinfo)->Stop(cinfo->err->msg_code);
}

static void EmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;  // trace messages
  ++cinfo->err->num_warnings;
  if (cinfo->is_decompressor) DecoderOf(cinfo)->OnWarning();
}

static void OutputMessage(j_common_ptr) {}

static void ProgressMonitor(j_common_ptr cinfo) {
  DecoderOf(cinfo)->OnProgress();
}

static void InitRangeSource(j_decompress_ptr) {}

static boolean FillFromRanges(j_decompress_ptr cinfo) {
  static const JOCTET kMadeUpEnd[2] = {0xFF, JPEG_EOI};
  auto* source = reinterpret_cast<TRangeSource*>(cinfo->src);
  if (source->next < source->ranges.size()) {
    const TByteRange& range = source->ranges[source->next++];
    source->pub.next_input_byte = source->stream + range.begin;
    source->pub.bytes_in_buffer = range.end - range.begin;
    return TRUE;
  }
  WARNMS(cinfo, JWRN_JPEG_EOF);
  source->pub.next_input_byte = kMadeUpEnd;
  source->pub.bytes_in_buffer = 2;
  return TRUE;
}

static void SkipInRanges(j_decompress_ptr cinfo, long count) {
  jpeg_source_mgr* source = cinfo->src;
  if (count <= 0) return;
  while (static_cast<std::size_t>(count) > source->bytes_in_buffer) {
    count -= static_cast<long>(source->bytes_in_buffer);
    (void)FillFromRanges(cinfo);
  }
  source->next_input_byte += count;
  source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

static void TermRangeSource(j_decompress_ptr) {}
}

TDecoder::TDecoder(const TDecodeLimits& decodeLimits, TWarnings policy)
    : limits(decodeLimits), warnings(policy) {
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_std_error(&err);
  err.error_exit = ErrorExit;
  err.emit_message = EmitMessage;
  err.output_message = OutputMessage;
  cinfo.err = &err;
  cinfo.client_data = this;
  progress.progress_monitor = ProgressMonitor;
}

void TDecoder::OnWarning() {
  if (warnings == TWarnings::Strict) return;
  if (warnings == TWarnings::DcOnly) Stop(kCorrupt);
  switch (cinfo.err->msg_code) {
    case JWRN_JPEG_EOF:
      // libjpeg reads a little ahead, so running out in the last row of blocks of a scan may only
      // mean a missing end marker; a row short of data there shows as a marker hit below.
      endedEarly = true;
      if (cinfo.input_iMCU_row + 1 < cinfo.total_iMCU_rows) Stop(kEndsEarly);
      break;
    case JWRN_HIT_MARKER:
      Stop(endedEarly ? kEndsEarly : kCorrupt);
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
      Stop(kCorrupt);
    case JWRN_EXTRANEOUS_DATA:
      OnExtraneousBytes(static_cast<unsigned>(cinfo.err->msg_parm.i[0]), cinfo.err->msg_parm.i[1]);
      break;
    default:
      break;  // the wrapping, not the picture: an unknown JFIF version, ...
  }
}

void TDecoder::OnExtraneousBytes(unsigned count, int marker) {
  // libjpeg zeroes the struct when it is created and sets comps_in_scan from each scan header.
  const bool scanBegun = cinfo.comps_in_scan > 0;
  if (!scanBegun) return;
  if (marker == JPEG_EOI && count <= kMaxUnreadBeforeEnd) return;
  Stop(endedEarly ? kEndsEarly : kCorrupt);
}

void TDecoder::OnProgress() {
  if (cancelled != nullptr && cancelled->load(std::memory_order_relaxed)) Stop(kCancelled);
  if (cinfo.input_scan_number <= scansSeen) return;
  scansSeen = cinfo.input_scan_number;
  if (scansSeen > limits.MaxScans) Stop(kTooManyScans);
  for (int i = 0; i < cinfo.comps_in_scan; ++i) {
    const jpeg_component_info* component = cinfo.cur_comp_info[i];
    componentScanned[static_cast<std::size_t>(component->component_index)] = true;
    blockVisits += uint64_t{component->width_in_blocks} * component->height_in_blocks;
  }
  if (blockVisits > limits.FreeBlockVisits + limits.BlockVisitsPerStreamByte * streamBytes) {
    Stop(kTooMuchWork);
  }
}

bool TDecoder::InputComplete() const {
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (!componentScanned[static_cast<std::size_t>(c)]) return false;
    if (!cinfo.progressive_mode) continue;
    for (int k = 0; k < DCTSIZE2; ++k) {
      if (cinfo.coef_bits[c][k] != 0) return false;
    }
  }
  return true;
}

bool IsFourComponent(const jpeg_decompress_struct& cinfo) {
  return cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
}

// The coefficients a multi-scan decode holds for the whole picture, as libjpeg allocates them
// (each component's blocks rounded up to whole MCUs).
uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
  if (!jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) return 0;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const uint64_t h = static_cast<uint64_t>(component.h_samp_factor);
    const uint64_t v = static_cast<uint64_t>(component.v_samp_factor);
    blocks += (component.width_in_blocks + h - 1) / h * h *
              ((component.height_in_blocks + v - 1) / v * v);
  }
  return blocks * kCoefficientBytesPerBlock;
}

bool CallReadHeader(TDecoder* d, const uint8_t* data, std::size_t size) {
  if (setjmp(d->jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  d->cinfo.mem->max_memory_to_use = d->limits.MaxDecoderMemory;
  d->cinfo.progress = &d->progress;
  if (d->servesRanges) {
    // The whole stream at first: the header lies before anything that is passed over.
    TRangeSource& source = d->source;
    source.pub.init_source = InitRangeSource;
    source.pub.fill_input_buffer = FillFromRanges;
    source.pub.skip_input_data = SkipInRanges;
    source.pub.resync_to_restart = jpeg_resync_to_restart;
    source.pub.term_source = TermRangeSource;
    source.pub.next_input_byte = data;
    source.pub.bytes_in_buffer = size;
    source.stream = data;
    d->cinfo.src = &source.pub;
  } else {
    jpeg_mem_src(&d->cinfo, data, static_cast<unsigned long>(size));
  }
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

bool CallCalcOutputDimensions(TDecoder* d) {
  if (setjmp(d->jump)) return false;
  jpeg_calc_output_dimensions(&d->cinfo);
  return true;
}

bool CallStartDecompress(TDecoder* d) {
  if (setjmp(d->jump)) return false;
  jpeg_start_decompress(&d->cinfo);
  return true;
}

bool CallReadScanlines(TDecoder* d, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* read) {
  if (setjmp(d->jump)) return false;
  *read = jpeg_read_scanlines(&d->cinfo, rows, count);
  return true;
}

bool CallFinishDecompress(TDecoder* d) {
  if (setjmp(d->jump)) return false;
  jpeg_finish_decompress(&d->cinfo);
  return true;
}

// Parses the header of stream into d; raises on failure.
void ReadHeader(TDecoder& d, std::span<const uint8_t> stream) {
  d.streamBytes = stream.size();
  if (!CallReadHeader(&d, stream.data(), stream.size())) d.Raise();
}

TRowShape TDecoder::Start(std::span<const uint8_t> stream, TJPEGScale scale) {
  ReadHeader(*this, stream);  // an empty stream fails here with libjpeg's "empty input"
  const TRowFormat format = Configure(scale);
  // A multi-scan stream is read whole here; one whose data ran out between two scans is refused
  // before any row is made from it.
  if (!CallStartDecompress(this)) Raise();
  if (warnings == TWarnings::Photograph && endedEarly && !InputComplete()) {
    RaiseJpegError(kEndsEarly, limits.MaxScans);
  }
  return Shape(format);
}

TRowFormat TDecoder::Configure(TJPEGScale scale) {
  // Refuse what could never be worked with before libjpeg allocates for it.
  if (uint64_t{cinfo.image_width} * cinfo.image_height > limits.MaxDeclaredPixels) {
    RaiseJpegError(JERR_IMAGE_TOO_BIG, limits.MaxScans);
  }
  if (CoefficientBytes(cinfo) >
      limits.FreeCoefficientBytes + limits.CoefficientBytesPerStreamByte * streamBytes) {
    RaiseJpegError(kTooMuchWork, limits.MaxScans);
  }
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << scale;
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = TRUE;
  if (cinfo.num_components == 1) {
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.quantize_colors = TRUE;
    cinfo.desired_number_of_colors = 236;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.two_pass_quantize = FALSE;
    return TRowFormat::Indexed;
  }
  if (IsFourComponent(cinfo)) {
    cinfo.out_color_space = JCS_CMYK;
    // Adobe's files, nearly every CMYK JPEG in the wild, store the inks inverted.
    return cinfo.saw_Adobe_marker ? TRowFormat::CmykInverted : TRowFormat::Cmyk;
  }
  cinfo.out_color_space = JCS_EXT_BGR;
  return TRowFormat::Bgr;
}

TRowShape TDecoder::Shape(TRowFormat format) const {
  TRowShape shape;
  shape.Format = format;
  shape.Width = static_cast<int32_t>(cinfo.output_width);
  shape.Height = static_cast<int32_t>(cinfo.output_height);
  for (int j = 0; shape.Format == TRowFormat::Indexed && j < cinfo.actual_number_of_colors; ++j) {
    const uint32_t level = cinfo.colormap[0][j];
    shape.Palette[static_cast<std::size_t>(j)] = level | (level << 8) | (level << 16);
  }
  return shape;
}

void TDecoder::ReadRows(TRowSink& sink) {
  const std::size_t stride = std::size_t{cinfo.output_width} * cinfo.output_components;
  const std::unique_ptr<uint8_t[]> strip = AllocateBuffer(stride * kStripRows);
  JSAMPROW rows[kStripRows];
  for (int i = 0; i < kStripRows; ++i) rows[i] = strip.get() + stride * static_cast<std::size_t>(i);
  while (cinfo.output_scanline < cinfo.output_height) {
    JDIMENSION read = 0;
    if (!CallReadScanlines(this, rows, kStripRows, &read)) Raise();
    if (read == 0) break;  // cannot happen with an in-memory source, which never suspends
    sink.Rows(strip.get(), stride, static_cast<int32_t>(read));
  }
  // A multi-scan stream was read to its end before the first row; a single scan's data may still
  // hold what the decoder left unread, which only the markers after it show.
  if (cinfo.output_scanline == cinfo.output_height && !CallFinishDecompress(this)) Raise();
}

// What a walk over a progressive stream's markers finds: where each AC scan lies, and what all
// the scans together leave known and cost.
struct TProgressiveWalk {
  struct TAcScan {
    TByteRange bytes;  // from its header's marker to the marker after its data
    int component = 0;
  };
  std::vector<TAcScan> acScans;
  std::size_t end = 0;  // just past the end marker
  int components = 0;
  // libjpeg's coef_bits after the last scan: each coefficient's point transform in the last scan
  // that carried it, -1 where none did.
  std::array<std::array<int, DCTSIZE2>, MAX_COMPS_IN_SCAN> knownBits{};
  int scans = 0;
  uint64_t blockVisits = 0;
};

// Whether a Huffman table's code lengths fit, as libjpeg checks when it builds the table.
bool HuffmanCodesFit(const uint8_t* counts) {
  int last = 0;
  for (int length = 1; length <= 16; ++length) {
    if (counts[length - 1] != 0) last = length;
  }
  uint32_t code = 0;
  for (int length = 1; length <= last; ++length) {
    code += counts[length - 1];
    if (code >= (uint32_t{1} << length)) return false;
    code <<= 1;
  }
  return true;
}

// Where the entropy-coded data from `at` ends: the first 0xFF of the marker after it that is
// neither a stuffed zero nor a restart. Nothing when the stream ends first.
std::optional<std::size_t> EntropyDataEnd(std::span<const uint8_t> s, std::size_t at) {
  for (std::size_t i = at; i < s.size(); ++i) {
    if (s[i] != 0xFF) continue;
    std::size_t j = i + 1;
    while (j < s.size() && s[j] == 0xFF) ++j;  // fill bytes
    if (j == s.size()) return std::nullopt;
    const uint8_t code = s[j];
    if (code == 0 || (code >= JPEG_RST0 && code <= JPEG_RST0 + 7)) {
      i = j;
      continue;
    }
    return i;
  }
  return std::nullopt;
}

// Walks a progressive Huffman-coded stream as libjpeg reads it, checking of each scan what
// libjpeg checks (a scan's header, libjpeg's order of progression, the AC table it names).
// Nothing for a stream of any other kind, and for anything not recognised.
std::optional<TProgressiveWalk> WalkProgressive(std::span<const uint8_t> s) {
  constexpr int kSoi = 0xD8, kSof2 = 0xC2, kDht = 0xC4, kSos = 0xDA, kDqt = 0xDB, kDri = 0xDD;
  constexpr int kCom = 0xFE;
  const auto word = [&](std::size_t at) { return (s[at] << 8) | s[at + 1]; };
  if (s.size() < 4 || s[0] != 0xFF || s[1] != kSoi) return std::nullopt;
  TProgressiveWalk walk;
  for (auto& bits : walk.knownBits) bits.fill(-1);
  // A table the file does not define is taken as unknown (libjpeg-turbo may supply a standard one).
  std::array<bool, NUM_HUFF_TBLS> acTableFits{};
  std::array<int, MAX_COMPS_IN_SCAN> ids{};
  std::array<uint64_t, MAX_COMPS_IN_SCAN> blocks{};
  bool framed = false;
  std::size_t at = 2;
  for (;;) {
    while (at + 1 < s.size() && s[at] == 0xFF && s[at + 1] == 0xFF) ++at;  // fill bytes
    if (at + 2 > s.size() || s[at] != 0xFF) return std::nullopt;
    const int code = s[at + 1];
    if (code == JPEG_EOI) {
      walk.end = at + 2;
      break;
    }
    if (at + 4 > s.size()) return std::nullopt;
    const std::size_t length = static_cast<std::size_t>(word(at + 2));
    if (length < 2 || at + 2 + length > s.size()) return std::nullopt;
    const std::size_t body = at + 4;
    const std::size_t next = at + 2 + length;
    if ((code >= JPEG_APP0 && code <= JPEG_APP0 + 15) || code == kCom || code == kDqt ||
        code == kDri) {
      // Read alike on both roads.
    } else if (code == kDht) {
      for (std::size_t p = body; p < next;) {
        if (p + 17 > next) return std::nullopt;
        const int index = s[p] & 0x0F;
        const bool ac = (s[p] & 0x10) != 0;
        if (index >= NUM_HUFF_TBLS || (s[p] & 0xE0) != 0) return std::nullopt;
        std::size_t count = 0;
        for (int i = 1; i <= 16; ++i) count += s[p + static_cast<std::size_t>(i)];
        if (count > 256 || p + 17 + count > next) return std::nullopt;
        if (ac) acTableFits[static_cast<std::size_t>(index)] = HuffmanCodesFit(&s[p + 1]);
        p += 17 + count;
      }
    } else if (code == kSof2) {
      if (framed || length < 8) return std::nullopt;
      const int precision = s[body];
      const uint64_t height = static_cast<uint64_t>(word(body + 1));
      const uint64_t width = static_cast<uint64_t>(word(body + 3));
      const int n = s[body + 5];
      if (precision != 8 || height == 0 || width == 0 || n < 1 || n > MAX_COMPS_IN_SCAN ||
          length != 8 + 3 * static_cast<std::size_t>(n)) {
        return std::nullopt;
      }
      std::array<int, MAX_COMPS_IN_SCAN> h{}, v{};
      int hMax = 1, vMax = 1;
      for (int c = 0; c < n; ++c) {
        const std::size_t p = body + 6 + 3 * static_cast<std::size_t>(c);
        ids[static_cast<std::size_t>(c)] = s[p];
        h[static_cast<std::size_t>(c)] = s[p + 1] >> 4;
        v[static_cast<std::size_t>(c)] = s[p + 1] & 0x0F;
        for (int k = 0; k < c; ++k) {
          if (ids[static_cast<std::size_t>(k)] == s[p]) return std::nullopt;
        }
        if (h[static_cast<std::size_t>(c)] < 1 || h[static_cast<std::size_t>(c)] > 4 ||
            v[static_cast<std::size_t>(c)] < 1 || v[static_cast<std::size_t>(c)] > 4) {
          return std::nullopt;
        }
        hMax = std::max(hMax, h[static_cast<std::size_t>(c)]);
        vMax = std::max(vMax, v[static_cast<std::size_t>(c)]);
      }
      for (int c = 0; c < n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const uint64_t across = (width * static_cast<uint64_t>(h[i]) + 8 * hMax - 1) / (8 * hMax);
        const uint64_t down = (height * static_cast<uint64_t>(v[i]) + 8 * vMax - 1) / (8 * vMax);
        blocks[i] = across * down;
      }
      walk.components = n;
      framed = true;
    } else if (code == kSos) {
      if (!framed || length < 3) return std::nullopt;
      const int n = s[body];
      if (n < 1 || n > MAX_COMPS_IN_SCAN || length != 6 + 2 * static_cast<std::size_t>(n)) {
        return std::nullopt;
      }
      std::array<int, MAX_COMPS_IN_SCAN> inScan{};
      int acTable = 0;
      for (int k = 0; k < n; ++k) {
        const std::size_t p = body + 1 + 2 * static_cast<std::size_t>(k);
        int found = -1;
        for (int c = 0; c < walk.components; ++c) {
          if (ids[static_cast<std::size_t>(c)] == s[p]) found = c;
        }
        for (int j = 0; j < k; ++j) {
          if (inScan[static_cast<std::size_t>(j)] == found) found = -1;
        }
        if (found < 0) return std::nullopt;
        inScan[static_cast<std::size_t>(k)] = found;
        acTable = s[p + 1] & 0x0F;
      }
      const std::size_t tail = body + 1 + 2 * static_cast<std::size_t>(n);
      const int ss = s[tail], se = s[tail + 1], ah = s[tail + 2] >> 4, al = s[tail + 2] & 0x0F;
      // libjpeg's checks of a progressive scan: fatal ones first, then the order of progression,
      // which it only warns about.
      const bool dc = ss == 0;
      if (dc ? se != 0 : (ss > se || se >= DCTSIZE2 || n != 1)) return std::nullopt;
      if ((ah != 0 && al != ah - 1) || al > 13) return std::nullopt;
      if (!dc && (acTable >= NUM_HUFF_TBLS || !acTableFits[static_cast<std::size_t>(acTable)])) {
        return std::nullopt;
      }
      for (int k = 0; k < n; ++k) {
        const auto c = static_cast<std::size_t>(inScan[static_cast<std::size_t>(k)]);
        std::array<int, DCTSIZE2>& bits = walk.knownBits[c];
        if (!dc && bits[0] < 0) return std::nullopt;
        for (int i = ss; i <= se; ++i) {
          if (ah != std::max(bits[static_cast<std::size_t>(i)], 0)) return std::nullopt;
          bits[static_cast<std::size_t>(i)] = al;
        }
        walk.blockVisits += blocks[c];
      }
      ++walk.scans;
      const std::optional<std::size_t> dataEnd = EntropyDataEnd(s, next);
      if (!dataEnd) return std::nullopt;
      if (!dc) walk.acScans.push_back({TByteRange{at, *dataEnd}, inScan[0]});
      at = *dataEnd;
      continue;
    } else {
      return std::nullopt;  // SOI again, other frames, arithmetic coding, DNL, restarts, ...
    }
    at = next;
  }
  if (!framed) return std::nullopt;
  for (int c = 0; c < walk.components; ++c) {
    if (walk.knownBits[static_cast<std::size_t>(c)][0] < 0) return std::nullopt;
  }
  return walk;
}

// The byte ranges to serve on the DC-only road, given the inverse DCT libjpeg chose for each
// component: the stream up to its end marker less the AC scans of components whose inverse DCT
// is 1x1. Nothing when that could change a sample of the full decode, or would pass over nothing.
std::optional<std::vector<TByteRange>> RangesToServe(const jpeg_decompress_struct& cinfo,
                                                     const TProgressiveWalk& walk) {
  std::array<bool, MAX_COMPS_IN_SCAN> dcOnly{};
  for (int c = 0; c < walk.components; ++c) {
    const auto i = static_cast<std::size_t>(c);
    dcOnly[i] = cinfo.comp_info[c].DCT_scaled_size == 1;
    const std::array<int, DCTSIZE2>& bits = walk.knownBits[i];
    const auto firstNine = [&](auto test) {
      return std::all_of(bits.begin() + 1, bits.begin() + 10, test);
    };
    // Block smoothing re-estimates the DC coefficient of a component that has no AC scan among
    // the first nine coefficients...
    if (dcOnly[i] && firstNine([](int b) { return b == -1; })) return std::nullopt;
    // ... and the first nine AC coefficients of one that are not fully known.
    if (!dcOnly[i] && !firstNine([](int b) { return b == 0; })) return std::nullopt;
  }
  std::vector<TByteRange> ranges;
  std::size_t from = 0;
  for (const TProgressiveWalk::TAcScan& scan : walk.acScans) {
    if (!dcOnly[static_cast<std::size_t>(scan.component)]) continue;
    if (scan.bytes.begin > from) ranges.push_back({from, scan.bytes.begin});
    from = scan.bytes.end;
  }
  if (from == 0) return std::nullopt;
  ranges.push_back({from, walk.end});
  return ranges;
}

// The DC-only road (see the top of this file). False, with nothing sent to sink, where it cannot
// be taken or libjpeg warned on it: the caller then reads every scan. Raises only "Cancelled".
bool DecodeDcOnly(std::span<const uint8_t> stream, const TDecodeLimits& limits,
                  const std::atomic<bool>* cancelled, TRowSink& sink) {
  const std::optional<TProgressiveWalk> walk = WalkProgressive(stream);
  if (!walk) return false;
  // Limits are judged on every scan of the file, passed over or not; past them the full decode
  // refuses the file.
  if (walk->scans > limits.MaxScans ||
      walk->blockVisits >
          limits.FreeBlockVisits + limits.BlockVisitsPerStreamByte * stream.size()) {
    return false;
  }
  TDecoder d(limits, TWarnings::DcOnly);
  d.cancelled = cancelled;
  d.servesRanges = true;
  d.streamBytes = stream.size();
  if (!CallReadHeader(&d, stream.data(), stream.size())) return false;
  TRowFormat format = TRowFormat::Bgr;
  try {
    format = d.Configure(jsEighth);
  } catch (const Exception&) {
    return false;  // past a limit of the header: the full decode refuses it in the same words
  }
  d.cinfo.do_block_smoothing = FALSE;
  if (!CallCalcOutputDimensions(&d)) return false;
  std::optional<std::vector<TByteRange>> ranges = RangesToServe(d.cinfo, *walk);
  if (!ranges) return false;
  // Whatever of the first range the header took stays taken; the first range ends before the
  // first AC scan, after the first scan's header.
  TRangeSource& source = d.source;
  const std::size_t taken = static_cast<std::size_t>(source.pub.next_input_byte - stream.data());
  if (taken > (*ranges)[0].end) return false;
  source.pub.bytes_in_buffer = (*ranges)[0].end - taken;
  source.ranges = std::move(*ranges);
  source.next = 1;
  if (!CallStartDecompress(&d)) {
    if (d.code == kCancelled) RaiseJpegError(kCancelled, limits.MaxScans);
    return false;
  }
  if (d.err.num_warnings != 0) return false;
  sink.Begin(d.Shape(format));
  d.ReadRows(sink);
  return true;
}

// A Huffman table as libjpeg read it, for the baseline road.
TEighthHuffmanTable EighthTable(const JHUFF_TBL& table) {
  TEighthHuffmanTable out;
  std::size_t count = 0;
  for (std::size_t length = 1; length <= 16; ++length) {
    out.counts[length - 1] = table.bits[length];
    count += table.bits[length];
  }
  out.symbols.assign(table.huffval, table.huffval + std::min<std::size_t>(count, 256));
  return out;
}

// The baseline road at an eighth (EighthDecode.h), for a single-scan Huffman-coded file whose
// header libjpeg read without a warning and with every table in place. False, with nothing sent
// to sink, where it cannot be taken: the caller then decodes with libjpeg. Raises only
// "Cancelled" and "Out of system resources".
bool DecodeBaselineEighth(std::span<const uint8_t> stream, const TDecodeLimits& limits,
                          const std::atomic<bool>* cancelled, TRowSink& sink) {
  TDecoder d(limits, TWarnings::DcOnly);
  d.streamBytes = stream.size();
  if (!CallReadHeader(&d, stream.data(), stream.size())) return false;
  jpeg_decompress_struct& cinfo = d.cinfo;
  if (cinfo.progressive_mode || cinfo.arith_code || cinfo.data_precision != 8 ||
      jpeg_has_multiple_scans(&cinfo) || cinfo.comps_in_scan != cinfo.num_components ||
      cinfo.CCIR601_sampling) {
    return false;
  }
  const bool gray = cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE;
  const bool colour = cinfo.num_components == 3 && cinfo.jpeg_color_space == JCS_YCbCr;
  if (!gray && !colour) return false;
  if (cinfo.Ss != 0 || cinfo.Se != DCTSIZE2 - 1 || cinfo.Ah != 0 || cinfo.Al != 0) return false;
  try {
    (void)d.Configure(jsEighth);
  } catch (const Exception&) {
    return false;  // past a limit of the header: the full decode refuses it in the same words
  }
  if (!CallCalcOutputDimensions(&d) || d.err.num_warnings != 0) return false;
  uint64_t blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    blocks += uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
  }
  if (blocks > limits.FreeBlockVisits + limits.BlockVisitsPerStreamByte * stream.size()) {
    return false;
  }

  TEighthFrame frame;
  frame.width = static_cast<int32_t>(cinfo.image_width);
  frame.height = static_cast<int32_t>(cinfo.image_height);
  frame.restartInterval = cinfo.restart_interval;
  std::array<TEighthHuffmanTable, NUM_HUFF_TBLS> dcTables, acTables;
  for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
    const auto i = static_cast<std::size_t>(t);
    if (cinfo.dc_huff_tbl_ptrs[t] != nullptr) {
      dcTables[i] = EighthTable(*cinfo.dc_huff_tbl_ptrs[t]);
      frame.dcTables[i] = &dcTables[i];
    }
    if (cinfo.ac_huff_tbl_ptrs[t] != nullptr) {
      acTables[i] = EighthTable(*cinfo.ac_huff_tbl_ptrs[t]);
      frame.acTables[i] = &acTables[i];
    }
  }
  for (int k = 0; k < cinfo.comps_in_scan; ++k) {
    const jpeg_component_info* component = cinfo.cur_comp_info[k];
    if (component->component_index != k || component->quant_tbl_no < 0 ||
        component->quant_tbl_no >= NUM_QUANT_TBLS ||
        cinfo.quant_tbl_ptrs[component->quant_tbl_no] == nullptr) {
      return false;
    }
    TEighthComponent taken;
    taken.h = component->h_samp_factor;
    taken.v = component->v_samp_factor;
    taken.dcTable = component->dc_tbl_no;
    taken.acTable = component->ac_tbl_no;
    std::copy_n(cinfo.quant_tbl_ptrs[component->quant_tbl_no]->quantval, DCTSIZE2,
                taken.quant.begin());
    frame.components.push_back(taken);
  }
  if (!EighthLayoutTaken(frame)) return false;
  // The road's own reading of libjpeg's choices, checked against them: each component's inverse
  // DCT size, and the size of the picture.
  for (int c = 0; c < cinfo.num_components; ++c) {
    if (cinfo.comp_info[c].DCT_scaled_size != EighthDctSize(frame, static_cast<std::size_t>(c))) {
      return false;
    }
  }
  const TRowShape shape = EighthShape(frame);
  if (cinfo.output_width != static_cast<JDIMENSION>(shape.Width) ||
      cinfo.output_height != static_cast<JDIMENSION>(shape.Height)) {
    return false;
  }
  const auto dataStart = static_cast<std::size_t>(cinfo.src->next_input_byte - stream.data());
  switch (DecodeEighth(frame, stream, dataStart, cancelled, sink)) {
    case TEighthOutcome::Decoded:
      return true;
    case TEighthOutcome::Cancelled:
      RaiseJpegError(kCancelled, limits.MaxScans);
    case TEighthOutcome::NotShown:
      break;
  }
  return false;
}

// Rows into a bitmap of their size: palette indices or blue, green, red as they come, inks
// converted plainly.
class TStoredRowsSink : public TRowSink {
 public:
  explicit TStoredRowsSink(TBitmap& bitmap) : bitmap_(bitmap) {}
  void Begin(const TRowShape& shape) override {
    format_ = shape.Format;
    const bool indexed = format_ == TRowFormat::Indexed;
    bitmap_.SetSizeUninitialised(indexed ? TPixelFormat::pf8bit : TPixelFormat::pf24bit,
                                 shape.Width, shape.Height);
    bitmap_.Palette() = shape.Palette;
  }
  void Rows(const uint8_t* first, std::size_t stride, int32_t count) override {
    for (int32_t i = 0; i < count; ++i, ++row_) {
      const uint8_t* in = first + static_cast<std::size_t>(i) * stride;
      if (format_ == TRowFormat::Cmyk || format_ == TRowFormat::CmykInverted) {
        InksToBgr(in, bitmap_.ScanLine(row_), bitmap_.Width(), format_ == TRowFormat::CmykInverted);
      } else {
        std::memcpy(bitmap_.ScanLine(row_), in, bitmap_.Stride());
      }
    }
  }

 private:
  TBitmap& bitmap_;
  TRowFormat format_ = TRowFormat::Bgr;
  int32_t row_ = 0;
};

// The strict read-back of a stream of ours: the whole stream is decoded, as cheaply as libjpeg
// allows, into one reused row from libjpeg's own pool. At an eighth of the size: the entropy
// decoder still reads every coefficient of every block (it must, to stay in step with the data),
// so the whole stream is checked, and only the inverse DCT and the pixel work shrink. A size other
// than the expected one stops it before any of that.
bool CallVerify(TDecoder* d, const uint8_t* data, std::size_t size, JDIMENSION width,
                JDIMENSION height, bool* matches) {
  if (setjmp(d->jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->created = true;
  jpeg_decompress_struct& cinfo = d->cinfo;
  cinfo.mem->max_memory_to_use = d->limits.MaxDecoderMemory;
  cinfo.progress = &d->progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  *matches = cinfo.image_width == width && cinfo.image_height == height;
  if (!*matches) return true;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 8;
  cinfo.dct_method = JDCT_IFAST;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  jpeg_start_decompress(&cinfo);
  JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                              cinfo.output_width * cinfo.output_components, 1);
  while (cinfo.output_scanline < cinfo.output_height) {
    if (jpeg_read_scanlines(&cinfo, row, 1) != 1) break;
  }
  *matches = cinfo.output_scanline == cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  return true;
}

// The encoder's in-memory destination, which owns its buffer through TBytes, so that nothing leaks
// when encoding fails midway.
struct TMemoryDestination {
  jpeg_destination_mgr pub;
  TBytes* bytes;
  std::size_t capacity;
};

struct TEncoder {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jump;
  TMemoryDestination dest;
  bool created = false;
  int code = 0;

  TEncoder();
  ~TEncoder() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
  TEncoder(const TEncoder&) = delete;
  TEncoder& operator=(const TEncoder&) = delete;
};

extern "C" {
[[noreturn]] static void EncoderErrorExit(j_common_ptr cinfo) {
  auto* encoder = static_cast<TEncoder*>(cinfo->client_data);
  encoder->code = cinfo->err->msg_code;
  std::longjmp(encoder->jump, 1);
}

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

TEncoder::TEncoder() {
  std::memset(&cinfo, 0, sizeof cinfo);
  jpeg_std_error(&err);
  err.error_exit = EncoderErrorExit;
  err.output_message = OutputMessage;
  cinfo.err = &err;
  cinfo.client_data = this;
}

// Encodes a pf24bit bitmap into out. The encoder settings live here and nowhere else.
bool CallEncode(TEncoder* e, const TBitmap* bitmap, bool progressive, int quality, TBytes* out) {
  if (setjmp(e->jump)) return false;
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
  jpeg_set_quality(&cinfo, quality, TRUE);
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

// libjpeg's large blocks (a progressive decode's coefficients, tens of megabytes, zeroed by
// libjpeg as it first writes them) are taken here instead of from its own malloc, which this
// library exports for a program to replace. A block of 2 MiB or more is mapped on its own and
// asked for transparent huge pages, so the first touch of each 2 MiB costs one page fault instead
// of 512; it goes back to the system when freed, as before, so nothing is kept between files and
// the batch's memory budget still counts all of it. Each block carries in front of it how it was
// taken (the mapped length, or 0 for malloc), so freeing never depends on libjpeg's own count.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLargeBlockHeader = 64;  // keeps the block aligned for any type

extern "C" void* jpeg_get_large(j_common_ptr, std::size_t size) {
  std::size_t length = size + kLargeBlockHeader;
  void* base = nullptr;
  if (size < kHugePage) {
    base = std::malloc(length);
    if (base == nullptr) return nullptr;  // libjpeg reports it as out of memory
    length = 0;
  } else {
    base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    (void)madvise(base, length, MADV_HUGEPAGE);  // a hint: without it, ordinary pages
  }
  std::memcpy(base, &length, sizeof length);
  return static_cast<uint8_t*>(base) + kLargeBlockHeader;
}

extern "C" void jpeg_free_large(j_common_ptr, void* block, std::size_t) {
  if (block == nullptr) return;
  void* base = static_cast<uint8_t*>(block) - kLargeBlockHeader;
  std::size_t length = 0;
  std::memcpy(&length, base, sizeof length);
  if (length == 0) {
    std::free(base);
  } else {
    munmap(base, length);
  }
}

TJPEGImage::TJPEGImage() = default;
TJPEGImage::~TJPEGImage() = default;

void TJPEGImage::Load(std::span<const uint8_t> stream) {
  bitmap_.reset();
  stream_ = stream;
  storedWidth_ = storedHeight_ = 0;
  grayscale_ = false;
  inks_ = false;
  coefficientBytes_ = 0;
  ProgressiveEncoding = false;
  if (stream.empty()) return;  // an empty file loads as a 0 x 0 picture and fails when decoded
  TDecoder decoder(Limits, TWarnings::Photograph);
  ReadHeader(decoder, stream);
  storedWidth_ = static_cast<int32_t>(decoder.cinfo.image_width);
  storedHeight_ = static_cast<int32_t>(decoder.cinfo.image_height);
  grayscale_ = decoder.cinfo.num_components == 1;
  inks_ = IsFourComponent(decoder.cinfo);
  coefficientBytes_ = CoefficientBytes(decoder.cinfo);
  ProgressiveEncoding = jpeg_has_multiple_scans(&decoder.cinfo) != 0;
}

int32_t TJPEGImage::Width() const {
  return bitmap_ ? bitmap_->Width() : DivideRoundingUp(storedWidth_, scale_);
}

int32_t TJPEGImage::Height() const {
  return bitmap_ ? bitmap_->Height() : DivideRoundingUp(storedHeight_, scale_);
}

bool TJPEGImage::Empty() const {
  return bitmap_ ? bitmap_->Empty() : stream_.empty();
}

void TJPEGImage::SetScale(TJPEGScale scale) {
  if (scale == scale_) return;
  scale_ = scale;
  if (!stream_.empty()) bitmap_.reset();
}

uint64_t TJPEGImage::DecodeMemory() const {
  // Beside the coefficients, libjpeg's row buffers, the strip and the colour conversion each hold
  // a few rows of the widest component; 64 full-width rows of four samples bound them.
  // A single scan may take the baseline road at an eighth, which holds that picture whole.
  const uint64_t eighth = ProgressiveEncoding ? 0 : EighthDecodeMemory(storedWidth_, storedHeight_);
  return coefficientBytes_ + uint64_t{64} * 4 * static_cast<uint64_t>(storedWidth_) + eighth;
}

const TBitmap& TJPEGImage::Bitmap() {
  if (!bitmap_) {
    TBitmap decoded;
    TStoredRowsSink sink(decoded);
    Decode(sink);
    bitmap_ = std::make_unique<TBitmap>(std::move(decoded));
  }
  return *bitmap_;
}

void TJPEGImage::Decode(TRowSink& sink) const {
  if (scale_ == jsEighth && Limits.PassOverAcScans) {
    lastRoad_ = ProgressiveEncoding ? TDecodeRoad::DcScans : TDecodeRoad::BaselineEighth;
    if (ProgressiveEncoding ? DecodeDcOnly(stream_, Limits, Cancelled, sink)
                            : DecodeBaselineEighth(stream_, Limits, Cancelled, sink)) {
      return;
    }
  }
  lastRoad_ = TDecodeRoad::Whole;
  TDecoder decoder(Limits, TWarnings::Photograph);
  decoder.cancelled = Cancelled;
  sink.Begin(decoder.Start(stream_, scale_));
  decoder.ReadRows(sink);
}

void TJPEGImage::Assign(TBitmap&& bitmap) {
  bitmap_ = std::make_unique<TBitmap>(std::move(bitmap));
  stream_ = {};
}

TBytes TJPEGImage::SaveToBytes() const {
  if (!stream_.empty() || !bitmap_) return CopyToBytes(stream_);
  return EncodeJpegBitmap(*bitmap_, Quality, ProgressiveEncoding);
}

TBytes EncodeJpegBitmap(const TBitmap& bitmap, int32_t quality, bool progressive) {
  TBytes bytes;
  const TBitmap* source = &bitmap;
  TBitmap converted;
  if (source->PixelFormat() != TPixelFormat::pf24bit) {
    converted.SetSizeUninitialised(TPixelFormat::pf24bit, source->Width(), source->Height());
    converted.Canvas().Draw(0, 0, *source);
    source = &converted;
  }
  TEncoder encoder;
  if (!CallEncode(&encoder, source, progressive, quality, &bytes)) {
    // Only a thumbnail the settings leave no room for (an edge of 0) or a library fault of ours
    // comes here: nothing about the photograph.
    throw Exception(TText(QT_TRANSLATE_NOOP("Failure",
                                            "The thumbnail could not be written as a "
                                            "JPEG picture (JPEG error #%1)."),
                          {TText::Number(encoder.code)}));
  }
  return bytes;
}

bool VerifyJpeg(std::span<const uint8_t> stream, int32_t width, int32_t height) {
  if (stream.empty() || width <= 0 || height <= 0) return false;
  TDecoder d(TDecodeLimits{}, TWarnings::Strict);
  d.streamBytes = stream.size();
  bool matches = false;
  if (!CallVerify(&d, stream.data(), stream.size(), static_cast<JDIMENSION>(width),
                  static_cast<JDIMENSION>(height), &matches)) {
    return false;
  }
  return matches && d.err.num_warnings == 0;
}

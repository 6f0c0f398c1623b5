// thumbwell-floor: the least work any thumbnailer built on libjpeg-turbo must do per file, to set
// thumbwell-cli against. It reads each file whole with one read and decodes it at the scale and
// with the decoder settings the engine uses, into one row buffer reused for every row and file.
// Nothing is resampled, drawn, encoded or written.
//
// Its peak memory is the largest that one file needs: that file's bytes and libjpeg's working
// memory for it (for a progressive file, every coefficient of the picture).
//
//   thumbwell-floor [--size N] [--padding N] FILE...
//
// The summary line has the shape of thumbwell-cli's, so that scripts read both alike.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr long kMaxDecoderMemory = 1L << 30;
constexpr int kGrayLevels = 236;
constexpr int kMapThreshold = 1 << 20;
constexpr std::size_t kMaxRowsPerCall = 4;  // libjpeg's rec_outbuf_height never exceeds this

// libjpeg reports fatal errors through error_exit, which must not return; it jumps back to the
// setjmp in DecodeFile, whose frame holds nothing with a destructor.
struct TErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int code;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<TErrorManager*>(cinfo->err);
  errors->code = errors->pub.msg_code;
  std::longjmp(errors->jump, 1);
}

void IgnoreMessage(j_common_ptr, int) {}

// Scale denominator from the longer side and the target edge, as the engine chooses it: the
// quotient is compared strictly, so exactly 8 still decodes at a quarter.
unsigned ScaleDenominator(JDIMENSION width, JDIMENSION height, int targetEdge) {
  const JDIMENSION longer = width < height ? height : width;
  const double quotient = static_cast<double>(longer) / targetEdge;
  if (quotient > 8) return 8;
  if (quotient > 4) return 4;
  if (quotient > 2) return 2;
  return 1;
}

// The bytes of one file, read with one read into a buffer of exactly its size that nothing
// zero-fills first.
struct TFileBytes {
  std::unique_ptr<uint8_t[]> Data;
  std::size_t Size = 0;
};

TFileBytes ReadWholeFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(std::string("cannot open ") + path);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    throw std::runtime_error(std::string("not a regular file: ") + path);
  }
  TFileBytes bytes;
  bytes.Size = static_cast<std::size_t>(info.st_size);
  bytes.Data = std::make_unique_for_overwrite<uint8_t[]>(bytes.Size);
  std::size_t done = 0;
  while (done < bytes.Size) {
    const ssize_t got = read(fd, bytes.Data.get() + done, bytes.Size - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  close(fd);
  if (done != bytes.Size) throw std::runtime_error(std::string("short read: ") + path);
  return bytes;
}

// Decodes one stream into rows. Returns 0, or libjpeg's message number on a fatal error. No local
// of this frame has a destructor, so the longjmp from ErrorExit skips nothing.
int DecodeFile(const uint8_t* data, std::size_t size, int targetEdge, std::vector<uint8_t>& row) {
  jpeg_decompress_struct cinfo;
  TErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.pub);
  errors.pub.error_exit = ErrorExit;
  errors.pub.emit_message = IgnoreMessage;
  errors.code = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return errors.code;
  }
  jpeg_create_decompress(&cinfo);
  cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);

  cinfo.scale_num = 1;
  cinfo.scale_denom = ScaleDenominator(cinfo.image_width, cinfo.image_height, targetEdge);
  cinfo.dct_method = JDCT_FLOAT;
  cinfo.do_fancy_upsampling = TRUE;
  cinfo.do_block_smoothing = TRUE;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo.out_color_space = JCS_GRAYSCALE;
      cinfo.quantize_colors = TRUE;
      cinfo.desired_number_of_colors = kGrayLevels;
      cinfo.dither_mode = JDITHER_FS;
      cinfo.two_pass_quantize = FALSE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;
      break;
    default:
      cinfo.out_color_space = JCS_EXT_BGR;
      break;
  }

  jpeg_start_decompress(&cinfo);
  const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) *
                               static_cast<std::size_t>(cinfo.output_components);
  JSAMPROW rows[kMaxRowsPerCall];
  const auto rowsPerCall =
      std::min(static_cast<std::size_t>(cinfo.rec_outbuf_height), std::size(rows));
  if (row.size() < rowBytes * rowsPerCall) row.resize(rowBytes * rowsPerCall);
  for (std::size_t i = 0; i < rowsPerCall; ++i) rows[i] = row.data() + i * rowBytes;
  while (cinfo.output_scanline < cinfo.output_height) {
    jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(rowsPerCall));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return 0;
}

int ParseInt(const char* text, const char* option) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
    std::fprintf(stderr, "thumbwell-floor: %s needs an integer, not \"%s\"\n", option, text);
    std::exit(2);
  }
  return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv) {
  int size = 200;
  int padding = 10;
  std::vector<const char*> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--size" || arg == "--padding") && i + 1 < argc) {
      (arg == "--size" ? size : padding) = ParseInt(argv[i + 1], argv[i]);
      ++i;
    } else if (arg.rfind("--", 0) == 0) {
      std::fprintf(stderr, "usage: thumbwell-floor [--size N] [--padding N] FILE...\n");
      return 2;
    } else {
      files.push_back(argv[i]);
    }
  }
  const int targetEdge = size - 2 * padding;
  if (targetEdge <= 0) {
    std::fprintf(stderr, "thumbwell-floor: the target edge must be positive\n");
    return 2;
  }

  // Large blocks (the file's bytes, a progressive file's coefficients) are mapped for each file and
  // unmapped after it, so the peak is the largest one file needs. glibc's default would raise the
  // mapping threshold after the first large free and let the heap keep what earlier files freed.
  mallopt(M_MMAP_THRESHOLD, kMapThreshold);

  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> row;
  for (const char* path : files) {
    TFileBytes bytes;
    try {
      bytes = ReadWholeFile(path);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
    if (const int code = DecodeFile(bytes.Data.get(), bytes.Size, targetEdge, row); code != 0) {
      std::fprintf(stderr, "JPEG error #%d\n", code);
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu files in %.3f s, %.2f files/s\n", files.size(), seconds,
              seconds > 0 ? static_cast<double>(files.size()) / seconds : 0.0);
  return 0;
}

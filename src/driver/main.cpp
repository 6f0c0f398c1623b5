// thumbwell-bench: runs the engine over files in place, in order, exactly as the window's GO does,
// without a window. For tests, benchmarks and anyone who wants to watch the engine work.
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "JPEGResizer.h"
#include "Resources.h"
#include "Restore.h"

namespace {

constexpr char kUsage[] =
    "usage: thumbwell-bench [OPTION]... FILE...\n"
    "Replaces each JPEG FILE by its square thumbnail, in order, as Thumbwell's GO does.\n"
    "\n"
    "  --size N             edge of the thumbnail in pixels (200)\n"
    "  --padding N          pixels between the picture's square and the edge (10)\n"
    "  --background RRGGBB  background colour (FFFFFF)\n"
    "  --border RRGGBB      border colour (C0C0C0)\n"
    "  --border-width N     border width in pixels (1)\n"
    "  --keep-original      keep each original as NAME_orig.EXT first\n"
    "  -j N, --jobs N       worker threads (default: every processor it may use)\n"
    "  --keep-going         go on past files that fail, those whose original could not\n"
    "                       be kept included, and list them at the end\n"
    "  --full-decode        decode every coefficient, even where an eighth of the picture\n"
    "                       needs only the DC scans (same thumbnails, slower; to measure)\n"
    "  --restore            put each FILE's NAME_orig.EXT back in its place instead; only\n"
    "                       a thumbnail Thumbwell made, with the original it kept for it\n"
    "  --help               show this and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Exit status: 0 when every file was made (or restored), 1 when any failed, 2 for a usage\n"
    "error.\n";

struct TOptions {
  TBatchOptions batch;
  bool keepGoing = false;
  bool restore = false;
  std::vector<std::filesystem::path> files;
};

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "thumbwell-bench: %s\nTry 'thumbwell-bench --help'.\n", problem.c_str());
  std::exit(2);
}

int32_t ParseInt(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
    Usage(std::string("not a whole number: ") + text);
  }
  return static_cast<int32_t>(value);
}

// RRGGBB, exactly six hexadecimal digits, to a colour with red in its low byte.
TColor ParseColor(const char* text) {
  uint32_t rgb = 0;
  std::size_t length = 0;
  for (; text[length] != '\0'; ++length) {
    const char c = text[length];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0 || length >= 6) break;
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  if (length != 6 || text[length] != '\0') {
    Usage(std::string("a colour is six hexadecimal digits: ") + text);
  }
  return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

TOptions ParseArguments(int argc, char** argv) {
  TOptions options;
  TThumbnailSettings& settings = options.batch.Settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage("missing value for " + arg);
      return argv[++i];
    };
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("thumbwell-bench %s\n", THUMBWELL_VERSION);
      std::exit(0);
    } else if (arg == "--size") {
      settings.Size = ParseInt(value());
    } else if (arg == "--padding") {
      settings.Padding = ParseInt(value());
    } else if (arg == "--background") {
      settings.Background = ParseColor(value());
    } else if (arg == "--border") {
      settings.BorderColor = ParseColor(value());
    } else if (arg == "--border-width") {
      settings.BorderWidth = ParseInt(value());
    } else if (arg == "--keep-original") {
      options.batch.KeepOriginal = true;
    } else if (arg == "-j" || arg == "--jobs") {
      const int32_t jobs = ParseInt(value());
      if (jobs < 1) Usage("at least one job");
      options.batch.Jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--full-decode") {
      options.batch.FullDecode = true;
    } else if (arg == "--keep-going") {
      options.keepGoing = true;
    } else if (arg == "--restore") {
      options.restore = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) options.files.emplace_back(argv[i]);
    } else if (arg.starts_with("-") && arg.size() > 1) {
      Usage("unknown option " + arg);
    } else {
      options.files.emplace_back(arg);
    }
  }
  if (options.files.empty()) Usage("no files given");
  return options;
}

// Failures go to standard error as they happen, each naming its file; with --keep-going the run
// goes on and the skipped files are listed again at the end.
class TReport : public TBatchObserver {
 public:
  TReport(const std::vector<std::filesystem::path>& files, bool keepGoing)
      : files_(files), keepGoing_(keepGoing) {}

  void FileMade(std::size_t) override {}
  TFailureChoice FileFailed(std::size_t index, const TFailure& failure) override {
    const std::string text = NamingFile(files_[index], failure.Text).English();
    std::fprintf(stderr, "%s\n", text.c_str());
    if (!keepGoing_) return TFailureChoice::Stop;
    failures_.push_back(text);
    return TFailureChoice::Skip;
  }
  const std::vector<std::string>& Failures() const { return failures_; }

 private:
  const std::vector<std::filesystem::path>& files_;
  const bool keepGoing_;
  std::vector<std::string> failures_;
};

void PrintSummary(const std::vector<std::string>& failures, std::size_t count) {
  if (failures.empty()) return;
  std::fprintf(stderr, "%zu of %zu files failed and were left as they were:\n", failures.size(),
               count);
  for (const std::string& failure : failures) std::fprintf(stderr, "  %s\n", failure.c_str());
}

int Restore(const TOptions& options) {
  const TRestoreResult result = RestoreOriginals(options.files);
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < result.Failures.size(); ++i) {
    if (result.Failures[i].empty()) continue;
    failures.push_back(NamingFile(options.files[i], result.FailureTexts[i]).English());
    std::fprintf(stderr, "%s\n", failures.back().c_str());
  }
  if (options.files.size() > 1) PrintSummary(failures, options.files.size());
  return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksToSystem();
  RaiseOpenFileLimit();
  const TOptions options = ParseArguments(argc, argv);
  if (options.restore) return Restore(options);
  const auto start = std::chrono::steady_clock::now();
  TReport report(options.files, options.keepGoing);
  const TBatchResult result = RunBatch(options.files, options.batch, report);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result.Failure) std::fprintf(stderr, "%s\n", result.Failure->Message.c_str());
  if (options.keepGoing) PrintSummary(report.Failures(), options.files.size());
  if (result.Stopped || !result.Skipped.empty()) return 1;
  std::printf("%zu files in %.3f s, %.2f files/s\n", result.Made, seconds,
              seconds > 0 ? static_cast<double>(result.Made) / seconds : 0.0);
  return 0;
}

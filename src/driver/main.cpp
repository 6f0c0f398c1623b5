// thumbwell-cli: runs the engine over files, in order, exactly as the window's GO does, without
// a window. For tests, benchmarks, scripts that feed it long lists (find, GNU parallel, a batch
// scheduler's array jobs), and anyone who wants to watch the engine work.
#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <istream>
#include <string>
#include <utility>
#include <vector>

#include "BatchRun.h"
#include "FolderWalk.h"
#include "Output.h"
#include "JPEGResizer.h"
#include "Limits.h"
#include "Presets.h"
#include "Resources.h"
#include "Restore.h"

namespace {

constexpr char kUsage[] =
    "usage: thumbwell-cli [OPTION]... [FILE]...\n"
    "Replaces each picture FILE (JPEG, HEIC, PNG, WebP, AVIF, TIFF) by its square thumbnail\n"
    "in its own format, in order, as Thumbwell's GO does; or, with --output or one format for\n"
    "all, writes each thumbnail as a new file and leaves the photographs as they are. A folder\n"
    "gives the pictures inside it and its sub-folders, in name order, as the window lists them.\n"
    "An option's value is the next argument or joined to it (--size=200, -j4).\n"
    "\n"
    "  --size SIZES         edge of the square thumbnail in pixels (200); or a width and\n"
    "                       a height (300x200); or several sizes made from one decode of\n"
    "                       each photograph (200,400,800 or 200,300x200), written as new\n"
    "                       files, never in place\n"
    "  --fit FIT            pad (the default: the whole picture inside the thumbnail, on the\n"
    "                       background), fill (the picture covers the thumbnail, cut about\n"
    "                       its centre) or smart (covers it, cut where it shows most)\n"
    "  --padding N          pixels between the picture's square and the edge (10)\n"
    "  --background RRGGBB  background colour (FFFFFF)\n"
    "  --border RRGGBB      border colour (C0C0C0)\n"
    "  --border-width N     border width in pixels (1)\n"
    "  --keep-original      keep each original as NAME_orig.EXT first\n"
    "  --output DIR         write the thumbnails into DIR instead: relative to each\n"
    "                       photograph's folder (thumbs: trip/a.jpg to trip/thumbs/a.jpg),\n"
    "                       or absolute, one folder for all; made when missing\n"
    "  --format FORMAT      same (the default: each photograph's own), jpeg, webp, avif,\n"
    "                       png, heic or tiff; a thumbnail in another format than its\n"
    "                       photograph's is a new file (a.webp), beside the photograph\n"
    "                       unless --output is given\n"
    "  --quality N          1 to 100; defaults: jpeg 90, webp 80, avif 60, heic 60\n"
    "  --name TEMPLATE      the names of new files: {name} the photograph's name without\n"
    "                       its extension, {ext} the extension, {size} (200 or 300x200),\n"
    "                       {width}, {height}; {name}.{ext} for one size, and for several\n"
    "                       {name}.{ext} and {name}@2x.{ext} for a size and its double,\n"
    "                       else {name}-{size}.{ext}; a name of yours makes new files\n"
    "  --preset NAME        take the sizes, fit, format, quality, folder and name of a\n"
    "                       preset (the window's own saved ones too); the options given\n"
    "                       beside it win\n"
    "  --list-presets       show the presets and exit\n"
    "  --keep-dates         give each thumbnail its photograph's modification time\n"
    "  --overwrite          replace a file of yours at a thumbnail's name; without it the\n"
    "                       next free numbered name is taken (a[1].jpg, a[2].jpg, ...)\n"
    "  --files-from FILE    also take the files listed in FILE, one a line (- for standard\n"
    "                       input); empty lines are passed over\n"
    "  -0, --null           the list of --files-from is separated by NUL characters, as\n"
    "                       find -print0 writes it\n"
    "  -j N, --jobs N       worker threads (default: every processor it may use)\n"
    "  --again              make a thumbnail of a file that is one Thumbwell made in place\n"
    "                       before (without it such a file is passed over, or made again\n"
    "                       from its kept original when the choices differ)\n"
    "  -q, --quiet          show no progress and no summary, only what fails\n"
    "  -v, --verbose        name each file as it is made, and each thumbnail written\n"
    "  --keep-going         go on past files that fail, those whose original could not\n"
    "                       be kept included, and list them at the end\n"
    "  --full-decode        let libjpeg decode every coefficient, even where an eighth of\n"
    "                       the picture needs fewer (same thumbnails, slower; to measure)\n"
    "  --restore            put each FILE's NAME_orig.EXT back in its place instead; only\n"
    "                       a thumbnail Thumbwell made, with the original it kept for it\n"
    "  --help               show this and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "On a terminal a progress line on standard error says how many files are done and the\n"
    "time left. Exit status: 0 when every file was made (or restored), 1 when any failed or\n"
    "the run stopped, 2 for a usage error.\n";

struct TOptions {
  TBatchOptions batch;
  bool keepGoing = false;
  bool restore = false;
  std::vector<std::filesystem::path> files;
  // --files-from ("-" for standard input), each with the place in files where its paths go, so
  // that files are taken in the order the arguments give them.
  std::vector<std::pair<std::size_t, std::string>> lists;
  bool nullSeparated = false;
  bool quiet = false;            // -q: failures only
  bool verbose = false;          // -v: each file as it is made
  bool writesElsewhere = false;  // --output or --format given
  // The choices a preset gives, and which of them the command line gave itself.
  std::string preset;
  bool sizesGiven = false, fitGiven = false, formatGiven = false, qualityGiven = false,
       outputGiven = false, nameGiven = false;
};

// The presets and what each makes, for --list-presets.
void ListPresets() {
  const auto show = [](const TPreset& preset) {
    std::string line = preset.Name + ": " + SizesName(preset.Sizes) + ", " +
                       std::string(FitName(preset.Fit)) + ", " +
                       std::string(FormatName(preset.Format));
    if (preset.Quality) line += ", quality " + std::to_string(*preset.Quality);
    if (!preset.Folder.empty()) line += ", into " + preset.Folder.string();
    if (!preset.NameTemplate.empty()) line += ", named " + preset.NameTemplate;
    if (preset.Description != nullptr) line += std::string("  (") + preset.Description + ")";
    std::printf("%s\n", line.c_str());
  };
  for (const TPreset& preset : BuiltInPresets()) show(preset);
  for (const TPreset& preset : ReadUserPresets()) show(preset);
}

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr, "thumbwell-cli: %s\nTry 'thumbwell-cli --help'.\n", problem.c_str());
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
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Short flags given together ("-qv") are taken one by one, as getopt takes them.
    if (args[i].size() > 2 && args[i][0] == '-' && args[i][1] != '-' &&
        args[i].find_first_not_of("0qv", 1) == std::string::npos) {
      args.insert(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, "-" + args[i].substr(2));
      args[i].resize(2);
    }
    std::string arg = args[i];
    // A value joined to its option, as GNU tools take it: "--size=200", "-j4".
    std::optional<std::string> joined;
    if (const std::size_t equals = arg.find('='); arg.starts_with("--") && equals != arg.npos) {
      joined = arg.substr(equals + 1);
      arg.resize(equals);
    } else if (arg.starts_with("-j") && arg.size() > 2) {
      joined = arg.substr(2);
      arg = "-j";
    }
    bool took = false;
    const auto value = [&]() -> const char* {
      took = true;
      if (joined) return joined->c_str();
      if (i + 1 >= args.size()) Usage("missing value for " + arg);
      return args[++i].c_str();
    };
    const bool known = arg.starts_with("-");
    if (arg == "--help") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (arg == "--version") {
      std::printf("thumbwell-cli %s\n", THUMBWELL_VERSION);
      std::exit(0);
    } else if (arg == "--size") {
      const std::string text = value();
      options.sizesGiven = true;
      settings.Sizes.clear();
      if (text.find_first_of(",xX") == std::string::npos) {
        // One square, as the window's Size box holds it; one that makes no thumbnail is
        // refused below, before any file is read, as GO refuses it.
        settings.Size = ParseInt(text.c_str());
      } else if (const auto sizes = SizesNamed(text)) {
        settings.Sizes = *sizes;
      } else {
        Usage("--size: " + SizesProblem(text)->English());
      }
    } else if (arg == "--fit") {
      const std::string name = value();
      const std::optional<TFit> fit = FitNamed(name);
      if (!fit) Usage("--fit: unknown fit " + name + " (pad, fill or smart)");
      settings.Fit = *fit;
      options.fitGiven = true;
    } else if (arg == "--name") {
      options.batch.Destination.NameTemplate = value();
      options.nameGiven = true;
    } else if (arg == "--preset") {
      options.preset = value();
    } else if (arg == "--list-presets") {
      ListPresets();
      std::exit(0);
    } else if (arg == "--keep-dates") {
      options.batch.KeepDates = true;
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
    } else if (arg == "--output") {
      const std::string folder = value();
      if (folder.empty()) Usage("--output needs a folder");
      options.batch.Destination.Folder = folder;
      options.writesElsewhere = true;
      options.outputGiven = true;
    } else if (arg == "--format") {
      const std::string name = value();
      const std::optional<TOutputFormat> format = FormatNamed(name);
      if (!format) {
        Usage("--format: unknown format " + name + " (same, jpeg, webp, avif, png, heic or tiff)");
      }
      settings.Format = *format;
      options.writesElsewhere = true;
      options.formatGiven = true;
    } else if (arg == "--quality") {
      settings.Quality = ParseInt(value());
      options.qualityGiven = true;
    } else if (arg == "--overwrite") {
      options.batch.Destination.Overwrite = true;
    } else if (arg == "--files-from") {
      options.lists.emplace_back(options.files.size(), value());
    } else if (arg == "-0" || arg == "--null") {
      options.nullSeparated = true;
    } else if (arg == "-j" || arg == "--jobs") {
      const int32_t jobs = ParseInt(value());
      if (jobs < 1) Usage("at least one job");
      options.batch.Jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--full-decode") {
      options.batch.FullDecode = true;
    } else if (arg == "--again") {
      options.batch.Again = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "-v" || arg == "--verbose") {
      options.verbose = true;
    } else if (arg == "--keep-going") {
      options.keepGoing = true;
    } else if (arg == "--restore") {
      options.restore = true;
    } else if (arg == "--") {
      for (++i; i < args.size(); ++i) options.files.emplace_back(args[i]);
    } else if (arg.starts_with("-") && arg.size() > 1) {
      Usage("unknown option " + arg);
    } else {
      options.files.emplace_back(args[i]);
    }
    if (known && joined && !took) Usage("option " + arg + " takes no value");
  }
  if (!options.preset.empty()) {
    const std::optional<TPreset> preset = FindPreset(options.preset, ReadUserPresets());
    if (!preset) Usage("--preset: no preset named " + options.preset + " (see --list-presets)");
    TThumbnailSettings chosen = settings;
    TDestination destination = options.batch.Destination;
    ApplyPreset(*preset, chosen, destination);
    // What the command line gave itself wins over the preset.
    if (!options.sizesGiven) {
      settings.Sizes = chosen.Sizes;
      if (settings.Sizes.size() == 1 && settings.Sizes.front().Square()) {
        settings.Size = settings.Sizes.front().Width;
        settings.Sizes.clear();
      }
    }
    if (!options.fitGiven) settings.Fit = chosen.Fit;
    if (!options.formatGiven) settings.Format = chosen.Format;
    if (!options.qualityGiven) settings.Quality = chosen.Quality;
    if (!options.outputGiven) options.batch.Destination.Folder = destination.Folder;
    if (!options.nameGiven) options.batch.Destination.NameTemplate = destination.NameTemplate;
    options.writesElsewhere =
        options.writesElsewhere ||
        !ReplacesInPlace(options.batch.Destination, settings.Format, SizesOf(settings).size());
  }
  options.writesElsewhere =
      options.writesElsewhere || settings.Sizes.size() > 1 || options.nameGiven;
  if (options.restore && options.writesElsewhere) {
    Usage(
        "--restore puts originals back in place; it takes no --output, --format, --name, "
        "preset or several sizes");
  }
  if (const auto problem =
          OutputProblem(options.batch.Destination, settings.Format, settings.Quality,
                        options.batch.KeepOriginal, SizesOf(settings))) {
    Usage(problem->English());
  }
  // A restore makes no thumbnail, whatever the sizes say.
  if (!options.restore) {
    if (const auto problem = SettingsProblem(settings)) Usage(problem->English());
  }
  if (options.nullSeparated && options.lists.empty()) Usage("-0 needs --files-from");
  return options;
}

// The paths a list holds, one a line or NUL-separated; empty ones passed over. Relative paths are
// taken from the current folder, as those on the command line are.
void ReadList(const std::string& name, bool nullSeparated,
              std::vector<std::filesystem::path>& files) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (name != "-") {
    file.open(name, std::ios::binary);
    if (!file) Usage("--files-from: cannot read " + name + ": " + std::strerror(errno));
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line, nullSeparated ? '\0' : '\n')) {
    if (!line.empty()) files.emplace_back(line);
  }
  if (in->bad()) Usage("--files-from: cannot read " + name);
}

constexpr char kProgram[] = "thumbwell-cli";

// A message on standard error, after the program's name, as GNU tools write theirs.
void Tell(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// "1 file", "2 files".
std::string Files(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " file" : " files");
}

// Failures go to standard error as they happen, each naming its file; with --keep-going the run
// goes on and the skipped files are listed again at the end. On a terminal a progress line (done,
// total, time left) stands below them, rewritten in place; -v names each file made.
class TReport : public TBatchObserver {
 public:
  TReport(const std::vector<std::filesystem::path>& files, bool keepGoing, bool progress,
          bool verbose)
      : files_(files),
        keepGoing_(keepGoing),
        progress_(progress),
        verbose_(verbose),
        start_(std::chrono::steady_clock::now()) {}
  ~TReport() override { ClearProgress(); }

  void FileMade(std::size_t index) override {
    if (verbose_) Say(files_[index].string() + ": made");
    Done(index);
  }
  void ThumbnailWritten(std::size_t index, const std::filesystem::path& thumbnail) override {
    if (verbose_) Say(files_[index].string() + ": wrote " + thumbnail.string());
  }
  void FileMadeEarlier(std::size_t index, const TMadeEarlier&) override {
    if (verbose_) Say(files_[index].string() + ": a thumbnail Thumbwell made earlier, passed over");
    Done(index);
  }
  void FileMadeFromOriginal(std::size_t index) override {
    if (verbose_) Say(files_[index].string() + ": made again from its kept original");
  }
  void FileSameAs(std::size_t index, std::size_t earlier) override {
    if (verbose_) Say(files_[index].string() + ": the same file as " + files_[earlier].string());
    Done(index);
  }
  TFailureChoice FileFailed(std::size_t index, const TFailure& failure) override {
    const std::string text = NamingFile(files_[index], failure.Text).English();
    Say(text);
    Done(index);
    if (!keepGoing_) return TFailureChoice::Stop;
    failures_.push_back(text);
    return TFailureChoice::Skip;
  }
  const std::vector<std::string>& Failures() const { return failures_; }
  void ClearProgress() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  void Say(const std::string& text) {
    ClearProgress();
    Tell(text);
  }
  // The progress line after file index, at most ten times a second and after the last file.
  void Done(std::size_t index) {
    if (!progress_) return;
    const auto now = std::chrono::steady_clock::now();
    const std::size_t done = index + 1;
    if (done < files_.size() && now - lastShown_ < std::chrono::milliseconds(100)) return;
    lastShown_ = now;
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    const auto left = static_cast<long long>(
        elapsed / static_cast<double>(done) * static_cast<double>(files_.size() - done) + 0.5);
    std::fprintf(stderr, "\r\033[K%s: %zu of %zu, %lld:%02lld left", kProgram, done, files_.size(),
                 left / 60, left % 60);
    std::fflush(stderr);
    shown_ = true;
  }

  const std::vector<std::filesystem::path>& files_;
  const bool keepGoing_;
  const bool progress_;
  const bool verbose_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastShown_{};
  bool shown_ = false;
  std::vector<std::string> failures_;
};

void PrintSummary(const std::vector<std::string>& failures, std::size_t count) {
  if (failures.empty()) return;
  Tell(count == 1 ? "1 file failed and was left as it was:"
                  : std::to_string(failures.size()) + " of " + Files(count) +
                        " failed and were left as they were:");
  for (const std::string& failure : failures) std::fprintf(stderr, "  %s\n", failure.c_str());
}

int Restore(const TOptions& options) {
  const TRestoreResult result = RestoreOriginals(options.files);
  std::vector<std::string> failures;
  for (std::size_t i = 0; i < result.Failures.size(); ++i) {
    if (result.Failures[i].empty()) continue;
    failures.push_back(NamingFile(options.files[i], result.FailureTexts[i]).English());
    Tell(failures.back());
  }
  if (options.files.size() > 1) PrintSummary(failures, options.files.size());
  return failures.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksToSystem();
  RaiseOpenFileLimit();
  TOptions options = ParseArguments(argc, argv);
  if (!options.lists.empty()) {
    std::vector<std::filesystem::path> files;
    std::size_t given = 0;
    for (const auto& [place, list] : options.lists) {
      for (; given < place; ++given) files.push_back(options.files[given]);
      ReadList(list, options.nullSeparated, files);
    }
    for (; given < options.files.size(); ++given) files.push_back(options.files[given]);
    options.files = std::move(files);
  }
  // An empty list from --files-from is a run of nothing (a share of a split list may be empty);
  // no files at all on the command line is a mistake.
  if (options.files.empty() && options.lists.empty()) Usage("no files given");
  if (options.restore) return Restore(options);
  // Folders are walked, and names taken, as the window lists them.
  const std::atomic<bool> never{false};
  TListedPaths listed =
      ListPictures(options.files, NaturalNameOrder, never, options.batch.Destination.Folder);
  if (listed.PassedOver > 0 && !options.quiet) {
    Tell(Files(listed.PassedOver) + " passed over: not a picture Thumbwell reads");
  }
  options.files = std::move(listed.Paths);
  TReport report(options.files, options.keepGoing, !options.quiet && ::isatty(STDERR_FILENO) == 1,
                 options.verbose);
  const TBatchResult result = RunBatch(options.files, options.batch, report);
  // The engine's clock: the time the run worked, a question's wait left out.
  const double seconds = std::chrono::duration<double>(result.Elapsed).count();
  report.ClearProgress();
  if (result.Failure) Tell(result.Failure->Message);
  if (result.Stopped && result.NotReached > 0) {
    Tell("stopped: " + Files(result.NotReached) + " not reached");
  }
  if (options.keepGoing) PrintSummary(report.Failures(), options.files.size());
  if (result.Stopped || !result.Skipped.empty()) return 1;
  if (!options.quiet && result.MadeEarlier > 0) {
    Tell(Files(result.MadeEarlier) +
         " passed over: thumbnails Thumbwell made earlier (--again "
         "makes them anyway)");
  }
  if (!options.quiet && result.MadeFromOriginals > 0) {
    Tell(Files(result.MadeFromOriginals) +
         (result.MadeFromOriginals == 1
              ? " made again from its kept original: a thumbnail Thumbwell made earlier with "
                "other choices"
              : " made again from their kept originals: thumbnails Thumbwell made earlier with "
                "other choices"));
  }
  if (!options.quiet) {
    std::printf("%s: %s in %.3f s, %.2f files/s\n", kProgram, Files(result.Made).c_str(), seconds,
                seconds > 0 ? static_cast<double>(result.Made) / seconds : 0.0);
  }
  return 0;
}

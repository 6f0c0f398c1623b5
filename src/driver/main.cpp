// thumbwell-bench: runs the engine over files in place, in order, exactly as the window's GO does,
// without a window. For tests, benchmarks and anyone who wants to watch the engine work.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "JPEGResizer.h"

namespace {

struct TSettings {
  int32_t size = 200;
  int32_t padding = 10;
  TColor background = clWhite;
  TColor border = clSilver;
  int32_t borderWidth = 1;
  bool keepOriginal = false;
  std::vector<std::string> files;
};

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr,
               "thumbwell-bench: %s\n"
               "usage: thumbwell-bench [--size N] [--padding N] [--background RRGGBB] "
               "[--border RRGGBB] [--border-width N] [--keep-original] FILE...\n",
               problem);
  std::exit(2);
}

int32_t ParseInt(const char* text) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
    Usage("not a whole number");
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
    if (digit < 0 || length >= 6) Usage("a colour is six hexadecimal digits");
    rgb = rgb << 4 | static_cast<uint32_t>(digit);
  }
  if (length != 6) Usage("a colour is six hexadecimal digits");
  return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

TSettings ParseArguments(int argc, char** argv) {
  TSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = [&]() -> const char* {
      if (i + 1 >= argc) Usage(("missing value for " + arg).c_str());
      return argv[++i];
    };
    if (arg == "--size") {
      settings.size = ParseInt(value());
    } else if (arg == "--padding") {
      settings.padding = ParseInt(value());
    } else if (arg == "--background") {
      settings.background = ParseColor(value());
    } else if (arg == "--border") {
      settings.border = ParseColor(value());
    } else if (arg == "--border-width") {
      settings.borderWidth = ParseInt(value());
    } else if (arg == "--keep-original") {
      settings.keepOriginal = true;
    } else if (arg == "--") {
      for (++i; i < argc; ++i) settings.files.emplace_back(argv[i]);
    } else if (arg.starts_with("--")) {
      Usage(("unknown option " + arg).c_str());
    } else {
      settings.files.push_back(arg);
    }
  }
  if (settings.files.empty()) Usage("no files given");
  return settings;
}

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksToSystem();
  const TSettings settings = ParseArguments(argc, argv);
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& file : settings.files) {
    if (settings.keepOriginal && !SaveOriginal(file)) {
      std::fprintf(stderr, "Failed to save original - exiting to avoid loss!\n");
      return 1;
    }
    try {
      CreateThumbnail(file, file, settings.size, settings.padding, fitLongerSide,
                      settings.background, settings.border, settings.borderWidth, true);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      return 1;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const auto count = settings.files.size();
  std::printf("%zu files in %.3f s, %.2f files/s\n", count, seconds,
              seconds > 0 ? static_cast<double>(count) / seconds : 0.0);
  return 0;
}

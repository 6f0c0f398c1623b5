#include "CommandLine.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "Listing.h"

namespace fs = std::filesystem;

namespace {

const char kHelp[] =
    "Usage: thumbwell [OPTION]... [FILE|FOLDER]...\n"
    "Replaces JPEG photographs by square JPEG thumbnails for a picture gallery.\n"
    "\n"
    "Lists the named JPEG files, and the JPEG files inside the named folders, in\n"
    "Thumbwell's window. Set the thumbnail's size, padding, colours and border there\n"
    "and press GO: every listed file is replaced by its thumbnail.\n"
    "\n"
    "A window running already takes the files and folders, and this start ends.\n"
    "\n"
    "  --run          make them at once with the window's settings, as GO does\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "  --             every later argument is a file or folder\n";

bool Is(const char* argument, const char* name) {
  return std::strcmp(argument, name) == 0;
}

// The path with "." steps left out. ".." steps stay: through a symbolic link they do not simply
// undo the step before them.
QByteArray Absolute(const char* argument) {
  std::error_code error;
  fs::path path = fs::absolute(fs::path(argument), error);
  if (error) path = argument;
  fs::path cleaned;
  for (const fs::path& step : path) {
    if (step != ".") cleaned /= step;
  }
  return QByteArray::fromStdString(cleaned.native());
}

}  // namespace

std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::FILE* out) {
  for (int i = 1; i < argc; ++i) {
    if (Is(argv[i], "--")) break;
    if (Is(argv[i], "-h") || Is(argv[i], "--help")) {
      std::fputs(kHelp, out);
      return 0;
    }
    if (Is(argv[i], "-v") || Is(argv[i], "--version")) {
      std::fputs("thumbwell " THUMBWELL_VERSION "\n", out);
      return 0;
    }
  }
  return std::nullopt;
}

TCommandLine ReadCommandLine(int argc, char** argv) {
  TCommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (options && Is(argument, "--")) {
      options = false;
    } else if (options && Is(argument, "--run")) {
      line.Run = true;
    } else if (options && argument[0] == '-' && argument[1] != '\0') {
      line.Problem = std::string("unknown option '") + argument + "'";
      return line;
    } else if (std::strncmp(argument, "file:", 5) == 0) {
      if (std::optional<QByteArray> path = LocalPath(argument)) line.Paths.append(*path);
    } else if (argument[0] != '\0') {
      line.Paths.append(Absolute(argument));
    }
  }
  return line;
}

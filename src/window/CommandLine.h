// thumbwell [OPTION]... [FILE|FOLDER]...: the files and folders to list at start (or to make at
// once, with --run), and the two options that answer on the terminal without opening a window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include <QByteArray>
#include <QList>

// --help or --version anywhere before "--": prints the answer to out and returns the exit status.
// Runs before the application object exists, so it needs no display.
std::optional<int> AnswerHelpOrVersion(int argc, char** argv, std::FILE* out);

struct TCommandLine {
  // The named paths as absolute paths (file: URIs taken as their local paths), in their order.
  QList<QByteArray> Paths;
  // --run: made at once with the window's settings, as GO does.
  bool Run = false;
  // Set for an option this program does not know; the program then ends with status 2.
  std::string Problem;
};

// Reads the arguments that the application object left (it takes out Qt's own, such as
// -platform). Relative paths are made absolute against the current folder.
TCommandLine ReadCommandLine(int argc, char** argv);

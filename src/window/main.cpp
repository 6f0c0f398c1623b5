#include <cstdio>

#include <QIcon>

#include "Application.h"
#include "CommandLine.h"
#include "Desktop.h"
#include "Resources.h"
#include "Settings.h"
#include "SysUtils.h"
#include "Translations.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
  ReturnLargeBlocksToSystem();
  RaiseOpenFileLimit();
  // Before the application object, which needs a display.
  if (const std::optional<int> status = AnswerHelpOrVersion(argc, argv, stdout)) return *status;
  UseOwnSettingsFolder();
  TApplication application(argc, argv);
  LoadTranslations(application);
  QApplication::setApplicationName(QStringLiteral("thumbwell"));
  QApplication::setApplicationDisplayName(QStringLiteral("Thumbwell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.thumbwell.thumbwell"));
  // The installed theme's icon where there is one; the sizes built in otherwise.
  QIcon icon;
  for (const int size : {16, 32, 48, 256})
    icon.addFile(QStringLiteral(":/icons/thumbwell-%1.png").arg(size), QSize(size, size));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("thumbwell"), icon));
  const TCommandLine line = ReadCommandLine(argc, argv);
  if (!line.Problem.empty()) {
    std::fprintf(stderr, "thumbwell: %s\nTry 'thumbwell --help' for more information.\n",
                 line.Problem.c_str());
    return 2;
  }
  // One window for every start: the bus name is taken before the window is made, and a window
  // that has it already takes the paths.
  if (!TakeBusName()) {
    const THandOver handed = HandToRunningWindow(line.Paths, line.Run);
    if (handed.Outcome == THandOver::Handed) return 0;
    if (handed.Outcome == THandOver::Refused) {
      std::fprintf(stderr, "thumbwell: %s\n", handed.Refusal.c_str());
      return 1;
    }
  }
  TForm1 Form1;
  Form1.show();
  TWindowService service(Form1);
  service.Register();
  TDesktopNotice notice(Form1);
  if (line.Run) {
    Form1.ListAndRun(line.Paths);
  } else {
    Form1.ListPaths(line.Paths);
  }
  return application.exec();
}

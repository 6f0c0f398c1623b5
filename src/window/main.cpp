#include <QIcon>

#include "Application.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
  TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("thumbwell"));
  QApplication::setApplicationDisplayName(QStringLiteral("Thumbwell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("thumbwell"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/thumbwell.png")));
  TForm1 Form1;
  Form1.show();
  return application.exec();
}

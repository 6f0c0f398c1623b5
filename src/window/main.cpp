#include <malloc.h>

#include <QIcon>

#include "Application.h"
#include "Unit1.h"

int main(int argc, char* argv[]) {
  // Large blocks (a photograph's bytes, a progressive decode's coefficients) straight from and
  // back to the system: glibc would otherwise raise its threshold after the first such block is
  // freed and keep later files' blocks on a heap that never shrinks during a batch.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  TApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("thumbwell"));
  QApplication::setApplicationDisplayName(QStringLiteral("Thumbwell"));
  QGuiApplication::setDesktopFileName(QStringLiteral("thumbwell"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/thumbwell.png")));
  TForm1 Form1;
  Form1.show();
  return application.exec();
}

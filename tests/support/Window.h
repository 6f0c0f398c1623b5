// The kit's part for the window's Qt Test suites, library thumbwell_test_kit_window: the only part
// that links Qt, so that the engine's suites stay free of it. It holds the test's main with its
// application and a settings folder of its own, a stand-in user who answers every modal box and
// dialog from the test side (so that the product just exec()s its dialogs and no test ever waits on
// a modal loop), the window's list filled, run and read, and the rest of the kit for Qt's names of
// files and colours.
//
// The kit reports its failures through GoogleTest, which runs no test in these programs: the test's
// main hands each of them on to the running Qt test, which fails as with a failed QVERIFY.
#pragma once

#include <filesystem>
#include <vector>

#include <QByteArray>
#include <QColor>
#include <QDialog>
#include <QFileDialog>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>

#include "Application.h"
#include "Bytes.h"
#include "Pictures.h"

class QLineEdit;
class QTimerEvent;
class TForm1;

// A failed QCOMPARE of two kit::Bytes shows their sizes and first bytes, not every byte of a photo.
namespace QTest {
template <>
char* toString<kit::Bytes>(const kit::Bytes& bytes);
}  // namespace QTest

namespace kit {

// ---- Files and pictures for Qt's names and colours

// A path as QFile names it, as the file system's bytes, and back.
fs::path FilePath(const QString& path);
QString QtPath(const fs::path& path);
// The path of name in a temporary folder, as QFile names it.
QString PathIn(const TempDir& folder, const QString& name);

// The kit's whole files at a path as QFile names it.
Bytes ReadFile(const QString& path);
void WriteFile(const QString& path, const Bytes& bytes);

// The bytes a QByteArray holds: text for a file that is no photograph, most often.
Bytes BytesOf(const QByteArray& bytes);

// A photograph of one colour, made with libjpeg at quality 90.
Bytes FlatJpeg(QColor color, QSize size = {300, 200});

// True when a pixel as Qt read it is within tolerance of expected in every channel.
bool Near(QRgb actual, QColor expected, int tolerance);

// ---- A stand-in user

// One modal box or dialog as it was shown.
struct ShownModal {
  const QDialog* dialog = nullptr;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool okForEnterAndEsc = false;  // a message box whose one OK button is default and escape
  QStringList buttons;            // a message box's buttons, in the order they were added
  QString defaultButton;          // and the one Enter presses
  QString escapeButton;           // and the one Esc presses
  QString pressed;                // the button the stand-in pressed
  QStringList lines;              // a failure list's lines
  QString copied;                 // the clipboard after Ctrl+A, Ctrl+C in a failure list
  QColor openedAt;                // a colour dialog's colour when it opened
  QFileDialog::FileMode fileMode = QFileDialog::AnyFile;  // a file dialog's mode
  QStringList nameFilters;                                // and its filters, the chosen one first
};

// For its lifetime, answers every modal that opens, the way qtbase's own dialog tests do: a timer
// that fires inside the dialog's exec() finds QApplication::activeModalWidget(), records what it
// shows and answers it. Message boxes get OK, or the button Press names next (its default button
// when Press is empty); a failure list has its text selected and copied, then is closed; the colour
// dialog moves to Pick (when valid) and is confirmed or cancelled as Confirm says; a file dialog
// gets Choose typed into its name field (the quoted form for several files) and is confirmed, or is
// cancelled when Choose is empty.
class ModalAnswers : public QObject {
 public:
  ModalAnswers();
  ~ModalAnswers() override;
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  QColor Pick;
  bool AddCustomColor = false;  // keeps Pick among the custom colours, as its button does
  bool Confirm = false;
  QString Choose;
  QStringList Press;
  std::vector<ShownModal> Shown;

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Answer(QDialog& dialog);

  int timer_ = 0;
};

// ---- The window's list

// Types text into a field as the user would, after clearing it.
void Retype(QLineEdit& edit, const QString& text);

// The entries' texts, in list order.
QStringList ListedTexts(const TForm1& form);

// The entries' states in list order: M made, F failed, N not run.
QString EntryStates(const TForm1& form);

// Lists paths (the file system's bytes) through the window's one road into its list and waits
// until they are in it; false when they did not come in time.
// Shows the window and makes it the active one, as a user's start does (shortcuts such as Escape
// reach an active window only); false when it never became active.
[[nodiscard]] bool ShowActive(TForm1& form);

[[nodiscard]] bool ListAndWait(TForm1& form, const QList<QByteArray>& paths);

// Presses GO (as a click would, without the mouse) and waits until the window has shown how the
// run ended; false when it did not end in time.
[[nodiscard]] bool RunAndWait(TForm1& form);

// ---- The test's process

// The settings folder of a test process: XDG_CONFIG_HOME points into a temporary folder for the
// whole run, so no test reads or writes the user's own settings, nor Qt's shared ones.
class TestSettingsFolder {
 public:
  TestSettingsFolder();
  QString ConfigHome() const { return home_; }
  // Where every ConfigHome of the run lies.
  QString Root() const;
  // The next window starts as on a first start. Each time a new folder: Qt keeps what it read of
  // a settings file by its path for the whole process.
  void Forget();

 private:
  TempDir root_;
  QString home_;
  int generation_ = 0;
};

// What the test's main sets up before the test object, in this order: the kit's failures handed on
// to Qt Test, the settings folder, and the application object with its default exception handler
// and title as the program's own main sets them up.
class WindowTestRun {
 public:
  WindowTestRun(int& argc, char** argv);
  ~WindowTestRun();
  WindowTestRun(const WindowTestRun&) = delete;
  WindowTestRun& operator=(const WindowTestRun&) = delete;

 private:
  struct FailuresHandedOn {
    FailuresHandedOn();
  };

  FailuresHandedOn failures_;
  TestSettingsFolder settings_;
  TApplication application_;
};

// The settings folder of the running test, made by KIT_WINDOW_TEST_MAIN.
TestSettingsFolder& TestSettings();

}  // namespace kit

// The main of a window suite: the run set up as above, then the Qt Test object run.
#define KIT_WINDOW_TEST_MAIN(TestClass)     \
  int main(int argc, char** argv) {         \
    kit::WindowTestRun run(argc, argv);     \
    TestClass test;                         \
    return QTest::qExec(&test, argc, argv); \
  }

// What the window's tests share: the application they run in, a settings folder of their own, and
// a stand-in user who answers every
// modal box and dialog from the test side, so that the product just exec()s its dialogs and no test
// ever waits on a modal loop.
#pragma once

#include <cstdlib>
#include <vector>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColor>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>

#include "Application.h"
#include "BackgroundRun.h"
#include "FailureList.h"
#include "Settings.h"
#include "Unit1.h"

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
// dialog moves to Pick (when valid) and is
// confirmed or cancelled as Confirm says; a file dialog gets Choose typed into its name field (the
// quoted form for several files) and is confirmed, or is cancelled when Choose is empty.
class ModalAnswers : public QObject {
 public:
  ModalAnswers() { timer_ = startTimer(5); }
  ~ModalAnswers() override { killTimer(timer_); }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  QColor Pick;
  bool AddCustomColor = false;  // keeps Pick among the custom colours, as its button does
  bool Confirm = false;
  QString Choose;
  QStringList Press;
  std::vector<ShownModal> Shown;

 protected:
  void timerEvent(QTimerEvent* event) override {
    if (event->timerId() != timer_) return;
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // A dialog once answered hides at once; until it is shown again it is not answered twice.
    if (dialog == nullptr || !dialog->isVisible()) return;
    Answer(*dialog);
  }

 private:
  void Answer(QDialog& dialog) {
    ShownModal shown;
    shown.dialog = &dialog;
    shown.title = dialog.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      shown.text = box->text();
      shown.icon = box->icon();
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      shown.okForEnterAndEsc = box->buttons().size() == 1 && ok != nullptr &&
                               box->defaultButton() == ok && box->escapeButton() == ok;
      for (const QAbstractButton* button : box->buttons()) shown.buttons << button->text();
      if (box->defaultButton() != nullptr) shown.defaultButton = box->defaultButton()->text();
      if (box->escapeButton() != nullptr) shown.escapeButton = box->escapeButton()->text();
      QAbstractButton* press = ok != nullptr ? ok : box->defaultButton();
      if (ok == nullptr && !Press.isEmpty()) {
        const QString name = Press.takeFirst();
        for (QAbstractButton* button : box->buttons()) {
          if (button->text() == name) press = button;
        }
      }
      shown.pressed = press != nullptr ? press->text() : QString();
      Shown.push_back(shown);
      if (press != nullptr) {
        press->click();
      } else {
        box->reject();
      }
      return;
    }
    if (auto* list = qobject_cast<TFailureList*>(&dialog)) {
      shown.text = list->Heading();
      shown.lines = list->List().toPlainText().split(QLatin1Char('\n'));
      QApplication::clipboard()->clear();
      list->List().setFocus();
      QTest::keyClick(&list->List(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(&list->List(), Qt::Key_C, Qt::ControlModifier);
      shown.copied = QApplication::clipboard()->text();
      Shown.push_back(shown);
      list->accept();
      return;
    }
    if (auto* colors = qobject_cast<QColorDialog*>(&dialog)) {
      shown.openedAt = colors->currentColor();
      if (Pick.isValid()) colors->setCurrentColor(Pick);
      if (AddCustomColor) {
        for (auto* button : colors->findChildren<QPushButton*>()) {
          if (button->text() == QColorDialog::tr("&Add to Custom Colors")) button->click();
        }
      }
      Shown.push_back(shown);
      Confirm ? colors->accept() : colors->reject();
      return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(&dialog)) {
      shown.fileMode = files->fileMode();
      shown.nameFilters = files->nameFilters();
      shown.nameFilters.removeAll(files->selectedNameFilter());
      shown.nameFilters.prepend(files->selectedNameFilter());
      Shown.push_back(shown);
      auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (Choose.isEmpty() || name == nullptr) {
        files->reject();
        return;
      }
      name->setText(Choose);
      static_cast<QDialog*>(files)->accept();  // QFileDialog checks the names as for OK
      return;
    }
    Shown.push_back(shown);
    dialog.reject();
  }

  int timer_ = 0;
};

// The settings folder of a test process: XDG_CONFIG_HOME points into a temporary folder for the
// whole run, so no test reads or writes the user's own settings, nor Qt's shared ones.
class TestSettingsFolder {
 public:
  TestSettingsFolder() { Forget(); }
  QString ConfigHome() const { return home_; }
  // Where every ConfigHome of the run lies.
  QString Root() const { return root_.path(); }
  // The next window starts as on a first start. Each time a new folder: Qt keeps what it read of
  // a settings file by its path for the whole process.
  void Forget() {
    home_ = root_.filePath(QString::number(++generation_));
    QDir().mkpath(home_);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_));
    UseOwnSettingsFolder();
  }

 private:
  QTemporaryDir root_;
  QString home_;
  int generation_ = 0;
};

// The settings folder of the running test, made by THUMBWELL_TEST_MAIN.
inline TestSettingsFolder*& TestSettings() {
  static TestSettingsFolder* folder = nullptr;
  return folder;
}

inline QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// A photograph of one colour, made with libjpeg through Qt's JPEG writer.
inline void MakeJpeg(const QString& path, QColor color, QSize size = {300, 200}) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(color);
  QVERIFY(image.save(path, "JPG", 90));
}

inline bool Near(QRgb actual, QColor expected, int tolerance) {
  return std::abs(qRed(actual) - expected.red()) <= tolerance &&
         std::abs(qGreen(actual) - expected.green()) <= tolerance &&
         std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

// Types text into a field as the user would, after clearing it.
inline void Retype(QLineEdit& edit, const QString& text) {
  edit.setFocus();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClicks(&edit, text);
}

inline QStringList ListedTexts(const TForm1& form) {
  QStringList texts;
  for (int i = 0; i < form.TntListBox1->count(); ++i) texts << form.TntListBox1->item(i)->text();
  return texts;
}

// A photograph of noise, which takes a while to decode, as a camera's file does; made once and
// copied, so that many of them are quick to make.
inline QByteArray NoisyJpeg(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  QRandomGenerator random(7);
  for (int y = 0; y < size.height(); ++y) {
    auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) row[x] = random.generate() | 0xFF000000u;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPG", 90);
  return bytes;
}

// Presses GO (as a click would, without the mouse) and waits until the window has shown how the
// run ended; false when it did not end in time.
[[nodiscard]] inline bool RunAndWait(TForm1& form) {
  QSignalSpy ended(&form, &TForm1::RunEnded);
  form.TntButton1Click();
  return !ended.isEmpty() || ended.wait(60000);
}

// The entries' states in list order: M made, F failed, N not run.
inline QString EntryStates(const TForm1& form) {
  QString states;
  for (int i = 0; i < form.TntListBox1->count(); ++i) {
    const TEntryState state = form.EntryState(i);
    states += state == TEntryState::Made ? 'M' : state == TEntryState::Failed ? 'F' : 'N';
  }
  return states;
}

// Lists paths through the window's one road into its list and waits until they are in it.
[[nodiscard]] inline bool ListAndWait(TForm1& form, const QList<QByteArray>& paths) {
  QSignalSpy listed(&form, &TForm1::Listed);
  form.ListPaths(paths);
  return listed.wait(10000);
}

// The test's main: the application object with its default exception handler and title, as the
// program's own main sets them up, and a settings folder of the test's own.
#define THUMBWELL_TEST_MAIN(TestClass)                                    \
  int main(int argc, char** argv) {                                       \
    TestSettingsFolder settings;                                          \
    TestSettings() = &settings;                                           \
    TApplication application(argc, argv);                                 \
    QApplication::setApplicationDisplayName(QStringLiteral("Thumbwell")); \
    TestClass test;                                                       \
    return QTest::qExec(&test, argc, argv);                               \
  }

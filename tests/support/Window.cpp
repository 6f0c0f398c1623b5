/*
 * Drives the window and its dialogs from inside the test process. While a dialog's exec() holds up
 * the test's own code, the timer of ModalAnswers still fires in the nested event loop, records the
 * dialog and answers it. The list helpers start work through the form and run the event loop until
 * a signal arrives or the time is up. WindowTestRun prepares the process and publishes its
 * settings folder through a file-wide pointer, so TestSettings works only while that object lives.
 */
#include "Window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimerEvent>

#include "FailureList.h"
#include "Settings.h"
#include "EntryList.h"
#include "Unit1.h"

namespace QTest {
template <>
char* toString<kit::Bytes>(const kit::Bytes& bytes) {
  // toHexRepresentation stops after a few dozen bytes.
  const QByteArray text =
      QByteArray::number(qulonglong(bytes.size())) + " bytes: " +
      QByteArray(QTest::toHexRepresentation(reinterpret_cast<const char*>(bytes.data()),
                                            qsizetype(bytes.size())));
  // Qt Test frees the result with delete[], which matches qstrdup; a pointer into text would
  // dangle.
  return qstrdup(text.constData());
}
}  // namespace QTest

namespace kit {
namespace {

// Hands every failure the kit reports through GoogleTest on to the running Qt test. Outside a Qt
// test function there is none to fail, and the whole program stops instead.
class FailuresToQtTest : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    if (QTest::currentTestFunction() == nullptr) qFatal("%s", result.message());
    // A failure without a known place has no file name, and this file's name then stands in.
    QTest::qFail(result.message(), result.file_name() != nullptr ? result.file_name() : __FILE__,
                 result.line_number());
  }
};

// Not owned: points to the settings_ member of the living WindowTestRun and is null outside its
// lifetime.
TestSettingsFolder* runningSettings = nullptr;

}  // namespace

// Converts through QFile's encoding, so that std::filesystem gets the same bytes QFile would open,
// also for names beyond ASCII.
fs::path FilePath(const QString& path) {
  return fs::path(QFile::encodeName(path).toStdString());
}

QString QtPath(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString PathIn(const TempDir& folder, const QString& name) {
  return QtPath(folder.Path()) + QLatin1Char('/') + name;
}

Bytes ReadFile(const QString& path) {
  return ReadFile(FilePath(path));
}

void WriteFile(const QString& path, const Bytes& bytes) {
  WriteFile(FilePath(path), bytes);
}

Bytes BytesOf(const QByteArray& bytes) {
  return Bytes(bytes.begin(), bytes.end());
}

Bytes FlatJpeg(QColor color, QSize size) {
  // QColor::rgb() carries alpha in the top byte and the recipe takes 0xRRGGBB, so 0xFF804020
  // becomes 0x804020.
  return MakeJpeg({.width = size.width(),
                   .height = size.height(),
                   .pattern = Pattern::Flat,
                   .fill = color.rgb() & 0xFFFFFFu});
}

// The bound is inclusive: with tolerance 3, a channel of 130 passes against 127 and 131 does not.
// Alpha is not compared.
bool Near(QRgb actual, QColor expected, int tolerance) {
  return std::abs(qRed(actual) - expected.red()) <= tolerance &&
         std::abs(qGreen(actual) - expected.green()) <= tolerance &&
         std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

// The timer repeats every 5 ms for the object's whole lifetime, so one object can answer several
// dialogs in turn.
ModalAnswers::ModalAnswers() : timer_(startTimer(5)) {}

ModalAnswers::~ModalAnswers() {
  killTimer(timer_);
}

void ModalAnswers::timerEvent(QTimerEvent* event) {
  if (event->timerId() != timer_) return;
  // The cast gives null when no modal is open and also when the modal is not a QDialog, which is
  // then left alone.
  auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // A dialog once answered hides at once; until it is shown again it is not answered twice.
  if (dialog == nullptr || !dialog->isVisible()) return;
  Answer(*dialog);
}

// Each branch stores its record before it answers, because the answer runs connected slots at
// once. The record keeps just the dialog's address, which may outlast the dialog. The branches are
// tried by type, and each returns once it has answered.
void ModalAnswers::Answer(QDialog& dialog) {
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
    // An OK button wins and leaves Press untouched. A box without one uses up the next name, so
    // two such boxes with Press {A, B} get A, then B. The name must equal the button's text, with
    // any & in it; one that matches nothing is used up too, and the default button is pressed.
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
      // With no button to press, rejecting still ends exec(), so the test does not hang.
      box->reject();
    }
    return;
  }
  if (auto* list = qobject_cast<TFailureList*>(&dialog)) {
    shown.text = list->Heading();
    // An empty text splits into one empty line, not into none.
    shown.lines = list->List().toPlainText().split(QLatin1Char('\n'));
    // Emptied first, so that copied cannot show text from an earlier copy when the shortcuts do
    // nothing.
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
    // The button stores the current colour, so Pick has to be set before the click. It is found by
    // its caption in QColorDialog's own translation.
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
    // Moves the selected filter to the front: {A, B, C} with B selected becomes {B, A, C}.
    shown.nameFilters.removeAll(files->selectedNameFilter());
    shown.nameFilters.prepend(files->selectedNameFilter());
    Shown.push_back(shown);
    // The field is looked up by its object name in Qt's own widget dialog. Where there is none,
    // the dialog is cancelled as for an empty Choose.
    auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (Choose.isEmpty() || name == nullptr) {
      files->reject();
      return;
    }
    name->setText(Choose);
    // accept() is protected in QFileDialog but public in QDialog; being virtual, it still runs
    // QFileDialog's version.
    static_cast<QDialog*>(files)->accept();  // QFileDialog checks the names as for OK
    return;
  }
  // Any other dialog is recorded by its title and rejected, so that its exec() ends too.
  Shown.push_back(shown);
  dialog.reject();
}

// Key presses, unlike setText, pass through validators and emit textEdited. The Backspace matters
// for an empty text, where keyClicks sends nothing and the old content would stay.
void Retype(QLineEdit& edit, const QString& text) {
  edit.setFocus();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_Backspace);
  QTest::keyClicks(&edit, text);
}

QStringList ListedTexts(const TForm1& form) {
  QStringList texts;
  for (int i = 0; i < form.TntListBox1->count(); ++i) texts << form.TntListBox1->item(i)->text();
  return texts;
}

// Row i of the list is taken to be entry i, so rows made, failed and not run give "MFN".
QString EntryStates(const TForm1& form) {
  QString states;
  for (int i = 0; i < form.TntListBox1->count(); ++i) {
    const TEntryState state = form.Entries->State(i);
    states += state == TEntryState::Made ? 'M' : state == TEntryState::Failed ? 'F' : 'N';
  }
  return states;
}

bool ShowActive(TForm1& form) {
  form.show();
  form.activateWindow();
  return QTest::qWaitForWindowActive(&form);
}

bool ListAndWait(TForm1& form, const QList<QByteArray>& paths) {
  // The spy must exist before the call. Its wait() only sees signals emitted after it begins, so
  // Listed has to come from the event loop.
  QSignalSpy listed(&form, &TForm1::Listed);
  form.ListPaths(paths);
  return listed.wait(10000);
}

bool RunAndWait(TForm1& form) {
  QSignalSpy ended(&form, &TForm1::RunEnded);
  form.TntButton1Click();
  // A run may end within the click itself. wait() would then miss the signal and sit out its 60
  // seconds, so the spy is checked first.
  return !ended.isEmpty() || ended.wait(60000);
}

TestSettingsFolder::TestSettingsFolder() {
  Forget();
}

QString TestSettingsFolder::Root() const {
  return QtPath(root_.Path());
}

void TestSettingsFolder::Forget() {
  // The constructor makes Root()/1 and the next call Root()/2; earlier folders are left in place.
  home_ = Root() + QLatin1Char('/') + QString::number(++generation_);
  QDir().mkpath(home_);
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_));
  UseOwnSettingsFolder();
}

WindowTestRun::FailuresHandedOn::FailuresHandedOn() {
  // Qt Test reports each failure; GoogleTest's own printer would report it a second time.
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  // Release hands the printer over to the caller, who must delete it; Append gives the new
  // listener to GoogleTest.
  delete listeners.Release(listeners.default_result_printer());
  listeners.Append(new FailuresToQtTest);
}

// Members are built in declaration order, so XDG_CONFIG_HOME already points to the test's folder
// when the application object is made. Moving settings_ behind application_ would break that.
WindowTestRun::WindowTestRun(int& argc, char** argv) : application_(argc, argv) {
  QApplication::setApplicationDisplayName(QStringLiteral("Thumbwell"));
  runningSettings = &settings_;
}

WindowTestRun::~WindowTestRun() {
  // Cleared before the members go, so that a late TestSettings() stops with a message instead of
  // returning a destroyed folder.
  runningSettings = nullptr;
}

TestSettingsFolder& TestSettings() {
  if (runningSettings == nullptr) qFatal("no settings folder: the test's main is not the kit's");
  return *runningSettings;
}

}  // namespace kit

// The window as a native Wayland client: the list, the clipboard both ways and GO on Qt's wayland
// platform. wayland_session.sh runs this suite under a headless sway of its own, with a virtual
// keyboard (wtype's) on the compositor's seat, so that the window gets the keyboard focus from the
// compositor as a user's window does, and with wl-clipboard for the other programs' side of the
// clipboard.
//
// What a headless compositor leaves out: its seat has no pointer (wtype adds a keyboard; nothing
// packaged adds a pointer), so no click and no drag comes through it. GO is pressed as
// kit::RunAndWait presses it, and a drop under Wayland is not checked: a drag starts with
// wl_data_device.start_drag, which takes the serial of a pointer button held down, and no program
// here can get one. Drops as Qt hands them to the window are WindowTest's and FilesInTest's, on the
// offscreen platform.
#include <memory>

#include <QClipboard>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include "Unit1.h"
#include "Window.h"

using kit::EntryStates;
using kit::ListAndWait;
using kit::ListedTexts;
using kit::TempDir;

// Under LeakSanitizer (scripts/test.sh's ASan build), what Qt 6.4's Wayland plugin leaves at exit:
// the compositor's globals it bound, what its shell integration connected, what Mesa's EGL (which
// it sets up) made once, and the QMimeData that QClipboard::setMimeData took over, which its
// Wayland clipboard never deletes. Theirs, not the window's, whose leaks the offscreen suites
// find. Stacks are unwound in full (libwayland and Mesa have no frame pointers for the fast
// unwinder), so that these can be told apart from ours.
extern "C" const char* __lsan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WaylandClient.so\n"
         "leak:QtWaylandClient::\n"
         "leak:libEGL_mesa.so\n"
         "leak:QMimeData::QMimeData\n"
         "leak:QMimeData::setData\n";
}

namespace {

// Generous: the compositor, the window and the tools are all separate processes.
constexpr int kWaitMs = 20000;

QByteArray UriList(const QStringList& paths) {
  QByteArray lines;
  for (const QString& path : paths) lines += QUrl::fromLocalFile(path).toEncoded() + "\r\n";
  return lines;
}

// What another program gets when it pastes text/uri-list now (wl-paste asks the compositor, as
// any program would); empty when there is nothing to paste. The events go on meanwhile: when the
// window's own copy is pasted, the window itself writes it to wl-paste.
QByteArray PastedElsewhere() {
  QProcess paste;
  paste.start(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline"), QStringLiteral("--type"),
                                           QStringLiteral("text/uri-list")});
  if (!QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, kWaitMs)) {
    paste.kill();
    paste.waitForFinished();
    return {};
  }
  if (paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0) return {};
  return paste.readAllStandardOutput();
}

bool ClipboardHolds(const QByteArray& uris) {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data != nullptr && data->data(QStringLiteral("text/uri-list")) == uris;
}

// Counts the presses of a key that came through the compositor: Qt Test's own key events carry no
// scan code.
class CompositorKeys : public QObject {
 public:
  explicit CompositorKeys(Qt::Key key) : key_(key) { qApp->installEventFilter(this); }
  int Presses = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* press = static_cast<QKeyEvent*>(event);
      if (press->key() == key_ && press->nativeScanCode() != 0) ++Presses;
    }
    return false;
  }

 private:
  Qt::Key key_;
};

// A press of Shift through the compositor's seat (wtype's virtual keyboard), which gives the window
// the serial of a real input event; false when none came in time. A new virtual keyboard's first
// keys can come before its keymap has reached the window and be lost, so a press that never
// arrives is tried again.
bool PressShiftThroughCompositor() {
  CompositorKeys shift(Qt::Key_Shift);
  for (int attempt = 0; attempt < 5 && shift.Presses == 0; ++attempt) {
    QProcess wtype;
    wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"),
                                          QStringLiteral("-k"), QStringLiteral("Shift_L")});
    if (!wtype.waitForFinished(kWaitMs)) return false;
    if (QTest::qWaitFor([&] { return shift.Presses > 0; }, kWaitMs / 4)) break;
  }
  return shift.Presses > 0;
}

// Ctrl+V on the list, as the user presses it; false when nothing was listed in time.
bool PasteAndWait(TForm1& form) {
  QSignalSpy listed(&form, &TForm1::Listed);
  form.TntListBox1->setFocus();
  QTest::keyClick(form.TntListBox1, Qt::Key_V, Qt::ControlModifier);
  return !listed.isEmpty() || listed.wait(kWaitMs);
}

}  // namespace

class WaylandTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void listsPastesAndMakesThumbnails();

 private:
  QString Path(const QString& name) const { return kit::PathIn(*folder_, name); }

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<TForm1> form_;
  QProcess copier_;
};

void WaylandTest::initTestCase() {
  // No quiet fallback to another platform: the session asked for wayland and nothing else.
  QCOMPARE(QGuiApplication::platformName(), QStringLiteral("wayland"));
  if (QStandardPaths::findExecutable(QStringLiteral("wl-copy")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty())
    QSKIP("wl-clipboard is not installed (scripts/deps.sh installs it)");
}

void WaylandTest::init() {
  kit::TestSettings().Forget();
  folder_ = std::make_unique<TempDir>();
  const QColor colours[] = {Qt::red, Qt::darkGreen, Qt::blue, Qt::darkYellow};
  const QSize sizes[] = {{640, 480}, {480, 640}, {300, 200}, {200, 300}};
  for (int i = 0; i < 4; ++i)
    kit::WriteFile(Path(QStringLiteral("%1.jpg").arg(QChar('a' + i))),
                   kit::FlatJpeg(colours[i], sizes[i]));
  form_ = std::make_unique<TForm1>();
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  // Qt cannot ask a Wayland compositor for the focus (qWaitForWindowActive only waits for the
  // window to be shown there): the window is active once the compositor's keyboard enters it.
  QTRY_VERIFY_WITH_TIMEOUT(form_->isActiveWindow(), kWaitMs);
}

void WaylandTest::cleanup() {
  form_.reset();
  // What the test copied is no longer offered: the compositor would ask this process for it.
  QGuiApplication::clipboard()->clear();
  if (copier_.state() != QProcess::NotRunning) {
    copier_.kill();
    copier_.waitForFinished(kWaitMs);
  }
  folder_.reset();
}

void WaylandTest::listsPastesAndMakesThumbnails() {
  TForm1& form = *form_;
  QVERIFY(ListAndWait(form, {QFile::encodeName(Path("a.jpg")), QFile::encodeName(Path("b.jpg"))}));
  QCOMPARE(ListedTexts(form), QStringList({Path("a.jpg"), Path("b.jpg")}));

  // The window's own copy, as after the user's Ctrl+C: Qt offers it to the compositor with the
  // serial of the last key or button that came from the compositor, which takes it only when the
  // serial is one it gave, so other programs can paste it. Qt Test's events have none; copied
  // after them alone, the offer goes with serial 0, the compositor refuses it (wl-paste finds no
  // selection) and only this process sees what it copied. And without the keyboard focus the
  // window is not active and takes no Ctrl+V at all: its shortcuts go to the active window.
  QVERIFY2(PressShiftThroughCompositor(), "no key came through the compositor's seat");
  const QByteArray ownCopy = UriList({Path("c.jpg")});
  auto* copied = new QMimeData;
  copied->setData(QStringLiteral("text/uri-list"), ownCopy);
  QGuiApplication::clipboard()->setMimeData(copied);
  QTRY_COMPARE_WITH_TIMEOUT(PastedElsewhere(), ownCopy, kWaitMs);
  QVERIFY(PasteAndWait(form));
  QCOMPARE(ListedTexts(form), QStringList({Path("a.jpg"), Path("b.jpg"), Path("c.jpg")}));

  // Files another program copied: the compositor hands its offer to the window that has the
  // keyboard focus, and Ctrl+V reads them from that program through the compositor.
  const QByteArray otherCopy = UriList({Path("d.jpg")});
  copier_.start(QStringLiteral("wl-copy"),
                {QStringLiteral("--foreground"), QStringLiteral("--type"),
                 QStringLiteral("text/uri-list"), QString::fromUtf8(otherCopy)});
  QVERIFY2(copier_.waitForStarted(kWaitMs), qPrintable(copier_.errorString()));
  QTRY_VERIFY_WITH_TIMEOUT(ClipboardHolds(otherCopy), kWaitMs);
  QVERIFY(PasteAndWait(form));
  QCOMPARE(ListedTexts(form),
           QStringList({Path("a.jpg"), Path("b.jpg"), Path("c.jpg"), Path("d.jpg")}));

  QVERIFY(kit::RunAndWait(form));
  QCOMPARE(EntryStates(form), QStringLiteral("MMMM"));
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
    QCOMPARE(QImageReader(Path(name)).size(), QSize(200, 200));
  QVERIFY2(form.StatusText->text().startsWith("Done in "), qPrintable(form.StatusText->text()));

  // The window as it draws itself on this platform, kept beside the session's screenshots.
  const QImage grabbed = form.grab().toImage();
  QVERIFY(!grabbed.isNull());
  QCOMPARE(grabbed.size(), form.size() * form.devicePixelRatioF());
  QSet<QRgb> colours;
  for (int y = 0; y < grabbed.height(); y += 4)
    for (int x = 0; x < grabbed.width(); x += 4) colours.insert(grabbed.pixel(x, y));
  QVERIFY2(colours.size() > 8, "the grabbed window is all but blank");
  QDir().mkpath(QFileInfo(QStringLiteral(WAYLAND_GRAB_PNG)).path());
  QVERIFY(grabbed.save(QStringLiteral(WAYLAND_GRAB_PNG)));
}

KIT_WINDOW_TEST_MAIN(WaylandTest)
#include "WaylandTest.moc"

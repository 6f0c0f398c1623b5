// GO over real JPEG files on disk: what a run does to the files and to the list, the boxes of a
// run that fails, a window that stays alive while it runs and can stop it; and the default
// exception handler that shows what any handler lets through.
#include <filesystem>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QUrl>

#include "BackgroundRun.h"
#include "BatchRun.h"
#include "EntryList.h"
#include "FailureList.h"
#include "FileCalls.h"
#include "OutputDialog.h"
#include "PreviewRender.h"
#include "ProgressBar.h"
#include "RunController.h"
#include "SpinEdit.h"
#include "SysUtils.h"
#include "TntEdit.h"
#include "Unit1.h"
#include "Window.h"

using kit::Bytes;
using kit::BytesOf;
using kit::EntryStates;
using kit::FlatJpeg;
using kit::ListAndWait;
using kit::ListedTexts;
using kit::ModalAnswers;
using kit::Near;
using kit::ReadFile;
using kit::RunAndWait;
using kit::ShownModal;
using kit::TempDir;
using kit::WriteFile;

namespace {

QString FailedToSaveOriginal() {
  return QString::fromUtf8(kFailedToSaveOriginal.data(),
                           static_cast<qsizetype>(kFailedToSaveOriginal.size()));
}

// Throws from its event handler, as a handler of the window would.
class Thrower : public QObject {
 public:
  explicit Thrower(std::string message) : message_(std::move(message)) {}
  // The exception leaves event() and travels up through QCoreApplication::sendEvent, so it is
  // caught only by what the application itself puts around event delivery.
  bool event(QEvent*) override { throw Exception(TText::Verbatim(message_)); }

 private:
  std::string message_;
};

// A photograph of noise takes a while to decode, so that a run of these lasts long enough to be
// watched, stopped and clicked at.
constexpr int kNoisyWidth = 1920;
constexpr int kNoisyHeight = 1440;
// ListLongRun numbers its files with two digits, p00.jpg to p47.jpg. From 100 on the names would
// grow to three digits, and nothingChangesTheListDuringARun, which takes the first three
// characters as the stem, would look for the wrong copies.
constexpr int kLongRun = 48;

// a.jpg, c.jpg and e.jpg are photographs; x.jpg is not one, y.jpg is empty.
const QStringList kFailingNames{"a.jpg", "x.jpg", "c.jpg", "y.jpg", "e.jpg"};
// The reason alone, without the path: the entry keeps it in this form, while a box puts the path
// and ": " before it.
const QMap<QString, QString> kFailingReasons{{"x.jpg", "This is not a JPEG file (JPEG error #53)."},
                                             {"y.jpg", "The file is empty (JPEG error #42)."}};

// Counts what happens while a run goes on.
class RunWatcher : public QObject {
 public:
  // Watches from two sides: an event filter on the bar sees its paint events, and a timer shows
  // that the event loop still turns.
  explicit RunWatcher(TForm1& form) : form_(form) {
    form.PB1->installEventFilter(this);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // Counted only while the batch runs, since the timer also fires before GO and after the end,
      // and those ticks would prove nothing.
      if (form_.Runs->Batch().Running()) ++TimerFires;
    });
    // An interval of 0 fires whenever the event loop has handled its waiting events, so a loop
    // that is blocked for the whole run leaves the count at 0.
    timer_.start(0);
  }
  int TimerFires = 0;
  int BarPaints = 0;
  int HighestPaintedPosition = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && form_.Runs->Batch().Running()) {
      ++BarPaints;
      // The highest value is kept because the bar goes back to 0 at the end of a run; the last
      // painted position would not show that it had advanced.
      HighestPaintedPosition = std::max(HighestPaintedPosition, form_.PB1->Position());
    }
    // Returning false passes the event on, so the bar still paints itself and handles everything
    // else as usual.
    return false;
  }

 private:
  // Not owned: the form must outlive the watcher. A watcher that is local to a test does, since
  // the form goes only in cleanup().
  TForm1& form_;
  QTimer timer_;
};

}  // namespace

class BatchRunTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void goRuns_data();
  void goRuns();
  void aPhotoAndALinkToItAreOneFile_data();
  void aPhotoAndALinkToItAreOneFile();
  void settingsReachTheEngine_data();
  void settingsReachTheEngine();
  void failingFiles_data();
  void failingFiles();
  void goTwiceMakesEachThumbnailOnce();
  void newFilesAreMadeAgainForOtherChoices();
  void aFolderListedAgainKnowsItsThumbnails_data();
  void aFolderListedAgainKnowsItsThumbnails();
  void aFailedCopyIsSkippedOnlyForItself();
  void failuresInTheUsersLanguage();
  void settingsThatMakeNoThumbnailRunNothing_data();
  void settingsThatMakeNoThumbnailRunNothing();
  void aStoppedRunKeepsTheMarksItDidNotReach();
  void nameThatIsNotUtf8KeepsItsBytes();
  void repeatedNamesAreCountedAsFilesAndEntries_data();
  void repeatedNamesAreCountedAsFilesAndEntries();
  void theQuestionsAnswers_data();
  void theQuestionsAnswers();
  void aQuestionsWaitIsNotTheRunsTime();
  void skipAllLikeThisSkipsOnlyTheSameReason();

  void windowStaysAliveDuringARun();
  void secondGoDuringARunDoesNothing_data();
  void secondGoDuringARunDoesNothing();
  void nothingChangesTheListDuringARun_data();
  void nothingChangesTheListDuringARun();
  void stops_data();
  void stops();

  void defaultHandler_data();
  void defaultHandler();

 private:
  QString Path(const QString& name) const { return kit::PathIn(*folder_, name); }
  void List(const QStringList& names);
  // kLongRun photographs of noise, listed; their names.
  QStringList ListLongRun();
  // kFailingNames written and listed; their bytes by name.
  QMap<QString, Bytes> ListFailing();
  // The run controller on a list of its own, without the window: the test answers its questions.
  struct BareRun;
  // Clicks GO and waits until the window has shown how the run ended.
  bool ClickGoAndWait() {
    QSignalSpy ended(form_.get(), &TForm1::RunEnded);
    QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
    return !ended.isEmpty() || ended.wait(60000);
  }

  // Declared before the form, so that the form is destroyed first in the destructor too, as in
  // cleanup().
  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<TForm1> form_;
  // The application's double-click interval as init() found it, for cleanup() to put back.
  int doubleClickInterval_ = 0;
};

void BatchRunTest::init() {
  // Forgotten before the form is made, so that the form starts without settings left by an earlier
  // test; several tests count on the start-up values, such as thumbnails of 200 by 200 pixels.
  kit::TestSettings().Forget();
  doubleClickInterval_ = QGuiApplication::styleHints()->mouseDoubleClickInterval();
  folder_ = std::make_unique<TempDir>();
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
}

// The form goes before the folder, so that no window is left working on files that are being
// deleted. The interval belongs to the whole application, and stops() shortens it, so it is
// restored here even when a check ended the test early.
void BatchRunTest::cleanup() {
  form_.reset();
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(doubleClickInterval_);
  folder_.reset();
}

void BatchRunTest::List(const QStringList& names) {
  QList<QByteArray> paths;
  for (const QString& name : names) paths << QFile::encodeName(Path(name));
  QVERIFY(ListAndWait(*form_, paths));
  // Entries are counted, not files: a path given twice makes two entries, and goRuns relies on
  // that.
  QCOMPARE(form_->TntListBox1->count(), names.size());
}

QStringList BatchRunTest::ListLongRun() {
  // Encoded once and written to every file. All originals therefore have the same bytes, and the
  // tests can compare any file or copy with the first one read before the run.
  const Bytes photo = kit::Photo(kNoisyWidth, kNoisyHeight);
  QStringList names;
  for (int i = 0; i < kLongRun; ++i) {
    names << QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
    WriteFile(Path(names.back()), photo);
  }
  List(names);
  return names;
}

QMap<QString, Bytes> BatchRunTest::ListFailing() {
  QMap<QString, Bytes> before;
  // The photographs are alike, so the bytes returned tell a changed file from an untouched one but
  // not one photograph from another.
  for (const char* name : {"a.jpg", "c.jpg", "e.jpg"}) before[name] = FlatJpeg(Qt::blue);
  before["x.jpg"] = BytesOf("not a photograph");
  before["y.jpg"] = Bytes{};
  for (const QString& name : kFailingNames) WriteFile(Path(name), before[name]);
  List(kFailingNames);
  return before;
}

void BatchRunTest::goRuns_data() {
  QTest::addColumn<QStringList>("listed");
  QTest::addColumn<bool>("keep");
  QTest::addColumn<QString>("earlierCopy");  // an "_orig" file present before the run
  QTest::addColumn<QString>("stoppedAt");    // "Failed to save original ..." named this file, and
                                             // the user stopped there
  QTest::addColumn<QString>("states");
  QTest::addColumn<QStringList>("replaced");
  QTest::addColumn<QStringList>("untouched");
  QTest::addColumn<QStringList>("copies");  // each a byte-identical copy of its original
  QTest::addColumn<QStringList>("absent");
  QTest::addColumn<QStringList>("counts");  // the status line after its first line

  const QStringList abc{"a.jpg", "b.jpg", "c.jpg"};
  const QStringList threeMade{"3 made", "0 skipped"};
  QTest::newRow("three files with their originals kept")
      << abc << true << ""
      << ""
      << "MMM" << abc << QStringList{} << QStringList{"a_orig.jpg", "b_orig.jpg", "c_orig.jpg"}
      << QStringList{} << threeMade;
  QTest::newRow("a copy of the second exists: the run stops before it")
      << abc << true << "b_orig.jpg"
      << "b.jpg"
      << "MFN" << QStringList{"a.jpg"} << QStringList{"b.jpg", "c.jpg"} << QStringList{"a_orig.jpg"}
      << QStringList{"c_orig.jpg"}
      << QStringList{"1 made", "0 skipped", "1 failed", "1 entry not reached"};
  QTest::newRow("originals not kept")
      << abc << false << ""
      << ""
      << "MMM" << abc << QStringList{} << QStringList{}
      << QStringList{"a_orig.jpg", "b_orig.jpg", "c_orig.jpg"} << threeMade;
  // One file, made once: every entry of it is made, and counted beside the files.
  QTest::newRow("a path listed twice is made once")
      << QStringList{"a.jpg", "b.jpg", "a.jpg"} << false << ""
      << ""
      << "MMM" << QStringList{"a.jpg", "b.jpg"} << QStringList{} << QStringList{}
      << QStringList{"a_orig.jpg", "b_orig.jpg"} << QStringList{"2 made (3 entries)", "0 skipped"};
  QTest::newRow("a path listed twice with originals kept is made once")
      << QStringList{"a.jpg", "a.jpg"} << true << ""
      << ""
      << "MM" << QStringList{"a.jpg"} << QStringList{} << QStringList{"a_orig.jpg"} << QStringList{}
      << QStringList{"1 made (2 entries)", "0 skipped"};
  QTest::newRow("an empty list") << QStringList{} << true << ""
                                 << ""
                                 << "" << QStringList{} << QStringList{} << QStringList{}
                                 << QStringList{} << QStringList{};
  QTest::newRow("a non-ASCII name")
      << QStringList{QString::fromUtf8("Bl\xC3\xBCte 1.JPG")} << true << ""
      << ""
      << "M" << QStringList{QString::fromUtf8("Bl\xC3\xBCte 1.JPG")} << QStringList{}
      << QStringList{QString::fromUtf8("Bl\xC3\xBCte 1_orig.JPG")} << QStringList{}
      << QStringList{"1 made", "0 skipped"};
}

void BatchRunTest::aPhotoAndALinkToItAreOneFile_data() {
  QTest::addColumn<bool>("keep");
  QTest::newRow("originals not kept") << false;
  QTest::newRow("originals kept") << true;
}

// A photograph listed directly and through a symbolic link is one file: made once, both entries
// made, and no thumbnail of its thumbnail.
void BatchRunTest::aPhotoAndALinkToItAreOneFile() {
  QFETCH(bool, keep);
  const Bytes photo = FlatJpeg(Qt::red);
  WriteFile(Path("a.jpg"), photo);
  WriteFile(Path("same.jpg"), photo);
  QVERIFY(QFile::link(Path("a.jpg"), Path("link.jpg")));
  List({"a.jpg", "link.jpg", "same.jpg"});
  form_->keeper->setChecked(keep);
  ModalAnswers user;
  QVERIFY(ClickGoAndWait());
  QVERIFY2(user.Shown.empty(), user.Shown.empty() ? "" : qPrintable(user.Shown[0].text));
  QCOMPARE(EntryStates(*form_), "MMM");
  QCOMPARE(ReadFile(Path("a.jpg")), ReadFile(Path("same.jpg")));
  QCOMPARE(QFileInfo(Path("link.jpg")).symLinkTarget(), Path("a.jpg"));
  QCOMPARE(form_->TntListBox1->item(1)->toolTip(),
           Path("link.jpg") + "\nMade with " + Path("a.jpg") +
               ", the same file under another name.");
  if (keep) {
    QCOMPARE(ReadFile(Path("a_orig.jpg")), photo);
    QVERIFY(!QFile::exists(Path("link_orig.jpg")));
  }
}

void BatchRunTest::goRuns() {
  QFETCH(QStringList, listed);
  QFETCH(bool, keep);
  QFETCH(QString, earlierCopy);
  QFETCH(QString, stoppedAt);
  QFETCH(QString, states);
  QFETCH(QStringList, replaced);
  QFETCH(QStringList, untouched);
  QFETCH(QStringList, copies);
  QFETCH(QStringList, absent);
  QFETCH(QStringList, counts);

  const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
  QMap<QString, Bytes> originals;
  for (const QString& name : listed) {
    if (originals.contains(name)) continue;
    const Bytes photo = FlatJpeg(colors[originals.size() % 3]);
    WriteFile(Path(name), photo);
    originals[name] = photo;
  }
  const Bytes earlier = BytesOf("an earlier copy");
  if (!earlierCopy.isEmpty()) WriteFile(Path(earlierCopy), earlier);
  List(listed);
  form_->keeper->setChecked(keep);
  ModalAnswers user;
  user.Press = QStringList{"Stop"};

  QVERIFY(ClickGoAndWait());

  if (!stoppedAt.isEmpty()) {
    // Asked while the run waits, naming the file whose original could not be kept and why; Stop
    // ends the run there.
    QCOMPARE(user.Shown.size(), 1u);
    QCOMPARE(user.Shown[0].text, Path(stoppedAt) + ": " + FailedToSaveOriginal() + " The name \"" +
                                     Path(earlierCopy) + "\" is taken by another file.");
    QCOMPARE(user.Shown[0].title, "Thumbwell");
    QCOMPARE(user.Shown[0].icon, QMessageBox::Critical);
    QCOMPARE(user.Shown[0].pressed, "Stop");
    QVERIFY(!user.Shown[0].buttons.contains("Skip all failing files"));
    QCOMPARE(user.Shown[0].escapeButton, "Stop");
  } else {
    QVERIFY2(user.Shown.empty(), user.Shown.empty() ? "" : qPrintable(user.Shown[0].text));
  }
  // Back at the start whether the run finished or stopped: the summary tells how far it got.
  QCOMPARE(form_->PB1->Position(), 0);
  // The entries the run takes.
  QCOMPARE(form_->PB1->Max(), listed.size());
  QVERIFY2(form_->PB1->maximum() > form_->PB1->minimum(), "the bar must not turn into a busy one");
  QCOMPARE(EntryStates(*form_), states);
  if (!listed.isEmpty()) {
    QStringList status = form_->StatusText->text().split('\n');
    const QString first = status.takeFirst();
    QVERIFY2(first.startsWith(stoppedAt.isEmpty() ? "Done in " : "Stopped after "),
             qPrintable(first));
    QCOMPARE(status, counts);
  }
  for (const QString& name : replaced) {
    QCOMPARE(QImageReader(Path(name)).size(), QSize(200, 200));
  }
  for (const QString& name : untouched) QCOMPARE(ReadFile(Path(name)), originals[name]);
  for (const QString& copy : copies) {
    const QString original = QString(copy).replace("_orig", "");
    QCOMPARE(ReadFile(Path(copy)), originals[original]);
  }
  for (const QString& name : absent) QVERIFY2(!QFile::exists(Path(name)), qPrintable(name));
  if (!earlierCopy.isEmpty()) QCOMPARE(ReadFile(Path(earlierCopy)), earlier);
  // A run leaves the list as it was.
  QCOMPARE(form_->TntListBox1->count(), listed.size());
}
void BatchRunTest::settingsReachTheEngine_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("padding");
  QTest::addColumn<QString>("background");  // typed into its field; empty: left as at start-up
  QTest::addColumn<QString>("border");
  QTest::addColumn<QString>("borderWidth");
  QTest::addColumn<int>("edge");
  QTest::addColumn<QPoint>("inPadding");
  QTest::addColumn<QColor>("borderSeen");
  QTest::addColumn<QColor>("backgroundSeen");
  QTest::addColumn<int>("tolerance");

  // At start-up the border is silver, as its swatch and its field show.
  QTest::newRow("start-up settings")
      << "200"
      << "10"
      << ""
      << ""
      << "1" << 200 << QPoint(4, 4) << QColor(0xC0, 0xC0, 0xC0) << QColor(Qt::white) << 12;
  QTest::newRow("typed settings") << "120"
                                  << "10"
                                  << "0000FF"
                                  << "FF0000"
                                  << "3" << 120 << QPoint(6, 6) << QColor(Qt::red)
                                  << QColor(Qt::blue) << 48;
}

void BatchRunTest::settingsReachTheEngine() {
  QFETCH(QString, size);
  QFETCH(QString, padding);
  QFETCH(QString, background);
  QFETCH(QString, border);
  QFETCH(QString, borderWidth);
  QFETCH(int, edge);
  QFETCH(QPoint, inPadding);
  QFETCH(QColor, borderSeen);
  QFETCH(QColor, backgroundSeen);
  QFETCH(int, tolerance);

  WriteFile(Path("a.jpg"), FlatJpeg(Qt::green));
  List({"a.jpg"});
  // No copy is needed here, as only the thumbnail is looked at.
  form_->keeper->setChecked(false);
  form_->SpinEdit1->SetText(size);
  form_->SpinEdit2->SetText(padding);
  form_->SpinEdit3->SetText(borderWidth);
  // An empty column must not be typed: that would change the field, and the start-up row is about
  // a field nobody has touched.
  if (!background.isEmpty()) form_->TntEdit1->SetText(background);
  if (!border.isEmpty()) form_->TntEdit2->SetText(border);

  QVERIFY(RunAndWait(*form_));

  const QImage thumbnail(Path("a.jpg"));
  QCOMPARE(thumbnail.size(), QSize(edge, edge));
  QVERIFY(Near(thumbnail.pixel(0, 0), borderSeen, tolerance));
  // The middle of the right side, for example (119, 60) at an edge of 120. Together with the
  // corner it shows that the border also reaches the far side at the size asked for.
  QVERIFY(Near(thumbnail.pixel(edge - 1, edge / 2), borderSeen, tolerance));
  QVERIFY(Near(thumbnail.pixel(inPadding), backgroundSeen, tolerance));
  // The centre must still show the photograph, so that a square filled with border and background
  // alone does not pass.
  QVERIFY(Near(thumbnail.pixel(edge / 2, edge / 2), QColor(Qt::green), tolerance));
}

void BatchRunTest::failingFiles_data() {
  QTest::addColumn<bool>("keep");
  QTest::addColumn<QStringList>("answers");  // pressed in the boxes, in order; none: the default
  QTest::addColumn<QStringList>("asked");    // the files whose box was shown
  QTest::addColumn<QString>("states");
  QTest::addColumn<QStringList>("skipped");  // the summary's files
  QTest::addColumn<QStringList>("counts");   // the status line after its first line

  const QString skip = "Skip this file";
  const QString skipAll = "Skip all failing files";
  const QStringList allSkipped{"3 made", "2 skipped"};
  // A stopped run counts the file it failed at beside the red cross, and what it did not reach.
  QTest::newRow("Stop ends the run at the first")
      << false << QStringList{"Stop"} << QStringList{"x.jpg"} << "MFNNN" << QStringList{}
      << QStringList{"1 made", "0 skipped", "1 failed", "3 entries not reached"};
  QTest::newRow("Skip this file, each time")
      << false << QStringList{skip, skip} << QStringList{"x.jpg", "y.jpg"} << "MFMFM"
      << QStringList{"x.jpg", "y.jpg"} << allSkipped;
  QTest::newRow("Skip all failing files asks once")
      << false << QStringList{skipAll} << QStringList{"x.jpg"} << "MFMFM"
      << QStringList{"x.jpg", "y.jpg"} << allSkipped;
  QTest::newRow("Skip, then Stop at the next")
      << false << QStringList{skip, "Stop"} << QStringList{"x.jpg", "y.jpg"} << "MFMFN"
      << QStringList{"x.jpg"}
      << QStringList{"2 made", "1 skipped", "1 failed", "1 entry not reached"};
  QTest::newRow("originals kept: a skipped file leaves no copy")
      << true << QStringList{skipAll} << QStringList{"x.jpg"} << "MFMFM"
      << QStringList{"x.jpg", "y.jpg"} << allSkipped;
}

void BatchRunTest::failingFiles() {
  QFETCH(bool, keep);
  QFETCH(QStringList, answers);
  QFETCH(QStringList, asked);
  QFETCH(QString, states);
  QFETCH(QStringList, skipped);
  QFETCH(QStringList, counts);

  const QMap<QString, Bytes> before = ListFailing();
  const QStringList& names = kFailingNames;
  const QMap<QString, QString>& reasons = kFailingReasons;
  form_->keeper->setChecked(keep);
  ModalAnswers user;
  user.Press = answers;

  QVERIFY(ClickGoAndWait());

  QCOMPARE(EntryStates(*form_), states);
  // Back at the start after skipped files, as after a stop.
  QCOMPARE(form_->PB1->Position(), 0);
  const QString stoppedAt = states.contains('N') ? names[states.indexOf('N') - 1] : QString();
  for (int i = 0; i < names.size(); ++i) {
    const QString& name = names[i];
    switch (states[i].toLatin1()) {
      case 'M':
        QCOMPARE(QImageReader(Path(name)).size(), QSize(200, 200));
        QCOMPARE(QFile::exists(Path(QString(name).replace(".jpg", "_orig.jpg"))), keep);
        break;
      case 'F':
        // Left byte-identical, without a copy, and the entry tells why beside its path.
        QCOMPARE(ReadFile(Path(name)), before[name]);
        QVERIFY(!QFile::exists(Path(QString(name).replace(".jpg", "_orig.jpg"))));
        QCOMPARE(form_->Entries->Reason(i), reasons[name]);
        QCOMPARE(form_->TntListBox1->item(i)->toolTip(), Path(name) + "\n" + reasons[name]);
        break;
      default:
        QCOMPARE(ReadFile(Path(name)), before[name]);
        QCOMPARE(form_->TntListBox1->item(i)->toolTip(), Path(name));
        break;
    }
  }

  QCOMPARE(user.Shown.size(), asked.size() + (skipped.isEmpty() ? 0 : 1));
  for (int i = 0; i < asked.size(); ++i) {
    const ShownModal& box = user.Shown[i];
    QCOMPARE(box.text, Path(asked[i]) + ": " + reasons[asked[i]]);
    QCOMPARE(box.title, "Thumbwell");
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons.size(), 3);
    for (const char* choice : {"Stop", "Skip this file", "Skip all failing files"})
      QVERIFY2(box.buttons.contains(choice), qPrintable(box.buttons.join(", ")));
    QCOMPARE(box.escapeButton, "Stop");
  }
  if (!skipped.isEmpty()) {
    // One summary at the end lists exactly the skipped files, as text that copies whole.
    const ShownModal& summary = user.Shown.back();
    QCOMPARE(summary.title, "Thumbwell");
    QStringList lines;
    for (const QString& name : skipped) lines << Path(name) + ": " + reasons[name];
    QCOMPARE(summary.lines, lines);
    QCOMPARE(summary.copied, lines.join('\n'));
  }
  QStringList status = form_->StatusText->text().split('\n');
  const QString first = status.takeFirst();
  QVERIFY2(first.startsWith(stoppedAt.isEmpty() ? "Done in " : "Stopped after "),
           qPrintable(first));
  QCOMPARE(status, counts);
}

// A file whose original could not be kept is asked about by itself, even after "Skip all failing
// files": skipped, it is left as it was beside the other file that has its copy's name.
void BatchRunTest::aFailedCopyIsSkippedOnlyForItself() {
  const Bytes photo = FlatJpeg(Qt::red);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) WriteFile(Path(name), photo);
  WriteFile(Path("x.jpg"), BytesOf("not a photograph"));
  const Bytes someoneElses = BytesOf("someone else's file");
  WriteFile(Path("b_orig.jpg"), someoneElses);
  List({"a.jpg", "x.jpg", "b.jpg", "c.jpg"});
  form_->keeper->setChecked(true);
  ModalAnswers user;
  user.Press = QStringList{"Skip all failing files", "Skip this file"};

  QVERIFY(ClickGoAndWait());

  QCOMPARE(EntryStates(*form_), "MFFM");
  const QString notKept = Path("b.jpg") + ": " + FailedToSaveOriginal() + " The name \"" +
                          Path("b_orig.jpg") + "\" is taken by another file.";
  QCOMPARE(user.Shown.size(), 3u);
  QCOMPARE(user.Shown[1].text, notKept);
  QVERIFY2(!user.Shown[1].buttons.contains("Skip all failing files"),
           qPrintable(user.Shown[1].buttons.join(", ")));
  QCOMPARE(user.Shown[2].lines,
           (QStringList{Path("x.jpg") + ": " + kFailingReasons["x.jpg"], notKept}));
  QCOMPARE(ReadFile(Path("b.jpg")), photo);
  QCOMPARE(ReadFile(Path("b_orig.jpg")), someoneElses);
  QCOMPARE(QImageReader(Path("c.jpg")).size(), QSize(200, 200));
  QCOMPARE(ReadFile(Path("c_orig.jpg")), photo);
}

namespace {

// A translation of the engine's texts, as a German one would give them.
class StandInTranslator : public QTranslator {
 public:
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char*, int) const override {
    if (QByteArrayView(context) != "Failure") return {};
    static const QMap<QByteArray, QString> kGerman{
        {"%1: %2", "%1 \u2013 %2"},
        {"This is not a JPEG file (JPEG error #%1).", "Keine JPEG-Datei (JPEG-Fehler Nr. %1)."},
        {"Failed to save original - exiting to avoid loss! %1",
         "Original nicht gesichert \u2013 Abbruch, damit nichts verloren geht! %1"},
        {"The name \"%1\" is taken by another file.",
         "Der Name \u201E%1\u201C geh\u00F6rt schon einer anderen Datei."},
        {"A padding of %1 leaves no room for the picture in a size of %2",
         "Ein Abstand von %1 l\u00E4sst in der Gr\u00F6\u00DFe %2 keinen Platz f\u00FCr das Bild"},
    };
    return kGerman.value(source);
  }
};

}  // namespace

// The engine's texts are shown as the installed translation has them, a reason inside a message
// translated in turn, and paths and numbers filled in as they are.
void BatchRunTest::failuresInTheUsersLanguage() {
  StandInTranslator german;
  QVERIFY(QCoreApplication::installTranslator(&german));
  const Bytes photo = FlatJpeg(Qt::red);
  WriteFile(Path("b.jpg"), photo);
  WriteFile(Path("b_orig.jpg"), BytesOf("someone else's file"));
  WriteFile(Path("x.jpg"), BytesOf("not a photograph"));
  List({"x.jpg", "b.jpg"});
  form_->keeper->setChecked(true);
  ModalAnswers user;
  user.Press = QStringList{"Skip this file", "Stop"};
  const bool ran = ClickGoAndWait();
  QCoreApplication::removeTranslator(&german);
  QVERIFY(ran);

  QCOMPARE(user.Shown.size(), 3u);  // the two questions, then the list of the skipped one
  QCOMPARE(user.Shown[0].text,
           Path("x.jpg") + QString::fromUtf8(" \u2013 Keine JPEG-Datei (JPEG-Fehler Nr. 53)."));
  QCOMPARE(form_->Entries->Reason(0), QString::fromUtf8("Keine JPEG-Datei (JPEG-Fehler Nr. 53)."));
  QCOMPARE(user.Shown[1].text,
           Path("b.jpg") +
               QString::fromUtf8(" \u2013 Original nicht gesichert \u2013 Abbruch, "
                                 "damit nichts verloren geht! Der Name \u201E") +
               Path("b_orig.jpg") +
               QString::fromUtf8("\u201C geh\u00F6rt schon einer anderen Datei."));
  QCOMPARE(ReadFile(Path("b.jpg")), photo);
}

void BatchRunTest::settingsThatMakeNoThumbnailRunNothing_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<bool>("german");  // with a translation installed
  QTest::addColumn<QString>("status");

  QTest::newRow("size 0") << "0" << false
                          << "The size 0 is smaller than a thumbnail can be: at least 1 pixel a "
                             "side.";
  QTest::newRow("no room for the picture")
      << "20" << false << "A padding of 10 leaves no room for the picture in a size of 20.";
  QTest::newRow("larger than memory holds")
      << "99999" << false
      << "The size 99999 is larger than a thumbnail can be: a picture in memory holds at most "
         "357913941 pixels.";
  QTest::newRow("in the user's language")
      << "20" << true
      << QString::fromUtf8(
             "Ein Abstand von 10 l\u00E4sst in der Gr\u00F6\u00DFe 20 keinen Platz f\u00FCr das "
             "Bild.");
}

// GO with settings that can make no thumbnail runs nothing and asks nothing: the status line says
// which choice is wrong, in the user's language.
void BatchRunTest::settingsThatMakeNoThumbnailRunNothing() {
  QFETCH(QString, size);
  QFETCH(bool, german);
  QFETCH(QString, status);
  const Bytes photo = FlatJpeg(Qt::red);
  for (const char* name : {"a.jpg", "b.jpg"}) WriteFile(Path(name), photo);
  List({"a.jpg", "b.jpg"});
  form_->SpinEdit1->SetText(size);
  StandInTranslator translation;
  if (german) QVERIFY(QCoreApplication::installTranslator(&translation));
  ModalAnswers user;
  const bool ended = ClickGoAndWait();
  QCoreApplication::removeTranslator(&translation);
  QVERIFY(ended);

  QCOMPARE(form_->StatusText->text(), status);
  QCOMPARE(user.Shown.size(), 0u);
  QCOMPARE(EntryStates(*form_), "NN");
  QCOMPARE(form_->PB1->Position(), 0);
  for (const char* name : {"a.jpg", "b.jpg"}) QCOMPARE(ReadFile(Path(name)), photo);
  QCOMPARE(QDir(kit::QtPath(folder_->Path())).entryList(QDir::Files | QDir::Hidden),
           (QStringList{"a.jpg", "b.jpg"}));
  // Put right, the same entries run; the second press is not the end of a double click.
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
  form_->SpinEdit1->SetText("200");
  QVERIFY(ClickGoAndWait());
  QCOMPARE(EntryStates(*form_), "MM");
}

void BatchRunTest::goTwiceMakesEachThumbnailOnce() {
  const Bytes a = FlatJpeg(Qt::red);
  for (const char* name : {"a.jpg", "c.jpg"}) WriteFile(Path(name), a);
  WriteFile(Path("x.jpg"), BytesOf("not a photograph"));
  List({"a.jpg", "x.jpg", "c.jpg"});
  ModalAnswers user;
  user.Press = QStringList{"Skip this file"};
  QVERIFY(ClickGoAndWait());
  QCOMPARE(EntryStates(*form_), "MFM");
  const Bytes madeA = ReadFile(Path("a.jpg"));
  const Bytes madeC = ReadFile(Path("c.jpg"));
  // Cleared so that the checks below see only the boxes of the next run.
  user.Shown.clear();

  // The failed file is put right; GO runs it alone, and the made ones stay as they are (a second
  // run of them would have stopped at their "_orig" copies).
  WriteFile(Path("x.jpg"), FlatJpeg(Qt::green));
  // Waits past the double-click interval, so that the next click counts as one of its own and not
  // as the second half of a double click.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  QVERIFY(ClickGoAndWait());
  QVERIFY(user.Shown.empty());
  QCOMPARE(EntryStates(*form_), "MMM");
  // Only x.jpg was left to run, so the bar counts one file and not the three that are listed.
  QCOMPARE(form_->PB1->Max(), 1);
  QCOMPARE(QImageReader(Path("x.jpg")).size(), QSize(200, 200));
  QCOMPARE(ReadFile(Path("a.jpg")), madeA);
  QCOMPARE(ReadFile(Path("c.jpg")), madeC);
  // The copy still holds the photograph and not the first thumbnail. The test never touches the
  // keeper box, so keeping originals is how the window starts.
  QCOMPARE(ReadFile(Path("a_orig.jpg")), a);

  // Nothing is left to run.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  // A run with nothing to take must still report its end, or this would wait in vain.
  QVERIFY(ClickGoAndWait());
  QVERIFY(user.Shown.empty());
  QCOMPARE(form_->PB1->Max(), 0);
  QCOMPARE(form_->StatusText->text(), "Nothing to run: every entry is made.");
  QCOMPARE(ReadFile(Path("a.jpg")), madeA);
}

// An entry whose thumbnails are new files is made again once the choices differ from those it was
// made with, and shows so; one whose photograph was replaced is made for good, whatever the
// choices (a thumbnail of it would be one of a thumbnail).
void BatchRunTest::newFilesAreMadeAgainForOtherChoices() {
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
  const Bytes red = FlatJpeg(Qt::red);
  for (const char* name : {"a.jpg", "b.jpg"}) WriteFile(Path(name), red);
  form_->keeper->setChecked(false);
  List({"a.jpg"});
  QVERIFY(ClickGoAndWait());
  const Bytes madeA = ReadFile(Path("a.jpg"));
  QCOMPARE(QImageReader(Path("a.jpg")).size(), QSize(200, 200));

  TOutputDialog& choices = *form_->OutputChoices;
  choices.FolderButton->setChecked(true);
  kit::Retype(*choices.FolderEdit, "thumbs");
  choices.OverwriteBox->setChecked(true);
  QCOMPARE(EntryStates(*form_), "M");
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("b.jpg"))}));
  QVERIFY(ClickGoAndWait());
  QCOMPARE(form_->PB1->Max(), 1);
  QCOMPARE(EntryStates(*form_), "MM");
  QCOMPARE(QImageReader(Path("thumbs/b.jpg")).size(), QSize(200, 200));

  // Other sizes: b's thumbnail is not what GO would make now. Back as they were, it is again.
  kit::Retype(*choices.SizesEdit, "120");
  QCOMPARE(EntryStates(*form_), "MN");
  QVERIFY(form_->TntListBox1->item(1)->icon().cacheKey() !=
          form_->TntListBox1->item(0)->icon().cacheKey());
  kit::Retype(*choices.SizesEdit, "");
  QCOMPARE(EntryStates(*form_), "MM");
  kit::Retype(*choices.SizesEdit, "120");

  QVERIFY(ClickGoAndWait());
  QCOMPARE(form_->PB1->Max(), 1);
  QCOMPARE(EntryStates(*form_), "MM");
  QCOMPARE(QImageReader(Path("thumbs/b.jpg")).size(), QSize(120, 120));
  QCOMPARE(ReadFile(Path("b.jpg")), red);
  QCOMPARE(ReadFile(Path("a.jpg")), madeA);
  QVERIFY(!QFile::exists(Path("thumbs/a.jpg")));

  QVERIFY(ClickGoAndWait());
  QCOMPARE(form_->PB1->Max(), 0);
  QCOMPARE(form_->StatusText->text(), "Nothing to run: every entry is made.");
}

// A folder listed again after a run, in a window started anew: its thumbnails show as made
// earlier as soon as they are listed, and GO passes over them without a question. Other choices
// make them again from their kept originals, which stay as they are; where no original was kept,
// GO passes over them still.
void BatchRunTest::aFolderListedAgainKnowsItsThumbnails_data() {
  QTest::addColumn<bool>("keep");
  QTest::newRow("originals kept") << true;
  QTest::newRow("originals not kept") << false;
}

void BatchRunTest::aFolderListedAgainKnowsItsThumbnails() {
  QFETCH(bool, keep);
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(0);
  const QString album = Path("album");
  QVERIFY(QDir().mkpath(album));
  const Bytes photo = FlatJpeg(Qt::red);
  for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) WriteFile(album + "/" + name, photo);
  form_->keeper->setChecked(keep);
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(album)}));
  QVERIFY(ClickGoAndWait());
  QCOMPARE(EntryStates(*form_), "MMM");
  const Bytes made = ReadFile(album + "/p1.jpg");

  // Closed and started again: the list is empty, the folder listed anew.
  form_.reset();
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(album)}));
  QCOMPARE(ListedTexts(*form_).size(), 3);  // the kept originals are not listed
  QCOMPARE(EntryStates(*form_), "MMM");
  const QString p1 = album + "/p1.jpg";
  QCOMPARE(form_->TntListBox1->item(0)->toolTip(),
           p1 + "\nMade earlier: a thumbnail Thumbwell made, passed over.");
  ModalAnswers user;
  QVERIFY(ClickGoAndWait());
  QVERIFY(user.Shown.empty());
  QCOMPARE(form_->StatusText->text(), "Nothing to run: every entry is made.");
  QCOMPARE(ReadFile(p1), made);

  form_->SpinEdit1->SetText("120");
  if (!keep) {
    QCOMPARE(EntryStates(*form_), "MMM");
    QCOMPARE(form_->TntListBox1->item(0)->toolTip(),
             p1 + "\nMade earlier with other choices; its original was not kept, so GO passes "
                  "over it.");
    QVERIFY(ClickGoAndWait());
    QCOMPARE(ReadFile(p1), made);
    return;
  }
  QCOMPARE(EntryStates(*form_), "NNN");
  QCOMPARE(form_->TntListBox1->item(0)->toolTip(),
           p1 + "\nMade earlier with other choices: GO makes it again from its kept original.");
  QVERIFY(ClickGoAndWait());
  QVERIFY(user.Shown.empty());
  QCOMPARE(EntryStates(*form_), "MMM");
  QCOMPARE(form_->StatusText->text().split('\n').mid(1, 2),
           (QStringList{"3 made", "3 of them again from kept originals"}));
  // From the photograph: its red reaches the picture's left edge, where a thumbnail of the
  // thumbnail would show the first one's white padding.
  const QImage remade(p1);
  QCOMPARE(remade.size(), QSize(120, 120));
  QVERIFY(Near(remade.pixel(12, 60), QColor(Qt::red), 48));
  for (const char* name : {"p1_orig.jpg", "p2_orig.jpg", "p3_orig.jpg"}) {
    QCOMPARE(ReadFile(album + "/" + name), photo);
  }
  // Made again from its original, it is made again for the choices after these too; shown not
  // run so, its original is still put back.
  form_->SpinEdit1->SetText("200");
  QCOMPARE(EntryStates(*form_), "NNN");
  QSignalSpy restored(form_.get(), &TForm1::Restored);
  form_->TntListBox1->clearSelection();
  QTest::keyClick(form_->TntListBox1, Qt::Key_Z, Qt::ControlModifier);
  QVERIFY(restored.wait(20000));
  QVERIFY(user.Shown.empty());
  QCOMPARE(ReadFile(p1), photo);
  QVERIFY(!QFile::exists(album + "/p1_orig.jpg"));
  QCOMPARE(EntryStates(*form_), "NNN");
}

// A second run stops at the first failed file again: the failed file it never reached keeps its
// mark and its reason.
void BatchRunTest::aStoppedRunKeepsTheMarksItDidNotReach() {
  ListFailing();
  ModalAnswers user;
  user.Press = QStringList{"Skip all failing files"};
  QVERIFY(ClickGoAndWait());
  QCOMPARE(EntryStates(*form_), "MFMFM");
  user.Shown.clear();

  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  // x.jpg asks again: "Skip all failing files" holds for one run and is not remembered for the
  // next.
  user.Press = QStringList{"Stop"};
  QVERIFY(ClickGoAndWait());

  // One box only: nothing was skipped before the stop, so no summary follows.
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, Path("x.jpg") + ": " + kFailingReasons["x.jpg"]);
  QCOMPARE(EntryStates(*form_), "MFMFM");
  // Entry 3 is y.jpg. Its mark comes from the first run, and clearing all marks when the second
  // run starts would lose it.
  QCOMPARE(form_->Entries->Reason(3), kFailingReasons["y.jpg"]);
  QCOMPARE(form_->TntListBox1->item(3)->toolTip(), Path("y.jpg") + "\n" + kFailingReasons["y.jpg"]);
  QCOMPARE(form_->PB1->Position(), 0);
  QVERIFY(form_->StatusText->text().startsWith("Stopped after "));
}

void BatchRunTest::windowStaysAliveDuringARun() {
  ListLongRun();
  // A window that is not exposed gets no paint events, and the bar would then seem never to have
  // been painted.
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  RunWatcher watcher(*form_);
  QSignalSpy finished(&form_->Runs->Batch(), &TBackgroundRun::Finished);

  QTest::mouseClick(form_->TntButton1, Qt::LeftButton);

  // GO has returned to the event loop while the run goes on.
  QVERIFY(form_->Runs->Running());
  QCOMPARE(form_->TntButton1->text(), "Stop");
  QVERIFY(form_->TntButton1->isEnabled());
  QVERIFY(!form_->SpinEdit1->isEnabled());
  QVERIFY(!form_->keeper->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() != nullptr);
  QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
  // Set as soon as GO has returned, before the event loop has turned again.
  QCOMPARE(form_->PB1->Max(), kLongRun);
  QVERIFY(finished.wait(60000));

  QVERIFY2(watcher.TimerFires > 0, "no timer fired during the run");
  QVERIFY2(watcher.BarPaints > 0, "the bar was not painted during the run");
  QVERIFY2(watcher.HighestPaintedPosition > 0, "the bar did not advance during the run");
  QCOMPARE(finished.size(), 1);
  // The first argument of the first signal: the result the batch hands over at its end.
  QVERIFY(!finished[0][0].value<TBatchResult>().Stopped);
  // Polled, because the batch reports its end before the window need have finished its own part;
  // the checks below are about the window after that.
  QTRY_VERIFY(!form_->Runs->Running());
  QCOMPARE(form_->TntButton1->text(), "GO");
  QVERIFY(form_->SpinEdit1->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  QCOMPARE(form_->PB1->Position(), 0);
  QCOMPARE(EntryStates(*form_), QString(kLongRun, 'M'));
}

void BatchRunTest::secondGoDuringARunDoesNothing_data() {
  QTest::addColumn<int>("way");
  QTest::newRow("a double click") << 0;
  QTest::newRow("a second click at once") << 1;
  QTest::newRow("Enter twice on the focused button") << 2;
}

void BatchRunTest::secondGoDuringARunDoesNothing() {
  QFETCH(int, way);
  const QStringList names = ListLongRun();
  const Bytes photo = ReadFile(Path(names[0]));
  form_->keeper->setChecked(true);
  ModalAnswers user;
  // Two signals are counted: the batch's own end and the window's. A second run would show up in
  // either.
  QSignalSpy finished(&form_->Runs->Batch(), &TBackgroundRun::Finished);
  QSignalSpy ended(form_.get(), &TForm1::RunEnded);

  switch (way) {
    case 0:
      // As a desktop delivers one: a click, then a double-click event for the second press.
      QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
      QTest::mouseDClick(form_->TntButton1, Qt::LeftButton);
      // A Qt button acts on the release, so without this the second press would never become a
      // click.
      QTest::mouseRelease(form_->TntButton1, Qt::LeftButton);
      break;
    case 1:
      QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
      QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
      break;
    default:
      form_->TntButton1->setFocus();
      QTest::keyClick(form_->TntButton1, Qt::Key_Return);
      QTest::keyClick(form_->TntButton1, Qt::Key_Return);
      break;
  }
  QVERIFY(ended.wait(60000));

  // One run, to its end; a second would have stopped at the first "_orig" copy with a box.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  QCOMPARE(finished.size(), 1);
  QVERIFY(!finished[0][0].value<TBatchResult>().Stopped);
  QCOMPARE(ended.size(), 1);
  QVERIFY(user.Shown.empty());
  QCOMPARE(EntryStates(*form_), QString(kLongRun, 'M'));
  for (const QString& name : names) {
    // The copies must hold the photographs. A second run over finished files would have had
    // thumbnails to copy.
    QCOMPARE(ReadFile(Path(QString(name).replace(".jpg", "_orig.jpg"))), photo);
    QCOMPARE(QImageReader(Path(name)).size(), QSize(200, 200));
  }
}

void BatchRunTest::nothingChangesTheListDuringARun_data() {
  QTest::addColumn<int>("way");
  QTest::newRow("Delete on selected entries") << 0;
  QTest::newRow("a drop") << 1;
  QTest::newRow("a paste of copied files") << 2;
  QTest::newRow("Ctrl+Z restoring originals") << 3;
  QTest::newRow("removing made entries") << 4;
  QTest::newRow("Ctrl+O, the file dialog") << 5;
}

void BatchRunTest::nothingChangesTheListDuringARun() {
  QFETCH(int, way);
  const QStringList names = ListLongRun();
  WriteFile(Path("other.jpg"), FlatJpeg(Qt::red));
  QSignalSpy made(&form_->Runs->Batch(), &TBackgroundRun::FileMade);
  QSignalSpy ended(form_.get(), &TForm1::RunEnded);
  QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
  // Waits for the first finished file, so that the run is surely under way and there is already a
  // made entry to remove and an original to restore.
  QVERIFY(made.wait(60000));
  QVERIFY(form_->Runs->Running());

  QListWidget& list = *form_->TntListBox1;
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(Path("other.jpg"))});
  ModalAnswers user;
  user.Choose = Path("other.jpg");
  switch (way) {
    case 0:
      list.setFocus();
      list.selectAll();
      QTest::keyClick(&list, Qt::Key_Delete);
      break;
    case 1: {
      const QPoint at = list.geometry().center();
      QDragEnterEvent enter(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form_->windowHandle(), &enter);
      // The drag is refused on entering. The drop is sent all the same, so that the refusal does
      // not rest on the drag's answer alone.
      QVERIFY(!enter.isAccepted());
      QDropEvent drop(at, Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form_->windowHandle(), &drop);
      break;
    }
    case 2: {
      // Made with new because the clipboard takes ownership of what it is given; the data on the
      // stack must not be handed to it.
      auto* copied = new QMimeData;
      copied->setUrls(files.urls());
      QGuiApplication::clipboard()->setMimeData(copied);
      list.setFocus();
      QTest::keyClick(&list, Qt::Key_V, Qt::ControlModifier);
      break;
    }
    case 3:
      list.setFocus();
      QTest::keyClick(&list, Qt::Key_Z, Qt::ControlModifier);
      break;
    case 4:
      form_->RemoveMadeAction->trigger();
      break;
    default:
      list.setFocus();
      QTest::keyClick(&list, Qt::Key_O, Qt::ControlModifier);
      break;
  }
  // Files offered are refused with a word; no dialog opens for them.
  QVERIFY(user.Shown.empty());
  // The other three ways offer no files, so no such text is expected of them.
  if (way == 1 || way == 2 || way == 5)
    QCOMPARE(form_->StatusText->text(), "Files cannot be added while a run is going on.");
  QVERIFY(ended.wait(60000));
  QTest::qWait(100);  // a listing or a restore would have come back by now

  QStringList paths;
  for (const QString& name : names) paths << Path(name);
  // The same paths in the same order: nothing was added, removed or moved.
  QCOMPARE(ListedTexts(*form_), paths);
  QCOMPARE(EntryStates(*form_), QString(kLongRun, 'M'));
  // The first three characters are the stem: p07.jpg gives p07_orig.jpg. A restore during the run
  // would have used up such a copy.
  for (const QString& name : names) QVERIFY(QFile::exists(Path(name.left(3) + "_orig.jpg")));
}

void BatchRunTest::stops_data() {
  QTest::addColumn<int>("way");
  QTest::newRow("Escape") << 0;
  QTest::newRow("the Stop button") << 1;
  QTest::newRow("closing the window") << 2;
}

void BatchRunTest::stops() {
  QFETCH(int, way);
  const QStringList names = ListLongRun();
  // A slow disk's folder flushes, so that the run still goes on when Stop comes: it goes on
  // committing many files at once, and reports them once they are replaced.
  kit::FileCallsGuard slowDisk;
  kit::FileCalls().Fsync = [](int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) ::usleep(100000);
    return ::fsync(fd);
  };
  const Bytes photo = ReadFile(Path(names[0]));
  // Short, so that the click on Stop comes while the run still goes on.
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(20);
  ModalAnswers user;
  QSignalSpy made(&form_->Runs->Batch(), &TBackgroundRun::FileMade);
  QSignalSpy ended(form_.get(), &TForm1::RunEnded);
  QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
  QVERIFY(made.wait(60000));

  switch (way) {
    case 0:
      QTest::keyClick(form_->TntListBox1, Qt::Key_Escape);
      break;
    case 1:
      QTest::qWait(30);
      QCOMPARE(form_->TntButton1->text(), "Stop");
      QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
      break;
    default:
      QVERIFY(!form_->close());
      // Still open until the run has stopped.
      QVERIFY(form_->isVisible());
      break;
  }
  QVERIFY(ended.wait(60000));

  QVERIFY(user.Shown.empty());
  QCOMPARE(form_->isVisible(), way != 2);
  // Every file is either done, its original kept whole, or untouched; the done ones come first.
  const QString states = EntryStates(*form_);
  const int done = static_cast<int>(states.count('M'));
  QCOMPARE(states, QString(done, 'M') + QString(kLongRun - done, 'N'));
  QVERIFY2(done > 0 && done < kLongRun, qPrintable(states));
  // What it made, and what it did not reach; nothing failed.
  QStringList status = form_->StatusText->text().split('\n');
  QVERIFY2(status.takeFirst().startsWith("Stopped after "), qPrintable(status.join('|')));
  const int left = kLongRun - done;
  QCOMPARE(status, (QStringList{QString("%1 made").arg(done), "0 skipped",
                                left == 1 ? QString("1 entry not reached")
                                          : QString("%1 entries not reached").arg(left)}));
  QCOMPARE(form_->PB1->Position(), 0);
  for (int i = 0; i < kLongRun; ++i) {
    const QString copy = Path(QString(names[i]).replace(".jpg", "_orig.jpg"));
    if (i < done) {
      QCOMPARE(QImageReader(Path(names[i])).size(), QSize(200, 200));
      QCOMPARE(ReadFile(copy), photo);
    } else {
      QCOMPARE(ReadFile(Path(names[i])), photo);
      QVERIFY(!QFile::exists(copy));
    }
  }
  QCOMPARE(QDir(kit::QtPath(folder_->Path())).entryList(QDir::Files | QDir::Hidden).size(),
           kLongRun + done);
}

void BatchRunTest::nameThatIsNotUtf8KeepsItsBytes() {
  // "Bild \xE4.jpg" is Latin-1: a name no UTF-8 decoding survives.
  const std::filesystem::path photo = folder_->Path() / "Bild \xE4.jpg";
  WriteFile(photo, FlatJpeg(Qt::red));
  QMimeData data;
  // The list of addresses is built by hand from the raw bytes, with the odd byte written as %E4.
  // Going through a QString, as QUrl::fromLocalFile does, would lose it. Slashes stay as they are,
  // and each line of this format ends in a carriage return and a line feed.
  data.setData(
      "text/uri-list",
      "file://" + QByteArray::fromStdString(photo.string()).toPercentEncoding("/") + "\r\n");
  const QPoint at = form_->TntListBox1->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form_->windowHandle(), &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QSignalSpy listed(form_.get(), &TForm1::Listed);
  QCoreApplication::sendEvent(form_->windowHandle(), &drop);
  QVERIFY(listed.wait());
  QCOMPARE(form_->TntListBox1->count(), 1);
  // Compared as a file system path, byte for byte; the text shown in the list could not tell a
  // changed byte.
  QCOMPARE(form_->Entries->Path(0), photo);
  ModalAnswers user;

  QVERIFY(RunAndWait(*form_));

  QVERIFY(user.Shown.empty());
  QVERIFY(std::filesystem::exists(folder_->Path() / "Bild \xE4_orig.jpg"));
  const Bytes made = ReadFile(photo);
  // Decoded from memory, because QImage takes a file name as a QString, which cannot carry this
  // name.
  QCOMPARE(QImage::fromData(made.data(), int(made.size())).size(), QSize(200, 200));
}

// The run controller and a list of its own, without the window and its boxes: the test hears the
// questions and answers each, after a wait when told.
struct BatchRunTest::BareRun {
  QListWidget view;
  TEntryList entries{view, 300};
  TRunController runs{entries, nullptr};
  QStringList asked;
  QList<TFailureAnswer> answers;  // in order; Stop once none is left
  int answerAfterMs = 0;
  TRunEnd end;
  QString status;  // the status line as the run left it
  std::optional<TBatchResult> result;

  BareRun() {
    QObject::connect(&runs, &TRunController::AskAboutFailure, &runs, [this](const QString& named) {
      asked << named;
      const TFailureAnswer answer = answers.isEmpty() ? TFailureAnswer::Stop : answers.takeFirst();
      QTimer::singleShot(answerAfterMs, Qt::PreciseTimer, &runs,
                         [this, answer] { runs.Answer(answer); });
    });
    QObject::connect(&runs.Batch(), &TBackgroundRun::Finished, &runs,
                     [this](const TBatchResult& finished) { result = finished; });
    QObject::connect(&runs, &TRunController::RunOver, &runs,
                     [this](const TRunEnd& ended) { end = ended; });
    QObject::connect(&runs, &TRunController::StatusChanged, &runs,
                     [this](const QString& text) { status = text; });
  }
  // Lists paths, runs them with the window's settings at start-up, originals kept, and waits for
  // the end; false when either did not come in time.
  [[nodiscard]] bool Run(const QStringList& paths) {
    QList<QByteArray> bytes;
    for (const QString& path : paths) bytes << QFile::encodeName(path);
    QSignalSpy listed(&entries, &TEntryList::Listed);
    entries.List(bytes);
    if (!listed.wait(10000)) return false;
    TRunSettings settings;
    settings.Size = 200;
    settings.Padding = 10;
    settings.BorderWidth = 1;
    settings.KeepOriginal = true;
    QSignalSpy over(&runs, &TRunController::RunOver);
    runs.Start(settings);
    return over.wait(60000);
  }
};

void BatchRunTest::repeatedNamesAreCountedAsFilesAndEntries_data() {
  // Names are photographs, but x.jpg, which is no photograph, and link.jpg, a link to a.jpg.
  QTest::addColumn<QStringList>("listed");
  QTest::addColumn<QString>("pasted");  // pasted twice after the listing
  QTest::addColumn<QStringList>("answers");
  QTest::addColumn<QString>("states");
  QTest::addColumn<QStringList>("counts");  // the status line after its first line

  QStringList fifteen;
  for (int i = 1; i <= 15; ++i) fifteen << QString("f%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
  // Seventeen ticks, and fifteen thumbnails on disk: both are said.
  QTest::newRow("fifteen files, one pasted twice")
      << fifteen << "f07.jpg" << QStringList{} << QString(17, 'M')
      << QStringList{"15 made (17 entries)", "0 skipped"};
  QTest::newRow("a name listed twice")
      << QStringList{"a.jpg", "b.jpg", "c.jpg", "b.jpg"} << "" << QStringList{} << "MMMM"
      << QStringList{"3 made (4 entries)", "0 skipped"};
  QTest::newRow("a link and its target") << QStringList{"a.jpg", "link.jpg"} << "" << QStringList{}
                                         << "MM" << QStringList{"1 made (2 entries)", "0 skipped"};
  // Two names of one photograph: each name holds its own thumbnail once made.
  QTest::newRow("a hard-linked pair") << QStringList{"a.jpg", "hard.jpg"} << "" << QStringList{}
                                      << "MM" << QStringList{"2 made", "0 skipped"};
  // Asked once: the second entry is the same file, skipped with it.
  QTest::newRow("a failing file listed twice and skipped")
      << QStringList{"x.jpg", "a.jpg", "x.jpg"} << "" << QStringList{"Skip this file"} << "FMF"
      << QStringList{"1 made", "1 skipped (2 entries)"};
  // The later names of the file it stopped at are not reached.
  QTest::newRow("a failing file listed twice, stopped at")
      << QStringList{"a.jpg", "x.jpg", "x.jpg"} << "" << QStringList{"Stop"} << "MFN"
      << QStringList{"1 made", "0 skipped", "1 failed", "1 entry not reached"};
}

void BatchRunTest::repeatedNamesAreCountedAsFilesAndEntries() {
  QFETCH(QStringList, listed);
  QFETCH(QString, pasted);
  QFETCH(QStringList, answers);
  QFETCH(QString, states);
  QFETCH(QStringList, counts);
  for (const QString& name : listed) {
    if (name == "link.jpg") {
      QVERIFY(QFile::link(Path("a.jpg"), Path(name)));
    } else if (name == "hard.jpg") {
      std::filesystem::create_hard_link(Path("a.jpg").toStdString(), Path(name).toStdString());
    } else {
      WriteFile(Path(name), name == "x.jpg" ? BytesOf("not a photograph") : FlatJpeg(Qt::red));
    }
  }
  List(listed);
  form_->keeper->setChecked(false);
  for (int i = 0; !pasted.isEmpty() && i < 2; ++i) {
    auto* copied = new QMimeData;
    copied->setUrls({QUrl::fromLocalFile(Path(pasted))});
    QGuiApplication::clipboard()->setMimeData(copied);
    QSignalSpy listing(form_.get(), &TForm1::Listed);
    form_->TntListBox1->setFocus();
    QTest::keyClick(form_->TntListBox1, Qt::Key_V, Qt::ControlModifier);
    QVERIFY(listing.wait());
  }
  QCOMPARE(form_->TntListBox1->count(), states.size());
  ModalAnswers user;
  user.Press = answers;

  QVERIFY(ClickGoAndWait());

  QCOMPARE(EntryStates(*form_), states);
  QStringList status = form_->StatusText->text().split('\n');
  QVERIFY2(status.takeFirst().startsWith(answers.contains("Stop") ? "Stopped after " : "Done in "),
           qPrintable(form_->StatusText->text()));
  QCOMPARE(status, counts);
  // One question a failed file, however many entries name it; the summary lists the file once.
  QStringList asked;
  QStringList summary;
  for (const ShownModal& shown : user.Shown) {
    if (!shown.buttons.isEmpty()) asked << shown.text;
    summary << shown.lines;
  }
  QCOMPARE(asked.size(), answers.size());
  QCOMPARE(summary.size(), answers.contains("Skip this file") ? 1 : 0);
}

void BatchRunTest::theQuestionsAnswers_data() {
  QTest::addColumn<bool>("askEachTime");
  QTest::addColumn<int>("key");         // pressed in the box, or 0
  QTest::addColumn<QString>("button");  // clicked when no key is pressed
  QTest::addColumn<int>("answer");      // a TFailureAnswer

  const int skip = static_cast<int>(TFailureAnswer::Skip);
  const int stop = static_cast<int>(TFailureAnswer::Stop);
  for (const bool askEachTime : {false, true}) {
    const char* kind = askEachTime ? "an original not kept" : "a file that failed";
    // Enter passes over the one file; ending the whole run takes a choice of its own.
    QTest::addRow("%s: Enter skips the file", kind)
        << askEachTime << int(Qt::Key_Return) << "" << skip;
    QTest::addRow("%s: Esc stops", kind) << askEachTime << int(Qt::Key_Escape) << "" << stop;
    QTest::addRow("%s: Stop", kind) << askEachTime << 0 << "Stop" << stop;
    QTest::addRow("%s: Skip this file", kind) << askEachTime << 0 << "Skip this file" << skip;
  }
  QTest::newRow("a file that failed: Skip all failing files")
      << false << 0 << "Skip all failing files" << static_cast<int>(TFailureAnswer::SkipAll);
  QTest::newRow("an original not kept: Skip all like this")
      << true << 0 << "Skip all like this" << static_cast<int>(TFailureAnswer::SkipAllLikeThis);
}

void BatchRunTest::theQuestionsAnswers() {
  QFETCH(bool, askEachTime);
  QFETCH(int, key);
  QFETCH(QString, button);
  QFETCH(int, answer);
  QStringList buttons;
  QTimer user;
  connect(&user, &QTimer::timeout, this, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    user.stop();
    for (const QAbstractButton* shown : box->buttons()) buttons << shown->text();
    if (key != 0) {
      QTest::keyClick(box, Qt::Key(key));
      return;
    }
    for (QAbstractButton* shown : box->buttons()) {
      if (shown->text() == button) shown->click();
    }
  });
  user.start(5);

  const TFailureAnswer given = AskAfterFailure("/a/b.jpg: It failed", askEachTime, form_.get());

  QCOMPARE(static_cast<int>(given), answer);
  // A standing "skip all failures" never covers an original not kept.
  QCOMPARE(buttons, (QStringList{"Stop", "Skip this file",
                                 askEachTime ? "Skip all like this" : "Skip all failing files"}));
}

// The time a question waits for its answer is not the run's: the status line and the engine's
// result leave it out.
void BatchRunTest::aQuestionsWaitIsNotTheRunsTime() {
  constexpr int kWaitMs = 3000;
  WriteFile(Path("x.jpg"), BytesOf("not a photograph"));
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::red));
  BareRun bare;
  bare.answers = {TFailureAnswer::Skip};
  bare.answerAfterMs = kWaitMs;
  QElapsedTimer clock;
  clock.start();

  QVERIFY(bare.Run({Path("x.jpg"), Path("a.jpg")}));

  QVERIFY2(clock.elapsed() >= kWaitMs, "the answer came before its wait");
  QCOMPARE(bare.asked.size(), 1);
  QVERIFY(bare.result.has_value());
  QVERIFY2(bare.result->Elapsed < std::chrono::milliseconds(kWaitMs),
           qPrintable(QString::number(bare.result->Elapsed.count())));
  // "Done in 0.1 s": seconds, below a minute.
  const QString done = bare.status.section('\n', 0, 0);
  QVERIFY2(done.startsWith("Done in ") && done.endsWith(" s"), qPrintable(done));
  bool isNumber = false;
  const double seconds = done.mid(8, done.size() - 10).toDouble(&isNumber);
  QVERIFY2(isNumber && seconds < kWaitMs / 1000.0, qPrintable(done));
  QCOMPARE(bare.status.section('\n', 1), "1 made\n1 skipped");
}

// "Skip all like this" on an original that could not be kept skips every later one that fails for
// the same reason without asking; another reason, and any other failure, is still asked about.
void BatchRunTest::skipAllLikeThisSkipsOnlyTheSameReason() {
  const Bytes photo = FlatJpeg(Qt::red);
  const Bytes someoneElses = BytesOf("someone else's file");
  // A name whose "_orig" copy's name is longer than a folder allows.
  const QString longName = QString(251, 'l') + ".jpg";
  const QStringList names{"b.jpg", "x.jpg", "c.jpg", longName, "d.jpg"};
  for (const QString& name : names) {
    WriteFile(Path(name), name == "x.jpg" ? BytesOf("not a photograph") : photo);
  }
  for (const char* taken : {"b_orig.jpg", "c_orig.jpg", "d_orig.jpg"})
    WriteFile(Path(taken), someoneElses);
  QStringList paths;
  for (const QString& name : names) paths << Path(name);
  BareRun bare;
  bare.answers = {TFailureAnswer::SkipAllLikeThis, TFailureAnswer::Skip, TFailureAnswer::Skip};

  QVERIFY(bare.Run(paths));

  QCOMPARE(bare.asked.size(), 3);
  QVERIFY2(bare.asked[0].startsWith(Path("b.jpg") + ": " + FailedToSaveOriginal()),
           qPrintable(bare.asked[0]));
  QVERIFY2(bare.asked[1].startsWith(Path("x.jpg") + ": "), qPrintable(bare.asked[1]));
  QVERIFY2(bare.asked[2].startsWith(Path(longName) + ": " + FailedToSaveOriginal()),
           qPrintable(bare.asked[2]));
  // Every one is skipped and listed at the end, the photographs and the other files as they were.
  QCOMPARE(bare.end.Skipped.size(), names.size());
  for (int i = 0; i < names.size(); ++i) {
    QVERIFY2(bare.end.Skipped[i].startsWith(Path(names[i]) + ": "),
             qPrintable(bare.end.Skipped[i]));
    QCOMPARE(bare.entries.State(i), TEntryState::Failed);
    if (names[i] != "x.jpg") QCOMPARE(ReadFile(Path(names[i])), photo);
  }
  for (const char* taken : {"b_orig.jpg", "c_orig.jpg", "d_orig.jpg"})
    QCOMPARE(ReadFile(Path(taken)), someoneElses);
  QVERIFY(bare.result.has_value());
  QCOMPARE(bare.result->Skipped.size(), 5u);
}

// The rows follow one rule: a full stop is added when the last character's code is greater than
// that of '.', which is 46. Letters, digits from 48 and '/' at 47 get one; a line break at 10, ')'
// at 41, ',' at 44 and '.' itself do not.
void BatchRunTest::defaultHandler_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a full stop is added") << "Stream write error"
                                        << "Stream write error.";
  QTest::newRow("after a digit too") << "Error #42"
                                     << "Error #42.";
  QTest::newRow("after a slash ('/' comes after '.')") << "in /tmp/"
                                                       << "in /tmp/.";
  QTest::newRow("not after a full stop") << "Cannot open file \"/a.jpg\". No such file."
                                         << "Cannot open file \"/a.jpg\". No such file.";
  QTest::newRow("not after a line break") << "Two lines\n"
                                          << "Two lines\n";
  QTest::newRow("not after a bracket") << "(closed)"
                                       << "(closed)";
  QTest::newRow("not after a comma") << "list,"
                                     << "list,";
  QTest::newRow("non-ASCII text") << QString::fromUtf8("Datei \xC3\xA4")
                                  << QString::fromUtf8("Datei \xC3\xA4.");
  // There is no last character to look at, so this case must not read one.
  QTest::newRow("empty text gets none") << ""
                                        << "";
}

void BatchRunTest::defaultHandler() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  ModalAnswers user;
  // The text goes in as UTF-8, so the non-ASCII row also shows that the bytes come back as the
  // same letters.
  Thrower thrower(message.toStdString());
  QEvent event(QEvent::User);

  // Returns only after the box has been answered, so what was shown can be checked straight away.
  QCoreApplication::sendEvent(&thrower, &event);

  // The program goes on after the box is closed.
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, shown);
  QCOMPARE(user.Shown[0].title, "Thumbwell");
  QCOMPARE(user.Shown[0].icon, QMessageBox::Critical);
}

// The .moc include after this must stay: the test class with Q_OBJECT is defined in a .cpp file,
// so the code that moc generates for it has to be compiled here, where the class is known.
KIT_WINDOW_TEST_MAIN(BatchRunTest)
#include "BatchRunTest.moc"

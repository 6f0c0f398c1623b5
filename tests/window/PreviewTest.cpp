// The preview: what GO would make of an entry with the current settings, or the very message GO
// fails with, made away from the window's thread, never written, a newer request always winning.
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "Preview.h"
#include "SpinEdit.h"
#include "TntEdit.h"
#include "Unit1.h"
#include "Window.h"

using kit::Bytes;
using kit::BytesOf;
using kit::FlatJpeg;
using kit::ListAndWait;
using kit::ModalAnswers;
using kit::Near;
using kit::ReadFile;
using kit::Retype;
using kit::TempDir;
using kit::WriteFile;

namespace {

// A large photograph-like picture that takes a while to decode.
Bytes SlowJpeg() {
  return kit::MakeJpeg(
      {.width = 6000, .height = 4000, .quality = 95, .pattern = kit::Pattern::Noise});
}

}  // namespace

class PreviewTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void goodFile_data();
  void goodFile();
  void followsTheSettings();
  void failingFileShowsGosMessage_data();
  void failingFileShowsGosMessage();
  void settingsThatMakeNoThumbnailSayWhy_data();
  void settingsThatMakeNoThumbnailSayWhy();
  void staysWhileThePointerRestsAndGoesWhenItLeaves();
  void aNewerRequestWins();
  void closingWhileAPreviewRendersIsSafe();

 private:
  QString Path(const QString& name) const { return kit::PathIn(*folder_, name); }
  // Hovers entry row until its preview is on the screen.
  bool Hover(int row) {
    QListWidget& list = *form_->TntListBox1;
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QSignalSpy shown(form_->Preview, &TPreview::Shown);
    QCoreApplication::sendEvent(list.viewport(), &help);
    return shown.wait(20000);
  }
  bool PressSpaceOn(int row) {
    form_->TntListBox1->setFocus();
    form_->TntListBox1->setCurrentRow(row);
    QSignalSpy shown(form_->Preview, &TPreview::Shown);
    QTest::keyClick(form_->TntListBox1, Qt::Key_Space);
    return shown.wait(20000);
  }

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<TForm1> form_;
};

void PreviewTest::init() {
  kit::TestSettings().Forget();
  folder_ = std::make_unique<TempDir>();
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
}

void PreviewTest::cleanup() {
  form_.reset();
  folder_.reset();
}

void PreviewTest::goodFile_data() {
  QTest::addColumn<bool>("bySpace");  // or by hovering
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("background");
  QTest::addColumn<QString>("border");
  QTest::addColumn<QString>("borderWidth");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<int>("shownEdge");
  QTest::addColumn<QColor>("borderSeen");
  QTest::addColumn<QColor>("backgroundSeen");

  // At start-up the border swatch is silver while its field reads A0A0A0: the swatch counts.
  QTest::newRow("hovered, start-up settings")
      << false << "200"
      << ""
      << ""
      << "1"
      << "200 \u00D7 200 pixels" << 200 << QColor(0xC0, 0xC0, 0xC0) << QColor(Qt::white);
  QTest::newRow("Space, other settings")
      << true << "120"
      << "0000FF"
      << "FF0000"
      << "3"
      << "120 \u00D7 120 pixels" << 120 << QColor(Qt::red) << QColor(Qt::blue);
  QTest::newRow("larger than the preview: shown scaled down")
      << false << "1000"
      << ""
      << ""
      << "1"
      << "1000 \u00D7 1000 pixels, shown at 40 %" << 400 << QColor(0xC0, 0xC0, 0xC0)
      << QColor(Qt::white);
}

void PreviewTest::goodFile() {
  QFETCH(bool, bySpace);
  QFETCH(QString, size);
  QFETCH(QString, background);
  QFETCH(QString, border);
  QFETCH(QString, borderWidth);
  QFETCH(QString, caption);
  QFETCH(int, shownEdge);
  QFETCH(QColor, borderSeen);
  QFETCH(QColor, backgroundSeen);
  const Bytes before = FlatJpeg(Qt::green);
  WriteFile(Path("a.jpg"), before);
  QVERIFY(ListAndWait(*form_,
                      {QFile::encodeName(Path("other.jpg")), QFile::encodeName(Path("a.jpg"))}));
  form_->SpinEdit1->SetText(size);
  form_->SpinEdit3->SetText(borderWidth);
  if (!background.isEmpty()) form_->TntEdit1->SetText(background);
  if (!border.isEmpty()) form_->TntEdit2->SetText(border);
  QVERIFY(form_->keeper->isChecked());

  QVERIFY(bySpace ? PressSpaceOn(1) : Hover(1));

  TPreview& preview = *form_->Preview;
  QVERIFY(preview.Window().isVisible());
  QCOMPARE(preview.PathLabel().text(), Path("a.jpg"));
  QCOMPARE(preview.Caption().text(), caption);
  const QImage shown = preview.Picture().pixmap().toImage();
  QCOMPARE(shown.size(), QSize(shownEdge, shownEdge));
  QVERIFY(Near(shown.pixel(0, 0), borderSeen, 40));
  QVERIFY(Near(shown.pixel(shownEdge / 2, shownEdge / 2), QColor(Qt::green), 12));
  // Between the frame and the picture, in the padding.
  QVERIFY(Near(shown.pixel(shownEdge / 2, shownEdge * 5 / 200 + 3), backgroundSeen, 40));
  // Nothing was written: no copy of the original, no thumbnail, no temporary file.
  QCOMPARE(ReadFile(Path("a.jpg")), before);
  QCOMPARE(QDir(kit::QtPath(folder_->Path())).entryList(QDir::Files | QDir::Hidden),
           QStringList{"a.jpg"});
}

void PreviewTest::followsTheSettings() {
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::green));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("a.jpg"))}));
  QVERIFY(PressSpaceOn(0));
  QCOMPARE(form_->Preview->Caption().text(), "200 \u00D7 200 pixels");

  Retype(form_->SpinEdit1->Edit(), "64");
  QTRY_COMPARE_WITH_TIMEOUT(form_->Preview->Caption().text(), "64 \u00D7 64 pixels", 20000);

  // Space again, then Escape after a third Space, put it away.
  form_->TntListBox1->setFocus();
  QTest::keyClick(form_->TntListBox1, Qt::Key_Space);
  QVERIFY(!form_->Preview->IsShown());
  QVERIFY(PressSpaceOn(0));
  QTest::keyClick(form_->TntListBox1, Qt::Key_Escape);
  QVERIFY(!form_->Preview->IsShown());
}

void PreviewTest::failingFileShowsGosMessage_data() {
  QTest::addColumn<QString>("file");  // "not": not a JPEG; "missing"; "copied": its _orig exists
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("message");  // %path% stands for the file's path

  QTest::newRow("not a JPEG") << "not"
                              << "200"
                              << "This is not a JPEG file (JPEG error #53).";
  QTest::newRow("missing") << "missing"
                           << "200"
                           << "Cannot open file \"%path%\". No such file or directory.";
  QTest::newRow("the original's copy exists")
      << "copied"
      << "200"
      << "Failed to save original - exiting to avoid loss! The name \"%copy%\" is taken by "
         "another file.";
}

void PreviewTest::failingFileShowsGosMessage() {
  QFETCH(QString, file);
  QFETCH(QString, size);
  QFETCH(QString, message);
  const QString path = Path("x.jpg");
  if (file == "not") WriteFile(path, BytesOf("not a photograph"));
  if (file == "good" || file == "copied") WriteFile(path, FlatJpeg(Qt::red));
  if (file == "copied") WriteFile(Path("x_orig.jpg"), BytesOf("an earlier copy"));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(path)}));
  form_->SpinEdit1->SetText(size);
  message.replace("%path%", path).replace("%copy%", Path("x_orig.jpg"));

  QVERIFY(Hover(0));

  QCOMPARE(form_->Preview->Caption().text(), message);
  QVERIFY(form_->Preview->Picture().isHidden());
  // GO says the very same, naming the file where the message does not.
  ModalAnswers user;
  user.Press = QStringList{"Stop"};
  form_->keeper->setChecked(file == "copied");
  QSignalSpy ended(form_.get(), &TForm1::RunEnded);
  QTest::mouseClick(form_->TntButton1, Qt::LeftButton);
  QVERIFY(ended.wait(20000));
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, message.contains(path) ? message : path + ": " + message);
}

void PreviewTest::settingsThatMakeNoThumbnailSayWhy_data() {
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("message");

  QTest::newRow("size 0") << "0"
                          << "The size 0 is smaller than a thumbnail can be: at least 1 pixel a "
                             "side.";
  QTest::newRow("no room for the picture")
      << "20"
      << "A padding of 10 leaves no room for the picture in a size of 20.";
  QTest::newRow("larger than memory holds")
      << "99999"
      << "The size 99999 is larger than a thumbnail can be: a picture in memory holds at most "
         "357913941 pixels.";
}

// The preview says what GO refuses the settings for, as GO says it, and writes nothing.
void PreviewTest::settingsThatMakeNoThumbnailSayWhy() {
  QFETCH(QString, size);
  QFETCH(QString, message);
  const Bytes photo = FlatJpeg(Qt::red);
  WriteFile(Path("x.jpg"), photo);
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("x.jpg"))}));
  form_->SpinEdit1->SetText(size);

  QVERIFY(Hover(0));

  QCOMPARE(form_->Preview->Caption().text(), message);
  QVERIFY(form_->Preview->Picture().isHidden());
  QCOMPARE(ReadFile(Path("x.jpg")), photo);
  QCOMPARE(QDir(kit::QtPath(folder_->Path())).entryList(QDir::Files | QDir::Hidden),
           QStringList{"x.jpg"});
}

void PreviewTest::staysWhileThePointerRestsAndGoesWhenItLeaves() {
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::green));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("a.jpg"))}));
  QVERIFY(Hover(0));
  QListWidget& list = *form_->TntListBox1;
  // The pointer resting there asks again: the preview on the screen stays as it is.
  const QPoint at = list.visualItemRect(list.item(0)).center();
  QHelpEvent again(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list.viewport(), &again);
  QCOMPARE(form_->Preview->Caption().text(), "200 \u00D7 200 pixels");
  // Below the one entry there is no entry.
  QTest::mouseMove(list.viewport(), QPoint(10, list.viewport()->height() - 5));
  QVERIFY(!form_->Preview->IsShown());

  QVERIFY(Hover(0));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(list.viewport(), &leave);
  QVERIFY(!form_->Preview->IsShown());
}

void PreviewTest::aNewerRequestWins() {
  WriteFile(Path("slow.jpg"), SlowJpeg());
  WriteFile(Path("quick.jpg"), FlatJpeg(Qt::blue));
  // How long the slow one takes here, to know when its late result would have come.
  QElapsedTimer clock;
  clock.start();
  QVERIFY(MakePreview(QFile::encodeName(Path("slow.jpg")), form_->ThumbnailSettings())
              .Failure.isEmpty());
  const qint64 slowRender = clock.elapsed();
  QVERIFY(ListAndWait(*form_,
                      {QFile::encodeName(Path("slow.jpg")), QFile::encodeName(Path("quick.jpg"))}));
  QListWidget& list = *form_->TntListBox1;
  QSignalSpy shown(form_->Preview, &TPreview::Shown);

  const auto hover = [&](int row) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list.viewport(), &help);
  };
  hover(0);
  QTest::qWait(int(slowRender / 4));  // the slow render is under way
  hover(1);
  QVERIFY(shown.wait(20000));
  QTest::qWait(int(2 * slowRender + 200));  // the slow render's result has come and gone

  QCOMPARE(shown.size(), 1);
  QCOMPARE(shown[0][0].toByteArray(), QFile::encodeName(Path("quick.jpg")));
  QCOMPARE(form_->Preview->PathLabel().text(), Path("quick.jpg"));
  QCOMPARE(form_->Preview->Caption().text(), "200 \u00D7 200 pixels");
}

void PreviewTest::closingWhileAPreviewRendersIsSafe() {
  WriteFile(Path("slow.jpg"), SlowJpeg());
  const Bytes before = ReadFile(Path("slow.jpg"));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("slow.jpg"))}));
  QListWidget& list = *form_->TntListBox1;
  const QPoint at = list.visualItemRect(list.item(0)).center();
  QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list.viewport(), &help);

  form_.reset();
  QTest::qWait(20);  // a result posted on the way out would be delivered now

  QCOMPARE(ReadFile(Path("slow.jpg")), before);
  QCOMPARE(QDir(kit::QtPath(folder_->Path())).entryList(QDir::Files | QDir::Hidden),
           QStringList{"slow.jpg"});
}

KIT_WINDOW_TEST_MAIN(PreviewTest)
#include "PreviewTest.moc"

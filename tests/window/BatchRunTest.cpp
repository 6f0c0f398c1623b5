// GO over real JPEG files on disk, and the default exception handler that shows what a run (or any
// handler) lets through.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "BatchRun.h"
#include "ProgressBar.h"
#include "SpinEdit.h"
#include "SysUtils.h"
#include "TntEdit.h"
#include "Unit1.h"
#include "WindowTestSupport.h"

namespace {
// Throws from its event handler, as a handler of the window would.
class Thrower : public QObject {
 public:
  explicit Thrower(std::string message) : message_(std::move(message)) {}
  bool event(QEvent*) override { throw Exception(message_); }

 private:
  std::string message_;
};

}  // namespace

class BatchRunTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void goRuns_data();
  void goRuns();
  void settingsReachTheEngine_data();
  void settingsReachTheEngine();
  void engineFailureReachesTheDefaultHandler();
  void nameThatIsNotUtf8KeepsItsBytes();

  void defaultHandler_data();
  void defaultHandler();

 private:
  QString Path(const QString& name) const { return folder_->filePath(name); }
  void List(const QStringList& names);

  std::unique_ptr<QTemporaryDir> folder_;
  std::unique_ptr<TForm1> form_;
};

void BatchRunTest::init() {
  TestSettings()->Forget();
  folder_ = std::make_unique<QTemporaryDir>();
  QVERIFY(folder_->isValid());
  form_ = std::make_unique<TForm1>();
  form_->show();
}

void BatchRunTest::cleanup() {
  form_.reset();
  // QTemporaryDir cannot remove a name that is not UTF-8.
  std::filesystem::remove_all(QFile::encodeName(folder_->path()).toStdString());
  folder_.reset();
}

void BatchRunTest::List(const QStringList& names) {
  QList<QByteArray> paths;
  for (const QString& name : names) paths << QFile::encodeName(Path(name));
  QVERIFY(ListAndWait(*form_, paths));
  QCOMPARE(form_->TntListBox1->count(), names.size());
}

void BatchRunTest::goRuns_data() {
  QTest::addColumn<QStringList>("listed");
  QTest::addColumn<bool>("keep");
  QTest::addColumn<QString>("earlierCopy");  // an "_orig" file present before the run
  QTest::addColumn<bool>("stopped");         // with "Failed to save original ..."
  QTest::addColumn<int>("progress");
  QTest::addColumn<QStringList>("replaced");
  QTest::addColumn<QStringList>("untouched");
  QTest::addColumn<QStringList>("copies");  // each a byte-identical copy of its original
  QTest::addColumn<QStringList>("absent");

  const QStringList abc{"a.jpg", "b.jpg", "c.jpg"};
  QTest::newRow("three files with their originals kept")
      << abc << true << "" << false << 0 << abc << QStringList{}
      << QStringList{"a_orig.jpg", "b_orig.jpg", "c_orig.jpg"} << QStringList{};
  QTest::newRow("a copy of the second exists: the run stops before it")
      << abc << true << "b_orig.jpg" << true << 1 << QStringList{"a.jpg"}
      << QStringList{"b.jpg", "c.jpg"} << QStringList{"a_orig.jpg"} << QStringList{"c_orig.jpg"};
  QTest::newRow("originals not kept")
      << abc << false << "" << false << 0 << abc << QStringList{} << QStringList{}
      << QStringList{"a_orig.jpg", "b_orig.jpg", "c_orig.jpg"};
  QTest::newRow("a path listed twice is processed twice")
      << QStringList{"a.jpg", "a.jpg"} << false << "" << false << 0 << QStringList{"a.jpg"}
      << QStringList{} << QStringList{} << QStringList{"a_orig.jpg"};
  QTest::newRow("a path listed twice with originals kept stops at the second")
      << QStringList{"a.jpg", "a.jpg"} << true << "" << true << 1 << QStringList{"a.jpg"}
      << QStringList{} << QStringList{"a_orig.jpg"} << QStringList{};
  QTest::newRow("an empty list") << QStringList{} << true << "" << false << 0 << QStringList{}
                                 << QStringList{} << QStringList{} << QStringList{};
  QTest::newRow("a non-ASCII name")
      << QStringList{QString::fromUtf8("Bl\xC3\xBCte 1.JPG")} << true << "" << false << 0
      << QStringList{QString::fromUtf8("Bl\xC3\xBCte 1.JPG")} << QStringList{}
      << QStringList{QString::fromUtf8("Bl\xC3\xBCte 1_orig.JPG")} << QStringList{};
}

void BatchRunTest::goRuns() {
  QFETCH(QStringList, listed);
  QFETCH(bool, keep);
  QFETCH(QString, earlierCopy);
  QFETCH(bool, stopped);
  QFETCH(int, progress);
  QFETCH(QStringList, replaced);
  QFETCH(QStringList, untouched);
  QFETCH(QStringList, copies);
  QFETCH(QStringList, absent);

  const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
  QMap<QString, QByteArray> originals;
  for (const QString& name : listed) {
    if (originals.contains(name)) continue;
    MakeJpeg(Path(name), colors[originals.size() % 3]);
    originals[name] = ReadAll(Path(name));
  }
  const QByteArray earlier("an earlier copy");
  if (!earlierCopy.isEmpty()) WriteAll(Path(earlierCopy), earlier);
  List(listed);
  form_->keeper->setChecked(keep);
  ModalAnswers user;

  QTest::mouseClick(form_->TntButton1, Qt::LeftButton);

  if (stopped) {
    QCOMPARE(user.Shown.size(), 1u);
    QCOMPARE(user.Shown[0].text, QString(kFailedToSaveOriginal));
    QCOMPARE(user.Shown[0].title, "Thumbwell");
    QCOMPARE(user.Shown[0].icon, QMessageBox::NoIcon);
    QVERIFY(user.Shown[0].okForEnterAndEsc);
  } else {
    QVERIFY(user.Shown.empty());
  }
  QCOMPARE(form_->PB1->Position(), progress);
  QCOMPARE(form_->PB1->Max(), listed.size());
  QVERIFY2(form_->PB1->maximum() > form_->PB1->minimum(), "the bar must not turn into a busy one");
  for (const QString& name : replaced) {
    QCOMPARE(QImageReader(Path(name)).size(), QSize(200, 200));
  }
  for (const QString& name : untouched) QCOMPARE(ReadAll(Path(name)), originals[name]);
  for (const QString& copy : copies) {
    const QString original = QString(copy).replace("_orig", "");
    QCOMPARE(ReadAll(Path(copy)), originals[original]);
  }
  for (const QString& name : absent) QVERIFY2(!QFile::exists(Path(name)), qPrintable(name));
  if (!earlierCopy.isEmpty()) QCOMPARE(ReadAll(Path(earlierCopy)), earlier);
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

  // At start-up the border swatch is silver while its field reads A0A0A0: the swatch counts.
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

  MakeJpeg(Path("a.jpg"), Qt::green);
  List({"a.jpg"});
  form_->keeper->setChecked(false);
  form_->SpinEdit1->SetText(size);
  form_->SpinEdit2->SetText(padding);
  form_->SpinEdit3->SetText(borderWidth);
  if (!background.isEmpty()) form_->TntEdit1->SetText(background);
  if (!border.isEmpty()) form_->TntEdit2->SetText(border);

  form_->TntButton1Click();

  const QImage thumbnail(Path("a.jpg"));
  QCOMPARE(thumbnail.size(), QSize(edge, edge));
  QVERIFY(Near(thumbnail.pixel(0, 0), borderSeen, tolerance));
  QVERIFY(Near(thumbnail.pixel(edge - 1, edge / 2), borderSeen, tolerance));
  QVERIFY(Near(thumbnail.pixel(inPadding), backgroundSeen, tolerance));
  QVERIFY(Near(thumbnail.pixel(edge / 2, edge / 2), QColor(Qt::green), tolerance));
}

void BatchRunTest::engineFailureReachesTheDefaultHandler() {
  MakeJpeg(Path("a.jpg"), Qt::red);
  WriteAll(Path("x.jpg"), "not a photograph");
  MakeJpeg(Path("c.jpg"), Qt::blue);
  const QByteArray c = ReadAll(Path("c.jpg"));
  List({"a.jpg", "x.jpg", "c.jpg"});
  ModalAnswers user;

  QTest::mouseClick(form_->TntButton1, Qt::LeftButton);

  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, "JPEG error #53.");
  QCOMPARE(user.Shown[0].title, "Thumbwell");
  QCOMPARE(user.Shown[0].icon, QMessageBox::Critical);
  QCOMPARE(form_->PB1->Position(), 1);
  QCOMPARE(QImageReader(Path("a.jpg")).size(), QSize(200, 200));
  QCOMPARE(ReadAll(Path("x.jpg")), QByteArray("not a photograph"));
  QCOMPARE(ReadAll(Path("x_orig.jpg")), QByteArray("not a photograph"));
  QCOMPARE(ReadAll(Path("c.jpg")), c);
  QVERIFY(!QFile::exists(Path("c_orig.jpg")));

  // The handler itself catches nothing: the failure leaves it for the default handler.
  form_->keeper->setChecked(false);
  QVERIFY_THROWS_EXCEPTION(Exception, form_->TntButton1Click());
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(ReadAll(Path("c.jpg")), c);
}

void BatchRunTest::nameThatIsNotUtf8KeepsItsBytes() {
  // "Bild \xE4.jpg" is Latin-1: a name no UTF-8 decoding survives.
  const std::string folder = QFile::encodeName(folder_->path()).toStdString();
  const std::filesystem::path photo = folder + "/Bild \xE4.jpg";
  MakeJpeg(Path("made.jpg"), Qt::red);
  std::filesystem::rename(folder + "/made.jpg", photo);
  QMimeData data;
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
  QCOMPARE(form_->ListedPath(0), photo);
  ModalAnswers user;

  form_->TntButton1Click();

  QVERIFY(user.Shown.empty());
  QVERIFY(std::filesystem::exists(folder + "/Bild \xE4_orig.jpg"));
  std::ifstream in(photo, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  QCOMPARE(QImage::fromData(QByteArray::fromStdString(bytes)).size(), QSize(200, 200));
}

void BatchRunTest::defaultHandler_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("a full stop is added") << "Stream write error"
                                        << "Stream write error.";
  QTest::newRow("after a digit too") << "JPEG error #42"
                                     << "JPEG error #42.";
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
  QTest::newRow("empty text gets none") << ""
                                        << "";
}

void BatchRunTest::defaultHandler() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  ModalAnswers user;
  Thrower thrower(message.toStdString());
  QEvent event(QEvent::User);

  QCoreApplication::sendEvent(&thrower, &event);

  // The program goes on after the box is closed.
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, shown);
  QCOMPARE(user.Shown[0].title, "Thumbwell");
  QCOMPARE(user.Shown[0].icon, QMessageBox::Critical);
}

THUMBWELL_TEST_MAIN(BatchRunTest)
#include "BatchRunTest.moc"

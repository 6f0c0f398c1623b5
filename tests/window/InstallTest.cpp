// What `cmake --install` puts on a desktop: the program, its desktop entry and AppStream metainfo,
// both accepted by the desktops' own validators, and its icon in every usual hicolor size.
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QString kAppId = QStringLiteral("io.github.thumbwell.thumbwell");

struct TRun {
  int status = -1;
  QString output;
};

TRun Run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  TRun run;
  if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) return run;
  run.status = process.exitCode();
  run.output = QString::fromUtf8(process.readAll());
  return run;
}

}  // namespace

class InstallTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();

  void programIsInstalled();
  void desktopEntry();
  void metainfo();
  void icons_data();
  void icons();
  void scalableIcon();

 private:
  QString Installed(const QString& relative) const { return prefix_.filePath(relative); }

  QTemporaryDir prefix_;
};

void InstallTest::initTestCase() {
  QVERIFY(prefix_.isValid());
  const TRun install =
      Run(CMAKE_COMMAND, {"--install", THUMBWELL_BUILD_DIR, "--prefix", prefix_.path()});
  QVERIFY2(install.status == 0, qPrintable(install.output));
}

void InstallTest::programIsInstalled() {
  QVERIFY(QFileInfo(Installed("bin/thumbwell")).isExecutable());
  QVERIFY(QFileInfo(Installed("bin/thumbwell-cli")).isExecutable());
}

void InstallTest::desktopEntry() {
  const QString entry = Installed("share/applications/" + kAppId + ".desktop");
  const TRun validate = Run("desktop-file-validate", {entry});
  QVERIFY2(validate.status == 0 && validate.output.isEmpty(), qPrintable(validate.output));
  QFile file(entry);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  // Files chosen in a file manager's "Open With" reach the program as arguments.
  QVERIFY(lines.contains("Exec=thumbwell %F"));
  QVERIFY(lines.contains(
      "MimeType=image/jpeg;image/png;image/webp;image/avif;image/heic;image/heif;image/tiff;"));
  QVERIFY(lines.contains("Icon=thumbwell"));
}

void InstallTest::metainfo() {
  const QString metainfo = Installed("share/metainfo/" + kAppId + ".metainfo.xml");
  QVERIFY(QFile::exists(metainfo));
  // Pedantic: not even a remark.
  const TRun file = Run("appstreamcli", {"validate", "--no-net", "--pedantic", metainfo});
  QVERIFY2(file.status == 0 && !file.output.contains(QRegularExpression(
                                   "^[EWIP]:", QRegularExpression::MultilineOption)),
           qPrintable(file.output));
  // The whole tree: the metainfo finds its desktop entry and its icon.
  const TRun tree = Run("appstreamcli", {"validate-tree", "--no-net", prefix_.path()});
  QVERIFY2(tree.status == 0, qPrintable(tree.output));
}

void InstallTest::icons_data() {
  QTest::addColumn<int>("size");
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    QTest::newRow(qPrintable(QString("%1x%1").arg(size))) << size;
}

void InstallTest::icons() {
  QFETCH(int, size);
  QImageReader icon(Installed(QString("share/icons/hicolor/%1x%1/apps/thumbwell.png").arg(size)));
  QCOMPARE(icon.format(), QByteArray("png"));
  QCOMPARE(icon.size(), QSize(size, size));
  const QImage image = icon.read();
  QVERIFY(image.hasAlphaChannel());
  // Corners are left clear, as the rounded frame leaves them.
  QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
  QVERIFY(qAlpha(image.pixel(size / 2, size / 2)) == 255);
}

void InstallTest::scalableIcon() {
  QFile scalable(Installed("share/icons/hicolor/scalable/apps/thumbwell.svg"));
  QVERIFY(scalable.open(QIODevice::ReadOnly));
  QXmlStreamReader svg(&scalable);
  QVERIFY(svg.readNextStartElement());
  QCOMPARE(svg.name(), QLatin1String("svg"));
}

QTEST_GUILESS_MAIN(InstallTest)
#include "InstallTest.moc"

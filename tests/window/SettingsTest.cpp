// Settings that stay: kept in Thumbwell's own file under XDG_CONFIG_HOME and back at the next
// start, nothing in Qt's shared file, and designed values from a missing, damaged or unreadable
// file or from any value that is out of range or of the wrong type.
#include <memory>

#include <QCheckBox>
#include <QColorDialog>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include "SpinEdit.h"
#include "TntEdit.h"
#include "TntPanel.h"
#include "Unit1.h"
#include "Window.h"

using kit::Bytes;
using kit::BytesOf;
using kit::FlatJpeg;
using kit::ListAndWait;
using kit::ModalAnswers;
using kit::ReadFile;
using kit::Retype;
using kit::RunAndWait;
using kit::TempDir;
using kit::WriteFile;

// Each test puts the settings file in the state it needs, builds a window with Start and compares
// its CurrentSettings, field by field, with an expected TStoredSettings. A restart within one
// process is form_.reset() followed by Start, with ForgetCustomColors in between, because Qt keeps
// the colour dialog's custom colours for the whole process. A settings file prepared by a test has
// to be there before Start, since the window takes its values from it while starting. RunOnePhoto
// goes one step further and shows that the size reaches a real thumbnail.
Q_DECLARE_METATYPE(TStoredSettings)

namespace {

// Every file under a folder, relative to it.
QStringList FilesUnder(const QString& folder) {
  QStringList files;
  // QDir::Hidden makes a dot file count too; without it one written in the wrong place would go
  // unseen.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) files << QDir(folder).relativeFilePath(it.next());
  // QDirIterator promises no order, so sorting gives the same list on every run.
  files.sort();
  return files;
}

void CompareSettings(const TStoredSettings& actual, const TStoredSettings& expected) {
  QCOMPARE(actual.Size, expected.Size);
  QCOMPARE(actual.Padding, expected.Padding);
  QCOMPARE(actual.Background, expected.Background);
  QCOMPARE(actual.BackgroundText, expected.BackgroundText);
  QCOMPARE(actual.Border, expected.Border);
  QCOMPARE(actual.BorderText, expected.BorderText);
  QCOMPARE(actual.BorderWidth, expected.BorderWidth);
  QCOMPARE(actual.KeepOriginal, expected.KeepOriginal);
  QCOMPARE(actual.WriteToFolder, expected.WriteToFolder);
  QCOMPARE(actual.OutputFolder, expected.OutputFolder);
  QCOMPARE(actual.Format, expected.Format);
  QCOMPARE(actual.Quality, expected.Quality);
  QCOMPARE(actual.Overwrite, expected.Overwrite);
  QCOMPARE(actual.Sizes, expected.Sizes);
  QCOMPARE(actual.Fit, expected.Fit);
  QCOMPARE(actual.NameTemplate, expected.NameTemplate);
  QCOMPARE(actual.KeepDates, expected.KeepDates);
  QCOMPARE(actual.Preset, expected.Preset);
  for (int i = 0; i < kCustomColorCount; ++i)
    QCOMPARE(QColor(actual.CustomColors[i]), QColor(expected.CustomColors[i]));
}

// What a new process starts with: the colour dialog has only white custom colours.
void ForgetCustomColors() {
  for (int i = 0; i < kCustomColorCount; ++i) QColorDialog::setCustomColor(i, Qt::white);
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void firstStartHasTheDesignedValues();
  void keptBetweenStarts();
  void nothingGoesIntoASharedFile();
  void damagedOrUnreadableFile_data();
  void damagedOrUnreadableFile();
  void storedValues_data();
  void storedValues();
  void outputChoicesWrittenAndReadBack();

 private:
  // The new window is built before the assignment destroys an old one. A restart therefore needs
  // form_.reset() first, or both windows would be alive while the new one reads the settings. A
  // failing QVERIFY leaves only Start, not the test that called it.
  void Start() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(kit::ShowActive(*form_));
  }
  // GO over one new photograph with the window's settings; the thumbnail's edge.
  int RunOnePhoto() {
    // Every failure gives -1, which no expected edge equals, so the caller's QCOMPARE reports it.
    const QString photo = kit::PathIn(*photos_, "p.jpg");
    WriteFile(photo, FlatJpeg(Qt::red));
    form_->TntListBox1->clear();
    if (!ListAndWait(*form_, {QFile::encodeName(photo)})) return -1;
    // Without a kept original the thumbnail takes the photograph's own path, where its width is
    // read below. The box stays unticked, so a test compares the settings before it calls this.
    form_->keeper->setChecked(false);
    if (!RunAndWait(*form_)) return -1;
    // QImageReader takes the size from the file without decoding the picture; a file it cannot
    // read gives an invalid size, whose width is -1.
    return QImageReader(photo).size().width();
  }

  std::unique_ptr<TempDir> photos_;
  // Declared after the folder, so it would also be destroyed before it if cleanup did not run.
  std::unique_ptr<TForm1> form_;
};

void SettingsTest::init() {
  kit::TestSettings().Forget();
  ForgetCustomColors();
  photos_ = std::make_unique<TempDir>();
}

void SettingsTest::cleanup() {
  // The window goes first, so it never outlives the folder its list points into.
  form_.reset();
  photos_.reset();
}

void SettingsTest::firstStartHasTheDesignedValues() {
  Start();
  CompareSettings(form_->CurrentSettings(), TStoredSettings{});
  // The border's field reads the colour in force, which every thumbnail gets.
  QCOMPARE(form_->TntEdit2->text(), "C0C0C0");
  QCOMPARE(form_->TntPanel2->Color(), clSilver);
  form_.reset();
  // Nothing was changed, so nothing was written.
  QVERIFY(!QFile::exists(SettingsFile()));
}

void SettingsTest::keptBetweenStarts() {
  Start();
  Retype(form_->SpinEdit1->Edit(), "120");
  Retype(form_->SpinEdit2->Edit(), "4");
  // Typed in lower case on purpose: the text that is kept is the upper-case one the field shows.
  Retype(*form_->TntEdit1, "00ff00");
  Retype(form_->SpinEdit3->Edit(), "3");
  form_->keeper->setChecked(false);
  {
    ModalAnswers user;
    user.Pick = QColor(255, 128, 0);
    user.AddCustomColor = true;  // the user keeps the orange among the custom colours
    user.Confirm = true;
    QTest::mouseClick(form_->TntPanel2, Qt::LeftButton);
    // Shows that the click really opened the dialog, so the orange below came through it.
    QCOMPARE(user.Shown.size(), 1u);
  }
  TStoredSettings expected;
  expected.Size = 120;
  expected.Padding = 4;
  expected.Background = 0x00FF00;
  expected.BackgroundText = "00FF00";
  // A TColor has red in its lowest byte and blue in its highest. Orange (255, 128, 0) is thus
  // 0x0080FF here, but FF8000 in the field, which is written red first.
  expected.Border = 0x0080FF;
  expected.BorderText = "FF8000";
  expected.BorderWidth = 3;
  expected.KeepOriginal = false;
  expected.CustomColors[0] = qRgb(255, 128, 0);
  CompareSettings(form_->CurrentSettings(), expected);
  // Written while the window is still open, so a killed session keeps them too.
  QTRY_COMPARE(ReadSettings().Size, 120);

  // The order matters: the first window is gone, then the process's custom colours are whitened,
  // then the second window starts. The orange found afterwards can only have come from the file.
  form_.reset();
  ForgetCustomColors();
  Start();

  CompareSettings(form_->CurrentSettings(), expected);
  QCOMPARE(QColorDialog::customColor(0), QColor(255, 128, 0));
  QCOMPARE(RunOnePhoto(), 120);
}

void SettingsTest::nothingGoesIntoASharedFile() {
  Start();
  {
    ModalAnswers user;
    user.Pick = QColor(0, 0, 255);
    user.AddCustomColor = true;
    QTest::mouseClick(form_->TntPanel1, Qt::LeftButton);
    form_->ChooseFilesToAdd();  // cancelled
    QCOMPARE(user.Shown.size(), 2u);
  }
  Retype(form_->SpinEdit1->Edit(), "150");
  // Qt's dialogs write their state when they are destroyed, with the window.
  form_.reset();

  // Nothing anywhere but in a folder named thumbwell, under this or any earlier XDG_CONFIG_HOME
  // of the run (Qt takes its own default folder once per process).
  const QStringList files = FilesUnder(kit::TestSettings().Root());
  // Also keeps the loop below from passing merely because no file was found.
  QVERIFY(files.contains(QDir(kit::TestSettings().Root()).relativeFilePath(SettingsFile())));
  // Paths are relative to the root, so part 0 is a configuration folder and part 1 must be
  // thumbwell. A file lying directly in the configuration folder, as in "a/QtProject.conf", gives
  // "QtProject.conf" and fails.
  for (const QString& file : files)
    QVERIFY2(file.section('/', 1, 1) == "thumbwell",
             qPrintable(file + " is outside Thumbwell's folder"));
  // The raw text is searched instead of calling ReadSettings, so the key names and the red-first
  // spelling of colours on disk are checked too.
  const Bytes file = ReadFile(SettingsFile());
  const std::string own(file.begin(), file.end());
  QVERIFY2(own.find("customColours=0000FF, FFFFFF") != std::string::npos, own.c_str());
  QVERIFY2(own.find("size=150") != std::string::npos, own.c_str());
}

void SettingsTest::damagedOrUnreadableFile_data() {
  QTest::addColumn<QByteArray>("contents");  // empty: the file is a folder
  QTest::addColumn<bool>("repaired");        // the next save writes a good file

  QByteArray noise;
  // A fixed formula gives the same bytes on every run: 13, 252, 235 and so on. As 7919 is odd,
  // every 256 bytes in a row hold each byte value once.
  for (int i = 0; i < 4096; ++i) noise += char((i * 7919 + 13) % 256);
  QTest::newRow("bytes of noise") << noise << true;
  // Qt reads "size=120" from this one, but flags the file as damaged: nothing of it counts.
  QTest::newRow("a section left open") << QByteArray("[Thumbnail\nsize=120\npadding=4\n") << true;
  // A single newline stands in for the empty file, because empty contents already mean the folder
  // case.
  QTest::newRow("an empty file") << QByteArray("\n") << true;
  QTest::newRow("a folder where the file should be") << QByteArray() << false;
}

void SettingsTest::damagedOrUnreadableFile() {
  QFETCH(QByteArray, contents);
  QFETCH(bool, repaired);
  if (!repaired)
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^thumbwell: cannot write "));
  QVERIFY(QDir().mkpath(SettingsFolder()));
  if (contents.isEmpty()) {
    QVERIFY(QDir().mkpath(SettingsFile()));
  } else {
    WriteFile(SettingsFile(), BytesOf(contents));
  }

  Start();

  CompareSettings(form_->CurrentSettings(), TStoredSettings{});
  QCOMPARE(form_->TntPanel2->Color(), clSilver);
  QCOMPARE(form_->TntEdit2->text(), "C0C0C0");
  QCOMPARE(RunOnePhoto(), 200);
  Retype(form_->SpinEdit1->Edit(), "150");
  form_.reset();
  QCOMPARE(ReadSettings().Size, repaired ? 150 : 200);
}

void SettingsTest::storedValues_data() {
  QTest::addColumn<QByteArray>("contents");
  QTest::addColumn<TStoredSettings>("expected");

  const auto with = [](auto change) {
    TStoredSettings settings;
    change(settings);
    return settings;
  };
  QTest::newRow("every value of the window")
      << QByteArray(
             "[Thumbnail]\nsize=120\npadding=-4\nbackground=0000FF\n"
             "backgroundField=0000FF\nborder=808080\nborderField=ZZZZZZ\nborderWidth=4\n"
             "keepOriginal=false\n[ColourDialog]\ncustomColours=FF0000, 00FF00\n")
      << with([](TStoredSettings& s) {
           s.Size = 120;
           s.Padding = -4;
           s.Background = 0xFF0000;
           s.BackgroundText = "0000FF";
           s.Border = clGray;
           s.BorderText = "ZZZZZZ";
           s.BorderWidth = 4;
           s.KeepOriginal = false;
           s.CustomColors[0] = qRgb(255, 0, 0);
           s.CustomColors[1] = qRgb(0, 255, 0);
         });
  QTest::newRow("a swatch with no colour beside a short field")
      << QByteArray("[Thumbnail]\nbackground=none\nbackgroundField=00FF0\n")
      << with([](TStoredSettings& s) {
           s.Background = clNone;
           s.BackgroundText = "00FF0";
         });
  // The field's old start beside the silver swatch is no choice of the user's; other pairs are.
  QTest::newRow("the border's old start-up pair reads silver")
      << QByteArray("[Thumbnail]\nborder=C0C0C0\nborderField=A0A0A0\n") << TStoredSettings{};
  QTest::newRow("A0A0A0 beside another border colour stays")
      << QByteArray("[Thumbnail]\nborder=808080\nborderField=A0A0A0\n")
      << with([](TStoredSettings& s) {
           s.Border = clGray;
           s.BorderText = "A0A0A0";
         });
  QTest::newRow("the silver border beside other text keeps it")
      << QByteArray("[Thumbnail]\nborder=C0C0C0\nborderField=A0A0A\n")
      << with([](TStoredSettings& s) { s.BorderText = "A0A0A"; });
  QTest::newRow("the background's silver beside A0A0A0 stays")
      << QByteArray("[Thumbnail]\nbackground=C0C0C0\nbackgroundField=A0A0A0\n")
      << with([](TStoredSettings& s) {
           s.Background = clSilver;
           s.BackgroundText = "A0A0A0";
         });
  QTest::newRow("size that is not a number")
      << QByteArray("[Thumbnail]\nsize=abc\n") << TStoredSettings{};
  QTest::newRow("size with a decimal separator")
      << QByteArray("[Thumbnail]\nsize=1.5\n") << TStoredSettings{};
  QTest::newRow("size beyond 32 bits")
      << QByteArray("[Thumbnail]\nsize=2147483648\n") << TStoredSettings{};
  QTest::newRow("size as a list") << QByteArray("[Thumbnail]\nsize=1, 2\n") << TStoredSettings{};
  QTest::newRow("padding left empty") << QByteArray("[Thumbnail]\npadding=\n") << TStoredSettings{};
  QTest::newRow("border width 9 is brought to 5")
      << QByteArray("[Thumbnail]\nborderWidth=9\n")
      << with([](TStoredSettings& s) { s.BorderWidth = 5; });
  QTest::newRow("border width -3 is brought to 0")
      << QByteArray("[Thumbnail]\nborderWidth=-3\n")
      << with([](TStoredSettings& s) { s.BorderWidth = 0; });
  QTest::newRow("border width that is not a number")
      << QByteArray("[Thumbnail]\nborderWidth=thick\n") << TStoredSettings{};
  QTest::newRow("keep original that is not true or false")
      << QByteArray("[Thumbnail]\nkeepOriginal=no\n") << TStoredSettings{};
  QTest::newRow("a swatch colour that is not six hex digits")
      << QByteArray("[Thumbnail]\nbackground=GGGGGG\nbackgroundField=0000FF\n")
      << TStoredSettings{};
  QTest::newRow("a swatch colour without its field")
      << QByteArray("[Thumbnail]\nborder=0000FF\n") << TStoredSettings{};
  QTest::newRow("sizes, fit, names, dates and the preset they came from")
      << QByteArray(
             "[Output]\ntoFolder=true\nfolder=thumbs\nformat=webp\nquality=80\n"
             "sizes=\"200, 400\"\nfit=pad\nnames={name}-{size}.{ext}\nkeepDates=true\n"
             "preset=webp-1x-2x\n")
      << with([](TStoredSettings& s) {
           s.WriteToFolder = true;
           s.OutputFolder = "thumbs";
           s.Format = "webp";
           s.Quality = 80;
           s.Sizes = "200, 400";
           s.NameTemplate = "{name}-{size}.{ext}";
           s.KeepDates = true;
         });
  QTest::newRow("a preset whose choices were changed by hand is not shown")
      << QByteArray(
             "[Output]\ntoFolder=true\nfolder=thumbs\nformat=webp\nquality=80\n"
             "sizes=200\npreset=webp-1x-2x\n")
      << with([](TStoredSettings& s) {
           s.WriteToFolder = true;
           s.OutputFolder = "thumbs";
           s.Format = "webp";
           s.Quality = 80;
           s.Sizes = "200";
         });
  QTest::newRow("the preset's own choices bring it back")
      << QByteArray(
             "[Output]\ntoFolder=true\nfolder=thumbs\nformat=webp\nquality=80\n"
             "sizes=200, 400\npreset=webp-1x-2x\n")
      << with([](TStoredSettings& s) {
           s.WriteToFolder = true;
           s.OutputFolder = "thumbs";
           s.Format = "webp";
           s.Quality = 80;
           s.Sizes = "200, 400";
           s.Preset = "webp-1x-2x";
         });
  QTest::newRow("sizes that cannot be read stay as typed")
      << QByteArray("[Output]\nsizes=200x\n") << with([](TStoredSettings& s) { s.Sizes = "200x"; });
  QTest::newRow("a fit of no name") << QByteArray("[Output]\nfit=stretch\n") << TStoredSettings{};
  QTest::newRow("keep dates that is not true or false")
      << QByteArray("[Output]\nkeepDates=1\n") << TStoredSettings{};
  QTest::newRow("an unknown preset") << QByteArray("[Output]\npreset=gone\n") << TStoredSettings{};
  QTest::newRow("custom colours: a bad one stays white, later ones count")
      << QByteArray("[ColourDialog]\ncustomColours=junk, 00FF00\n")
      << with([](TStoredSettings& s) { s.CustomColors[1] = qRgb(0, 255, 0); });
}

void SettingsTest::storedValues() {
  QFETCH(QByteArray, contents);
  QFETCH(TStoredSettings, expected);
  // The folder does not exist after Forget until something makes it, and the file must be in place
  // before Start.
  QVERIFY(QDir().mkpath(SettingsFolder()));
  WriteFile(SettingsFile(), BytesOf(contents));

  Start();

  CompareSettings(form_->CurrentSettings(), expected);
}

// Every output choice comes back as written, whatever the text holds: commas, braces, an equals
// sign, characters beyond ASCII.
void SettingsTest::outputChoicesWrittenAndReadBack() {
  TStoredSettings settings;
  settings.WriteToFolder = true;
  settings.OutputFolder = QString::fromUtf8("Vorschaubilder/größer");
  settings.Format = "avif";
  settings.Quality = 33;
  settings.Overwrite = true;
  settings.Sizes = "120,  300x200";
  settings.Fit = "smart";
  settings.NameTemplate = "{name}={width}, {height}.{ext}";
  settings.KeepDates = true;
  settings.Preset = QString::fromUtf8("Läden; 2x");
  QVERIFY(QDir().mkpath(SettingsFolder()));
  QVERIFY(WriteSettings(settings));
  CompareSettings(ReadSettings(), settings);
}

KIT_WINDOW_TEST_MAIN(SettingsTest)
#include "SettingsTest.moc"

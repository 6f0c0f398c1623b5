// The window's choices of where and how GO writes (TOutputDialog, opened from the Output button):
// kept between starts, shown on the button, keeping originals offered only for replacement in
// place, and a run and a preview that follow them.
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include "Files.h"
#include "JPEGResizer.h"
#include "OutputDialog.h"
#include "Preview.h"
#include "Unit1.h"
#include "Window.h"

using kit::FlatJpeg;
using kit::ListAndWait;
using kit::Retype;
using kit::RunAndWait;
using kit::TempDir;

class OutputDialogTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void opensFromTheButtonAndKeepsTheWindowsDesign();
  void keptBetweenStarts();
  void folderChosenInTheFolderDialog();
  void keepOriginalAppliesOnlyInPlace_data();
  void keepOriginalAppliesOnlyInPlace();
  void goWritesWhereAndHowChosen();
  void previewShowsTheChosenFormat();
  void aFolderListedPassesOverTheThumbnails_data();
  void aFolderListedPassesOverTheThumbnails();

 private:
  void Start() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(kit::ShowActive(*form_));
  }
  TOutputDialog& Choices() { return *form_->OutputChoices; }

  std::unique_ptr<TempDir> photos_;
  std::unique_ptr<TForm1> form_;
};

void OutputDialogTest::init() {
  kit::TestSettings().Forget();
  photos_ = std::make_unique<TempDir>();
  Start();
}

void OutputDialogTest::cleanup() {
  form_.reset();
  photos_.reset();
}

void OutputDialogTest::opensFromTheButtonAndKeepsTheWindowsDesign() {
  QCOMPARE(form_->size(), QSize(693, 435));
  QCOMPARE(form_->OutputButton->text(), "In place");
  QVERIFY(!Choices().isVisible());
  // From the keyboard, in the window.
  form_->TntListBox1->setFocus();
  QTest::keyClick(form_->TntListBox1, Qt::Key_E, Qt::ControlModifier);
  QTRY_VERIFY(Choices().isVisible());
  Choices().hide();
  // And with the mouse.
  QTest::mouseClick(form_->OutputButton, Qt::LeftButton);
  QVERIFY(QTest::qWaitForWindowExposed(&Choices()));
  QVERIFY(Choices().InPlaceButton->isChecked());
  QCOMPARE(Choices().InPlaceButton->text(), "Replace the photographs");
  QCOMPARE(Choices().QualityBox->value(), 90);
  // Overwriting means nothing while each photograph is replaced.
  QVERIFY(!Choices().OverwriteBox->isEnabled());
  QVERIFY(!Choices().FolderEdit->isEnabled());
}

void OutputDialogTest::keptBetweenStarts() {
  Choices().FolderButton->setChecked(true);
  Retype(*Choices().FolderEdit, "/srv/gallery/small");
  Choices().FormatBox->setCurrentIndex(2);      // WebP
  QCOMPARE(Choices().QualityBox->value(), 80);  // WebP's own default
  Choices().QualityBox->setValue(55);
  Choices().OverwriteBox->setChecked(true);
  QCOMPARE(form_->OutputButton->accessibleName(), "Output: WebP to /srv/gallery/small");
  QTRY_COMPARE(ReadSettings().Quality, 55);

  form_.reset();
  Start();
  QVERIFY(Choices().FolderButton->isChecked());
  QCOMPARE(Choices().FolderEdit->text(), "/srv/gallery/small");
  QCOMPARE(Choices().FormatBox->currentText(), "WebP");
  QCOMPARE(Choices().QualityBox->value(), 55);
  QVERIFY(Choices().OverwriteBox->isChecked());
  const TRunSettings run = form_->ThumbnailSettings();
  QCOMPARE(run.Destination.Folder.string(), "/srv/gallery/small");
  QVERIFY(run.Destination.Overwrite);
  QVERIFY(run.Format == TOutputFormat::Webp);
  QCOMPARE(run.Quality.value_or(0), 55);
}

void OutputDialogTest::folderChosenInTheFolderDialog() {
  const QString folder = kit::PathIn(*photos_, "chosen one");
  QVERIFY(QDir().mkpath(folder));
  Choices().FolderButton->setChecked(true);
  {
    kit::ModalAnswers user;
    user.Choose = folder;
    QTest::mouseClick(Choices().ChooseFolderButton, Qt::LeftButton);
    QCOMPARE(user.Shown.size(), 1u);
  }
  QCOMPARE(Choices().FolderEdit->text(), folder);
  QCOMPARE(form_->ThumbnailSettings().Destination.Folder, kit::FilePath(folder));
  // Cancelled: the folder stays.
  {
    kit::ModalAnswers user;
    QTest::mouseClick(Choices().ChooseFolderButton, Qt::LeftButton);
    QCOMPARE(user.Shown.size(), 1u);
  }
  QCOMPARE(Choices().FolderEdit->text(), folder);
}

void OutputDialogTest::keepOriginalAppliesOnlyInPlace_data() {
  QTest::addColumn<bool>("toFolder");
  QTest::addColumn<int>("format");
  QTest::addColumn<bool>("applies");
  QTest::newRow("each photograph's own format in place") << false << 0 << true;
  QTest::newRow("JPEG in place") << false << 1 << true;
  QTest::newRow("JPEG into a folder") << true << 1 << false;
  QTest::newRow("WebP beside") << false << 2 << false;
  QTest::newRow("AVIF into a folder") << true << 3 << false;
}

void OutputDialogTest::keepOriginalAppliesOnlyInPlace() {
  QFETCH(bool, toFolder);
  QFETCH(int, format);
  QFETCH(bool, applies);
  (toFolder ? Choices().FolderButton : Choices().InPlaceButton)->setChecked(true);
  Retype(*Choices().FolderEdit, "thumbs");
  Choices().FormatBox->setCurrentIndex(format);
  QCOMPARE(form_->keeper->isEnabled(), applies);
  QCOMPARE(form_->keeper->toolTip().isEmpty(), applies);
  // The tick stays for when it applies again, but a run is not asked to keep anything.
  QVERIFY(form_->keeper->isChecked());
  QCOMPARE(form_->ThumbnailSettings().KeepOriginal, applies);
  QCOMPARE(Choices().OverwriteBox->isEnabled(), !applies);
}

void OutputDialogTest::goWritesWhereAndHowChosen() {
  const QString photo = kit::PathIn(*photos_, "p q.jpg");
  const kit::Bytes original = FlatJpeg(Qt::red);
  kit::WriteFile(photo, original);
  Choices().FolderButton->setChecked(true);
  Retype(*Choices().FolderEdit, "thumbs");
  Choices().FormatBox->setCurrentIndex(3);  // AVIF
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(photo)}));
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(kit::EntryStates(*form_), "M");
  QCOMPARE(kit::ReadFile(photo), original);
  QCOMPARE(QDir(kit::PathIn(*photos_, "thumbs")).entryList(QDir::Files), QStringList{"p q.avif"});
  // The entry tells where its thumbnail went, not that the photograph was replaced.
  const QString tip = form_->TntListBox1->item(0)->toolTip();
  QVERIFY2(tip.contains(kit::PathIn(*photos_, "thumbs/p q.avif")), qPrintable(tip));
  const kit::Bytes made = kit::ReadFile(kit::PathIn(*photos_, "thumbs/p q.avif"));
  const TBitmap decoded = DecodePicture(made);
  QCOMPARE(decoded.Width(), 200);
  QVERIFY(kit::Near(QColor(kit::ToRgb(decoded.Pixel(100, 100)) | 0xFF000000).rgb(), Qt::red, 12));
  // After the run, as before it: keeping originals still does not apply.
  QVERIFY(!form_->keeper->isEnabled());
}

void OutputDialogTest::aFolderListedPassesOverTheThumbnails_data() {
  QTest::addColumn<QString>("folder");  // "" for in place; "@" stands for the photographs' folder
  QTest::addColumn<QStringList>("listed");
  QTest::newRow("in place: every sub-folder")
      << "" << QStringList{"trip/a.jpg", "trip/small/b.jpg", "trip/thumbs/a.jpg"};
  QTest::newRow("relative: the folder of that name inside each one")
      << "thumbs" << QStringList{"trip/a.jpg", "trip/small/b.jpg"};
  QTest::newRow("absolute: that one folder")
      << "@/trip/small" << QStringList{"trip/a.jpg", "trip/thumbs/a.jpg"};
}

void OutputDialogTest::aFolderListedPassesOverTheThumbnails() {
  QFETCH(QString, folder);
  QFETCH(QStringList, listed);
  for (const char* name : {"trip/a.jpg", "trip/thumbs/a.jpg", "trip/small/b.jpg"}) {
    QVERIFY(QDir().mkpath(QFileInfo(kit::PathIn(*photos_, name)).path()));
    kit::WriteFile(kit::PathIn(*photos_, name), FlatJpeg(Qt::red));
  }
  (folder.isEmpty() ? Choices().InPlaceButton : Choices().FolderButton)->setChecked(true);
  Retype(*Choices().FolderEdit, QString(folder).replace("@", kit::PathIn(*photos_, "").chopped(1)));
  QVERIFY(kit::ListAndWait(*form_, {QFile::encodeName(kit::PathIn(*photos_, "trip"))}));
  QStringList expected;
  for (const QString& name : listed) expected << kit::PathIn(*photos_, name);
  QCOMPARE(kit::ListedTexts(*form_), expected);
}

void OutputDialogTest::previewShowsTheChosenFormat() {
  const QString photo = kit::PathIn(*photos_, "p.jpg");
  kit::WriteFile(photo, FlatJpeg(Qt::blue));
  for (const TOutputFormat format : {TOutputFormat::Webp, TOutputFormat::Avif}) {
    Choices().FormatBox->setCurrentIndex(format == TOutputFormat::Webp ? 2 : 3);
    Choices().QualityBox->setValue(20);
    const TRunSettings settings = form_->ThumbnailSettings();
    const TPreviewResult shown = MakePreview(QFile::encodeName(photo), settings);
    QVERIFY2(shown.Failure.isEmpty(), qPrintable(shown.Failure));
    QCOMPARE(shown.Size, QSize(200, 200));
    // Exactly the pixels of the file GO would write, decoded by that format's library.
    const TLoadedFile file = ReadWholeFile(kit::FilePath(photo));
    const TBytes bytes = MakeThumbnail(file.Bytes.Span(), settings.Thumbnail());
    const TBitmap written = DecodePicture(bytes.Span());
    for (const QPoint at : {QPoint(0, 0), QPoint(5, 5), QPoint(100, 100), QPoint(150, 60)}) {
      QCOMPARE(QColor(shown.Shown.pixel(at)).rgb() & 0xFFFFFF,
               kit::ToRgb(written.Pixel(at.x(), at.y())));
    }
    QVERIFY(kit::Near(shown.Shown.pixel(100, 100), Qt::blue, 40));
  }
}

KIT_WINDOW_TEST_MAIN(OutputDialogTest)
#include "OutputDialogTest.moc"

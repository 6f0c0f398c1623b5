// The window's choices of where and how GO writes (TOutputDialog, opened from the Output button):
// kept between starts, shown on the button, keeping originals offered only for replacement in
// place, presets built in and of the user's, choices GO refuses, and a run and a preview that
// follow them.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include "Application.h"
#include "FailureText.h"
#include "Files.h"
#include "JPEGResizer.h"
#include "OutputDialog.h"
#include "Presets.h"
#include "Preview.h"
#include "SpinEdit.h"
#include "Unit1.h"
#include "Window.h"

using kit::FlatJpeg;
using kit::ListAndWait;
using kit::Retype;
using kit::RunAndWait;
using kit::TempDir;

namespace {

// The user at the preset's name: each question for a name is answered with the next of Names
// (cancelled when none is left), and each message box after it is read and closed with OK.
class PresetNamer : public QObject {
 public:
  // The questions are modal, so the click that opens one does not return until it is closed; the
  // timer goes on firing in the dialog's own event loop and answers from there. The object must
  // therefore exist before the click and outlive it.
  explicit PresetNamer(QStringList names) : Names(std::move(names)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // Nothing is open, or the dialog is not on screen yet: a later tick looks again.
      if (modal == nullptr || !modal->isVisible()) return;
      if (auto* question = qobject_cast<QInputDialog*>(modal)) {
        ++Asked;
        // With no name left the question is cancelled, so a dialog that asks once more cannot hold
        // the test for ever. Asked counts this question too.
        if (Names.isEmpty()) {
          question->reject();
          return;
        }
        // Each name is used up as it is given, so a repeated question gets the next one: with two
        // names, a third question is cancelled.
        question->setTextValue(Names.takeFirst());
        question->accept();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Read before the box is closed, in the order the boxes appeared.
        Boxes << box->text();
        box->accept();
      }
    });
    // Repeats every 5 ms until this object goes; it is not a single shot, since one click may lead
    // to a question and then a message box.
    timer_.start(5);
  }
  QStringList Names;
  int Asked = 0;
  QStringList Boxes;

 private:
  QTimer timer_;
};

// The picture a run wrote, decoded by its format's own library.
TBitmap Decoded(const QString& path) {
  return DecodePicture(kit::ReadFile(path));
}

// Looks the preset up by the data of its entry rather than by the text shown, and gives -1 when no
// entry carries that name, which is how a deleted preset is recognised.
int PresetIndex(const TOutputDialog& choices, const QString& name) {
  return choices.PresetBox->findData(name);
}

}  // namespace

// Qt Test calls init() before and cleanup() after every case and every data row, so each starts
// with a window and a photographs' folder of its own. A slot whose name ends in _data fills the
// table for the slot of the same name without that ending.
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
  void aBuiltInPresetWritesEachSize();
  void summaryAndInPlaceFollowTheChoices_data();
  void summaryAndInPlaceFollowTheChoices();
  void refusedChoicesRunNothing_data();
  void refusedChoicesRunNothing();
  void aPresetOfTheUsersSurvivesARestart();
  void previewShowsTheFirstSizeAsGoWritesIt_data();
  void previewShowsTheFirstSizeAsGoWritesIt();

 private:
  // Also the second half of a restart: a case calls form_.reset() first, so that the old window is
  // wholly gone before the new one is built. Assigning alone would build the new window while the
  // old one still lived.
  void Start() {
    form_ = std::make_unique<TForm1>();
    QVERIFY(kit::ShowActive(*form_));
  }
  // Asked for afresh at each use, because a restart replaces the window and its dialog with it.
  // Not to be called between form_.reset() and Start(), when form_ is null.
  TOutputDialog& Choices() { return *form_->OutputChoices; }

  // Declared before the window, so it is destroyed after it, the same order cleanup() keeps.
  std::unique_ptr<TempDir> photos_;
  std::unique_ptr<TForm1> form_;
};

void OutputDialogTest::init() {
  // Must come before Start(): a window takes up the choices kept by an earlier one, as
  // keptBetweenStarts() shows, and the cases would otherwise depend on their order.
  kit::TestSettings().Forget();
  photos_ = std::make_unique<TempDir>();
  Start();
}

void OutputDialogTest::cleanup() {
  // The window goes first, while the folder its entries point into is still there.
  form_.reset();
  photos_.reset();
}

void OutputDialogTest::opensFromTheButtonAndKeepsTheWindowsDesign() {
  QCOMPARE(form_->size(), QSize(693, 435));
  QCOMPARE(form_->OutputButton->text(), "In place");
  QVERIFY(!Choices().isVisible());
  // From the keyboard, in the window.
  form_->TntListBox1->setFocus();
  // The key goes to the list, not to the button, so this proves that Ctrl+E works from elsewhere
  // in the window.
  QTest::keyClick(form_->TntListBox1, Qt::Key_E, Qt::ControlModifier);
  QTRY_VERIFY(Choices().isVisible());
  // Hidden again so that the click below has to open the dialog itself.
  Choices().hide();
  // And with the mouse.
  QTest::mouseClick(form_->OutputButton, Qt::LeftButton);
  QVERIFY(QTest::qWaitForWindowExposed(&Choices()));
  QVERIFY(Choices().InPlaceButton->isChecked());
  QCOMPARE(Choices().InPlaceButton->text(), "Replace the photographs");
  QCOMPARE(Choices().QualityBox->value(), 90);
  // Overwriting means nothing while each photograph is replaced.
  QVERIFY(!Choices().OverwriteBox->isEnabled());
  // The folder can be typed only once the folder choice is made.
  QVERIFY(!Choices().FolderEdit->isEnabled());
}

void OutputDialogTest::keptBetweenStarts() {
  Choices().FolderButton->setChecked(true);
  Retype(*Choices().FolderEdit, "/srv/gallery/small");
  // The format comes before the quality, because choosing a format puts its own default into the
  // quality box: 90 at the start, 80 on WebP, then 55 by hand. The other way round, the 55 would
  // be lost.
  Choices().FormatBox->setCurrentIndex(2);      // WebP
  QCOMPARE(Choices().QualityBox->value(), 80);  // WebP's own default
  Choices().QualityBox->setValue(55);
  Choices().OverwriteBox->setChecked(true);
  Retype(*Choices().SizesEdit, "120, 300x200");
  Choices().FitBox->setCurrentIndex(2);  // cut to the subject
  Retype(*Choices().NamesEdit, "{name}-{size}.{ext}");
  Choices().KeepDatesBox->setChecked(true);
  // The summary names the format, the place, the sizes and the fit; quality, name template,
  // overwriting and dates do not show in it.
  QCOMPARE(form_->OutputButton->accessibleName(),
           "Output: WebP to /srv/gallery/small, 120, 300x200, smart");
  // Choices reach the settings some time after they are made, so this waits for the last one made
  // to be readable there before the window is closed.
  QTRY_VERIFY(ReadSettings().KeepDates);

  form_.reset();
  Start();
  QVERIFY(Choices().FolderButton->isChecked());
  QCOMPARE(Choices().FolderEdit->text(), "/srv/gallery/small");
  QCOMPARE(Choices().FormatBox->currentText(), "WebP");
  QCOMPARE(Choices().QualityBox->value(), 55);
  QVERIFY(Choices().OverwriteBox->isChecked());
  QCOMPARE(Choices().SizesEdit->text(), "120, 300x200");
  QCOMPARE(Choices().NamesEdit->text(), "{name}-{size}.{ext}");
  // The restored controls are only half of it: the settings a run would get must carry the same
  // choices.
  const TRunSettings run = form_->ThumbnailSettings();
  QCOMPARE(run.Destination.Folder.string(), "/srv/gallery/small");
  QVERIFY(run.Destination.Overwrite);
  QCOMPARE(run.Destination.NameTemplate, "{name}-{size}.{ext}");
  QVERIFY(run.Format == TOutputFormat::Webp);
  // Quality may be unset; 0 then stands for it and fails the comparison with 55.
  QCOMPARE(run.Quality.value_or(0), 55);
  // A lone number is a square, so "120" becomes 120 x 120, while "300x200" is width by height. The
  // extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  QVERIFY((run.Sizes == std::vector<TThumbnailSize>{{120, 120}, {300, 200}}));
  QVERIFY(run.Fit == TFit::Smart);
  QVERIFY(run.KeepDates);
}

void OutputDialogTest::folderChosenInTheFolderDialog() {
  const QString folder = kit::PathIn(*photos_, "chosen one");
  QVERIFY(QDir().mkpath(folder));
  Choices().FolderButton->setChecked(true);
  {
    // Has to be in place before the click, which returns only when the folder dialog has closed.
    // The block ends its watch before the next one begins.
    kit::ModalAnswers user;
    user.Choose = folder;
    QTest::mouseClick(Choices().ChooseFolderButton, Qt::LeftButton);
    QCOMPARE(user.Shown.size(), 1u);
  }
  QCOMPARE(Choices().FolderEdit->text(), folder);
  QCOMPARE(form_->ThumbnailSettings().Destination.Folder, kit::FilePath(folder));
  // Cancelled: the folder stays.
  {
    // With no Choose given, the dialog is cancelled.
    kit::ModalAnswers user;
    QTest::mouseClick(Choices().ChooseFolderButton, Qt::LeftButton);
    QCOMPARE(user.Shown.size(), 1u);
  }
  QCOMPARE(Choices().FolderEdit->text(), folder);
}

// The format is an index into FormatBox: 0 each photograph's own, 1 JPEG, 2 WebP, 3 AVIF and 4
// PNG.
void OutputDialogTest::keepOriginalAppliesOnlyInPlace_data() {
  QTest::addColumn<bool>("toFolder");
  QTest::addColumn<int>("format");
  QTest::addColumn<bool>("applies");
  QTest::newRow("each photograph's own format in place") << false << 0 << true;
  QTest::newRow("JPEG in place") << false << 1 << true;
  QTest::newRow("JPEG into a folder") << true << 1 << false;
  // The first choice is made here, yet a WebP file cannot take a JPEG's place: it is written next
  // to the photograph, and nothing is replaced.
  QTest::newRow("WebP beside") << false << 2 << false;
  QTest::newRow("AVIF into a folder") << true << 3 << false;
}

void OutputDialogTest::keepOriginalAppliesOnlyInPlace() {
  QFETCH(bool, toFolder);
  QFETCH(int, format);
  QFETCH(bool, applies);
  (toFolder ? Choices().FolderButton : Choices().InPlaceButton)->setChecked(true);
  // Typed in every row, so the rows that stay in place also show that a folder name left in the
  // box has no effect.
  Retype(*Choices().FolderEdit, "thumbs");
  Choices().FormatBox->setCurrentIndex(format);
  QCOMPARE(form_->keeper->isEnabled(), applies);
  // The tooltip is there only while the box is disabled, to say why.
  QCOMPARE(form_->keeper->toolTip().isEmpty(), applies);
  // The tick stays for when it applies again, but a run is not asked to keep anything.
  QVERIFY(form_->keeper->isChecked());
  // The run gets the tick and its applicability together: ticked but not applicable gives false.
  QCOMPARE(form_->ThumbnailSettings().KeepOriginal, applies);
  // Exactly the opposite of keeping originals: overwriting matters only where new files are
  // written.
  QCOMPARE(Choices().OverwriteBox->isEnabled(), !applies);
}

void OutputDialogTest::goWritesWhereAndHowChosen() {
  const QString photo = kit::PathIn(*photos_, "p q.jpg");
  const kit::Bytes original = FlatJpeg(Qt::red);
  kit::WriteFile(photo, original);
  Choices().FolderButton->setChecked(true);
  // A relative folder is taken from where the photograph lies, so the thumbnail is expected in the
  // thumbs folder next to "p q.jpg".
  Retype(*Choices().FolderEdit, "thumbs");
  Choices().FormatBox->setCurrentIndex(3);  // AVIF
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(photo)}));
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(kit::EntryStates(*form_), "M");
  QCOMPARE(kit::ReadFile(photo), original);
  // The whole listing is compared, so a second file or a leftover partial one would fail too.
  QCOMPARE(QDir(kit::PathIn(*photos_, "thumbs")).entryList(QDir::Files), QStringList{"p q.avif"});
  // The entry tells where its thumbnail went, not that the photograph was replaced.
  const QString tip = form_->TntListBox1->item(0)->toolTip();
  QVERIFY2(tip.contains(kit::PathIn(*photos_, "thumbs/p q.avif")), qPrintable(tip));
  const kit::Bytes made = kit::ReadFile(kit::PathIn(*photos_, "thumbs/p q.avif"));
  const TBitmap decoded = DecodePicture(made);
  QCOMPARE(decoded.Width(), 200);
  // The centre lies in the picture and not in its padding; the tolerance of 12 allows for what
  // lossy JPEG and AVIF do to a flat red.
  QVERIFY(kit::Near(QColor(kit::ToRgb(decoded.Pixel(100, 100)) | 0xFF000000).rgb(), Qt::red, 12));
  // After the run, as before it: keeping originals still does not apply.
  QVERIFY(!form_->keeper->isEnabled());
}

void OutputDialogTest::aFolderListedPassesOverTheThumbnails_data() {
  QTest::addColumn<QString>("folder");  // "" for in place; "@" stands for the photographs' folder
  QTest::addColumn<QStringList>("listed");
  QTest::newRow("in place: every sub-folder")
      << "" << QStringList{"trip/a.jpg", "trip/small/b.jpg", "trip/thumbs/a.jpg"};
  // Only trip/thumbs is passed over; trip/small is a folder like any other here.
  QTest::newRow("relative: the folder of that name inside each one")
      << "thumbs" << QStringList{"trip/a.jpg", "trip/small/b.jpg"};
  QTest::newRow("absolute: that one folder")
      << "@/trip/small" << QStringList{"trip/a.jpg", "trip/thumbs/a.jpg"};
}

void OutputDialogTest::aFolderListedPassesOverTheThumbnails() {
  QFETCH(QString, folder);
  QFETCH(QStringList, listed);
  // The same three photographs for every row, so only the chosen output folder decides which are
  // listed.
  for (const char* name : {"trip/a.jpg", "trip/thumbs/a.jpg", "trip/small/b.jpg"}) {
    QVERIFY(QDir().mkpath(QFileInfo(kit::PathIn(*photos_, name)).path()));
    kit::WriteFile(kit::PathIn(*photos_, name), FlatJpeg(Qt::red));
  }
  (folder.isEmpty() ? Choices().InPlaceButton : Choices().FolderButton)->setChecked(true);
  // PathIn with an empty name ends in a slash, which chopped(1) takes off: "@/trip/small" becomes
  // the photographs' folder followed by "/trip/small". The folder must be chosen before the
  // listing, since that is when thumbnails are passed over.
  Retype(*Choices().FolderEdit, QString(folder).replace("@", kit::PathIn(*photos_, "").chopped(1)));
  QVERIFY(kit::ListAndWait(*form_, {QFile::encodeName(kit::PathIn(*photos_, "trip"))}));
  QStringList expected;
  for (const QString& name : listed) expected << kit::PathIn(*photos_, name);
  // The order counts as well as the names.
  QCOMPARE(kit::ListedTexts(*form_), expected);
}

void OutputDialogTest::previewShowsTheChosenFormat() {
  const QString photo = kit::PathIn(*photos_, "p.jpg");
  kit::WriteFile(photo, FlatJpeg(Qt::blue));
  for (const TOutputFormat format : {TOutputFormat::Webp, TOutputFormat::Avif}) {
    Choices().FormatBox->setCurrentIndex(format == TOutputFormat::Webp ? 2 : 3);
    // Set after the format, which would otherwise put its own default back.
    Choices().QualityBox->setValue(20);
    const TRunSettings settings = form_->ThumbnailSettings();
    // Called directly with the window's settings, so the result is there at once with no waiting
    // for the window to draw it.
    const TPreviewResult shown = MakePreview(QFile::encodeName(photo), settings);
    QVERIFY2(shown.Failure.isEmpty(), qPrintable(shown.Failure));
    QCOMPARE(shown.Size, QSize(200, 200));
    // Exactly the pixels of the file GO would write, decoded by that format's library.
    const TLoadedFile file = ReadWholeFile(kit::FilePath(photo));
    const TBytes bytes = MakeThumbnail(file.Bytes.Span(), settings.Thumbnail());
    const TBitmap written = DecodePicture(bytes.Span());
    // The 300 x 200 photograph becomes 180 x 120 inside the padding of 10, in rows 40 to 159 of
    // the 200 x 200 square. The first two points therefore lie in the background and the last two
    // in the picture.
    for (const QPoint at : {QPoint(0, 0), QPoint(5, 5), QPoint(100, 100), QPoint(150, 60)}) {
      // The mask drops the alpha byte, leaving only the colour to compare.
      QCOMPARE(QColor(shown.Shown.pixel(at)).rgb() & 0xFFFFFF,
               kit::ToRgb(written.Pixel(at.x(), at.y())));
    }
    // Two equally wrong pictures would agree above; this makes sure the photograph is in them.
    QVERIFY(kit::Near(shown.Shown.pixel(100, 100), Qt::blue, 40));
  }
}

void OutputDialogTest::aBuiltInPresetWritesEachSize() {
  const QString photo = kit::PathIn(*photos_, "a.jpg");
  const kit::Bytes original = FlatJpeg(Qt::red);
  kit::WriteFile(photo, original);
  // Taken on 9 September 2001.
  const timespec takenAt[2] = {{1000000000, 0}, {1000000000, 0}};
  QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(photo).constData(), takenAt, 0), 0);
  // Read back from the file rather than computed, so it can be compared exactly with the
  // thumbnails' times on the same clock.
  const auto taken = std::filesystem::last_write_time(kit::FilePath(photo));
  Choices().PresetBox->setCurrentIndex(PresetIndex(Choices(), "webp-1x-2x"));
  QCOMPARE(Choices().SizesEdit->text(), "200, 400");
  QCOMPARE(Choices().FormatBox->currentText(), "WebP");
  QVERIFY(Choices().FolderButton->isChecked());
  QCOMPARE(Choices().FolderEdit->text(), "thumbs");
  QCOMPARE(form_->OutputButton->accessibleName(), "Output: WebP to thumbs, 200, 400");
  // New files only: there is no original to keep.
  QVERIFY(!form_->keeper->isEnabled());
  Choices().KeepDatesBox->setChecked(true);
  // A choice the preset does not make leaves it chosen.
  QCOMPARE(Choices().PresetBox->currentData().toString(), "webp-1x-2x");

  QVERIFY(ListAndWait(*form_, {QFile::encodeName(photo)}));
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(kit::EntryStates(*form_), "M");
  QCOMPARE(kit::ReadFile(photo), original);
  // The first size takes the plain name and the second, twice as large, the "@2x" one.
  QCOMPARE(QDir(kit::PathIn(*photos_, "thumbs")).entryList(QDir::Files),
           (QStringList{"a.webp", "a@2x.webp"}));
  for (const auto& [name, edge] :
       {std::pair{"thumbs/a.webp", 200}, std::pair{"thumbs/a@2x.webp", 400}}) {
    const QString made = kit::PathIn(*photos_, name);
    const TBitmap decoded = Decoded(made);
    QCOMPARE(decoded.Width(), edge);
    QCOMPARE(decoded.Height(), edge);
    QVERIFY(kit::Near(QColor(kit::ToRgb(decoded.Pixel(edge / 2, edge / 2))).rgb(), Qt::red, 12));
    QVERIFY(std::filesystem::last_write_time(kit::FilePath(made)) == taken);
    // One entry stands for both files, so its tooltip has to name each of them.
    QVERIFY(form_->TntListBox1->item(0)->toolTip().contains(made));
  }
  // A choice the preset makes, changed, leaves no preset chosen.
  Retype(*Choices().SizesEdit, "200");
  // Index 0 is the entry that stands for no preset.
  QCOMPARE(Choices().PresetBox->currentIndex(), 0);
}

void OutputDialogTest::summaryAndInPlaceFollowTheChoices_data() {
  QTest::addColumn<QString>("folder");  // empty for the first choice
  QTest::addColumn<int>("format");
  QTest::addColumn<QString>("sizes");
  QTest::addColumn<int>("fit");
  QTest::addColumn<QString>("names");
  QTest::addColumn<QString>("summary");
  QTest::addColumn<bool>("inPlace");
  QTest::newRow("nothing new") << "" << 0 << "" << 0 << ""
                               << "In place" << true;
  QTest::newRow("one rectangle, filled, in place") << "" << 0 << "300x200" << 1 << ""
                                                   << "In place, 300x200, fill" << true;
  // Typing the default template counts as leaving the names alone, so the photograph is still
  // replaced.
  QTest::newRow("the default names typed out") << "" << 1 << "" << 0 << "{name}.{ext}"
                                               << "JPEG, in place" << true;
  // Two files cannot both take the photograph's place, so they go beside it. The summary spaces
  // the sizes evenly: "200,400" is shown as "200, 400".
  QTest::newRow("several sizes: beside, whatever the format")
      << "" << 0 << "200,400" << 0 << ""
      << "Own format, beside, 200, 400" << false;
  QTest::newRow("names of the user's: beside") << "" << 1 << "" << 0 << "{name}-small.{ext}"
                                               << "JPEG, beside" << false;
  QTest::newRow("into a folder, cut to the subject") << "thumbs" << 2 << "200, 400" << 2 << ""
                                                     << "WebP to thumbs, 200, 400, smart" << false;
  // Until the sizes can be read they do not count as several, so the choice remains in place.
  QTest::newRow("sizes that cannot be read, as typed") << "" << 0 << "200, big" << 0 << ""
                                                       << "In place, 200, big" << true;
}

void OutputDialogTest::summaryAndInPlaceFollowTheChoices() {
  QFETCH(QString, folder);
  QFETCH(int, format);
  QFETCH(QString, sizes);
  QFETCH(int, fit);
  QFETCH(QString, names);
  QFETCH(QString, summary);
  QFETCH(bool, inPlace);
  (folder.isEmpty() ? Choices().InPlaceButton : Choices().FolderButton)->setChecked(true);
  Retype(*Choices().FolderEdit, folder);
  Choices().FormatBox->setCurrentIndex(format);
  Retype(*Choices().SizesEdit, sizes);
  Choices().FitBox->setCurrentIndex(fit);
  Retype(*Choices().NamesEdit, names);
  QCOMPARE(Choices().Summary(), summary);
  QCOMPARE(form_->OutputButton->accessibleName(), "Output: " + summary);
  QCOMPARE(Choices().InPlace(), inPlace);
  if (folder.isEmpty()) {
    // The first choice's own caption follows the outcome; with a folder chosen it is not looked
    // at.
    QCOMPARE(Choices().InPlaceButton->text(),
             inPlace ? "Replace the photographs" : "Beside the photographs");
  }
  QCOMPARE(form_->keeper->isEnabled(), inPlace);
  QCOMPARE(form_->ThumbnailSettings().KeepOriginal, inPlace);
  QCOMPARE(Choices().OverwriteBox->isEnabled(), !inPlace);
}

void OutputDialogTest::refusedChoicesRunNothing_data() {
  QTest::addColumn<QString>("sizes");
  QTest::addColumn<QString>("names");
  QTest::addColumn<QString>("refusal");  // the engine's, for a name; empty for sizes
  // Asks the engine for its wording instead of repeating it here. The result is dereferenced, so
  // this may be given only names the engine refuses.
  const auto engine = [](const char* names, std::vector<TThumbnailSize> sizes) {
    return ShownText(*NameTemplateProblem(names, sizes));
  };
  QTest::newRow("sizes that cannot be read") << "200, big"
                                             << ""
                                             << "";
  QTest::newRow("a size of nothing") << "0x200"
                                     << ""
                                     << "";
  // The inner braces are one default size, standing for the sizes line left empty.
  QTest::newRow("an unknown field") << ""
                                    << "{nom}.{ext}" << engine("{nom}.{ext}", {{}});
  QTest::newRow("a folder in the name")
      << ""
      << "small/{name}.{ext}" << engine("small/{name}.{ext}", {{}});
  // Both sizes of a.jpg would be written to a-small.jpg, one over the other.
  QTest::newRow("several sizes under one name")
      << "200, 400"
      << "{name}-small.{ext}" << engine("{name}-small.{ext}", {{200, 200}, {400, 400}});
}

void OutputDialogTest::refusedChoicesRunNothing() {
  QFETCH(QString, sizes);
  QFETCH(QString, names);
  QFETCH(QString, refusal);
  const QString photo = kit::PathIn(*photos_, "a.jpg");
  const kit::Bytes original = FlatJpeg(Qt::red);
  kit::WriteFile(photo, original);
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(photo)}));
  form_->keeper->setChecked(false);
  Retype(*Choices().SizesEdit, sizes);
  Retype(*Choices().NamesEdit, names);
  // The dialog says why, in the engine's words where the engine has them.
  const QString shown = Choices().ProblemText->text();
  // The dialog is never opened in this case, so isVisible() would be false whatever happens;
  // isVisibleTo() tells whether the text would show if it were.
  QVERIFY(Choices().ProblemText->isVisibleTo(&Choices()));
  if (refusal.isEmpty()) {
    // For sizes the test asks only that the message quotes what was typed.
    QVERIFY2(shown.contains(sizes), qPrintable(shown));
  } else {
    QCOMPARE(shown, refusal);
  }
  // The text stays as typed.
  QCOMPARE(Choices().SizesEdit->text(), sizes);

  // Created before GO is pressed, because the refusal comes in a modal box that has to be closed
  // for the run call to return.
  kit::ModalAnswers user;
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, TApplication::WithClosingStop(shown));
  // Still "N", not the "M" of an entry whose thumbnail was made.
  QCOMPARE(kit::EntryStates(*form_), "N");
  QCOMPARE(kit::ReadFile(photo), original);
  // Folders are listed too, so a "small" folder made for the name "small/{name}.{ext}" would be
  // noticed.
  QCOMPARE(
      QDir(kit::PathIn(*photos_, "")).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
      QStringList{"a.jpg"});

  // Put right, the word goes and GO runs.
  Retype(*Choices().SizesEdit, "");
  Retype(*Choices().NamesEdit, "");
  QVERIFY(!Choices().ProblemText->isVisibleTo(&Choices()));
  // Waits out the double-click interval and a little more, so that this GO is not taken for the
  // second half of a double click with the refused one.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(kit::EntryStates(*form_), "M");
}

void OutputDialogTest::aPresetOfTheUsersSurvivesARestart() {
  Choices().FolderButton->setChecked(true);
  Retype(*Choices().FolderEdit, "small");
  Choices().FormatBox->setCurrentIndex(4);  // PNG
  Retype(*Choices().SizesEdit, "120, 300x200");
  Choices().FitBox->setCurrentIndex(1);
  Retype(*Choices().NamesEdit, "{name}-{width}.{ext}");
  {
    // A built-in's name is refused in the engine's words; the next name is taken.
    PresetNamer user({"webp-1x-2x"});
    QTest::mouseClick(Choices().SavePresetButton, Qt::LeftButton);
    // Asked once only: after the refusal the dialog does not put the question again by itself.
    QCOMPARE(user.Asked, 1);
    QCOMPARE(
        user.Boxes,
        QStringList{TApplication::WithClosingStop(ShownText(*PresetNameProblem("webp-1x-2x")))});
    QVERIFY(Choices().UserPresets().empty());
  }
  {
    // The spaces around the name are dropped before it is kept, as the list shows below.
    PresetNamer user({"  Shop crops "});
    QTest::mouseClick(Choices().SavePresetButton, Qt::LeftButton);
    QVERIFY(user.Boxes.isEmpty());
  }
  QCOMPARE(Choices().PresetBox->currentText(), "Shop crops");
  QVERIFY(Choices().DeletePresetButton->isEnabled());
  // Quality is taken from the dialog, since this case never sets it; the other fields are what was
  // chosen above, with "120" read as 120 x 120.
  TPreset expected{.Name = "Shop crops",
                   .Sizes = {{120, 120}, {300, 200}},
                   .Fit = TFit::Fill,
                   .Format = TOutputFormat::Png,
                   .Quality = Choices().Quality(),
                   .Folder = "small",
                   .NameTemplate = "{name}-{width}.{ext}"};
  // Written by the dialog's own thread: whole once the window has gone.
  form_.reset();
  QVERIFY(ReadUserPresets() == std::vector<TPreset>{expected});

  Start();
  // The restart brings back both the preset and the fact that it was the chosen one.
  QCOMPARE(Choices().PresetBox->currentText(), "Shop crops");
  // Chosen afresh after other choices, it puts its own back.
  Choices().PresetBox->setCurrentIndex(PresetIndex(Choices(), "srcset"));
  QCOMPARE(Choices().SizesEdit->text(), "320, 640, 1280");
  QVERIFY(!Choices().DeletePresetButton->isEnabled());  // a built-in stays
  Choices().PresetBox->setCurrentIndex(PresetIndex(Choices(), "Shop crops"));
  QCOMPARE(Choices().SizesEdit->text(), "120, 300x200");
  QCOMPARE(Choices().FitBox->currentIndex(), 1);
  QCOMPARE(Choices().FormatBox->currentText(), "PNG");
  QCOMPARE(Choices().FolderEdit->text(), "small");
  QCOMPARE(Choices().NamesEdit->text(), "{name}-{width}.{ext}");

  // Nothing stands by to answer a dialog here, so the deletion must go through without asking.
  QTest::mouseClick(Choices().DeletePresetButton, Qt::LeftButton);
  QCOMPARE(PresetIndex(Choices(), "Shop crops"), -1);
  QCOMPARE(Choices().PresetBox->currentIndex(), 0);
  // The window goes first here as well, so that the deletion has been written before the presets
  // are read.
  form_.reset();
  QVERIFY(ReadUserPresets().empty());
}

void OutputDialogTest::previewShowsTheFirstSizeAsGoWritesIt_data() {
  QTest::addColumn<QString>("sizes");
  QTest::addColumn<int>("fit");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<bool>("coversTheBox");  // the picture fills the box left and right
  // The further size is larger than any bitmap may be: made too, it would fail the preview.
  QTest::newRow("padded rectangle") << "300x200, 30000" << 0 << QSize(300, 200) << false;
  QTest::newRow("filled rectangle") << "300x200, 30000" << 1 << QSize(300, 200) << true;
  // Without sizes the preview uses the Size of 200. The picture is then 180 x 120, padded above
  // and below but reaching the box's left and right edges.
  QTest::newRow("the Size square") << "" << 0 << QSize(200, 200) << true;
}

void OutputDialogTest::previewShowsTheFirstSizeAsGoWritesIt() {
  QFETCH(QString, sizes);
  QFETCH(int, fit);
  QFETCH(QSize, size);
  QFETCH(bool, coversTheBox);
  const QString photo = kit::PathIn(*photos_, "p.jpg");
  kit::WriteFile(photo, FlatJpeg(Qt::red));  // 300 x 200
  Retype(*Choices().SizesEdit, sizes);
  Choices().FitBox->setCurrentIndex(fit);
  const TRunSettings settings = form_->ThumbnailSettings();
  const TPreviewResult shown = MakePreview(QFile::encodeName(photo), settings);
  QVERIFY2(shown.Failure.isEmpty(), qPrintable(shown.Failure));
  QCOMPARE(shown.Size, size);
  QCOMPARE(shown.Shown.size(), size);
  // Inside the padding of 10, where a padded 3:2 picture in a 280 x 180 box leaves the
  // background, 15 pixels each side.
  QCOMPARE(kit::Near(shown.Shown.pixel(13, size.height() / 2), Qt::red, 40), coversTheBox);
  // The centre is in the picture in every row, so a blank preview cannot pass for a padded one.
  QVERIFY(kit::Near(shown.Shown.pixel(size.width() / 2, size.height() / 2), Qt::red, 40));
}

// The class with Q_OBJECT is declared in this source file, so its moc output has to be included
// here, after the declaration.
KIT_WINDOW_TEST_MAIN(OutputDialogTest)
#include "OutputDialogTest.moc"

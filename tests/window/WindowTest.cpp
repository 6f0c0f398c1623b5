// The window without a run: start-up state, the layout as the window grows, the status line and
// the count of entries, drops, the Delete key, the file dialogs, the hex fields, the swatches with
// their dialog, and the spin edits, driven through real widgets and real events.
#include <memory>

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QTranslator>
#include <QUrl>
#include <QWheelEvent>

#include "ColorDialog.h"
#include "ProgressBar.h"
#include "RunController.h"
#include "SpinEdit.h"
#include "TntEdit.h"
#include "TntPanel.h"
#include "Unit1.h"
#include "Window.h"
#include "WindowPlacement.h"

using kit::ListAndWait;
using kit::ListedTexts;
using kit::ModalAnswers;
using kit::Retype;

namespace {
// Takes plain path strings, and no file has to exist. fromLocalFile keeps a "#" or a space as part
// of the name, where parsing the string as a URL would cut "Blüte #1.jpg" at the "#".
QList<QUrl> FileUrls(const QStringList& paths) {
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  return urls;
}

// The hex field and the swatch of one colour: 1 background, 2 border.
struct ColourControls {
  // Both members are references into the window, so a ColourControls must not outlive the form it
  // was taken from.
  TTntEdit& field;
  TTntPanel& swatch;
};

// Any number other than 1 gives the border pair. Callers unpack the result with a structured
// binding, and the names they get still refer to the live widgets, not to copies.
ColourControls Colour(TForm1& form, int which) {
  if (which == 1) return {*form.TntEdit1, *form.TntPanel1};
  return {*form.TntEdit2, *form.TntPanel2};
}

// Goes through the clipboard and Ctrl+V so that the field's own paste handling runs, which setText
// would bypass. Selecting everything first makes the paste replace the old text. The text stays on
// the clipboard afterwards.
void Paste(QLineEdit& edit, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  edit.setFocus();
  edit.selectAll();
  QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
}

// The window's size at its designed layout: the controls reach (673, 415), and the window adds its
// 10-pixel border on every side.
constexpr QSize kDesignedSize(693, 435);
// With this border the designed controls fit exactly: the bar ends at 416 + 9 = 425 = 435 - 10,
// and the status line at 554 + 129 = 683 = 693 - 10.
constexpr int kBorder = 10;

// Every control of the window itself (not its dialogs) and where it is now.
QHash<QWidget*, QRect> Places(TForm1& form) {
  // Keyed by widget pointer, so two results can be compared only when both come from the same
  // form. Taking direct children only leaves out the parts inside compound controls, such as the
  // field and arrows of a spin edit.
  QHash<QWidget*, QRect> places;
  for (QWidget* child : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // A dialog owned by the form is a direct child too, but its geometry is in screen coordinates
    // and has no place in the layout.
    if (!child->isWindow()) places.insert(child, child->geometry());
  }
  return places;
}

// What keeps a line of the status line from being seen: too little height for its text, a place
// outside the window's border, or a control over it. Empty when every line shows.
QString StatusProblem(TForm1& form) {
  const QLabel& status = *form.StatusText;
  const QRect place = status.geometry();
  // heightForWidth gives the height the text needs once wrapped at the label's present width, so a
  // label that is too short is cut off at the bottom.
  if (status.height() < status.heightForWidth(status.width()))
    return QString("%1 pixels for a text of %2")
        .arg(status.height())
        .arg(status.heightForWidth(status.width()));
  // Touching the border is allowed. In a window of 693 x 435 the inner area covers x 10 to 682 and
  // y 10 to 424, and the designed status line covers x 554 to 682 and y 370 to 423.
  if (!form.rect().adjusted(kBorder, kBorder, -kBorder, -kBorder).contains(place))
    return QString("the status line at (%1, %2) %3 x %4 is outside a window of %5 x %6")
        .arg(place.x())
        .arg(place.y())
        .arg(place.width())
        .arg(place.height())
        .arg(form.width())
        .arg(form.height());
  for (QWidget* control : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    // Other labels are skipped, so only an overlap with a control that is not a label is reported.
    if (control != &status && !control->isWindow() && qobject_cast<QLabel*>(control) == nullptr &&
        control->geometry().intersects(place))
      return control->objectName() + " lies over the status line";
  }
  return {};
}

// A text the run controller shows: each piece its source text and the arguments of its places.
using StatusPieces = QList<QStringList>;

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data supplies the
// rows for the slot of the same name without it. init and cleanup surround every row, so each row
// gets a window of its own and leaves nothing in it for the next. A failed QVERIFY or QCOMPARE
// returns from the function it stands in, so later steps may rely on the earlier checks.
class WindowTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void startsWithItsDesignedState();
  void tabOrderFollowsTheDesign();

  void growsWithTheWindow_data();
  void growsWithTheWindow();
  void statusLineShowsEveryLine_data();
  void statusLineShowsEveryLine();
  void entryCountFollowsTheList();

  void drops_data();
  void drops();
  void moveOnlyDragIsRefused();

  void deleteKey_data();
  void deleteKey();
  void fileDialogsKeepTheirOwnChoices();

  void hexFieldTyping_data();
  void hexFieldTyping();
  void hexFieldSetTextRunsHandlerOnlyOnChange();

  void swatchDialogs_data();
  void swatchDialogs();
  void bothSwatchesShareOneDialog();

  void spinEditValues_data();
  void spinEditValues();
  void spinEditTyping_data();
  void spinEditTyping();
  void spinEditTakesAnyPastedText();
  void wheelStepsSpinEdits_data();
  void wheelStepsSpinEdits();

  void enterPressesTheFocusedButton_data();
  void enterPressesTheFocusedButton();
  void listShowsWholeRowsOnly();
  void frameStartsOnTheScreen_data();
  void frameStartsOnTheScreen();

 private:
  // Owns the window under test. It is filled by init and emptied by cleanup, so a test body may
  // dereference it without a check.
  std::unique_ptr<TForm1> form_;
};

// The settings are forgotten before the window is constructed, so that its start-up state does not
// depend on what an earlier row left there. A failed check here makes Qt Test skip the row's test
// function.
void WindowTest::init() {
  kit::TestSettings().Forget();
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
}

// Runs after a failed row as well, so the next init never builds its window beside an old one.
void WindowTest::cleanup() {
  form_.reset();
}

void WindowTest::startsWithItsDesignedState() {
  TForm1& form = *form_;
  QCOMPARE(form.windowTitle(), "Thumbwell");
  // The designed layout is the smallest size, and the size the window opens at.
  QCOMPARE(form.size(), kDesignedSize);
  QCOMPARE(form.minimumSize(), kDesignedSize);
  // The list takes as many whole rows of its designed 382 pixels as fit, with its frame.
  QCOMPARE(form.TntListBox1->pos(), QPoint(10, 34));
  QCOMPARE(form.TntListBox1->width(), 521);
  // Accepts 365 to 382 pixels. The exact height depends on the font's row height, and rounding
  // down to whole rows must lose less than 18 pixels.
  QVERIFY(form.TntListBox1->height() <= 382 && form.TntListBox1->height() > 382 - 18);
  QCOMPARE(form.TntButton1->geometry(), QRect(554, 330, 121, 33));
  QCOMPARE(form.PB1->geometry(), QRect(10, 416, 520, 9));
  QCOMPARE(form.StatusText->geometry(), QRect(554, 370, 129, 54));
  QCOMPARE(form.font().pixelSize(), 15);

  QCOMPARE(form.TntListBox1->count(), 0);
  QCOMPARE(form.SpinEdit1->Value(), 200);
  QCOMPARE(form.SpinEdit2->Value(), 10);
  QCOMPARE(form.SpinEdit3->Value(), 1);
  QVERIFY(form.keeper->isChecked());
  QCOMPARE(form.keeper->text(), " Keep original");
  QCOMPARE(form.PB1->Position(), 0);
  QCOMPARE(form.PB1->Max(), 100);
  QCOMPARE(form.TntEdit1->text(), "FFFFFF");
  // A TColor holds red in its lowest byte and blue in its highest, the reverse of the hex field's
  // order. White and silver read the same both ways, so these start-up checks cannot tell the two
  // orders apart; the orange rows further down can.
  QCOMPARE(form.TntPanel1->Color(), clWhite);
  // The field reads the colour that its swatch holds and every thumbnail gets.
  QCOMPARE(form.TntEdit2->text(), "C0C0C0");
  QCOMPARE(form.TntPanel2->Color(), clSilver);
  QCOMPARE(form.EntryCount->text(), "");
  QCOMPARE(form.TntPanel1->Caption(), "::");
  // With either flag set, Enter pressed in another control could start a run. The tests of Enter
  // below rely on GO having neither.
  QVERIFY(!form.TntButton1->isDefault() && !form.TntButton1->autoDefault());
}

// Walks the whole ring: focus starts on the list, and the last of the expected stops is the list
// again, so a control that joins or leaves the tab order breaks the walk. For a spin edit the stop
// is its inner field, not the outer widget.
void WindowTest::tabOrderFollowsTheDesign() {
  TForm1& form = *form_;
  // Each swatch right after its hex field; the Output button after the designed controls.
  const QWidget* expected[] = {
      &form.SpinEdit1->Edit(), form.TntButton1,         &form.SpinEdit2->Edit(),
      form.TntEdit1,           form.TntPanel1,          form.TntEdit2,
      form.TntPanel2,          &form.SpinEdit3->Edit(), form.keeper,
      form.OutputButton,       form.TntListBox1};
  form.TntListBox1->setFocus(Qt::TabFocusReason);
  for (const QWidget* next : expected) {
    // The key goes to whichever widget holds the focus now, so each step starts from the stop just
    // checked.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
}

void WindowTest::growsWithTheWindow_data() {
  QTest::addColumn<QSize>("asked");  // empty: maximised
  QTest::addColumn<QSize>("size");   // empty: the screen's available size, less the frame

  QTest::newRow("the designed size") << kDesignedSize << kDesignedSize;
  QTest::newRow("a pixel larger each way") << QSize(694, 436) << QSize(694, 436);
  QTest::newRow("wider only") << QSize(1000, 435) << QSize(1000, 435);
  QTest::newRow("taller only, by less than a row") << QSize(693, 445) << QSize(693, 445);
  QTest::newRow("larger each way") << QSize(1000, 700) << QSize(1000, 700);
  // The minimum holds for each direction by itself: 500 x 300 becomes 693 x 435, while 600 x 600
  // in the next row becomes 693 x 600.
  QTest::newRow("smaller than designed: the designed size") << QSize(500, 300) << kDesignedSize;
  QTest::newRow("narrower and taller: only taller") << QSize(600, 600) << QSize(693, 600);
  // A default QSize is invalid, and the test takes that as the request to maximise. The expected
  // size is then measured, since it depends on the screen and the frame.
  QTest::newRow("maximised") << QSize() << QSize();
}

// The list takes the room the window gives, in whole rows; what lies to its right keeps to the
// right edge in its order and spacing; the bar stays under the list. Back at the designed size,
// every control is where it was designed to be.
void WindowTest::growsWithTheWindow() {
  QFETCH(QSize, asked);
  QFETCH(QSize, size);
  TForm1& form = *form_;
  QList<QByteArray> paths;
  // The list needs entries because a row's height is measured on item 0 below.
  for (int i = 0; i < 60; ++i) paths << "/p/" + QByteArray::number(i) + ".jpg";
  QVERIFY(ListAndWait(form, paths));
  // Taken after the entries are listed, because the count label's text and place follow the list.
  // The comparison at the end is then made with the same contents.
  const QHash<QWidget*, QRect> designed = Places(form);
  // A window held to a small maximum could not fill the screen in the maximised row.
  QVERIFY(form.maximumWidth() > 4000 && form.maximumHeight() > 4000);

  if (asked.isValid()) {
    form.resize(asked);
    // The window system may apply a resize later, so the size is polled rather than compared at
    // once.
    QTRY_COMPARE(form.size(), size);
  } else {
    form.showMaximized();
    QTRY_COMPARE(form.frameGeometry().size(), form.screen()->availableGeometry().size());
    // Replaces the empty expected size with the one the window really got, so the checks below
    // work for this row as for the others.
    size = form.size();
  }

  // The room gained over the design. For 1000 x 700 these are 307 and 265, and every expectation
  // below is derived from them.
  const int wider = size.width() - kDesignedSize.width();
  const int taller = size.height() - kDesignedSize.height();
  QListWidget& list = *form.TntListBox1;
  for (auto it = designed.begin(); it != designed.end(); ++it) {
    QWidget* control = it.key();
    // These follow rules of their own, which are checked after the loop.
    if (control == &list || control == form.PB1 || control == form.EntryCount ||
        control == form.StatusText)
      continue;
    // A control starting to the right of the list's designed right edge, x 530, shifts by the
    // gained width and keeps its size. At width 1000 the GO button moves from 554 to 861.
    // Everything else stays where it was.
    const QRect expected =
        it.value().left() > designed[&list].right() ? it.value().translated(wider, 0) : it.value();
    QVERIFY2(control->geometry() == expected, qPrintable(control->objectName()));
  }
  QCOMPARE(list.pos(), QPoint(10, 34));
  QCOMPARE(list.width(), 521 + wider);
  // As many whole rows as fit above the bar, and the frame; the bar keeps its designed place
  // under the list and grows with it.
  const int row = list.visualItemRect(list.item(0)).height();
  QCOMPARE(list.viewport()->height() % row, 0);
  const int grown = list.height() - designed[&list].height();
  // Together with the check of the bar against the border below, this allows just one number of
  // whole rows: more than taller - row, and no more than taller. With rows of 18 pixels, 265
  // gained pixels must give 252, which is 14 rows, and 10 gained pixels must give none.
  QVERIFY(grown >= 0 && grown > taller - row);
  QCOMPARE(form.PB1->geometry(), QRect(10, 416 + grown, 520 + wider, 9));
  QVERIFY(form.PB1->geometry().bottom() < form.height() - kBorder);
  // Only x follows the window. The height is not compared here, as it is the one measure of the
  // status line that is left free.
  QCOMPARE(form.StatusText->pos(), QPoint(554 + wider, 370));
  QCOMPARE(form.StatusText->width(), 129);
  QCOMPARE(form.EntryCount->geometry().right(), list.geometry().right());

  // A maximised window has to return to its normal state before a resize can take effect.
  form.showNormal();
  form.resize(kDesignedSize);
  QTRY_COMPARE(form.size(), kDesignedSize);
  // Compares every control exactly, the list and the bar included, so a layout that drifts by a
  // pixel on the way out and back fails here.
  QCOMPARE(Places(form), designed);
}

void WindowTest::statusLineShowsEveryLine_data() {
  QTest::addColumn<QString>("language");
  QTest::addColumn<StatusPieces>("pieces");

  // The longest of each kind the run controller writes, with the widest numbers a run gives.
  const QList<std::pair<const char*, StatusPieces>> texts = {
      {"a stopped run",
       {{"Stopped after %1", "12:34:56"}, {"\n%1 made\n%2 skipped", "12345", "12345"}}},
      {"a run done", {{"Done in %1", "59:59"}, {"\n%1 made\n%2 skipped", "12345", "12345"}}},
      {"files passed over", {{"%1 files passed over: not a picture Thumbwell reads", "12345"}}},
      {"one file passed over", {{"1 file passed over: not a picture Thumbwell reads"}}},
      {"files offered during a run", {{"Files cannot be added while a run is going on."}}},
      {"the Output choices refused", {{"Nothing run: the Output choices are refused."}}},
      {"nothing to run", {{"Nothing to run: every entry is made."}}},
      {"a restore with failures", {{"%1 restored", "12345"}, {"\n%1 not restored", "12345"}}},
  };
  // Each text is tried in each language, which gives 3 x 8 = 24 rows. A translation may be longer
  // than its source and wrap onto more lines in the 129 pixels of width.
  for (const char* language : {"en", "de", "fr"}) {
    for (const auto& [name, pieces] : texts)
      QTest::addRow("%s, %s", language, name) << QString(language) << pieces;
  }
}

// At the smallest size, larger, and back, each of the status line's texts shows all its lines.
void WindowTest::statusLineShowsEveryLine() {
  QFETCH(QString, language);
  QFETCH(StatusPieces, pieces);
  TForm1& form = *form_;
  QString text;
  {
    // The translator is installed only while the text is put together and is removed before the
    // block ends, so no later row is translated by it.
    QTranslator translator;
    if (language != "en") {
      // The source texts are English, so "en" needs no file. For "de" the lookup in the resources
      // is for a name such as thumbwell_de, and a missing translation fails the row instead of
      // quietly testing English.
      QVERIFY(translator.load(QLocale(language), "thumbwell", "_", ":/i18n"));
      QCoreApplication::installTranslator(&translator);
    }
    for (const QStringList& piece : pieces) {
      // The context has to be the class name under which the texts were translated. With any
      // other, translate returns the source text unchanged.
      QString part = QCoreApplication::translate("TRunController", piece[0].toUtf8().constData());
      // Each arg call fills the lowest place number still open, so the second piece of a run's
      // text gets its first number at %1 and its second at %2. The pieces are filled before they
      // are joined because both use %1, and one call on the joined text would fill both places.
      for (qsizetype i = 1; i < piece.size(); ++i) part = part.arg(piece[i]);
      text += part;
    }
    QCoreApplication::removeTranslator(&translator);
  }

  // The signal is emitted from outside, in place of a run. The text is compared straight
  // afterwards without a wait, so the window has to take it over within the emit.
  emit form.Runs->StatusChanged(text);
  QCOMPARE(form.StatusText->text(), text);
  // The window grows, when it must, to the height the text needs.
  QTRY_VERIFY(form.height() >= form.minimumHeight());
  QString problem = StatusProblem(form);
  QVERIFY2(problem.isEmpty(), qPrintable(problem));

  form.resize(1000, 700);
  QTRY_COMPARE(form.size(), QSize(1000, 700));
  problem = StatusProblem(form);
  QVERIFY2(problem.isEmpty(), qPrintable(problem));

  form.resize(kDesignedSize);
  // Compared with the current minimum and not with the designed size, because a long text may have
  // raised the minimum height.
  QTRY_COMPARE(form.size(), form.minimumSize());
  problem = StatusProblem(form);
  QVERIFY2(problem.isEmpty(), qPrintable(problem));

  // A text that fits the designed room gives the designed size back.
  emit form.Runs->StatusChanged("Done in 0.1 s\n1 made\n0 skipped");
  // The minimum must fall again at once. Lowering it does not shrink a window, so the resize that
  // follows is still needed to get the designed size back.
  QCOMPARE(form.minimumSize(), kDesignedSize);
  form.resize(kDesignedSize);
  QTRY_COMPARE(form.size(), kDesignedSize);
  QCOMPARE(form.StatusText->geometry(), QRect(554, 370, 129, 54));
}

// The count beside the list's caption, to the eye and to a screen reader, as entries come and go.
void WindowTest::entryCountFollowsTheList() {
  TForm1& form = *form_;
  QLabel& count = *form.EntryCount;
  QCOMPARE(count.text(), "");
  QCOMPARE(count.accessibleName(), "No entries");
  QVERIFY(!count.accessibleDescription().isEmpty());

  QVERIFY(ListAndWait(form, {"/p/a.jpg"}));
  // The label is polled because it may be brought up to date a little later than the list.
  // Singular and plural are separate texts, hence one entry first and then five.
  QTRY_COMPARE(count.text(), "1 entry");
  QCOMPARE(count.accessibleName(), "1 entry");
  QVERIFY(ListAndWait(form, {"/p/b.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}));
  QTRY_COMPARE(count.text(), "5 entries");
  QCOMPARE(count.accessibleName(), "5 entries");
  // The count ends with the list, after the caption's text, with room for all of itself.
  QCOMPARE(count.geometry().right(), form.TntListBox1->geometry().right());
  // On the left the count must not run into the caption. The caption's size hint is used because
  // the label itself may be wider than its text.
  QVERIFY(count.x() >= form.TntLabel2->x() + form.TntLabel2->sizeHint().width());
  QVERIFY(count.width() >= count.sizeHint().width());

  form.TntListBox1->setFocus();
  // Two rows that do not touch, items 1 and 3 of five, so a removal that shifts the later rows has
  // to cope with the gap. Three entries remain.
  form.TntListBox1->item(1)->setSelected(true);
  form.TntListBox1->item(3)->setSelected(true);
  QTest::keyClick(form.TntListBox1, Qt::Key_Delete);
  QTRY_COMPARE(count.text(), "3 entries");
  form.TntListBox1->selectAll();
  QTest::keyClick(form.TntListBox1, Qt::Key_Delete);
  QTRY_COMPARE(count.text(), "");
  // An empty list shows no text, but a screen reader still needs something to say, so the
  // accessible name is not empty.
  QCOMPARE(count.accessibleName(), "No entries");
}

void WindowTest::drops_data() {
  QTest::addColumn<QList<QUrl>>("urls");
  QTest::addColumn<QString>("target");  // the component under the drop
  QTest::addColumn<QStringList>("added");

  // The listed path comes to 5 + 300 + 9 = 314 characters.
  const QString longFolder = "/tmp/" + QString(300, QLatin1Char('d'));
  QTest::newRow("JPEG names only, in the drop's order")
      << FileUrls({"/p/a.jpg", "/p/b.gif", "/p/c.JPG", "/p/d.jpeg", "/p/e.j", "/p/f.JFIF"})
      << "TntListBox1" << QStringList{"/p/a.jpg", "/p/c.JPG", "/p/d.jpeg", "/p/f.JFIF"};
  QTest::newRow("URLs of other places are passed over")
      << QList<QUrl>{QUrl("http://example.com/x.jpg"), QUrl("sftp://host/y.jpg"),
                     QUrl::fromLocalFile("/p/z.jpg")}
      << "TntListBox1" << QStringList{"/p/z.jpg"};
  QTest::newRow("a path longer than 255 characters is listed whole")
      << FileUrls({longFolder + "/long.jpg"}) << "TntListBox1"
      << QStringList{longFolder + "/long.jpg"};
  QTest::newRow("a file dropped twice is listed twice")
      << FileUrls({"/p/a.jpg", "/p/a.jpg"}) << "TntListBox1" << QStringList{"/p/a.jpg", "/p/a.jpg"};
  QTest::newRow("names with spaces and non-ASCII letters")
      << FileUrls({QString::fromUtf8("/p/Sommer 2024/Bl\xC3\xBCte #1.jpg")}) << "TntListBox1"
      << QStringList{QString::fromUtf8("/p/Sommer 2024/Bl\xC3\xBCte #1.jpg")};
  QTest::newRow("dropped on the background field, the list takes it")
      << FileUrls({"/p/a.jpg"}) << "TntEdit1" << QStringList{"/p/a.jpg"};
  QTest::newRow("dropped on a spin edit, the list takes it")
      << FileUrls({"/p/a.jpg"}) << "SpinEdit1" << QStringList{"/p/a.jpg"};
  QTest::newRow("dropped on GO, the list takes it")
      << FileUrls({"/p/a.jpg"}) << "TntButton1" << QStringList{"/p/a.jpg"};
}

void WindowTest::drops() {
  QFETCH(QList<QUrl>, urls);
  QFETCH(QString, target);
  QFETCH(QStringList, added);
  TForm1& form = *form_;
  // An entry from before the drop shows that dropped files are added at the end and do not replace
  // the list.
  QVERIFY(ListAndWait(form, {"/earlier/first.jpg"}));
  const auto* under = form.findChild<QWidget*>(target);
  QVERIFY(under);
  // The events go to the top-level window, so the control's centre has to be given in the form's
  // coordinates.
  const QPoint at = under->mapTo(&form, under->rect().center());
  // As file managers offer it: the URLs, and the same as plain text, which an edit field would
  // take.
  QMimeData data;
  data.setUrls(urls);
  QStringList lines;
  for (const QUrl& url : urls) lines << url.toString();
  data.setText(lines.join('\n'));

  // Through the window as a file manager's drag arrives, so the window finds the widget under it.
  QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  // The enter event comes first, as in a real drag: it is where the window picks the target that
  // the drop then goes to.
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  QVERIFY(enter.isAccepted());
  // The source offers copy and move. The window must answer copy, because a file manager told that
  // a move took place may remove the originals.
  QCOMPARE(enter.dropAction(), Qt::CopyAction);
  QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QSignalSpy listed(&form, &TForm1::Listed);
  QCoreApplication::sendEvent(form.windowHandle(), &drop);
  // The wait counts only a signal that arrives while it runs, so Listed has to come from the event
  // loop after the drop has returned, not from inside the drop.
  QVERIFY(listed.wait());
  QVERIFY(drop.isAccepted());
  QCOMPARE(drop.dropAction(), Qt::CopyAction);

  QCOMPARE(ListedTexts(form), QStringList{"/earlier/first.jpg"} + added);
  // Had a field taken the plain text of the drop, its value would have changed from the start-up
  // one.
  QCOMPARE(form.TntEdit1->text(), "FFFFFF");
  QCOMPARE(form.SpinEdit1->Text(), "200");
}

// Copy is the only action the window answers with, so a source that offers nothing but a move is
// turned away at the enter event, before a drop can happen.
void WindowTest::moveOnlyDragIsRefused() {
  TForm1& form = *form_;
  QMimeData data;
  data.setUrls(FileUrls({"/p/a.jpg"}));
  const QPoint at = form.TntListBox1->geometry().center();
  QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.windowHandle(), &enter);
  QVERIFY(!enter.isAccepted());
}

// The Delete key removes the selection whichever of these modifiers is held, and the rows differ
// in nothing else.
void WindowTest::deleteKey_data() {
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::newRow("Delete") << Qt::KeyboardModifiers{};
  QTest::newRow("Shift+Delete") << Qt::KeyboardModifiers{Qt::ShiftModifier};
  QTest::newRow("Ctrl+Delete") << Qt::KeyboardModifiers{Qt::ControlModifier};
  QTest::newRow("Alt+Delete") << Qt::KeyboardModifiers{Qt::AltModifier};
}

void WindowTest::deleteKey() {
  QFETCH(Qt::KeyboardModifiers, modifiers);
  TForm1& form = *form_;
  QVERIFY(ListAndWait(form, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
  form.TntListBox1->setFocus();
  // Making row 1 current also selects it, which the next line confirms, so the key removes b.jpg
  // and nothing else.
  form.TntListBox1->setCurrentRow(1);
  QCOMPARE(form.TntListBox1->selectedItems().size(), 1);

  QTest::keyClick(form.TntListBox1, Qt::Key_Delete, modifiers);
  QCOMPARE(ListedTexts(form), (QStringList{"/p/a.jpg", "/p/c.jpg"}));
  // No neighbour becomes selected after the removal. Otherwise a second press would take another
  // entry, which the repeat below would show.
  QVERIFY(form.TntListBox1->selectedItems().isEmpty());

  // Nothing selected: nothing happens.
  QTest::keyClick(form.TntListBox1, Qt::Key_Delete, modifiers);
  QCOMPARE(ListedTexts(form), (QStringList{"/p/a.jpg", "/p/c.jpg"}));
}

// Files chosen with Ctrl+O never stand in the folder dialog's name field, nor a folder in the
// files dialog's: each is a dialog of its own, kept with its own choice.
void WindowTest::fileDialogsKeepTheirOwnChoices() {
  TForm1& form = *form_;
  kit::TempDir folder;
  QVERIFY(QDir().mkpath(kit::PathIn(folder, "A")) && QDir().mkpath(kit::PathIn(folder, "B")));
  const QString a = kit::PathIn(folder, "A/a.jpg");
  const QString b = kit::PathIn(folder, "A/b.jpg");
  const QString c = kit::PathIn(folder, "B/c.jpg");
  // Real JPEG files, since both dialogs look at the disk and the chosen folder is searched for its
  // pictures.
  for (const QString& photo : {a, b, c}) kit::WriteFile(photo, kit::FlatJpeg(Qt::red));
  // Answers the modal dialogs and records each in Shown in the order they open: files, folder,
  // folder, files. It has to exist before the first one opens, because the call that opens a
  // dialog returns only when the dialog is closed.
  ModalAnswers user;
  QSignalSpy listed(&form, &TForm1::Listed);
  // Reads the line edit that Qt's own file dialog names fileNameEdit. A missing one gives a
  // readable text in place of a null access.
  const auto nameField = [&user](std::size_t shown) {
    const auto* name = user.Shown.at(shown).dialog->findChild<QLineEdit*>("fileNameEdit");
    return name != nullptr ? name->text() : QString("(no name field)");
  };

  // Several names are written as the file dialog expects them: each in double quotes, with a space
  // between.
  user.Choose = "\"" + a + "\" \"" + b + "\"";
  form.ChooseFilesToAdd();
  QVERIFY(listed.wait());
  // With no choice to enter, the name field keeps what the dialog itself shows, and that is what
  // the test reads.
  user.Choose.clear();
  form.ChooseFolderToAdd();
  QCOMPARE(user.Shown.size(), 2u);
  QVERIFY(user.Shown[1].dialog != user.Shown[0].dialog);
  QCOMPARE(user.Shown[1].fileMode, QFileDialog::Directory);
  QVERIFY2(!nameField(1).contains("a.jpg"), qPrintable(nameField(1)));

  user.Choose = kit::PathIn(folder, "B");
  form.ChooseFolderToAdd();
  QVERIFY(listed.wait());
  user.Choose.clear();
  form.ChooseFilesToAdd();
  QCOMPARE(user.Shown.size(), 4u);
  // Each kind of dialog is created once and used again: the third one shown is the second, and the
  // fourth is the first.
  QCOMPARE(user.Shown[2].dialog, user.Shown[1].dialog);
  QCOMPARE(user.Shown[3].dialog, user.Shown[0].dialog);
  QCOMPARE(user.Shown[3].fileMode, QFileDialog::ExistingFiles);
  QVERIFY(user.Shown[3].nameFilters.value(0).startsWith("Pictures ("));
  QVERIFY2(!nameField(3).contains("/B"), qPrintable(nameField(3)));
  // The folder stands in the list as the picture found in it, after the two files chosen earlier.
  QCOMPARE(ListedTexts(form), (QStringList{a, b, c}));
}

// The typed text is red, green, blue, while the swatch value has blue in front, so FF8000 gives
// 0x0080FF. Fewer than six characters give clNone. Six that are not hex digits give a fallback
// that differs between the fields: white for the background, grey for the border.
void WindowTest::hexFieldTyping_data() {
  QTest::addColumn<int>("field");  // 1 background, 2 border
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<TColor>("swatch");

  QTest::newRow("background 00FF00 turns green") << 1 << "00FF00"
                                                 << "00FF00" << 0x00FF00;
  QTest::newRow("background FF8000 turns orange") << 1 << "FF8000"
                                                  << "FF8000" << 0x0080FF;
  QTest::newRow("border 0000FF turns blue") << 2 << "0000FF"
                                            << "0000FF" << 0xFF0000;
  QTest::newRow("lower case is shown in upper case") << 1 << "00ff00"
                                                     << "00FF00" << 0x00FF00;
  QTest::newRow("five characters give clNone") << 1 << "00FF0"
                                               << "00FF0" << clNone;
  QTest::newRow("ZZZZZZ in the background field gives white") << 1 << "ZZZZZZ"
                                                              << "ZZZZZZ" << clWhite;
  QTest::newRow("ZZZZZZ in the border field gives grey") << 2 << "ZZZZZZ"
                                                         << "ZZZZZZ" << clGray;
  // Only the first six characters are read: 12, 34 and 56 as red, green and blue make 0x563412.
  // The field still shows all eight.
  QTest::newRow("a seventh character changes nothing") << 2 << "12345678"
                                                       << "12345678" << 0x563412;
}

void WindowTest::hexFieldTyping() {
  QFETCH(int, field);
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  QFETCH(TColor, swatch);
  auto [edit, panel] = Colour(*form_, field);

  {
    // Counts only the typing, as the inner block ends before the pastes. Six typed characters must
    // give seven changes, the first from emptying the field. Turning a letter into upper case must
    // not count as a change of its own.
    QSignalSpy changes(&edit, &TTntEdit::Change);
    Retype(edit, typed);
    QCOMPARE(edit.text(), shown);
    QCOMPARE(panel.Color(), swatch);
    // The clearing, then every typed character.
    QCOMPARE(changes.size(), typed.size() + 1);
  }

  // Pasted text is shown in upper case too, and is read the same way.
  Paste(edit, "abc");
  QCOMPARE(edit.text(), "ABC");
  // Three characters are too few for a colour. In most rows this also moves the swatch away from
  // the expected value, so the next paste has to set it again.
  QCOMPARE(panel.Color(), clNone);
  Paste(edit, typed.toLower());
  QCOMPARE(edit.text(), shown);
  QCOMPARE(panel.Color(), swatch);
}

// The swatch is set to red without touching the field, so the two disagree. If the handler ran for
// an unchanged text, it would turn the swatch white again and give itself away.
void WindowTest::hexFieldSetTextRunsHandlerOnlyOnChange() {
  TForm1& form = *form_;
  QSignalSpy changes(form.TntEdit1, &TTntEdit::Change);
  form.TntPanel1->SetColor(0x0000FF);

  form.TntEdit1->SetText("FFFFFF");  // the text it shows already
  QCOMPARE(changes.size(), 0);
  QCOMPARE(form.TntPanel1->Color(), 0x0000FF);

  form.TntEdit1->SetText("00ff00");
  // One change only, although the text given in lower case is also turned into upper case.
  QCOMPARE(changes.size(), 1);
  QCOMPARE(form.TntEdit1->text(), "00FF00");
  QCOMPARE(form.TntPanel1->Color(), 0x00FF00);
}

// A cancelled dialog leaves field and swatch as they were. A confirmed one writes the colour into
// the field, whose change handler sets the swatch, so changes is 1 only where the text really
// differs. openedAt is the colour the dialog must start from.
void WindowTest::swatchDialogs_data() {
  QTest::addColumn<int>("swatch");  // 1 background, 2 border
  QTest::addColumn<QColor>("pick");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<QColor>("openedAt");
  QTest::addColumn<QString>("fieldAfter");
  QTest::addColumn<TColor>("swatchAfter");
  QTest::addColumn<int>("changes");

  QTest::newRow("border cancelled at start-up: the field reads silver already")
      << 2 << QColor(Qt::red) << false << QColor(0xC0, 0xC0, 0xC0) << "C0C0C0" << clSilver << 0;
  QTest::newRow("background cancelled: nothing changes")
      << 1 << QColor(Qt::red) << false << QColor(Qt::white) << "FFFFFF" << clWhite << 0;
  QTest::newRow("background confirmed with blue")
      << 1 << QColor(0, 0, 255) << true << QColor(Qt::white) << "0000FF" << 0xFF0000 << 1;
  QTest::newRow("border confirmed with orange")
      << 2 << QColor(255, 128, 0) << true << QColor(0xC0, 0xC0, 0xC0) << "FF8000" << 0x0080FF << 1;
  QTest::newRow("background confirmed with its own colour: the handler does not run")
      << 1 << QColor(Qt::white) << true << QColor(Qt::white) << "FFFFFF" << clWhite << 0;
}

void WindowTest::swatchDialogs() {
  QFETCH(int, swatch);
  QFETCH(QColor, pick);
  QFETCH(bool, confirm);
  QFETCH(QColor, openedAt);
  QFETCH(QString, fieldAfter);
  QFETCH(TColor, swatchAfter);
  QFETCH(int, changes);
  auto [field, panel] = Colour(*form_, swatch);
  QSignalSpy fieldChanges(&field, &TTntEdit::Change);
  ModalAnswers user;
  // The answers are set before the click, because the click returns only after the dialog has been
  // closed.
  user.Pick = pick;
  user.Confirm = confirm;

  QTest::mouseClick(&panel, Qt::LeftButton);

  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].dialog, &form_->CD1->Dialog());
  QCOMPARE(user.Shown[0].openedAt, openedAt);
  QCOMPARE(field.text(), fieldAfter);
  QCOMPARE(panel.Color(), swatchAfter);
  QCOMPARE(fieldChanges.size(), changes);
}

void WindowTest::bothSwatchesShareOneDialog() {
  TForm1& form = *form_;
  ModalAnswers user;
  QTest::mouseClick(form.TntPanel1, Qt::LeftButton);
  QTest::mouseClick(form.TntPanel2, Qt::LeftButton);
  QCOMPARE(user.Shown.size(), 2u);
  QCOMPARE(user.Shown[0].dialog, user.Shown[1].dialog);
  // A press that leaves the swatch before it is released is no click.
  QTest::mousePress(form.TntPanel1, Qt::LeftButton);
  // The position is relative to the panel, so -5, -5 lies outside it, up and to the left. The
  // count of dialogs must stay at two.
  QTest::mouseRelease(form.TntPanel1, Qt::LeftButton, {}, QPoint(-5, -5));
  QCOMPARE(user.Shown.size(), 2u);
}

// What is done to the spin edit after its text is set. None reads the value with the field still
// in focus, before any limit is applied to the text.
enum class SpinAction { None, LoseFocus, UpKey, DownKey, UpButton, DownButton };
// Lets the enum travel through a test data column and QFETCH.
Q_DECLARE_METATYPE(SpinAction)

void WindowTest::spinEditValues_data() {
  QTest::addColumn<int>("spin");  // 1 size, 3 border width
  QTest::addColumn<QString>("text");
  QTest::addColumn<SpinAction>("action");
  QTest::addColumn<QString>("textAfter");
  QTest::addColumn<int>("value");

  using A = SpinAction;
  // Text that is not a whole number reads as 0, and the text itself stays as it is. Stepping
  // starts from that 0, so Up on "abc" gives 1.
  QTest::newRow("cleared Size reads 0") << 1 << "" << A::None << "" << 0;
  QTest::newRow("Size takes a negative number") << 1 << "-15" << A::None << "-15" << -15;
  QTest::newRow("Size with a plus sign") << 1 << "+7" << A::None << "+7" << 7;
  QTest::newRow("Size that is not a number reads 0") << 1 << "12a" << A::None << "12a" << 0;
  QTest::newRow("Size with a decimal separator reads 0") << 1 << "1.5" << A::None << "1.5" << 0;
  // 2147483648 is one more than the largest 32-bit int. It reads as 0 and is neither wrapped nor
  // cut to the maximum.
  QTest::newRow("Size beyond 32 bits reads 0") << 1 << "2147483648" << A::None << "2147483648" << 0;
  QTest::newRow("Size has no limits") << 1 << "99999" << A::LoseFocus << "99999" << 99999;
  QTest::newRow("Size keeps a non-number when left") << 1 << "abc" << A::LoseFocus << "abc" << 0;
  // The limits of 0 to 5 are not applied while the text is being edited: 9 reads as 9 here, and
  // becomes 5 in the next row when the field loses the focus. A step applies them as well, so Up
  // on 9 gives 10 and then 5.
  QTest::newRow("Border width 9 reads 9") << 3 << "9" << A::None << "9" << 9;
  QTest::newRow("Border width 9 shows 5 once left") << 3 << "9" << A::LoseFocus << "5" << 5;
  QTest::newRow("Border width -3 shows 0 once left") << 3 << "-3" << A::LoseFocus << "0" << 0;
  QTest::newRow("Border width 4 stays when left") << 3 << "4" << A::LoseFocus << "4" << 4;
  QTest::newRow("Up steps from 0 on a non-number") << 1 << "abc" << A::UpKey << "1" << 1;
  QTest::newRow("Down steps from 0 on an empty field") << 1 << "" << A::DownKey << "-1" << -1;
  QTest::newRow("Up steps Size by one") << 1 << "200" << A::UpKey << "201" << 201;
  QTest::newRow("Up on border width 9 brings it into its limits")
      << 3 << "9" << A::UpKey << "5" << 5;
  QTest::newRow("Down on border width 0 stays at 0") << 3 << "0" << A::DownKey << "0" << 0;
  QTest::newRow("the up button steps") << 1 << "200" << A::UpButton << "201" << 201;
  QTest::newRow("the down button steps within the limits") << 3 << "0" << A::DownButton << "0" << 0;
  QTest::newRow("the down button steps border width") << 3 << "3" << A::DownButton << "2" << 2;
}

void WindowTest::spinEditValues() {
  QFETCH(int, spin);
  QFETCH(QString, text);
  QFETCH(SpinAction, action);
  QFETCH(QString, textAfter);
  QFETCH(int, value);
  TForm1& form = *form_;
  TSpinEdit& edit = spin == 1 ? *form.SpinEdit1 : *form.SpinEdit3;
  // The field needs the focus before it can lose it in the LoseFocus rows.
  edit.setFocus(Qt::TabFocusReason);
  // SetText takes any text, including letters that the keyboard would not get into the field.
  edit.SetText(text);

  switch (action) {
    case SpinAction::None:
      break;
    case SpinAction::LoseFocus:
      QTest::keyClick(&edit.Edit(), Qt::Key_Tab);
      // Makes sure that the focus really moved, as the limits are applied on leaving the field.
      QVERIFY(!edit.Edit().hasFocus());
      break;
    case SpinAction::UpKey:
      QTest::keyClick(&edit.Edit(), Qt::Key_Up);
      break;
    case SpinAction::DownKey:
      QTest::keyClick(&edit.Edit(), Qt::Key_Down);
      break;
    case SpinAction::UpButton:
      QTest::mouseClick(&edit.UpButton(), Qt::LeftButton);
      break;
    case SpinAction::DownButton:
      QTest::mouseClick(&edit.DownButton(), Qt::LeftButton);
      break;
  }
  // Text and value are checked separately because they can differ: "12a" stays in the field while
  // the value is 0.
  QCOMPARE(edit.Text(), textAfter);
  QCOMPARE(edit.Value(), value);
}

void WindowTest::spinEditTyping_data() {
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("shown");
  // The separator comes from the locale the test runs under, so the row holds where it is a comma
  // as well as where it is a point.
  const QString point = QLocale().decimalPoint();
  QTest::newRow("letters are refused") << "1a2b"
                                       << "12";
  QTest::newRow("signs are taken") << "-5+"
                                   << "-5+";
  QTest::newRow("the decimal separator is taken") << "1" + point + "5"
                                                  << "1" + point + "5";
  QTest::newRow("spaces and punctuation are refused") << "1 2;3/"
                                                      << "123";
}

// Typing is filtered one character at a time and not as a whole number, which is why "-5+" gets
// through although it is no number.
void WindowTest::spinEditTyping() {
  QFETCH(QString, typed);
  QFETCH(QString, shown);
  TSpinEdit& spin = *form_->SpinEdit1;
  spin.SetText("");
  spin.setFocus();
  QTest::keyClicks(&spin.Edit(), typed);
  QCOMPARE(spin.Text(), shown);

  // Enter is refused, and is no way to press GO either: the window has no default button.
  QVERIFY(ListAndWait(*form_, {"/nowhere/a.jpg"}));
  // The entry listed above gives GO something to run, and this object would record any dialog that
  // such a run showed.
  ModalAnswers user;
  QTest::keyClick(&spin.Edit(), Qt::Key_Return);
  QCOMPARE(spin.Text(), shown);
  QVERIFY(user.Shown.empty());
}

// Pasting bypasses the filter that typed characters go through, so the value has to cope with any
// text and reads 0 for words.
void WindowTest::spinEditTakesAnyPastedText() {
  TSpinEdit& spin = *form_->SpinEdit2;
  Paste(spin.Edit(), "ten pixels");
  QCOMPARE(spin.Text(), "ten pixels");
  QCOMPARE(spin.Value(), 0);
  Paste(spin.Edit(), "-12");
  QCOMPARE(spin.Value(), -12);
}

// Turns add up until they make a notch of 120: 60 + 30 + 30 gives one step, 90 alone gives none,
// and a single event of 360 gives three. The limits apply to the result, so 9 with one notch down
// is 8 and becomes 5.
void WindowTest::wheelStepsSpinEdits_data() {
  QTest::addColumn<int>("spin");  // 1 size, 3 border width
  QTest::addColumn<QString>("text");
  QTest::addColumn<QList<int>>("turns");  // angle deltas in eighths of a degree, 120 a notch
  QTest::addColumn<bool>("overButton");   // turned over the up arrow rather than the field
  QTest::addColumn<QString>("textAfter");

  QTest::newRow("a notch up") << 1 << "200" << QList<int>{120} << false << "201";
  QTest::newRow("two notches down") << 1 << "200" << QList<int>{-120, -120} << false << "198";
  QTest::newRow("half notches add up") << 1 << "200" << QList<int>{60, 30, 30} << false << "201";
  QTest::newRow("a part of a notch does nothing") << 1 << "200" << QList<int>{90} << false << "200";
  QTest::newRow("one event of three notches") << 1 << "200" << QList<int>{360} << false << "203";
  QTest::newRow("from 0 on a non-number") << 1 << "abc" << QList<int>{120} << false << "1";
  QTest::newRow("within border width's limits") << 3 << "5" << QList<int>{120} << false << "5";
  QTest::newRow("border width 9 comes into its limits")
      << 3 << "9" << QList<int>{-120} << false << "5";
  QTest::newRow("over the arrow buttons too") << 3 << "2" << QList<int>{120} << true << "3";
}

void WindowTest::wheelStepsSpinEdits() {
  QFETCH(int, spin);
  QFETCH(QString, text);
  QFETCH(QList<int>, turns);
  QFETCH(bool, overButton);
  QFETCH(QString, textAfter);
  TSpinEdit& edit = spin == 1 ? *form_->SpinEdit1 : *form_->SpinEdit3;
  edit.SetText(text);
  // The cast gives both branches the common type QWidget*, which the conditional operator needs
  // here.
  QWidget* under = overButton ? static_cast<QWidget*>(&edit.UpButton()) : &edit.Edit();
  const QPointF at = QRectF(under->rect()).center();
  for (int turn : turns) {
    QWheelEvent wheel(at, under->mapToGlobal(at), QPoint(), QPoint(0, turn), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // Sent straight to the widget, so neither the real pointer nor the keyboard focus plays a
    // part.
    QCoreApplication::sendEvent(under, &wheel);
  }
  QCOMPARE(edit.Text(), textAfter);
}

// Qt has separate key codes for the main Enter key and the one on the keypad, and both must press
// the button.
void WindowTest::enterPressesTheFocusedButton_data() {
  QTest::addColumn<int>("key");
  QTest::newRow("Return") << int(Qt::Key_Return);
  QTest::newRow("Enter on the keypad") << int(Qt::Key_Enter);
}

void WindowTest::enterPressesTheFocusedButton() {
  QFETCH(int, key);
  TForm1& form = *form_;
  QVERIFY(ListAndWait(form, {"/nowhere/a.jpg"}));
  form.keeper->setChecked(false);
  form.TntButton1->setFocus();
  ModalAnswers user;
  // The press that answers the message about the missing file. Without an answer the modal message
  // would hold up the run.
  user.Press = QStringList{"Stop"};
  QSignalSpy ended(&form, &TForm1::RunEnded);

  QTest::keyClick(form.TntButton1, Qt::Key(key));

  // GO ran: the missing file stopped it with the engine's message, which names the file.
  QVERIFY(ended.wait(20000));
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].text, "Cannot open file \"/nowhere/a.jpg\". No such file or directory.");
  // Still no default button: Enter in a field does not start a run.
  QVERIFY(!form.TntButton1->isDefault() && !form.TntButton1->autoDefault());
}

// No part of a row shows at the list's bottom when it is full: its height is whole rows and its
// frame.
void WindowTest::listShowsWholeRowsOnly() {
  // Forty entries are more than the designed height can show, so the bottom edge of the list falls
  // among rows and not in empty space.
  TForm1& form = *form_;
  QList<QByteArray> paths;
  for (int i = 0; i < 40; ++i) paths << "/p/" + QByteArray::number(i) + ".jpg";
  QVERIFY(ListAndWait(form, paths));
  QListWidget& list = *form.TntListBox1;
  const int row = list.visualItemRect(list.item(0)).height();
  // Also guards the remainder below against a division by zero.
  QVERIFY(row > 0);
  QCOMPARE(list.viewport()->height() % row, 0);
  // The viewport and the frame account for the whole height, so nothing else, such as a horizontal
  // scroll bar, takes room from the rows.
  QCOMPARE(list.height(), list.viewport()->height() + 2 * list.frameWidth());
  // The last row that shows ends at the viewport's bottom edge.
  const QListWidgetItem* last = list.itemAt(0, list.viewport()->height() - 1);
  QVERIFY(last != nullptr);
  QCOMPARE(list.visualItemRect(last).bottom(), list.viewport()->height() - 1);
}

void WindowTest::frameStartsOnTheScreen_data() {
  QTest::addColumn<QSize>("frame");
  QTest::addColumn<QRect>("desktop");
  QTest::addColumn<QPoint>("place");

  // The designed place is kept when the frame fits there. If not, the frame moves until its right
  // and bottom edges are on the desktop: 800 - 703 = 97 and 500 - 465 = 35. The top left corner
  // takes precedence, so a frame larger than the desktop starts at the desktop's own corner, here
  // 0, 30. On a desktop whose right edge is at 0, x becomes 0 - 703 = -703.
  const QPoint designed(748, 248);
  QTest::newRow("fits where it was designed to be")
      << QSize(703, 465) << QRect(0, 0, 1600, 1000) << designed;
  // 1600 x 1000 pixels at twice the scale: 800 x 500 of the window's.
  QTest::newRow("at twice the scale, moved up and left to fit")
      << QSize(703, 465) << QRect(0, 0, 800, 500) << QPoint(97, 35);
  QTest::newRow("a panel at the top: below it")
      << QSize(703, 465) << QRect(0, 300, 1600, 700) << QPoint(748, 300);
  QTest::newRow("larger than the desktop: its top left corner on it")
      << QSize(703, 465) << QRect(0, 30, 533, 333) << QPoint(0, 30);
  QTest::newRow("a second screen to the left")
      << QSize(703, 465) << QRect(-1280, 0, 1280, 1024) << QPoint(-703, 248);
}

void WindowTest::frameStartsOnTheScreen() {
  QFETCH(QSize, frame);
  QFETCH(QRect, desktop);
  QFETCH(QPoint, place);
  // FramePlace works on plain numbers, so desktops of any size and position can be tried without
  // such a screen.
  QCOMPARE(FramePlace(QPoint(748, 248), frame, desktop), place);
}

// The class is declared in a .cpp file with Q_OBJECT, so the moc output has to be included below,
// after the class definition it refers to.
KIT_WINDOW_TEST_MAIN(WindowTest)
#include "WindowTest.moc"

// The list's entries after a run: selecting several and removing them, removing the made ones, and
// putting originals back from the context menu and with Ctrl+Z.
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include "Preview.h"
#include "RunController.h"
#include "ProgressBar.h"
#include "Unit1.h"
#include "Window.h"

using kit::Bytes;
using kit::BytesOf;
using kit::EntryStates;
using kit::FlatJpeg;
using kit::ListAndWait;
using kit::ListedTexts;
using kit::ModalAnswers;
using kit::ReadFile;
using kit::RunAndWait;
using kit::TempDir;
using kit::WriteFile;

namespace {

// Clicks on a row of the list, as the user does, with the given keys held.
void ClickRow(QListWidget& list, int row, Qt::KeyboardModifiers keys = Qt::NoModifier) {
  QTest::mouseClick(list.viewport(), Qt::LeftButton, keys,
                    list.visualItemRect(list.item(row)).center());
}

// Opens the list's context menu on a row, as a right click does, and chooses action in it; false
// when the menu did not offer it.
bool ChooseInListMenu(QListWidget& list, int row, QAction* action) {
  const QPoint at = list.visualItemRect(list.item(row)).center();
  QTest::mousePress(list.viewport(), Qt::RightButton, Qt::NoModifier, at);
  QTest::mouseRelease(list.viewport(), Qt::RightButton, Qt::NoModifier, at);
  bool offered = false;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || !menu->isVisible()) return;
    offered = menu->actions().contains(action) && action->isEnabled();
    if (offered) {
      menu->setActiveAction(action);
      QTest::keyClick(menu, Qt::Key_Return);
    } else {
      menu->close();
    }
  });
  answer.start(5);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, list.viewport()->mapToGlobal(at));
  QCoreApplication::sendEvent(list.viewport(), &event);
  return offered;
}

}  // namespace

class EntriesTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void deleteRemovesEverySelectedEntry_data();
  void deleteRemovesEverySelectedEntry();
  void removingMadeEntries();
  void madeAndFailedEntriesShowTheirTooltip();
  void restore_data();
  void restore();
  void restoreWithoutACopy();
  void statusFollowsTheList_data();
  void statusFollowsTheList();

 private:
  QString Path(const QString& name) const { return kit::PathIn(*folder_, name); }
  QString Copy(const QString& name) const {
    return Path(QString(name).replace(".jpg", "_orig.jpg"));
  }
  // Photographs a.jpg, b.jpg, c.jpg, listed and made with their originals kept.
  void MakeThree();

  std::unique_ptr<TempDir> folder_;
  std::unique_ptr<TForm1> form_;
  QMap<QString, Bytes> originals_;
};

void EntriesTest::init() {
  kit::TestSettings().Forget();
  folder_ = std::make_unique<TempDir>();
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
}

void EntriesTest::cleanup() {
  form_.reset();
  folder_.reset();
  originals_.clear();
}

void EntriesTest::MakeThree() {
  const QStringList names{"a.jpg", "b.jpg", "c.jpg"};
  const QColor colors[] = {Qt::red, Qt::green, Qt::blue};
  QList<QByteArray> paths;
  for (int i = 0; i < names.size(); ++i) {
    originals_[names[i]] = FlatJpeg(colors[i]);
    WriteFile(Path(names[i]), originals_[names[i]]);
    paths << QFile::encodeName(Path(names[i]));
  }
  QVERIFY(ListAndWait(*form_, paths));
  form_->keeper->setChecked(true);
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(EntryStates(*form_), "MMM");
}

void EntriesTest::deleteRemovesEverySelectedEntry_data() {
  QTest::addColumn<int>("way");
  QTest::addColumn<QStringList>("left");
  QTest::newRow("Ctrl+A selects every entry") << 0 << QStringList{};
  QTest::newRow("a Shift click selects a range") << 1 << QStringList{"/p/a.jpg", "/p/e.jpg"};
  QTest::newRow("Ctrl clicks add single entries") << 2 << QStringList{"/p/b.jpg", "/p/d.jpg"};
  QTest::newRow("Remove from list in the context menu") << 3 << QStringList{"/p/a.jpg", "/p/e.jpg"};
}

void EntriesTest::deleteRemovesEverySelectedEntry() {
  QFETCH(int, way);
  QFETCH(QStringList, left);
  QVERIFY(ListAndWait(*form_, {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg", "/p/d.jpg", "/p/e.jpg"}));
  QListWidget& list = *form_->TntListBox1;
  list.setFocus();

  switch (way) {
    case 0:
      ClickRow(list, 2);
      QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
      break;
    case 1:
    case 3:
      ClickRow(list, 1);
      ClickRow(list, 3, Qt::ShiftModifier);
      break;
    default:
      ClickRow(list, 0);
      ClickRow(list, 2, Qt::ControlModifier);
      ClickRow(list, 4, Qt::ControlModifier);
      break;
  }
  if (way == 3) {
    // A right click on a selected entry keeps the selection.
    QVERIFY(ChooseInListMenu(list, 2, form_->RemoveAction));
  } else {
    QTest::keyClick(&list, Qt::Key_Delete);
  }

  QCOMPARE(ListedTexts(*form_), left);
  QVERIFY(list.selectedItems().isEmpty());
}

void EntriesTest::removingMadeEntries() {
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::red));
  WriteFile(Path("x.jpg"), BytesOf("not a photograph"));
  WriteFile(Path("c.jpg"), FlatJpeg(Qt::blue));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("a.jpg")), QFile::encodeName(Path("x.jpg")),
                               QFile::encodeName(Path("c.jpg"))}));
  ModalAnswers user;
  user.Press = QStringList{"Skip this file"};
  QVERIFY(RunAndWait(*form_));
  // Not run: listed after the run.
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("later.jpg"))}));
  QListWidget& list = *form_->TntListBox1;
  QCOMPARE(EntryStates(*form_), "MFMN");

  // One step, from any entry's menu; the failed and the not run stay.
  QVERIFY(ChooseInListMenu(list, 1, form_->RemoveMadeAction));

  QCOMPARE(ListedTexts(*form_), (QStringList{Path("x.jpg"), Path("later.jpg")}));
  QCOMPARE(EntryStates(*form_), "FN");
  // Nothing made is left to remove.
  QVERIFY(!ChooseInListMenu(list, 0, form_->RemoveMadeAction));
}

void EntriesTest::madeAndFailedEntriesShowTheirTooltip() {
  WriteFile(Path("a.jpg"), FlatJpeg(Qt::red));
  WriteFile(Path("x.jpg"), BytesOf("not a photograph"));
  WriteFile(Path("c.jpg"), FlatJpeg(Qt::blue));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("a.jpg")), QFile::encodeName(Path("x.jpg")),
                               QFile::encodeName(Path("c.jpg"))}));
  ModalAnswers user;
  user.Press = QStringList{"Stop"};
  QVERIFY(RunAndWait(*form_));
  QCOMPARE(EntryStates(*form_), "MFN");
  QListWidget& list = *form_->TntListBox1;

  // GO would make nothing of the first two as they are now, so hovering them shows no preview of
  // it: their tooltip tells what became of them.
  for (int row = 0; row < 2; ++row) {
    const QPoint at = list.visualItemRect(list.item(row)).center();
    QHelpEvent help(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list.viewport(), &help);
    QVERIFY(!form_->Preview->IsShown());
  }
  QCOMPARE(list.item(0)->toolTip(), Path("a.jpg") + "\nMade: replaced by its thumbnail.");
  QCOMPARE(list.item(1)->toolTip(), Path("x.jpg") + "\nThis is not a JPEG file (JPEG error #53).");
  QCOMPARE(list.item(2)->toolTip(), Path("c.jpg"));
  QVERIFY(!list.item(0)->icon().isNull());
  QVERIFY(list.item(0)->icon().cacheKey() != list.item(1)->icon().cacheKey());
}

void EntriesTest::restore_data() {
  QTest::addColumn<int>("way");
  QTest::addColumn<QString>("restored");  // the entries put back, by letter
  QTest::newRow("Restore original from the menu, for the selected entries") << 0 << "ac";
  QTest::newRow("Restore all originals from the menu") << 1 << "abc";
  QTest::newRow("Ctrl+Z, for the selected entries") << 2 << "ac";
  QTest::newRow("Ctrl+Z with none selected: every made entry") << 3 << "abc";
}

void EntriesTest::restore() {
  QFETCH(int, way);
  QFETCH(QString, restored);
  MakeThree();
  QListWidget& list = *form_->TntListBox1;
  list.setFocus();
  if (way != 3) {
    ClickRow(list, 0);
    ClickRow(list, 2, Qt::ControlModifier);
  } else {
    list.clearSelection();
  }
  ModalAnswers user;
  QSignalSpy done(form_.get(), &TForm1::Restored);

  switch (way) {
    case 0:
      QVERIFY(ChooseInListMenu(list, 2, form_->RestoreAction));
      break;
    case 1:
      QVERIFY(ChooseInListMenu(list, 2, form_->RestoreAllAction));
      break;
    default:
      QTest::keyClick(&list, Qt::Key_Z, Qt::ControlModifier);
      break;
  }
  QVERIFY(done.wait(20000));

  QVERIFY(user.Shown.empty());
  QString states;
  for (const QString& name : {QString("a.jpg"), QString("b.jpg"), QString("c.jpg")}) {
    if (restored.contains(name[0])) {
      QCOMPARE(ReadFile(Path(name)), originals_[name]);
      QVERIFY(!QFile::exists(Copy(name)));
      states += 'N';
    } else {
      QCOMPARE(QImage(Path(name)).size(), QSize(200, 200));
      QCOMPARE(ReadFile(Copy(name)), originals_[name]);
      states += 'M';
    }
  }
  QCOMPARE(EntryStates(*form_), states);
  QCOMPARE(form_->StatusText->text(), QString("%1 restored").arg(restored.size()));

  // Not run again, so GO makes them anew, and only them.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
  QVERIFY(RunAndWait(*form_));
  QVERIFY(user.Shown.empty());
  QCOMPARE(EntryStates(*form_), "MMM");
  QCOMPARE(form_->PB1->Max(), restored.size());
}

void EntriesTest::restoreWithoutACopy() {
  MakeThree();
  // b.jpg's copy is gone; d.jpg was never run, and another program left a d_orig.jpg beside it.
  QVERIFY(QFile::remove(Copy("b.jpg")));
  const Bytes madeB = ReadFile(Path("b.jpg"));
  const Bytes d = FlatJpeg(Qt::gray);
  const Bytes otherProgramsCopy = FlatJpeg(Qt::red);
  WriteFile(Path("d.jpg"), d);
  WriteFile(Copy("d.jpg"), otherProgramsCopy);
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("d.jpg"))}));
  ModalAnswers user;
  QSignalSpy done(form_.get(), &TForm1::Restored);

  // Nothing selected: the made entries only.
  form_->RestoreSelectedOrAll();
  QVERIFY(done.wait(20000));

  // Each is reported by name in one list, and left as it was; the others are put back.
  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].title, "Thumbwell");
  QCOMPARE(user.Shown[0].text, "1 original could not be put back:");
  QCOMPARE(user.Shown[0].lines, (QStringList{Path("b.jpg") + ": Cannot open file \"" +
                                             Copy("b.jpg") + "\". No such file or directory."}));
  QCOMPARE(ReadFile(Path("b.jpg")), madeB);
  QCOMPARE(ReadFile(Path("d.jpg")), d);
  QCOMPARE(ReadFile(Copy("d.jpg")), otherProgramsCopy);
  QCOMPARE(ReadFile(Path("a.jpg")), originals_["a.jpg"]);
  QCOMPARE(ReadFile(Path("c.jpg")), originals_["c.jpg"]);
  QCOMPARE(EntryStates(*form_), "NMNN");
  QCOMPARE(form_->StatusText->text(), "2 restored\n1 not restored");

  // Restoring acts on made entries only: selected beside a made one, the entry never made is passed
  // over without a word, and both its names stay as they were.
  QListWidget& list = *form_->TntListBox1;
  list.clearSelection();
  list.item(1)->setSelected(true);
  list.item(3)->setSelected(true);
  form_->RestoreSelectedOrAll();
  QVERIFY(done.wait(20000));
  QCOMPARE(user.Shown.size(), 2u);
  QCOMPARE(user.Shown[1].text, "1 original could not be put back:");
  QCOMPARE(user.Shown[1].lines.size(), 1);
  QVERIFY2(user.Shown[1].lines[0].startsWith(Path("b.jpg") + ": "),
           qPrintable(user.Shown[1].lines[0]));
  QCOMPARE(form_->StatusText->text(), "0 restored\n1 not restored");
  QCOMPARE(ReadFile(Path("d.jpg")), d);
  QCOMPARE(ReadFile(Copy("d.jpg")), otherProgramsCopy);

  // Selected alone, it is not offered for restoring, and Ctrl+Z does nothing at all.
  list.clearSelection();
  list.item(3)->setSelected(true);
  QVERIFY(!ChooseInListMenu(list, 3, form_->RestoreAction));
  form_->RestoreSelectedOrAll();
  QVERIFY(!form_->Runs->Busy());
  QCOMPARE(user.Shown.size(), 2u);
  QCOMPARE(form_->StatusText->text(), "0 restored\n1 not restored");
  QCOMPARE(EntryStates(*form_), "NMNN");
  QCOMPARE(ReadFile(Path("d.jpg")), d);
  QCOMPARE(ReadFile(Copy("d.jpg")), otherProgramsCopy);
}

void EntriesTest::statusFollowsTheList_data() {
  QTest::addColumn<bool>("nothingLeft");  // a second GO found nothing left to run
  QTest::addColumn<int>("way");           // how the list changes, or not
  QTest::addColumn<bool>("kept");
  QTest::newRow("a run's summary goes when files are added") << false << 0 << false;
  QTest::newRow("a run's summary goes when an entry is removed") << false << 1 << false;
  QTest::newRow("a run's summary goes when the made entries are removed") << false << 2 << false;
  QTest::newRow("a listing that adds nothing says what it passed over") << false << 3 << true;
  QTest::newRow("nothing left to run is forgotten when files are added") << true << 0 << false;
  QTest::newRow("nothing left to run is forgotten when an entry is removed") << true << 1 << false;
}

void EntriesTest::statusFollowsTheList() {
  QFETCH(bool, nothingLeft);
  QFETCH(int, way);
  QFETCH(bool, kept);
  MakeThree();
  if (nothingLeft) {
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
    QVERIFY(RunAndWait(*form_));
    QCOMPARE(form_->StatusText->text(), "Nothing to run: every entry is made.");
  }
  const QString before = form_->StatusText->text();
  QVERIFY(!before.isEmpty());
  QListWidget& list = *form_->TntListBox1;

  switch (way) {
    case 0:
      QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("d.jpg"))}));
      break;
    case 1:
      list.setFocus();
      ClickRow(list, 1);
      QTest::keyClick(&list, Qt::Key_Delete);
      break;
    case 2:
      QVERIFY(ChooseInListMenu(list, 0, form_->RemoveMadeAction));
      break;
    default:
      // Nothing is listed, and nothing is passed over silently.
      QVERIFY(ListAndWait(*form_, {QFile::encodeName(Path("notes.txt"))}));
      QCOMPARE(list.count(), 3);
      QCOMPARE(form_->StatusText->text(),
               QStringLiteral("1 file passed over: not a picture Thumbwell reads"));
      return;
  }

  QCOMPARE(form_->StatusText->text(), kept ? before : QString());
}

KIT_WINDOW_TEST_MAIN(EntriesTest)
#include "EntriesTest.moc"

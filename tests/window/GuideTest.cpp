// What a newcomer meets first, on the offscreen platform: the empty list's hint (painted, and told
// to assistive technology), the list's menu with the ways in, the swatches by keyboard, the names
// and descriptions a screen reader gets, and what the status line tells it.
#include <memory>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "ColorDialog.h"
#include "ColorText.h"
#include "ProgressBar.h"
#include "ListHint.h"
#include "TntEdit.h"
#include "TntPanel.h"
#include "Unit1.h"
#include "Window.h"

using kit::FlatJpeg;
using kit::ListAndWait;
using kit::ListedTexts;
using kit::ModalAnswers;
using kit::PathIn;
using kit::TempDir;
using kit::WriteFile;

namespace {

// How many of the viewport's pixels have exactly this colour.
int PixelsOf(QWidget& viewport, QColor colour) {
  const QImage image = viewport.grab().toImage().convertToFormat(QImage::Format_RGB32);
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == colour.rgb();
  }
  return count;
}

// One entry of a popup menu as it was shown.
struct MenuEntry {
  QString text;
  QKeySequence keys;
  bool enabled = false;
};

// Opens the list's context menu as a right click does, records its entries and closes it from
// the test side while the menu's own loop runs.
QList<MenuEntry> ListMenuEntries(TForm1& form) {
  QList<MenuEntry> entries;
  bool seen = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (const QAction* action : menu->actions()) {
      if (!action->isSeparator())
        entries << MenuEntry{action->text(), action->shortcut(), action->isEnabled()};
    }
    seen = true;
    menu->close();
  });
  poll.start(10);
  QWidget& viewport = *form.TntListBox1->viewport();
  const QPoint at(20, viewport.height() - 20);
  QContextMenuEvent click(QContextMenuEvent::Mouse, at, viewport.mapToGlobal(at));
  QApplication::sendEvent(&viewport, &click);
  if (!seen) QTest::qFail("the list's menu did not open", __FILE__, __LINE__);
  return entries;
}

}  // namespace

class GuideTest : public QObject {
  Q_OBJECT
 private slots:
  void init();
  void cleanup();

  void emptyListTellsHowToBegin();
  void listMenuOffersTheWaysIn_data();
  void listMenuOffersTheWaysIn();
  void menuWaysInOpenTheirDialogs();
  void swatchesOpenTheirDialogByKeyboard_data();
  void swatchesOpenTheirDialogByKeyboard();
  void everyFocusableControlIsNamed();
  void swatchIsAButtonToAssistiveTechnology();
  void runEndIsToldToAssistiveTechnology();

 private:
  std::unique_ptr<TForm1> form_;
};

void GuideTest::init() {
  kit::TestSettings().Forget();
  form_ = std::make_unique<TForm1>();
  QVERIFY(kit::ShowActive(*form_));
}

void GuideTest::cleanup() {
  form_.reset();
}

void GuideTest::emptyListTellsHowToBegin() {
  QListWidget& list = *form_->TntListBox1;
  // A colour no style paints with, so that only the hint can have it.
  const QColor placeholder(201, 3, 187);
  QPalette palette = list.palette();
  palette.setColor(QPalette::PlaceholderText, placeholder);
  list.setPalette(palette);

  const QString hint = TListHint::Text();
  for (const char* way : {"Drop", "Ctrl+O", "Ctrl+Shift+O", "Ctrl+V"})
    QVERIFY2(hint.contains(QLatin1String(way)), way);
  QCOMPARE(list.accessibleDescription(), hint);
  QVERIFY2(PixelsOf(*list.viewport(), placeholder) > 50, "no hint painted in the empty list");

  QVERIFY(ListAndWait(*form_, {"/p/a.jpg"}));
  QCOMPARE(list.accessibleDescription(), TListHint::Description());
  QCOMPARE(PixelsOf(*list.viewport(), placeholder), 0);

  // The last entry removed, the hint is back.
  list.setFocus();
  list.selectAll();
  QTest::keyClick(&list, Qt::Key_Delete);
  QCOMPARE(list.count(), 0);
  QCOMPARE(list.accessibleDescription(), hint);
  QVERIFY(PixelsOf(*list.viewport(), placeholder) > 50);
}

void GuideTest::listMenuOffersTheWaysIn_data() {
  QTest::addColumn<bool>("withEntry");
  QTest::newRow("an empty list") << false;
  QTest::newRow("a list with an entry") << true;
}

void GuideTest::listMenuOffersTheWaysIn() {
  QFETCH(bool, withEntry);
  if (withEntry) QVERIFY(ListAndWait(*form_, {"/p/a.jpg"}));

  const QList<MenuEntry> entries = ListMenuEntries(*form_);

  QStringList texts;
  for (const MenuEntry& entry : entries) texts << entry.text;
  QCOMPARE(texts,
           (QStringList{"Add files\u2026", "Add folder\u2026", "Paste", "Restore original",
                        "Restore all originals", "Remove from list", "Remove made entries"}));
  QCOMPARE(entries[0].keys, QKeySequence(Qt::CTRL | Qt::Key_O));
  QCOMPARE(entries[1].keys, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  QCOMPARE(entries[2].keys, QKeySequence(Qt::CTRL | Qt::Key_V));
  for (int i = 0; i < 3; ++i) QVERIFY2(entries[i].enabled, qPrintable(entries[i].text));
  // Nothing made, nothing selected: the entry commands are there but have nothing to act on.
  for (int i = 3; i < entries.size(); ++i)
    QVERIFY2(!entries[i].enabled, qPrintable(entries[i].text));
}

void GuideTest::menuWaysInOpenTheirDialogs() {
  TempDir folder;
  const QString photo = PathIn(folder, "a.jpg");
  WriteFile(photo, FlatJpeg(Qt::red));
  {
    ModalAnswers user;
    form_->AddFilesAction->trigger();
    form_->AddFolderAction->trigger();
    QCOMPARE(user.Shown.size(), 2u);
    QCOMPARE(user.Shown[0].fileMode, QFileDialog::ExistingFiles);
    QCOMPARE(user.Shown[1].fileMode, QFileDialog::Directory);
  }
  auto* copied = new QMimeData;
  copied->setUrls({QUrl::fromLocalFile(photo)});
  QGuiApplication::clipboard()->setMimeData(copied);
  QSignalSpy listed(form_.get(), &TForm1::Listed);
  form_->PasteAction->trigger();
  QVERIFY(listed.wait(10000));
  QCOMPARE(ListedTexts(*form_), QStringList{photo});
}

void GuideTest::swatchesOpenTheirDialogByKeyboard_data() {
  QTest::addColumn<int>("swatch");  // 1 background, 2 border
  QTest::addColumn<int>("key");
  QTest::newRow("background, Space") << 1 << int(Qt::Key_Space);
  QTest::newRow("background, Return") << 1 << int(Qt::Key_Return);
  QTest::newRow("border, Enter on the keypad") << 2 << int(Qt::Key_Enter);
}

void GuideTest::swatchesOpenTheirDialogByKeyboard() {
  QFETCH(int, swatch);
  QFETCH(int, key);
  TTntEdit& field = swatch == 1 ? *form_->TntEdit1 : *form_->TntEdit2;
  TTntPanel& panel = swatch == 1 ? *form_->TntPanel1 : *form_->TntPanel2;
  const QColor before = ToQColor(panel.Color());
  const QImage unfocused = panel.grab().toImage();
  // The swatch comes right after its field, and shows that it has the focus.
  field.setFocus(Qt::TabFocusReason);
  QTest::keyClick(&field, Qt::Key_Tab);
  QCOMPARE(QApplication::focusWidget(), &panel);
  QVERIFY2(panel.grab().toImage() != unfocused, "the focus is not drawn");

  ModalAnswers user;
  user.Pick = QColor(0x12, 0x34, 0x56);
  user.Confirm = true;
  QTest::keyClick(&panel, Qt::Key(key));

  QCOMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].dialog, static_cast<const QDialog*>(&form_->CD1->Dialog()));
  QCOMPARE(user.Shown[0].openedAt, before);
  QCOMPARE(ToQColor(panel.Color()), user.Pick);
  QCOMPARE(field.text(), "123456");
  // Other keys do not open it.
  QTest::keyClick(&panel, Qt::Key_A);
  QCOMPARE(user.Shown.size(), 1u);
}

void GuideTest::everyFocusableControlIsNamed() {
  QStringList checked;
  for (QWidget* widget : form_->findChildren<QWidget*>()) {
    if (widget->window() != form_.get() || widget->focusPolicy() == Qt::NoFocus) continue;
    QAccessibleInterface* control = QAccessible::queryAccessibleInterface(widget);
    QVERIFY(control != nullptr);
    const QString what = widget->objectName() + " " + widget->metaObject()->className();
    QVERIFY2(!control->text(QAccessible::Name).trimmed().isEmpty(), qPrintable(what));
    QVERIFY2(!control->text(QAccessible::Description).isEmpty(), qPrintable(what));
    QVERIFY2(control->role() != QAccessible::NoRole, qPrintable(what));
    checked << widget->objectName();
  }
  for (const char* name :
       {"TntListBox1", "TntButton1", "TntEdit1", "TntPanel1", "TntEdit2", "TntPanel2", "keeper"})
    QVERIFY2(checked.contains(name), name);
  // Not focusable, yet read: the bar and the status line.
  for (QWidget* shown : std::initializer_list<QWidget*>{form_->PB1, form_->StatusText}) {
    QAccessibleInterface* status = QAccessible::queryAccessibleInterface(shown);
    QVERIFY(!status->text(QAccessible::Name).isEmpty());
    QVERIFY(!status->text(QAccessible::Description).isEmpty());
  }
  QVERIFY(QAccessible::queryAccessibleInterface(form_->PB1)->valueInterface() != nullptr);
}

void GuideTest::swatchIsAButtonToAssistiveTechnology() {
  QAccessibleInterface* swatch = QAccessible::queryAccessibleInterface(form_->TntPanel2);
  QCOMPARE(swatch->role(), QAccessible::Button);
  QCOMPARE(swatch->text(QAccessible::Value), "C0C0C0");
  QAccessibleActionInterface* actions = swatch->actionInterface();
  QVERIFY(actions != nullptr);
  QVERIFY(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));

  ModalAnswers user;
  actions->doAction(QAccessibleActionInterface::pressAction());
  QTRY_COMPARE(user.Shown.size(), 1u);
  QCOMPARE(user.Shown[0].dialog, static_cast<const QDialog*>(&form_->CD1->Dialog()));
}

void GuideTest::runEndIsToldToAssistiveTechnology() {
  TempDir folder;
  const QString photo = PathIn(folder, "a.jpg");
  WriteFile(photo, FlatJpeg(Qt::red));
  QVERIFY(ListAndWait(*form_, {QFile::encodeName(photo)}));
  QVERIFY(kit::RunAndWait(*form_));

  // The event that tells a screen reader is seen on the accessibility bus, by atspi_walk.py; the
  // offscreen platform has no accessibility to send it to.
  const QString told =
      QAccessible::queryAccessibleInterface(form_->StatusText)->text(QAccessible::Name);
  QVERIFY2(told.startsWith("Status: Done in ") && told.endsWith("1 made, 0 skipped"),
           qPrintable(told));
}

KIT_WINDOW_TEST_MAIN(GuideTest)
#include "GuideTest.moc"

#include "ListHint.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>

#include "Shortcuts.h"

namespace {

// Room between the hint and the list's edges.
constexpr int kHintMargin = 12;

QString Keys(const QKeySequence& keys) {
  return keys.toString(QKeySequence::NativeText);
}

}  // namespace

TListHint::TListHint(QAbstractItemView& list, QLabel& count)
    : QObject(&list), list_(list), viewport_(list.viewport()), count_(count) {
  count_.setAccessibleDescription(tr("How many photographs the list holds."));
  viewport_->installEventFilter(this);
  // Heard in the viewport's name: a list being destroyed clears its model after its viewport has
  // gone, and there is nothing left to update then.
  QAbstractItemModel* model = list_.model();
  for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, changed, viewport_, [this] { Update(); });
  connect(model, &QAbstractItemModel::modelReset, viewport_, [this] { Update(); });
  Update();
  ShowCount();
}

QString TListHint::Text() {
  return tr("Drop photographs here from a file manager, or add them:\n"
            "%1: choose files\n"
            "%2: choose a folder\n"
            "%3: paste files copied in a file manager")
      .arg(Keys(AddFilesKeys()), Keys(AddFolderKeys()), Keys(PasteFilesKeys()));
}

QString TListHint::Description() {
  return tr(
      "The photographs GO turns into thumbnails, in this order. Delete removes the selected "
      "entries; the context menu adds, removes and restores.");
}

// The one and the many are the forms the window's languages need, as no count shown is 0.
QString TListHint::Count(int entries) {
  return entries == 1 ? tr("1 entry") : tr("%1 entries").arg(entries);
}

int TListHint::Entries() const {
  return list_.model()->rowCount(list_.rootIndex());
}

void TListHint::Update() {
  list_.setAccessibleDescription(Entries() == 0 ? Text() : Description());
  viewport_->update();
  // A listing adds its entries one by one: the count is shown, and told, once they are all in.
  if (countDue_) return;
  countDue_ = true;
  QMetaObject::invokeMethod(
      viewport_, [this] { ShowCount(); }, Qt::QueuedConnection);
}

void TListHint::ShowCount() {
  countDue_ = false;
  const int entries = Entries();
  count_.setText(entries == 0 ? QString() : Count(entries));
  // A new name tells assistive technology that the count changed, as the status line's does.
  const QString name = entries == 0 ? tr("No entries") : count_.text();
  if (name != count_.accessibleName()) count_.setAccessibleName(name);
}

bool TListHint::eventFilter(QObject* watched, QEvent* event) {
  // An empty list paints nothing over its background, so the hint may go first. The viewport's
  // last events come while the list around it is half destroyed: only a paint asks it anything.
  if (event->type() == QEvent::Paint && watched == viewport_ && Entries() == 0) {
    QWidget& viewport = *viewport_;
    QPainter painter(&viewport);
    painter.setPen(viewport.palette().color(QPalette::PlaceholderText));
    painter.setFont(list_.font());
    painter.drawText(viewport.rect().adjusted(kHintMargin, kHintMargin, -kHintMargin, -kHintMargin),
                     Qt::AlignCenter | Qt::TextWordWrap, Text());
  }
  return QObject::eventFilter(watched, event);
}

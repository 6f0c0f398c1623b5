#include "ListHint.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeySequence>
#include <QPainter>

#include "Shortcuts.h"

namespace {

// Room between the hint and the list's edges.
constexpr int kHintMargin = 12;

QString Keys(const QKeySequence& keys) {
  return keys.toString(QKeySequence::NativeText);
}

}  // namespace

TListHint::TListHint(QAbstractItemView& list)
    : QObject(&list), list_(list), viewport_(list.viewport()) {
  viewport_->installEventFilter(this);
  // Heard in the viewport's name: a list being destroyed clears its model after its viewport has
  // gone, and there is nothing left to update then.
  QAbstractItemModel* model = list_.model();
  for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(model, changed, viewport_, [this] { Update(); });
  connect(model, &QAbstractItemModel::modelReset, viewport_, [this] { Update(); });
  Update();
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

bool TListHint::Empty() const {
  return list_.model()->rowCount(list_.rootIndex()) == 0;
}

void TListHint::Update() {
  list_.setAccessibleDescription(Empty() ? Text() : Description());
  viewport_->update();
}

bool TListHint::eventFilter(QObject* watched, QEvent* event) {
  // An empty list paints nothing over its background, so the hint may go first. The viewport's
  // last events come while the list around it is half destroyed: only a paint asks it anything.
  if (event->type() == QEvent::Paint && watched == viewport_ && Empty()) {
    QWidget& viewport = *viewport_;
    QPainter painter(&viewport);
    painter.setPen(viewport.palette().color(QPalette::PlaceholderText));
    painter.setFont(list_.font());
    painter.drawText(viewport.rect().adjusted(kHintMargin, kHintMargin, -kHintMargin, -kHintMargin),
                     Qt::AlignCenter | Qt::TextWordWrap, Text());
  }
  return QObject::eventFilter(watched, event);
}

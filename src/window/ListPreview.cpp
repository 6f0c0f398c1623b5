#include "ListPreview.h"

#include <utility>

#include <QHelpEvent>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QWidget>

#include "EntryList.h"
#include "Preview.h"
#include "RunController.h"

namespace {
// A hovered entry's preview appears below and right of the pointer, as a tooltip does.
constexpr QPoint kPreviewOffset{12, 18};
}  // namespace

TListPreview::TListPreview(QWidget& window, QListWidget& list, const TEntryList& entries,
                           const TRunController& runs, TPreview& preview,
                           std::function<TRunSettings()> settings)
    : QObject(&window),
      window_(window),
      list_(list),
      entries_(entries),
      runs_(runs),
      preview_(preview),
      settings_(std::move(settings)) {
  list_.installEventFilter(this);
  list_.viewport()->installEventFilter(this);
  window_.installEventFilter(this);
  // Moves without a button pressed reach the list too, so a preview goes when the pointer leaves
  // its entry.
  list_.viewport()->setMouseTracking(true);
  connect(&list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (preview_.IsShown() && followsSelection_) PreviewEntry(item, true);
  });
}

void TListPreview::SettingsChanged() {
  preview_.Refresh(settings_());
}

bool TListPreview::Previewable(const QListWidgetItem& item) const {
  return !runs_.Busy() && entries_.State(list_.row(&item)) == TEntryState::NotRun;
}

void TListPreview::PreviewEntry(const QListWidgetItem* item, bool bySelection, QPoint at) {
  if (item == nullptr) {
    preview_.Hide();
    return;
  }
  const QByteArray path = entries_.PathBytes(*item);
  // The pointer resting on the entry asks again and again; the preview it shows stays.
  if (!bySelection && !followsSelection_ && preview_.IsShown() && preview_.Path() == path) return;
  // Beside the window, level with the entry, so that it covers neither the list nor the settings
  // it follows; a hovered entry's beside the pointer, as a tooltip.
  QRect beside(at, QSize(1, 1));
  if (bySelection) {
    const QRect row = list_.visualItemRect(item);
    beside = window_.frameGeometry();
    beside.setTop(list_.viewport()->mapToGlobal(row.topLeft()).y());
  }
  followsSelection_ = bySelection;
  preview_.Show(path, settings_(), beside);
}

bool TListPreview::KeyPressed(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier) {
    const QList<QListWidgetItem*> selected = list_.selectedItems();
    if (selected.isEmpty() || !Previewable(*selected.front())) return false;
    if (preview_.IsShown() && followsSelection_) {
      preview_.Hide();
    } else {
      PreviewEntry(selected.front(), true);
    }
    return true;
  }
  if (key.key() == Qt::Key_Escape && preview_.IsShown()) {
    preview_.Hide();
    return true;
  }
  if (key.key() == Qt::Key_Delete) preview_.Hide();
  return false;
}

bool TListPreview::ViewportEvent(QEvent& event) {
  switch (event.type()) {
    case QEvent::ToolTip: {
      const auto& help = static_cast<const QHelpEvent&>(event);
      const QListWidgetItem* item = list_.itemAt(help.pos());
      if (item != nullptr && !Previewable(*item)) {
        // The list shows the entry's tooltip: its path, and what became of it.
        preview_.Hide();
        return false;
      }
      PreviewEntry(item, false, help.globalPos() + kPreviewOffset);
      return true;
    }
    case QEvent::MouseMove: {
      if (!preview_.IsShown() || followsSelection_) return false;
      const auto& move = static_cast<const QMouseEvent&>(event);
      const QListWidgetItem* item = list_.itemAt(move.position().toPoint());
      if (item == nullptr || !Previewable(*item)) {
        preview_.Hide();
      } else if (entries_.PathBytes(*item) != preview_.Path()) {
        PreviewEntry(item, false, move.globalPosition().toPoint() + kPreviewOffset);
      }
      return false;
    }
    case QEvent::Leave:
      if (!followsSelection_) preview_.Hide();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      preview_.Hide();
      return false;
    default:
      return false;
  }
}

bool TListPreview::eventFilter(QObject* watched, QEvent* event) {
  // A key the preview takes goes no further; any other goes on to the list's usual handling.
  if (watched == &list_ && event->type() == QEvent::KeyPress)
    return KeyPressed(static_cast<const QKeyEvent&>(*event));
  if (watched == list_.viewport()) return ViewportEvent(*event);
  if (watched == &window_ && event->type() == QEvent::ActivationChange && !window_.isActiveWindow())
    preview_.Hide();
  return false;
}

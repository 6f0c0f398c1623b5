// When the list shows a preview: hovering an entry shows it where a tooltip would be and it goes
// when the pointer leaves the entry; Space shows the selected entry's beside the window and
// follows the selection until Space or Escape; a click, the wheel, Delete or the window losing
// the focus hide it. Only an entry GO would run, and only between runs, has one.
#pragma once

#include <functional>

#include <QObject>
#include <QPoint>

#include "PreviewRender.h"

class QKeyEvent;
class QListWidget;
class QListWidgetItem;
class QWidget;
class TEntryList;
class TPreview;
class TRunController;

class TListPreview : public QObject {
 public:
  // settings gives the settings a run would use now.
  TListPreview(QWidget& window, QListWidget& list, const TEntryList& entries,
               const TRunController& runs, TPreview& preview,
               std::function<TRunSettings()> settings);

  // The settings may have changed: a preview shown is made afresh.
  void SettingsChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Previewable(const QListWidgetItem& item) const;
  // Shows item's preview at the given place, or beside its row when the preview follows the
  // selection (as Space asks); hides it for no item.
  void PreviewEntry(const QListWidgetItem* item, bool bySelection, QPoint at = {});
  // True when the key was taken here.
  bool KeyPressed(const QKeyEvent& key);
  bool ViewportEvent(QEvent& event);

  QWidget& window_;
  QListWidget& list_;
  const TEntryList& entries_;
  const TRunController& runs_;
  TPreview& preview_;
  std::function<TRunSettings()> settings_;
  bool followsSelection_ = false;
};

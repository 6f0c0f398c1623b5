// How to begin, told where a newcomer looks: an empty list shows how photographs come into it, in
// the theme's placeholder colour. A screen reader cannot see text painted in the list, so while
// the list is empty the same text is also its accessible description.
#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;
class QWidget;

class TListHint : public QObject {
  Q_OBJECT
 public:
  explicit TListHint(QAbstractItemView& list);

  // The hint, with the shortcuts as this desktop writes them.
  static QString Text();
  // What the list is, for a screen reader, once it holds entries.
  static QString Description();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Empty() const;
  void Update();

  QAbstractItemView& list_;
  QWidget* const viewport_;
};

// How to begin, told where a newcomer looks: an empty list shows how photographs come into it, in
// the theme's placeholder colour. A screen reader cannot see text painted in the list, so while
// the list is empty the same text is also its accessible description. Once the list holds
// entries, a label beside its caption tells how many, to the eye and to a screen reader alike.
#pragma once

#include <QObject>
#include <QString>

class QAbstractItemView;
class QLabel;
class QWidget;

class TListHint : public QObject {
  Q_OBJECT
 public:
  // count shows how many entries the list holds, and nothing while it holds none.
  TListHint(QAbstractItemView& list, QLabel& count);

  // The hint, with the shortcuts as this desktop writes them.
  static QString Text();
  // What the list is, for a screen reader, once it holds entries.
  static QString Description();
  // "1 entry", "12 entries": never 0, which the hint tells instead.
  static QString Count(int entries);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int Entries() const;
  void Update();
  void ShowCount();

  QAbstractItemView& list_;
  QWidget* const viewport_;
  QLabel& count_;
  bool countDue_ = false;
};

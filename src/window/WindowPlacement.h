// Where the window opens: at its designed place on the screen that place is on, moved as little as
// needed for its frame to lie wholly on that screen's desktop.
#pragma once

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where a window's frame of the given size goes: the designed place, moved as little as needed to
// lie wholly on the desktop, or at the desktop's top left corner when it is too large to.
QPoint FramePlace(QPoint designed, QSize frame, const QRect& desktop);

class TWindowPlacement : public QObject {
 public:
  // Places window at once, with a guess at its frame, and once more when it is first shown and
  // the window manager has framed it.
  TWindowPlacement(QWidget& window, QPoint designed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The available area of the screen the window is designed to open on.
  QRect Desktop() const;
  void KeepFrameOnScreen();

  QWidget& window_;
  QPoint designed_;
  bool frameChecked_ = false;
};

#include "WindowPlacement.h"

#include <algorithm>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>

namespace {
// Before the window manager has framed the window: a border this thick beside the title bar.
constexpr int kFrameGuess = 4;
constexpr int kFrameSettles = 250;  // ms
}  // namespace

QPoint FramePlace(QPoint designed, QSize frame, const QRect& desktop) {
  // Left and top last, so that a frame larger than the desktop keeps its title bar on it.
  const int x =
      std::max(desktop.left(), std::min(designed.x(), desktop.right() + 1 - frame.width()));
  const int y =
      std::max(desktop.top(), std::min(designed.y(), desktop.bottom() + 1 - frame.height()));
  return {x, y};
}

TWindowPlacement::TWindowPlacement(QWidget& window, QPoint designed)
    : QObject(&window), window_(window), designed_(designed) {
  // A window's position is its frame's. The frame is not known before the window is shown, so
  // this takes a title bar of the style's height and a thin border; KeepFrameOnScreen corrects it.
  const int title = window_.style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QMargins frame(kFrameGuess, title + kFrameGuess, kFrameGuess, kFrameGuess);
  window_.move(FramePlace(designed_, window_.size().grownBy(frame), Desktop()));
  window_.installEventFilter(this);
}

bool TWindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  // The window manager puts its frame around the window a moment after it is shown.
  if (watched == &window_ && event->type() == QEvent::Show && !frameChecked_) {
    frameChecked_ = true;
    QTimer::singleShot(kFrameSettles, this, &TWindowPlacement::KeepFrameOnScreen);
  }
  return false;
}

QRect TWindowPlacement::Desktop() const {
  const QScreen* screen = QGuiApplication::screenAt(designed_);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(designed_, window_.size());
}

void TWindowPlacement::KeepFrameOnScreen() {
  const QRect frame = window_.frameGeometry();
  const QPoint place = FramePlace(frame.topLeft(), frame.size(), Desktop());
  if (place != frame.topLeft()) window_.move(place);
}

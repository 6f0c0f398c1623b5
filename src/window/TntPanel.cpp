#include "TntPanel.h"

#include <QMouseEvent>
#include <QPainter>

#include "ColorText.h"

TTntPanel::TTntPanel(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
}

void TTntPanel::SetColor(TColor color) {
  color_ = color;
  update();
}

void TTntPanel::SetCaption(const QString& caption) {
  caption_ = caption;
  update();
}

void TTntPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor fill = ToQColor(color_);
  painter.fillRect(rect(), fill);
  drawFrame(&painter);
  // The caption must stay readable on any colour the user picks.
  painter.setPen(fill.lightness() < 128 ? Qt::white : Qt::black);
  painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

void TTntPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) pressed_ = true;
  QFrame::mousePressEvent(event);
}

void TTntPanel::mouseReleaseEvent(QMouseEvent* event) {
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  if (event->button() == Qt::LeftButton) pressed_ = false;
  QFrame::mouseReleaseEvent(event);
  if (click) emit Click();
}

#include "TntPanel.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "ColorText.h"

namespace {

// What a screen reader makes of a swatch: a button, pressed as a click is, whose value is the
// colour it holds.
class TSwatchAccessible : public QAccessibleWidget {
 public:
  explicit TSwatchAccessible(TTntPanel* panel) : QAccessibleWidget(panel, QAccessible::Button) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Value) return ColorToHex(Panel().Color());
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& action) override {
    if (action != pressAction()) {
      QAccessibleWidget::doAction(action);
      return;
    }
    // The click opens a modal dialog; queued, so that the caller (the accessibility bus, say)
    // gets its answer before that dialog's loop runs, as a button's own press does.
    TTntPanel* panel = &Panel();
    if (panel->isEnabled())
      QMetaObject::invokeMethod(panel, &TTntPanel::Click, Qt::QueuedConnection);
  }

 private:
  TTntPanel& Panel() const { return *static_cast<TTntPanel*>(widget()); }
};

QAccessibleInterface* SwatchAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("TTntPanel") && object->isWidgetType())
    return new TSwatchAccessible(static_cast<TTntPanel*>(object));
  return nullptr;
}

}  // namespace

TTntPanel::TTntPanel(QWidget* parent) : QFrame(parent) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(SwatchAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  // The keyboard reaches it by Tab; a click opens the dialog and leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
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
  // The caption lies on the colour the user picked, not on the theme's, so it is black or white
  // by that colour: the theme's text colour could vanish on it.
  painter.setPen(fill.lightness() < 128 ? Qt::white : Qt::black);
  painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    focus.rect = contentsRect().adjusted(1, 1, -1, -1);
    focus.backgroundColor = fill;
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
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

void TTntPanel::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A held key would open the dialog again as soon as it closes.
      if (!event->isAutoRepeat()) emit Click();
      event->accept();
      return;
    default:
      QFrame::keyPressEvent(event);
  }
}

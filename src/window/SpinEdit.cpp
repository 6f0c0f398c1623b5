#include "SpinEdit.h"

#include <algorithm>
#include <limits>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>
#include <QWheelEvent>

namespace {

constexpr int kButtonWidth = 17;
// A held arrow button steps once at once, again after this pause, then at this rate.
constexpr int kInitialRepeatPause = 400;
constexpr int kRepeatPause = 100;
constexpr int kWheelNotch = 120;  // QWheelEvent's eighths of a degree

QToolButton* NewArrowButton(QWidget* parent, Qt::ArrowType arrow) {
  auto* button = new QToolButton(parent);
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  button->setAutoRepeatDelay(kInitialRepeatPause);
  button->setAutoRepeatInterval(kRepeatPause);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

// Digits, signs and the decimal separator may be typed, and so may control characters, which
// carry editing commands such as Backspace or Ctrl+V; Enter may not.
bool IsValidChar(QChar c) {
  if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) return false;
  if (!c.isPrint()) return true;
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return true;
  if (c == QLatin1Char('+') || c == QLatin1Char('-')) return true;
  return QString(c) == QLocale().decimalPoint();
}

}  // namespace

TSpinEdit::TSpinEdit(QWidget* parent)
    : QWidget(parent),
      edit_(new QLineEdit(this)),
      up_(NewArrowButton(this, Qt::UpArrow)),
      down_(NewArrowButton(this, Qt::DownArrow)) {
  setFocusProxy(edit_);
  setFocusPolicy(edit_->focusPolicy());
  edit_->installEventFilter(this);
  up_->installEventFilter(this);
  down_->installEventFilter(this);
  // The arrow buttons step on the press and on every repeat that follows it.
  connect(up_, &QToolButton::pressed, this, [this] { ButtonPressed(1); });
  connect(down_, &QToolButton::pressed, this, [this] { ButtonPressed(-1); });
  SetText(QStringLiteral("0"));
}

void TSpinEdit::SetLimits(int32_t minValue, int32_t maxValue) {
  minValue_ = minValue;
  maxValue_ = maxValue;
}

int32_t TSpinEdit::Value() const {
  bool ok = false;
  const int32_t value = Text().trimmed().toInt(&ok, 10);
  return ok ? value : minValue_;
}

void TSpinEdit::SetValue(int32_t value) {
  SetText(QString::number(CheckValue(value)));
}

QString TSpinEdit::Text() const {
  return edit_->text();
}

void TSpinEdit::SetText(const QString& text) {
  edit_->setText(text);
}

void TSpinEdit::Step(int32_t delta) {
  const int64_t stepped = int64_t{Value()} + delta;
  SetValue(static_cast<int32_t>(std::clamp<int64_t>(stepped, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max())));
}

int32_t TSpinEdit::CheckValue(int32_t value) const {
  if (minValue_ == maxValue_) return value;
  return std::clamp(value, minValue_, maxValue_);
}

void TSpinEdit::wheelEvent(QWheelEvent* event) {
  WheelTurned(*event);
}

void TSpinEdit::WheelTurned(QWheelEvent& event) {
  wheelTurned_ += event.angleDelta().y();
  const int steps = wheelTurned_ / kWheelNotch;
  wheelTurned_ -= steps * kWheelNotch;
  if (steps != 0) ButtonPressed(steps);
  event.accept();
}

void TSpinEdit::ButtonPressed(int32_t delta) {
  if (edit_->focusPolicy() != Qt::NoFocus && !edit_->hasFocus()) {
    edit_->setFocus(Qt::MouseFocusReason);
  }
  Step(delta);
}

bool TSpinEdit::KeyPressed(QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Up:
      Step(1);
      return true;
    case Qt::Key_Down:
      Step(-1);
      return true;
    default:
      break;
  }
  if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
  const QString text = event.text();
  if (text.isEmpty() || std::all_of(text.begin(), text.end(), IsValidChar)) return false;
  QApplication::beep();
  return true;
}

bool TSpinEdit::eventFilter(QObject* watched, QEvent* event) {
  // Taken from the field and the arrows themselves: a wheel event that does not come from the
  // window system (an accessibility tool's) is passed to no parent.
  if (event->type() == QEvent::Wheel && (watched == edit_ || watched == up_ || watched == down_)) {
    WheelTurned(static_cast<QWheelEvent&>(*event));
    return true;
  }
  if (watched == edit_) {
    if (event->type() == QEvent::KeyPress) return KeyPressed(static_cast<QKeyEvent&>(*event));
    if (event->type() == QEvent::FocusOut) {
      // Only a move of the focus to another control leaves the field; switching to another
      // window or opening a menu does not.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
          CheckValue(Value()) != Value()) {
        SetValue(Value());
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TSpinEdit::resizeEvent(QResizeEvent* event) {
  const int buttonsLeft = width() - kButtonWidth;
  const int upHeight = height() / 2;
  edit_->setGeometry(0, 0, buttonsLeft, height());
  up_->setGeometry(buttonsLeft, 0, kButtonWidth, upHeight);
  down_->setGeometry(buttonsLeft, upHeight, kButtonWidth, height() - upHeight);
  QWidget::resizeEvent(event);
}

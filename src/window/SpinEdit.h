// An integer field with up and down arrow buttons. Its value is its text read as a decimal integer,
// or MinValue when the text is not one. Limits apply only when MinValue and MaxValue differ: the
// value is brought into them when the field loses the focus and when it is stepped, but reading
// the value never clamps it.
#pragma once

#include <cstdint>

#include <QWidget>

class QLineEdit;
class QToolButton;

class TSpinEdit : public QWidget {
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);

  int32_t MinValue() const { return minValue_; }
  int32_t MaxValue() const { return maxValue_; }
  void SetLimits(int32_t minValue, int32_t maxValue);

  int32_t Value() const;
  void SetValue(int32_t value);
  QString Text() const;
  void SetText(const QString& text);

  // Steps from Value by delta (from MinValue when the text is not a number), within the limits.
  void Step(int32_t delta);

  QLineEdit& Edit() const { return *edit_; }
  QToolButton& UpButton() const { return *up_; }
  QToolButton& DownButton() const { return *down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // The wheel steps the value as the arrow buttons do: one step a notch.
  void wheelEvent(QWheelEvent* event) override;

 private:
  int32_t CheckValue(int32_t value) const;
  void ButtonPressed(int32_t delta);
  bool KeyPressed(QKeyEvent& event);
  void WheelTurned(QWheelEvent& event);

  QLineEdit* edit_;
  QToolButton* up_;
  QToolButton* down_;
  int32_t minValue_ = 0;
  int32_t maxValue_ = 0;
  int wheelTurned_ = 0;  // eighths of a degree not yet stepped, from wheels that turn in parts
};

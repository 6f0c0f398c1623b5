// A raised panel used as a colour swatch: it shows its colour and a caption, and reports a click.
// It takes the keyboard focus, and Space or Enter click it; assistive technology sees a button
// whose value is the colour as six hex digits, and can press it.
#pragma once

#include <QFrame>
#include <QString>

#include "Graphics.h"

class TTntPanel : public QFrame {
  Q_OBJECT
 public:
  explicit TTntPanel(QWidget* parent = nullptr);

  TColor Color() const { return color_; }
  void SetColor(TColor color);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& caption);

 signals:
  // A left-button press and release, both on the panel; or Space, Enter or Return.
  void Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  TColor color_ = clBtnFace;
  QString caption_;
  bool pressed_ = false;
};

// What assistive technology is told of the window: a name and a description for every control,
// swatch and status (in the user's language), the labels tied to the fields they name, and the
// status line's changes, so that a screen reader hears how a run ended.
#pragma once

#include <QCoreApplication>
#include <QString>

class QLabel;
class QWidget;
class TForm1;
class TSpinEdit;

class TAccessibility {
  Q_DECLARE_TR_FUNCTIONS(TAccessibility)
 public:
  static void DescribeControls(TForm1& form);
  // Shows text in the status line and tells assistive technology that it changed.
  static void ShowStatus(QLabel& status, const QString& text);

 private:
  static void DescribeSpinEdit(TSpinEdit& spin, QLabel& label, const QString& name,
                               const QString& description);
};

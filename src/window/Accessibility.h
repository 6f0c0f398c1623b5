// What assistive technology is told of the window: a name and a description for every control,
// swatch and status (in the user's language), the labels tied to the fields they name, and the
// status line's changes, so that a screen reader hears how a run ended.
#pragma once

#include <QCoreApplication>
#include <QString>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QWidget;
class TProgressBar;
class TSpinEdit;
class TTntEdit;
class TTntPanel;

// The window's controls that are described, under the window's own names for them.
struct TDescribedControls {
  QListWidget* TntListBox1;
  TSpinEdit* SpinEdit1;
  TSpinEdit* SpinEdit2;
  TSpinEdit* SpinEdit3;
  QLabel* TntLabel1;
  QLabel* TntLabel3;
  QLabel* TntLabel4;
  QLabel* TntLabel5;
  QLabel* TntLabel6;
  TTntEdit* TntEdit1;
  TTntEdit* TntEdit2;
  TTntPanel* TntPanel1;
  TTntPanel* TntPanel2;
  QPushButton* TntButton1;
  QCheckBox* keeper;
  QPushButton* OutputButton;
  TProgressBar* PB1;
  QLabel* StatusText;
};

class TAccessibility {
  Q_DECLARE_TR_FUNCTIONS(TAccessibility)
 public:
  static void DescribeControls(const TDescribedControls& form);
  // Shows text in the status line and tells assistive technology that it changed.
  static void ShowStatus(QLabel& status, const QString& text);

 private:
  static void DescribeSpinEdit(TSpinEdit& spin, QLabel& label, const QString& name,
                               const QString& description);
};

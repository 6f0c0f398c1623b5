// The window's choices of where and how a run writes: in place of the photographs (as designed)
// or into a folder, typed or chosen; the format and its quality; whether a file at a thumbnail's
// name is replaced. A small dialog of its own, opened from the window's Output button, so that
// every designed control keeps its place. The engine decides what the choices mean (Output.h);
// the dialog only holds them, and shows that keeping originals applies to replacement in place
// alone.
#pragma once

#include <cstdint>

#include <QDialog>
#include <QString>

#include "Output.h"
#include "Settings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TOutputDialog : public QDialog {
  Q_OBJECT
 public:
  TOutputDialog(QWidget* parent, QCheckBox* keeper);

  QRadioButton* InPlaceButton;
  QRadioButton* FolderButton;
  QLineEdit* FolderEdit;
  QPushButton* ChooseFolderButton;
  QComboBox* FormatBox;
  QSpinBox* QualityBox;
  QCheckBox* OverwriteBox;

  // What a run takes from the row.
  TDestination Destination() const;
  TOutputFormat Format() const;
  int32_t Quality() const;
  // True when GO replaces each photograph, as designed.
  bool InPlace() const;
  // The choices in a few words, for the button that opens the dialog.
  QString Summary() const;

  void Store(TStoredSettings& settings) const;
  void Apply(const TStoredSettings& settings);
  // Held still during a run; afterwards each control as the choices allow.
  void ShowRunning(bool running);

 signals:
  void Changed();

 private:
  // Enables what the current choices use, keeper included, and words the in-place choice for the
  // format.
  void ShowChoices();
  void ChooseFolder();

  QCheckBox* keeper_;
  bool running_ = false;
};

// The colour selection dialog as the window uses it: a colour set before Execute, which the dialog
// opens at, and which only a confirmation changes.
#pragma once

#include <QObject>

#include "Graphics.h"

class QColorDialog;
class QWidget;

class TColorDialog : public QObject {
 public:
  // The dialog is modal to owner. One dialog serves every caller, so the custom colours the user
  // defines in it stay available for the rest of the run.
  explicit TColorDialog(QWidget* owner);

  TColor Color() const { return color_; }
  void SetColor(TColor color) { color_ = color; }

  // Opens the dialog at Color; true when the user confirmed, and Color is then the chosen colour.
  bool Execute();

  QColorDialog& Dialog() const { return *dialog_; }

 private:
  QColorDialog* dialog_;
  TColor color_ = clBlack;
};

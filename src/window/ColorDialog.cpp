#include "ColorDialog.h"

#include <QColorDialog>

#include "ColorText.h"

TColorDialog::TColorDialog(QWidget* owner) : QObject(owner), dialog_(new QColorDialog(owner)) {}

bool TColorDialog::Execute() {
  dialog_->setCurrentColor(ToQColor(color_));
  if (dialog_->exec() != QDialog::Accepted) return false;
  color_ = FromQColor(dialog_->currentColor());
  return true;
}

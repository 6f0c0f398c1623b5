/*
 * Runs a dialog through ModalRunner when one is set, otherwise through exec().
 */
#include "Modal.h"

#include <QDialog>

std::function<int(QDialog&)> ModalRunner;

int RunModal(QDialog& dialog) {
  if (ModalRunner) return ModalRunner(dialog);
  return dialog.exec();
}

// Every modal box and dialog of the window is run through RunModal, so that a test can answer it
// in place of a user and never waits on a modal loop.
#pragma once

#include <functional>

class QDialog;

// When set, runs instead of the dialog's own modal loop and returns the result the user would have
// given (QDialog::Accepted, QMessageBox::Ok, ...). The dialog is fully prepared when it is called.
extern std::function<int(QDialog&)> ModalRunner;

int RunModal(QDialog& dialog);

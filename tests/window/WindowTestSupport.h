// What the window's tests share: the application they run in, and a stand-in user who answers every
// modal box and dialog, so that no test ever waits on a modal loop.
#pragma once

#include <vector>

#include <QColor>
#include <QColorDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "Application.h"
#include "Modal.h"

// One modal box or dialog as it was about to be shown.
struct ShownModal {
  const QDialog* dialog = nullptr;
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool okForEnterAndEsc = false;  // a message box whose one OK button is default and escape
  QColor openedAt;                // a colour dialog's colour when it opened
};

// For its lifetime, answers every modal: message boxes with OK; the colour dialog by moving to
// Pick (when valid) and then confirming or cancelling as Confirm says.
class ModalAnswers {
 public:
  ModalAnswers() {
    ModalRunner = [this](QDialog& dialog) { return Answer(dialog); };
  }
  ~ModalAnswers() { ModalRunner = nullptr; }
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  QColor Pick;
  bool Confirm = false;
  std::vector<ShownModal> Shown;

 private:
  int Answer(QDialog& dialog) {
    ShownModal shown;
    shown.dialog = &dialog;
    shown.title = dialog.windowTitle();
    if (auto* box = qobject_cast<QMessageBox*>(&dialog)) {
      shown.text = box->text();
      shown.icon = box->icon();
      QAbstractButton* ok = box->button(QMessageBox::Ok);
      shown.okForEnterAndEsc = box->buttons().size() == 1 && ok != nullptr &&
                               box->defaultButton() == ok && box->escapeButton() == ok;
      Shown.push_back(shown);
      return QMessageBox::Ok;
    }
    if (auto* colors = qobject_cast<QColorDialog*>(&dialog)) {
      shown.openedAt = colors->currentColor();
      if (Pick.isValid()) colors->setCurrentColor(Pick);
    }
    Shown.push_back(shown);
    return Confirm ? QDialog::Accepted : QDialog::Rejected;
  }
};

// The test's main: the application object with its default exception handler and title, as the
// program's own main sets them up.
#define THUMBWELL_TEST_MAIN(TestClass)                                    \
  int main(int argc, char** argv) {                                       \
    TApplication application(argc, argv);                                 \
    QApplication::setApplicationDisplayName(QStringLiteral("Thumbwell")); \
    TestClass test;                                                       \
    return QTest::qExec(&test, argc, argv);                               \
  }

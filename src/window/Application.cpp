#include "Application.h"

#include <QMessageBox>
#include <QPushButton>

#include "Failure.h"
#include "FailureText.h"

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return true;
  }
}

void TApplication::HandleException(std::exception_ptr failure) {
  ShowException(ShownText(FailureOf(failure).Text));
}

QString TApplication::WithClosingStop(QString text) {
  if (!text.isEmpty() && text.back() > QLatin1Char('.')) text += QLatin1Char('.');
  return text;
}

void TApplication::ShowException(const QString& message) {
  QMessageBox box(QMessageBox::Critical, applicationDisplayName(), WithClosingStop(message),
                  QMessageBox::Ok, activeWindow());
  box.exec();
}

void TApplication::ShowMessage(const QString& message) {
  QMessageBox box(QMessageBox::NoIcon, applicationDisplayName(), message, QMessageBox::Ok,
                  activeWindow());
  auto* ok = static_cast<QPushButton*>(box.button(QMessageBox::Ok));
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  box.exec();
}

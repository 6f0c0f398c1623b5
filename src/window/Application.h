// The application object and its default exception handler, the one place where failures are
// shown to the user.
#pragma once

#include <exception>
#include <utility>

#include <QApplication>
#include <QString>

// The batch run's own message, for a copy of an original that could not be made.
inline const QString kFailedToSaveOriginal =
    QStringLiteral("Failed to save original - exiting to avoid loss!");

class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);

  // Catches whatever an event handler lets through, shows it, and lets the program go on.
  bool notify(QObject* receiver, QEvent* event) override;

  // The default exception handler: a modal box with the stop icon and the exception's text.
  static void HandleException(std::exception_ptr failure);
  static void ShowException(const QString& message);

  // A plain box: the application's title as caption, no icon, one OK button that both Enter and
  // Esc trigger.
  static void ShowMessage(const QString& message);

  // The text as the default handler shows it: a full stop is added unless the text ends in a
  // character whose code is at most that of the full stop (a full stop, a line break, a bracket).
  static QString WithClosingStop(QString text);
};

// Runs one handler on behalf of Qt and hands any exception to the default handler. Qt's widget
// libraries are built without exception support, so an exception must not unwind through the
// signal or event machinery between the handler and notify: it is taken here, at the boundary.
template <class Handler>
void Guarded(Handler&& handler) {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    TApplication::HandleException(std::current_exception());
  }
}

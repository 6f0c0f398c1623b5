// A box that lists files with what went wrong with each (those a run skipped, those whose original
// could not be put back), as text the user can select and copy: a long list scrolls instead of
// growing past the screen, and it can go into a mail or a bug report whole. And the question a
// failed file asks while its run waits.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFailureList : public QDialog {
  Q_OBJECT
 public:
  // Each line names its file.
  TFailureList(const QString& heading, const QStringList& lines, QWidget* parent = nullptr);

  QString Heading() const;
  QPlainTextEdit& List() const { return *list_; }
  // Puts the whole list on the clipboard.
  QPushButton& CopyButton() const { return *copy_; }

  // Shows the list modally; the application's title is its caption.
  static void Show(const QString& heading, const QStringList& lines, QWidget* parent);

 private:
  QLabel* heading_;
  QPlainTextEdit* list_;
  QPushButton* copy_;
};

// The user's answer to a failed file's question.
enum class TFailureAnswer { Stop, Skip, SkipAll, SkipAllLikeThis };

// Asks whether the run goes on past a failed file; named is its message, naming the file. "Skip
// this file" is the default, so that Enter passes over one file and never ends the whole run; Stop
// takes its own button or Esc, which stops a run in the window as well. A file whose original
// could not be kept (askEachTime) offers "Skip all like this" for every later file whose original
// cannot be kept for the same reason; any other failure "Skip all failing files", which does not
// cover those. The application's title is the caption, the stop icon beside the message.
TFailureAnswer AskAfterFailure(const QString& named, bool askEachTime, QWidget* parent);

// A box that lists files with what went wrong with each (those a run skipped, those whose original
// could not be put back), as text the user can select and copy: a long list scrolls instead of
// growing past the screen, and it can go into a mail or a bug report whole.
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

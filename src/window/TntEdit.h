// An edit field that shows every character in upper case, whether typed, pasted or set by the
// program, and reports each change of its text once.
#pragma once

#include <QLineEdit>

class TTntEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit TTntEdit(QWidget* parent = nullptr);

  // Does nothing when text equals the current text exactly; otherwise replaces it and reports
  // Change once.
  void SetText(const QString& text);

 signals:
  // After every change the user makes, and after SetText replaced the text.
  void Change();
};

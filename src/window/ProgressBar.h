// A progress bar whose maximum may be 0: it then shows an empty bar, where Qt's bar would turn
// into a busy indicator.
#pragma once

#include <QProgressBar>

class TProgressBar : public QProgressBar {
 public:
  explicit TProgressBar(QWidget* parent = nullptr);

  int Max() const { return max_; }
  void SetMax(int max);
  int Position() const { return value(); }
  void SetPosition(int position) { setValue(position); }

 private:
  int max_ = 100;
};

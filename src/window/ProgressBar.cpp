/*
 * Keeps the requested maximum in max_, while SetMax gives Qt at least 1.
 */
#include "ProgressBar.h"

#include <algorithm>

TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  setRange(0, max_);
  setValue(0);
}

void TProgressBar::SetMax(int max) {
  max_ = max;
  setMaximum(std::max(max, 1));
}

/*
 * Delays and filters saves: a change restarts a timer, its timeout compares the current settings
 * with the last ones handed over, and a difference goes to a single worker thread.
 */
#include "SettingsKeeper.h"

#include <utility>

#include <QTimer>

namespace {
constexpr int kSaveDelay = 300;  // ms
}  // namespace

TSettingsKeeper::TSettingsKeeper(std::function<TStoredSettings()> current, QObject* parent)
    : QObject(parent), current_(std::move(current)), timer_(new QTimer(this)) {
  // One thread keeps the writes in the order they were asked for.
  saver_.setMaxThreadCount(1);
  timer_->setSingleShot(true);
  timer_->setInterval(kSaveDelay);
  connect(timer_, &QTimer::timeout, this, &TSettingsKeeper::SaveNow);
}

TSettingsKeeper::~TSettingsKeeper() = default;

TStoredSettings TSettingsKeeper::Read() {
  saved_ = ReadSettings();
  return saved_;
}

void TSettingsKeeper::Changed() {
  // Restarting begins the 300 ms again: changes at 0 and 200 ms give one save, at 500 ms.
  timer_->start();
}

void TSettingsKeeper::SaveNow() {
  timer_->stop();
  // Copied on the calling thread, so the worker never reads the controls.
  const TStoredSettings settings = current_();
  if (settings == saved_) return;
  saved_ = settings;
  saver_.start([settings] {
    if (!WriteSettings(settings))
      qWarning("thumbwell: cannot write %s", qPrintable(SettingsFile()));
  });
}

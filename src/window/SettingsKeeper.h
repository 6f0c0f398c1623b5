// Keeps the window's settings in Thumbwell's file: read once at start, written a moment after the
// last change (so that typing 120 writes the file once) on a thread of its own, and only when they
// differ from what was last written.
#pragma once

#include <functional>

#include <QObject>
#include <QThreadPool>

#include "Settings.h"

class QTimer;

class TSettingsKeeper : public QObject {
  Q_OBJECT
 public:
  // current gives the settings as the window's controls hold them now.
  TSettingsKeeper(std::function<TStoredSettings()> current, QObject* parent);
  // Waits for a write under way.
  ~TSettingsKeeper() override;

  // The stored settings, which count as written.
  TStoredSettings Read();
  // A setting may have changed: the write waits for a moment without changes.
  void Changed();
  // Hands the settings to the writing thread now when they differ from those last written.
  void SaveNow();

 private:
  std::function<TStoredSettings()> current_;
  QTimer* timer_;
  TStoredSettings saved_;
  // Declared last, so that it is destroyed first: its destructor waits for the write under way.
  QThreadPool saver_;
};

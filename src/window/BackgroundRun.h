// A batch run on a thread of its own, for the window: the window's thread starts it and hears from
// it through queued calls, and never waits on the disk or a decode.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <QObject>
#include <QString>

#include "BatchRun.h"

class TBackgroundRun : public QObject {
  Q_OBJECT
 public:
  explicit TBackgroundRun(QObject* parent = nullptr);
  // Stops a run that still goes on and waits for its thread; the window lets a run end before it
  // goes, so this normally finds nothing to wait for.
  ~TBackgroundRun() override;

  bool Running() const { return thread_.joinable(); }
  void Start(std::vector<std::filesystem::path> files, TBatchOptions options);
  // The run stops after the file being committed; Finished follows.
  void RequestStop();
  // The answer to the question FileFailed asked; the run waits for it.
  void Answer(TFailureChoice choice);

 signals:
  void FileMade(int index);
  // The run waits for Answer before it goes on.
  void FileFailed(int index, const QString& message);
  void Finished(const TBatchResult& result);

 private:
  class TObserver;
  void OnFinished(const TBatchResult& result);

  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex answerMutex_;
  std::optional<std::promise<TFailureChoice>> answer_;
};

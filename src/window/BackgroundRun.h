// A batch run on a thread of its own, for the window: the window's thread starts it and hears from
// it through queued calls, and never waits on the disk or a decode. Like every worker of the
// window, the thread is a one-thread QThreadPool that the object owns.
#pragma once

#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <QObject>
#include <QString>
#include <QThreadPool>

#include "BatchRun.h"

class TBackgroundRun : public QObject {
  Q_OBJECT
 public:
  explicit TBackgroundRun(QObject* parent = nullptr);
  // Stops a run that still goes on and waits for its thread; the window lets a run end before it
  // goes, so this normally finds nothing to wait for.
  ~TBackgroundRun() override;

  // From Start until just before Finished is emitted.
  bool Running() const { return running_; }
  void Start(std::vector<std::filesystem::path> files, TBatchOptions options);
  // The run stops after the file being committed; Finished follows. A question FileFailed asked is
  // answered Stop.
  void RequestStop();
  bool StopRequested() const { return stop_; }
  // The answer to the question FileFailed asked; the run waits for it.
  void Answer(TFailureChoice choice);

 signals:
  void FileMade(int index);
  // The file's thumbnail is a new file at thumbnail (the file system's bytes); FileMade follows.
  void ThumbnailWritten(int index, const QByteArray& thumbnail);
  // The file is file earlier under another name: what became of earlier became of it.
  void FileSameAs(int index, int earlier);
  // The file is a thumbnail an earlier run made in place, passed over.
  void FileMadeEarlier(int index, const TMadeEarlier& known);
  // The file was such a thumbnail: made again from its kept original; FileMade follows.
  void FileMadeFromOriginal(int index);
  // Emitted for every failed file. The run waits for Answer, except when a stop was requested
  // before it (it then stops).
  void FileFailed(int index, const TFailure& failure);
  // The run could not go on at all (it could not start its workers, say); Finished follows.
  void RunFailed(const QString& message);
  void Finished(const TBatchResult& result);

 private:
  class TObserver;
  void OnFinished(const TBatchResult& result, const QString& failure);

  bool running_ = false;
  std::atomic<bool> stop_{false};
  std::mutex answerMutex_;
  std::optional<std::promise<TFailureChoice>> answer_;
  // Declared last, so that it is destroyed first.
  QThreadPool runner_;
};

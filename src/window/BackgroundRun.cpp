#include "BackgroundRun.h"

#include <exception>
#include <utility>

#include <QMetaObject>

// Hears the run on its committing thread and passes everything on to the window's thread.
class TBackgroundRun::TObserver : public TBatchObserver {
 public:
  explicit TObserver(TBackgroundRun& run) : run_(run) {}

  // The first file the run has not reported yet.
  std::size_t Next() const { return next_; }

  void FileMade(std::size_t index) override {
    next_ = index + 1;
    QMetaObject::invokeMethod(
        &run_, [run = &run_, index] { emit run->FileMade(static_cast<int>(index)); },
        Qt::QueuedConnection);
  }

  void FileSameAs(std::size_t index, std::size_t earlier) override {
    next_ = index + 1;
    QMetaObject::invokeMethod(
        &run_,
        [run = &run_, index, earlier] {
          emit run->FileSameAs(static_cast<int>(index), static_cast<int>(earlier));
        },
        Qt::QueuedConnection);
  }

  TFailureChoice FileFailed(std::size_t index, const TFailure& failure) override {
    next_ = index + 1;
    std::optional<std::future<TFailureChoice>> answer;
    {
      const std::lock_guard<std::mutex> lock(run_.answerMutex_);
      // The promise exists before the window hears of the failure, so an answer is never lost.
      if (!run_.stop_ && !failure.StopsRun) {
        run_.answer_.emplace();
        answer = run_.answer_->get_future();
      }
    }
    const QString text = QString::fromStdString(failure.Message);
    const bool stops = failure.StopsRun;
    QMetaObject::invokeMethod(
        &run_,
        [run = &run_, index, text, stops] {
          emit run->FileFailed(static_cast<int>(index), text, stops);
        },
        Qt::QueuedConnection);
    return answer ? answer->get() : TFailureChoice::Stop;
  }

 private:
  TBackgroundRun& run_;
  std::size_t next_ = 0;
};

TBackgroundRun::TBackgroundRun(QObject* parent) : QObject(parent) {
  qRegisterMetaType<TBatchResult>("TBatchResult");
  runner_.setMaxThreadCount(1);
}

TBackgroundRun::~TBackgroundRun() {
  RequestStop();
  // The run reads stop_ and answers to the last; its Finished is dropped with this object.
  runner_.waitForDone();
}

void TBackgroundRun::Start(std::vector<std::filesystem::path> files, TBatchOptions options) {
  if (Running()) return;
  stop_ = false;
  running_ = true;
  runner_.start([this, files = std::move(files), options] {
    TObserver observer(*this);
    TBatchResult result;
    QString failure;
    // Whatever ends the run early still ends it with Finished: an exception must not leave this
    // thread, and the window must not wait for a run that is gone.
    try {
      result = RunBatch(files, options, observer, &stop_);
    } catch (...) {
      failure = QString::fromStdString(FailureOf(std::current_exception()).Message);
    }
    if (!failure.isEmpty()) {
      result.Stopped = true;
      result.StoppedAt = observer.Next();
    }
    QMetaObject::invokeMethod(
        this, [this, result, failure] { OnFinished(result, failure); }, Qt::QueuedConnection);
  });
}

void TBackgroundRun::RequestStop() {
  const std::lock_guard<std::mutex> lock(answerMutex_);
  stop_ = true;
  // A question still open is answered for the user: stop.
  if (answer_) {
    answer_->set_value(TFailureChoice::Stop);
    answer_.reset();
  }
}

void TBackgroundRun::Answer(TFailureChoice choice) {
  const std::lock_guard<std::mutex> lock(answerMutex_);
  if (!answer_) return;
  answer_->set_value(choice);
  answer_.reset();
}

void TBackgroundRun::OnFinished(const TBatchResult& result, const QString& failure) {
  running_ = false;
  if (!failure.isEmpty()) emit RunFailed(failure);
  emit Finished(result);
}

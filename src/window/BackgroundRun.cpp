#include "BackgroundRun.h"

#include <exception>
#include <utility>

#include <QMetaObject>

#include "FailureText.h"

// Hears the run on its committing thread and passes everything on to the window's thread.
class TBackgroundRun::TObserver : public TBatchObserver {
 public:
  explicit TObserver(TBackgroundRun& run) : run_(run) {}

  void FileMade(std::size_t index) override {
    QMetaObject::invokeMethod(
        &run_, [run = &run_, index] { emit run->FileMade(static_cast<int>(index)); },
        Qt::QueuedConnection);
  }

  void ThumbnailWritten(std::size_t index, const std::filesystem::path& thumbnail) override {
    QMetaObject::invokeMethod(
        &run_,
        [run = &run_, index, path = QByteArray::fromStdString(thumbnail.native())] {
          emit run->ThumbnailWritten(static_cast<int>(index), path);
        },
        Qt::QueuedConnection);
  }

  void FileMadeEarlier(std::size_t index, const TMadeEarlier& known) override {
    QMetaObject::invokeMethod(
        &run_,
        [run = &run_, index, known] { emit run->FileMadeEarlier(static_cast<int>(index), known); },
        Qt::QueuedConnection);
  }

  void FileMadeFromOriginal(std::size_t index) override {
    QMetaObject::invokeMethod(
        &run_, [run = &run_, index] { emit run->FileMadeFromOriginal(static_cast<int>(index)); },
        Qt::QueuedConnection);
  }

  void FileSameAs(std::size_t index, std::size_t earlier) override {
    QMetaObject::invokeMethod(
        &run_,
        [run = &run_, index, earlier] {
          emit run->FileSameAs(static_cast<int>(index), static_cast<int>(earlier));
        },
        Qt::QueuedConnection);
  }

  TFailureChoice FileFailed(std::size_t index, const TFailure& failure) override {
    std::optional<std::future<TFailureChoice>> answer;
    {
      const std::lock_guard<std::mutex> lock(run_.answerMutex_);
      // The promise exists before the window hears of the failure, so an answer is never lost.
      if (!run_.stop_) {
        run_.answer_.emplace();
        answer = run_.answer_->get_future();
      }
    }
    QMetaObject::invokeMethod(
        &run_,
        [run = &run_, index, failure] { emit run->FileFailed(static_cast<int>(index), failure); },
        Qt::QueuedConnection);
    return answer ? answer->get() : TFailureChoice::Stop;
  }

 private:
  TBackgroundRun& run_;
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
    // A run that could not go on says so in its result; it still ends with Finished.
    const TBatchResult result = RunBatch(files, options, observer, &stop_);
    // Translated where it is shown, on the window's thread.
    QMetaObject::invokeMethod(
        this,
        [this, result] {
          OnFinished(result, result.Failure ? ShownText(result.Failure->Text) : QString());
        },
        Qt::QueuedConnection);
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

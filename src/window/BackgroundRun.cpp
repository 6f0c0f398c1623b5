#include "BackgroundRun.h"

#include <utility>

#include <QMetaObject>

// Hears the run on its committing thread and passes everything on to the window's thread.
class TBackgroundRun::TObserver : public TBatchObserver {
 public:
  explicit TObserver(TBackgroundRun& run) : run_(run) {}

  void FileMade(std::size_t index) override {
    QMetaObject::invokeMethod(
        &run_, [run = &run_, index] { emit run->FileMade(static_cast<int>(index)); },
        Qt::QueuedConnection);
  }

  TFailureChoice FileFailed(std::size_t index, const std::string& message) override {
    std::future<TFailureChoice> answer;
    {
      const std::lock_guard<std::mutex> lock(run_.answerMutex_);
      if (run_.stop_) return TFailureChoice::Stop;
      run_.answer_.emplace();
      answer = run_.answer_->get_future();
    }
    const QString text = QString::fromStdString(message);
    QMetaObject::invokeMethod(
        &run_, [run = &run_, index, text] { emit run->FileFailed(static_cast<int>(index), text); },
        Qt::QueuedConnection);
    return answer.get();
  }

 private:
  TBackgroundRun& run_;
};

TBackgroundRun::TBackgroundRun(QObject* parent) : QObject(parent) {
  qRegisterMetaType<TBatchResult>("TBatchResult");
}

TBackgroundRun::~TBackgroundRun() {
  RequestStop();
  if (thread_.joinable()) thread_.join();
}

void TBackgroundRun::Start(std::vector<std::filesystem::path> files, TBatchOptions options) {
  if (Running()) return;
  stop_ = false;
  thread_ = std::thread([this, files = std::move(files), options] {
    TObserver observer(*this);
    const TBatchResult result = RunBatch(files, options, observer, &stop_);
    QMetaObject::invokeMethod(
        this, [this, result] { OnFinished(result); }, Qt::QueuedConnection);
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

void TBackgroundRun::OnFinished(const TBatchResult& result) {
  // The run's thread has ended its work; joining it costs nothing.
  if (thread_.joinable()) thread_.join();
  emit Finished(result);
}

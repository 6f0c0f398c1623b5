#include "RunController.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <utility>

#include <QFile>

#include "Application.h"
#include "BackgroundRun.h"
#include "BatchRun.h"
#include "FailureText.h"
#include "Limits.h"
#include "PreviewRender.h"
#include "Restore.h"

namespace {

// The time a run took, as a clock shows it past a minute.
QString RunTime(qint64 ms) {
  if (ms < 60000)
    return TRunController::tr("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
  const qint64 seconds = ms / 1000;
  const QString minutesAndSeconds =
      QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (seconds < 3600) return minutesAndSeconds;
  return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, '0'));
}

QString NamingFileText(const std::filesystem::path& path, const TText& text) {
  return ShownText(NamingFile(path, text));
}

// A count of files, with the entries beside it where they are more (the same file listed twice,
// or under two names); the texts are marked with QT_TRANSLATE_NOOP in this class's context.
QString FilesAndEntries(const char* files, const char* withEntries, std::size_t count,
                        std::size_t entries) {
  if (entries == count) return TRunController::tr(files).arg(count);
  return TRunController::tr(withEntries).arg(count).arg(entries);
}

// The status line after a run, one count a line, each as the engine counted it: how long the run
// took, the files made and skipped; for a stopped run the file it failed at and the entries it
// did not reach.
QString RunSummary(const TBatchResult& result) {
  const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(result.Elapsed).count();
  QStringList lines;
  lines << (result.Stopped ? TRunController::tr("Stopped after %1")
                           : TRunController::tr("Done in %1"))
               .arg(RunTime(ms));
  lines << FilesAndEntries(QT_TRANSLATE_NOOP("TRunController", "%1 made"),
                           QT_TRANSLATE_NOOP("TRunController", "%1 made (%2 entries)"), result.Made,
                           result.EntriesMade);
  if (result.MadeFromOriginals > 0) {
    lines << TRunController::tr("%1 of them again from kept originals")
                 .arg(result.MadeFromOriginals);
  }
  lines << FilesAndEntries(QT_TRANSLATE_NOOP("TRunController", "%1 skipped"),
                           QT_TRANSLATE_NOOP("TRunController", "%1 skipped (%2 entries)"),
                           result.Skipped.size(), result.EntriesSkipped);
  if (result.MadeEarlier > 0) {
    lines << FilesAndEntries(QT_TRANSLATE_NOOP("TRunController", "%1 made earlier"),
                             QT_TRANSLATE_NOOP("TRunController", "%1 made earlier (%2 entries)"),
                             result.MadeEarlier, result.EntriesMadeEarlier);
  }
  if (result.StoppedAtFailure) lines << TRunController::tr("1 failed");
  if (result.NotReached == 1) lines << TRunController::tr("1 entry not reached");
  if (result.NotReached > 1)
    lines << TRunController::tr("%1 entries not reached").arg(result.NotReached);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace

TRunController::TRunController(TEntryList& entries, QObject* parent)
    : QObject(parent), entries_(entries), batch_(new TBackgroundRun(this)) {
  restorer_.setMaxThreadCount(1);
  connect(batch_, &TBackgroundRun::FileMade, this, &TRunController::FileMade);
  connect(batch_, &TBackgroundRun::ThumbnailWritten, this, [this](int index, const QByteArray& at) {
    if (run_) run_->WrittenTo[index] << QFile::decodeName(at);
  });
  connect(batch_, &TBackgroundRun::FileSameAs, this, &TRunController::FileSameAs);
  connect(batch_, &TBackgroundRun::FileMadeEarlier, this, &TRunController::FileMadeEarlier);
  connect(batch_, &TBackgroundRun::FileMadeFromOriginal, this, [this](int index) {
    if (run_) run_->FromOriginals.insert(index);
  });
  connect(batch_, &TBackgroundRun::FileFailed, this, &TRunController::FileFailed);
  connect(batch_, &TBackgroundRun::RunFailed, this, [this](const QString& message) {
    if (run_) run_->End.Failure = message;
  });
  connect(batch_, &TBackgroundRun::Finished, this, &TRunController::Finished);
  connect(&entries_, &TEntryList::Changed, this, &TRunController::ShowListChanged);
  connect(&entries_, &TEntryList::PassedOver, this, &TRunController::ShowPassedOver);
}

TRunController::~TRunController() {
  *stopRestoring_ = true;
  batch_->RequestStop();
}

bool TRunController::StopRequested() const {
  return batch_->StopRequested();
}

void TRunController::ShowStatus(const QString& text) {
  emit StatusChanged(text);
}

void TRunController::ShowListChanged() {
  // What the status line said was about the list as it was: a run's summary, or that nothing was
  // left to run. A run under way keeps what it says.
  if (!Busy()) ShowStatus(QString());
}

void TRunController::Start(const TRunSettings& settings) {
  Start(settings, entries_.All());
}

void TRunController::Start(const TRunSettings& settings, const QList<QListWidgetItem*>& entries) {
  if (Busy()) return;
  TRun run;
  run.Options = settings.BatchOptions();
  // Settings that can make no thumbnail run nothing; the status line says which choice is wrong,
  // and the marks and the bar stay as they were.
  if (const std::optional<TText> problem = SettingsProblem(run.Options.Settings)) {
    ShowStatus(TApplication::WithClosingStop(ShownText(*problem)));
    emit RunOver({});
    return;
  }
  // What is made for these choices: entries made with others as new files are run again.
  entries_.SetChoices(run.Options);
  run.Files = entries_.ByEntry(TEntryList::NotMadeAmong(entries));
  std::vector<std::filesystem::path> paths;
  for (const TEntryList::TFile& file : run.Files) paths.push_back(file.Path);
  emit ProgressChanged(0, static_cast<int>(paths.size()));
  if (paths.empty()) {
    ShowStatus(entries_.Count() > 0 ? tr("Nothing to run: every entry is made.") : QString());
    emit RunOver({});
    return;
  }
  batch_->Start(std::move(paths), run.Options);
  // An entry keeps what an earlier run told of it until this run reaches it: a run that stops
  // early leaves the marks of the entries after it as they were.
  ShowStatus(QString());
  run_ = std::move(run);
  emit RunningChanged(true);
}

void TRunController::Refuse(const QString& problem) {
  if (Busy()) return;
  // The marks and the bar stay as they were: nothing was run.
  ShowStatus(tr("Nothing run: the Output choices are refused."));
  TRunEnd end;
  end.Failure = problem;
  emit RunOver(end);
}

void TRunController::Stop() {
  if (!Running() || batch_->StopRequested()) return;
  batch_->RequestStop();
  ShowStatus(tr("Stopping…"));
}

void TRunController::ShowPassedOver(int count) {
  // A run under way keeps what it says; files offered then are refused anyway.
  if (Busy()) return;
  ShowStatus(count == 1 ? tr("1 file passed over: not a picture Thumbwell reads")
                        : tr("%1 files passed over: not a picture Thumbwell reads").arg(count));
}

void TRunController::RefuseFiles() {
  if (Running()) ShowStatus(tr("Files cannot be added while a run is going on."));
}

void TRunController::StopAndClose() {
  if (!Running()) return;
  run_->End.CloseAfter = true;
  Stop();
}

void TRunController::Advance(int index) {
  emit ProgressChanged(index + 1, static_cast<int>(run_->Files.size()));
}

void TRunController::FileMade(int index) {
  if (!run_) return;
  // Where new files were written, the entry tells where; their absence means the photograph
  // itself was replaced, and is made for good.
  const QStringList written = run_->WrittenTo.take(index);
  TMadeWith made{run_->Options, written.isEmpty(), std::nullopt};
  // Made again from its kept original, which is still kept beside it.
  if (run_->FromOriginals.remove(index)) made.Options.KeepOriginal = true;
  entries_.SetMade(run_->Files[index], made, written);
  Advance(index);
}

void TRunController::FileMadeEarlier(int index, const TMadeEarlier& known) {
  if (!run_) return;
  // A thumbnail an earlier run made in place: made, unless other choices make it again from its
  // kept original.
  entries_.SetMadeEarlier(run_->Files[index], known);
  Advance(index);
}

void TRunController::FileSameAs(int index, int earlier) {
  if (!run_) return;
  // Another name of a file the run has had: what became of it became of these entries.
  entries_.SetSameAs(run_->Files[index], run_->Files[earlier]);
  Advance(index);
}

void TRunController::FileFailed(int index, const TFailure& failure) {
  if (!run_) return;
  const std::filesystem::path& path = run_->Files[index].Path;
  entries_.Set(run_->Files[index], TEntryState::Failed,
               TApplication::WithClosingStop(ShownText(failure.Text)));
  // A stop was asked for before the failure was heard of: the run stops without asking.
  if (batch_->StopRequested()) return;
  run_->Asking = TApplication::WithClosingStop(NamingFileText(path, failure.Text));
  run_->AskingIndex = index;
  run_->AskingFor = failure;
  // A standing answer covers it: SkipAll any failure but an original not kept, SkipAllLikeThis
  // an original not kept for the reason of one the user gave it for.
  const bool alike = std::ranges::any_of(
      run_->SkipAlike, [&](const TFailure& earlier) { return Alike(earlier, failure); });
  if (failure.AskEachTime ? alike : run_->SkipAll) {
    Answer(TFailureAnswer::Skip);
    return;
  }
  emit AskAboutFailure(run_->Asking, failure.AskEachTime);
}

void TRunController::Answer(TFailureAnswer answer) {
  if (!run_ || run_->Asking.isEmpty()) return;
  const QString named = std::exchange(run_->Asking, QString());
  const std::optional<TFailure> failure = std::exchange(run_->AskingFor, std::nullopt);
  if (answer == TFailureAnswer::Stop) {
    batch_->Answer(TFailureChoice::Stop);
    return;
  }
  // Only an original not kept is skipped by its like; SkipAll never covers one.
  if (answer == TFailureAnswer::SkipAllLikeThis && failure && failure->AskEachTime) {
    run_->SkipAlike.push_back(*failure);
  }
  run_->SkipAll = run_->SkipAll || answer == TFailureAnswer::SkipAll;
  run_->End.Skipped << named;
  Advance(run_->AskingIndex);
  batch_->Answer(TFailureChoice::Skip);
}

void TRunController::Finished(const TBatchResult& result) {
  if (!run_) return;
  const TRun run = std::move(*run_);
  run_.reset();
  emit RunningChanged(false);
  // However the run ended, the bar is ready for the next; the summary tells how far it got.
  emit ProgressChanged(0, static_cast<int>(run.Files.size()));
  ShowStatus(RunSummary(result));
  emit RunOver(run.End);
}

void TRunController::Restore(const QList<QListWidgetItem*>& entries) {
  // Only an entry made, or replaced in place and shown not run for other choices, has an
  // original to put back; the others are passed over unasked.
  const QList<QListWidgetItem*> made = TEntryList::RestorableAmong(entries);
  if (Busy() || made.isEmpty()) return;
  TRestore restore;
  restore.Files = entries_.ByFile(made);
  std::vector<std::filesystem::path> paths;
  for (const TEntryList::TFile& file : restore.Files) paths.push_back(file.Path);
  restorer_.start([this, paths = std::move(paths), stop = stopRestoring_] {
    // An empty text for each original put back; every failure leaves both names as they were.
    // Translated where they are shown, on the window's thread.
    const TRestoreResult result = ::RestoreOriginals(paths, stop.get());
    QMetaObject::invokeMethod(
        this, [this, failures = result.FailureTexts] { RestoreDone(failures); },
        Qt::QueuedConnection);
  });
  restore_ = std::move(restore);
}

void TRunController::RestoreDone(const std::vector<TText>& failures) {
  if (!restore_) return;
  const TRestore restore = std::move(*restore_);
  restore_.reset();
  QStringList failed;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (!failures[i].Empty()) {
      failed << TApplication::WithClosingStop(NamingFileText(restore.Files[i].Path, failures[i]));
    } else {
      entries_.Set(restore.Files[i], TEntryState::NotRun);
    }
  }
  const qsizetype restored = static_cast<qsizetype>(failures.size()) - failed.size();
  ShowStatus(tr("%1 restored").arg(restored) +
             (failed.isEmpty() ? QString() : tr("\n%1 not restored").arg(failed.size())));
  emit RestoreOver(failed);
}

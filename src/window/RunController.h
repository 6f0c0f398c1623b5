// The window's runs and restores: GO's batch (on TBackgroundRun's thread) and putting originals
// back (on this class's own), what each has done to the entries, how far a run has got, the
// question a failed file asks and the summary the status line shows. The window shows what this
// class reports and passes on the user's answers; it decides nothing of a run itself.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QSet>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "BatchRun.h"
#include "EntryList.h"
#include "FailureList.h"

class QListWidgetItem;
class TText;
class TBackgroundRun;
struct TRunSettings;

// What the window shows once a run has ended, beyond the status line.
struct TRunEnd {
  QString Failure;          // why the run could not go on at all
  QStringList Skipped;      // each naming its file, with its reason
  bool CloseAfter = false;  // the user asked to leave: nothing more is shown
};

class TRunController : public QObject {
  Q_OBJECT
 public:
  TRunController(TEntryList& entries, QObject* parent);
  // Waits for a restore under way, which ends after the file at hand; a run still going is
  // stopped by TBackgroundRun as it goes.
  ~TRunController() override;

  TBackgroundRun& Batch() const { return *batch_; }
  bool Running() const { return run_.has_value(); }
  // A run or a restore is under way: the list keeps its entries and no other run starts.
  bool Busy() const { return Running() || restore_.has_value(); }
  bool StopRequested() const;

  // Runs every entry that is not made for these settings (see TEntryList::SetChoices), with one
  // snapshot of them; the run makes each file's thumbnails once, in list order, however many
  // entries name it. With nothing to run, or settings that can make no thumbnail
  // (SettingsProblem: the status line says why), it ends at once. At the end the status line
  // says how long the run took, without the time its questions waited, and what the engine
  // counted: files made and skipped, entries where they are more, the file a stop failed at and
  // the entries not reached.
  void Start(const TRunSettings& settings);
  // The same for those of entries that are not made only (entries just listed, say).
  void Start(const TRunSettings& settings, const QList<QListWidgetItem*>& entries);
  // GO is refused for problem, the choices' own (the engine's words, or sizes it cannot read): the
  // run ends at once, nothing run, and the window shows why.
  void Refuse(const QString& problem);
  // The run stops after the file being committed.
  void Stop();
  // As Stop; once stopped, the window closes.
  void StopAndClose();
  // The user's answer to the question AskAboutFailure asked.
  void Answer(TFailureAnswer answer);
  // Files were offered during a run: the status line says they cannot join it.
  void RefuseFiles();

  // Puts back the originals kept beside the given entries that are made, and passes over the
  // others; each restored entry is not run again, and each one whose original cannot be put back
  // is reported and left as it was. Nothing happens when none of them is made.
  void Restore(const QList<QListWidgetItem*>& entries);

 signals:
  void RunningChanged(bool running);
  void ProgressChanged(int position, int max);
  void StatusChanged(const QString& text);
  // A failed file asks whether the run goes on (AskAfterFailure): named is its message, naming the
  // file. The run waits for Answer. With askEachTime (the copy of its original could not be made),
  // a standing SkipAll did not answer for it, and SkipAllLikeThis answers for every later file
  // whose original cannot be kept for the same reason (Alike), which is then not asked about.
  void AskAboutFailure(const QString& named, bool askEachTime);
  // Everything the controller itself shows is shown; what is left for the window is in end.
  void RunOver(const TRunEnd& end);
  // A restore has ended; failed names each original that could not be put back, with its reason.
  void RestoreOver(const QStringList& failed);

 private:
  void FileMade(int index);
  void FileSameAs(int index, int earlier);
  void FileMadeEarlier(int index, const TMadeEarlier& known);
  void FileFailed(int index, const TFailure& failure);
  void Finished(const TBatchResult& result);
  void RestoreDone(const std::vector<TText>& failures);
  void ShowStatus(const QString& text);
  void ShowListChanged();
  // What a listing passed over, in the status line.
  void ShowPassedOver(int count);
  void Advance(int index);

  TEntryList& entries_;
  TBackgroundRun* batch_;
  struct TRun {
    std::vector<TEntryList::TFile> Files;  // in the order the run takes them
    TBatchOptions Options;
    QHash<int, QStringList> WrittenTo;  // thumbnails written as new files, until their file is made
    QSet<int> FromOriginals;            // files made again from kept originals, until made
    bool SkipAll = false;
    std::vector<TFailure> SkipAlike;  // failures whose like are skipped without asking
    QString Asking;                   // the question waiting for its answer, naming its file
    int AskingIndex = 0;
    std::optional<TFailure> AskingFor;
    TRunEnd End;
  };
  std::optional<TRun> run_;
  struct TRestore {
    std::vector<TEntryList::TFile> Files;
  };
  std::optional<TRestore> restore_;

  // A restore ends after the entry it is putting back once stopRestoring_ is set.
  std::shared_ptr<std::atomic<bool>> stopRestoring_ = std::make_shared<std::atomic<bool>>(false);
  // Declared last, so that it is destroyed first: its destructor waits for the restore under way.
  QThreadPool restorer_;
};

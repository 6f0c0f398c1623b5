// The list's entries: each a photograph's path (the file system's bytes), what became of it in
// this window, why a failed one failed, and what a made one was made with. The entries live in the
// items of the window's list widget, which shows them; this class alone reads and changes their
// data, lists new paths (the disk read away from the window's thread) and removes entries.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "BatchRun.h"
#include "MadeEarlier.h"

class QListWidget;
class QListWidgetItem;

// What became of a listed file in this window, for the choices GO would run with now. A made entry
// is not run again by GO; a failed one keeps its reason for its tooltip. An entry whose thumbnails
// were made as new files with other choices than these is not made for them: it shows as not run,
// and is made again by the next GO.
enum class TEntryState { NotRun, Made, Failed };

// What a made entry was made with: its run's choices, and whether its photograph was replaced by
// its thumbnail (else its thumbnails are new files and the photograph is as it was). In place,
// Options.KeepOriginal tells whether its original is kept beside it. A thumbnail an earlier run
// made (known when listed, or when a run passed over it) has what the journal knows of it instead.
struct TMadeWith {
  TBatchOptions Options;
  bool ReplacedInPlace = true;
  std::optional<TMadeEarlier> Earlier;
};
Q_DECLARE_METATYPE(TMadeWith)

class TEntryList : public QObject {
  Q_OBJECT
 public:
  // Sets up view to show the entries: rows of one height, as many whole ones as fit in
  // designedHeight with the list's frame, a state icon before each path.
  TEntryList(QListWidget& view, int designedHeight);
  // Ends a listing under way early and waits for it; its result is dropped.
  ~TEntryList() override;

  int Count() const;
  TEntryState State(int row) const;
  QString Reason(int row) const;
  std::filesystem::path Path(int row) const;
  QByteArray PathBytes(const QListWidgetItem& item) const;
  // Only an entry GO would run is previewed: one not made.
  static bool NotMade(const QListWidgetItem& item);

  QList<QListWidgetItem*> All() const;
  QList<QListWidgetItem*> Selected() const;
  static QList<QListWidgetItem*> MadeAmong(const QList<QListWidgetItem*>& entries);
  // The entries a restore takes: those made, and those whose photograph was replaced in place
  // however GO would take them now (other choices make them again from their kept originals).
  static QList<QListWidgetItem*> RestorableAmong(const QList<QListWidgetItem*>& entries);
  static QList<QListWidgetItem*> NotMadeAmong(const QList<QListWidgetItem*>& entries);

  // The entries of one file. A path listed twice is one file: a restore takes it once, and its
  // entries share what became of it.
  struct TFile {
    std::filesystem::path Path;
    QList<QPersistentModelIndex> Entries;
  };
  // In list order, whatever order the entries were selected in.
  std::vector<TFile> ByFile(const QList<QListWidgetItem*>& entries) const;
  // Each entry on its own, in list order: what a run takes. The engine tells which of them are
  // one file (a path listed twice, a link and its target), makes that file once and counts entries
  // and files for the window and the driver alike.
  std::vector<TFile> ByEntry(const QList<QListWidgetItem*>& entries) const;
  // Not run, or failed for reason; what the entries were made with is forgotten.
  void Set(const TFile& file, TEntryState state, const QString& reason = {});
  // Made with made; written names the new files its thumbnails are, none when its photograph was
  // replaced.
  void SetMade(const TFile& file, const TMadeWith& made, const QStringList& written);
  // The entries of file become what the entries of earlier are: another name of the same file.
  void SetSameAs(const TFile& file, const TFile& earlier);
  // The file is a thumbnail an earlier run made in place, as known: made, unless the choices of
  // now make it again from its kept original (MadeAgainFromOriginal).
  void SetMadeEarlier(const TFile& file, const TMadeEarlier& known);
  // What became of a file's entries, as its first entry tells.
  TEntryState StateOf(const TFile& file) const;
  // The choices GO would run with now. Each entry made before is shown made or not run for them,
  // as MakesAgain decides; each one made from now on is shown against them too.
  void SetChoices(const TBatchOptions& now);

  // Appends the listable paths of the given ones (see ListablePaths), in the order asked, once the
  // disk has been read on the list's own thread; each that is a thumbnail an earlier run made in
  // place (KnownThumbnail) is shown made earlier. Listed follows, once for every call.
  // With listed, that is told the entries this call appended, right after they are.
  void List(const QList<QByteArray>& paths,
            std::function<void(const QList<QListWidgetItem*>&)> listed = {});
  // Where GO writes thumbnails as new files (relative to each photograph's folder, or absolute),
  // for listings asked from now on to pass over; empty when GO replaces the photographs.
  void SetThumbnailFolder(const QByteArray& folder) { thumbnailFolder_ = folder; }
  void RemoveSelected();
  void RemoveMade();

 signals:
  // A listing passed over count files that are not pictures Thumbwell reads; Listed follows.
  void PassedOver(int count);
  void Listed();
  // Entries came or went.
  void Changed();

 private:
  QList<QListWidgetItem*> InListOrder(const QList<QListWidgetItem*>& entries) const;
  QList<QListWidgetItem*> Append(const QList<QByteArray>& paths, int passedOver,
                                 const QHash<int, TMadeEarlier>& known);
  void MarkMadeEarlier(QListWidgetItem& item, const TMadeEarlier& known);
  void SetEntry(QListWidgetItem& item, TEntryState state, const QString& reason) const;
  // What a made entry is for the choices of now: made, or not run when GO would make it again.
  TEntryState MadeStateOf(const QListWidgetItem& item) const;
  // The entry's icon and tooltip for its state.
  void ShowState(QListWidgetItem& item) const;

  QListWidget& view_;
  std::optional<TBatchOptions> now_;
  std::shared_ptr<std::atomic<bool>> stopListing_ = std::make_shared<std::atomic<bool>>(false);
  QByteArray thumbnailFolder_;
  // Declared last, so that it is destroyed first: its destructor waits for the listing under way.
  QThreadPool lister_;
};

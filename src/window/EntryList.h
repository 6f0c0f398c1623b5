// The list's entries: each a photograph's path (the file system's bytes), what became of it in
// this window, and why a failed one failed. The entries live in the items of the window's list
// widget, which shows them; this class alone reads and changes their data, lists new paths (the
// disk read away from the window's thread) and removes entries.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QString>
#include <QThreadPool>

class QListWidget;
class QListWidgetItem;

// What became of a listed file in this window. A made entry is not run again by GO; a failed one
// keeps its reason for its tooltip.
enum class TEntryState { NotRun, Made, Failed };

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
  static QList<QListWidgetItem*> NotMadeAmong(const QList<QListWidgetItem*>& entries);

  // The entries of one file. A path listed twice is one file: a run or a restore takes it once,
  // and its entries share what became of it (a run of it twice would fail at the second as
  // changed since it was read, or make a thumbnail of the thumbnail).
  struct TFile {
    std::filesystem::path Path;
    QList<QPersistentModelIndex> Entries;
  };
  // In list order, whatever order the entries were selected in.
  std::vector<TFile> ByFile(const QList<QListWidgetItem*>& entries) const;
  void Set(const TFile& file, TEntryState state, const QString& reason = {});
  // What became of a file's entries, as its first entry tells.
  TEntryState StateOf(const TFile& file) const;
  QString ReasonOf(const TFile& file) const;

  // Appends the listable paths of the given ones (see ListablePaths), in the order asked, once the
  // disk has been read on the list's own thread. Listed follows, once for every call.
  void List(const QList<QByteArray>& paths);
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
  void Append(const QList<QByteArray>& paths, int passedOver);
  void SetEntry(QListWidgetItem& item, TEntryState state, const QString& reason) const;

  QListWidget& view_;
  std::shared_ptr<std::atomic<bool>> stopListing_ = std::make_shared<std::atomic<bool>>(false);
  QByteArray thumbnailFolder_;
  // Declared last, so that it is destroyed first: its destructor waits for the listing under way.
  QThreadPool lister_;
};

// Thumbwell's window: the list of photographs to turn into thumbnails, the settings of a run, the
// two colour swatches with their hex fields, GO and the progress of a run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QThreadPool>
#include <QWidget>

#include "Settings.h"

class QAction;
class QCheckBox;
class QKeyEvent;
class QListWidgetItem;
class QLabel;
class QListWidget;
class QPushButton;
class QShortcut;
class QTimer;
class TBackgroundRun;
struct TBatchResult;
class TColorDialog;
class TPreview;
struct TRunSettings;
class TProgressBar;
class TSpinEdit;
class TTntEdit;
class TTntPanel;

// Where a window's frame of the given size goes: the designed place, moved as little as needed to
// lie wholly on the desktop, or at the desktop's top left corner when it is too large to.
QPoint FramePlace(QPoint designed, QSize frame, const QRect& desktop);

// What became of a listed file in this window. A made entry is not run again by GO; a failed one
// keeps its reason for its tooltip.
enum class TEntryState { NotRun, Made, Failed };

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, in the order they were designed. The window owns them all.
  QListWidget* TntListBox1;
  TSpinEdit* SpinEdit1;
  TTntPanel* TntPanel1;
  TColorDialog* CD1;
  QPushButton* TntButton1;
  TTntPanel* TntPanel2;
  QLabel* TntLabel1;
  QLabel* TntLabel2;
  TSpinEdit* SpinEdit2;
  QLabel* TntLabel3;
  TTntEdit* TntEdit1;
  TTntEdit* TntEdit2;
  QLabel* TntLabel4;
  QLabel* TntLabel5;
  TSpinEdit* SpinEdit3;
  QLabel* TntLabel6;
  QCheckBox* keeper;
  TProgressBar* PB1;

  void FormCreate();
  void TntPanel1Click();
  // GO: starts a run of every entry that is not made, on a thread of its own, with one snapshot of
  // the settings, and returns to the event loop; the run replaces each file by its thumbnail, in
  // list order. During a run the button reads "Stop" and stops it. A click within the desktop's
  // double-click interval after GO is ignored, so a double click neither runs twice nor stops.
  void TntButton1Click();
  void TntPanel2Click();
  void TntEdit2Change();
  void TntEdit1Change();
  // Delete removes every selected entry (not during a run or a restore).
  void TntListBox1KeyDown(int key, Qt::KeyboardModifiers shift);
  // Lists the dropped paths (the file system's bytes) as ListPaths does.
  void WMDropFiles(const QList<QByteArray>& paths);

  // The one road into the list for dropped, pasted, chosen and named paths: JPEG names, and the
  // JPEG files inside folders (see ListablePaths), appended in the order given once the disk has
  // been read away from the window's thread. Listed follows, once for every call.
  void ListPaths(const QList<QByteArray>& paths);
  // Ctrl+O or Insert: the file dialog, several files at once; Ctrl+Shift+O: a folder.
  void ChooseFilesToAdd() { ChooseFiles(QFileDialog::ExistingFiles); }
  void ChooseFolderToAdd() { ChooseFiles(QFileDialog::Directory); }
  // Ctrl+V: the files copied in a file manager.
  void PasteFiles();
  // Made on first use and kept, so that it opens where it was last left.
  QFileDialog* FileDialog = nullptr;

  // Hovering an entry, or Space on the selected one, shows what GO would make of it.
  TPreview* Preview = nullptr;
  // The settings a run would use now.
  TRunSettings ThumbnailSettings() const;

  // The path of list entry index, as the file system's bytes.
  std::filesystem::path ListedPath(int index) const;

  // The settings as the controls hold them now, and the controls set from stored settings.
  TStoredSettings CurrentSettings() const;
  void ApplySettings(const TStoredSettings& settings);

  // The run GO starts. Its Finished comes before the window shows how the run ended; RunEnded
  // follows that.
  TBackgroundRun* Batch = nullptr;
  // How the last run or restore ended (how many made and skipped, and the time), without a box.
  QLabel* StatusText = nullptr;
  // The list's context menu: restore the selected entries' originals, or every entry's; remove
  // the selected entries, or every made one.
  QAction* RestoreAction = nullptr;
  QAction* RestoreAllAction = nullptr;
  QAction* RemoveAction = nullptr;
  QAction* RemoveMadeAction = nullptr;

  bool Running() const { return run_.has_value(); }
  // A run or a restore is under way: the list keeps its entries and no other run starts.
  bool Busy() const { return Running() || restore_.has_value(); }
  // The run stops after the file being committed (Escape, the Stop button, closing the window).
  void StopRun();
  TEntryState EntryState(int index) const;
  // Why a failed entry failed, as its tooltip gives it.
  QString EntryReason(int index) const;

  // Puts back the originals kept beside the given entries that are made, away from the window's
  // thread, and passes over the others; each restored entry is not run again, and each one whose
  // original cannot be put back (one without a copy) is reported and left as it was. Restored
  // follows, unless none of the entries was made.
  void RestoreOriginals(const QList<QListWidgetItem*>& entries);
  // Ctrl+Z: the selected entries, or every made entry when none is selected.
  void RestoreSelectedOrAll();
  void RemoveSelected();
  void RemoveMadeEntries();

 signals:
  // A call of ListPaths has appended what it found.
  void Listed();
  // A setting of a run, or a custom colour of the colour dialog, may have changed.
  void SettingsChanged();
  // GO has run (or found nothing to run) and everything that tells how it ended has been shown.
  void RunEnded();
  // A restore has ended and what failed has been reported.
  void Restored();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // Closing during a run stops the run, then closes.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateComponents();
  void SetTabOrder();
  void ConnectHandlers();
  // The window is as large as its controls need, plus its border; the user does not resize it.
  void FitToControls();
  void PlaceOnScreen();
  void KeepFrameOnScreen();
  // The available area of the screen the window is designed to open on.
  QRect Desktop() const;
  void ChooseFiles(QFileDialog::FileMode mode);
  void WatchSettings();
  // Shows item's preview at the given place, or beside its row when the preview follows the
  // selection (as Space asks); hides it for no item.
  void PreviewEntry(const QListWidgetItem* item, bool bySelection, QPoint at = {});
  // True when the key was taken here.
  bool ListKeyPressed(const QKeyEvent& key);
  bool ListViewportEvent(QEvent& event);
  // Hands the settings to the saving thread when they differ from those last saved.
  void SaveSettings();
  void AppendToList(const QList<QByteArray>& paths);

  void CreateListMenu();
  void ShowListMenu(QPoint at);
  void StartRun();
  // The run's reports, in list order.
  void FileMade(int index);
  void FileSameAs(int index, int earlier);
  void FileFailed(int index, const QString& message, bool stopsRun);
  void RunFinished(const TBatchResult& result);
  // The settings, the drops and every other way in hold still during a run.
  void ShowRunning(bool running);
  void SetEntry(QListWidgetItem& item, TEntryState state, const QString& reason = {});
  QList<QListWidgetItem*> AllEntries() const;
  // The entries a run has made: what restoring "all" acts on.
  QList<QListWidgetItem*> MadeEntries() const;
  static QList<QListWidgetItem*> MadeAmong(const QList<QListWidgetItem*>& entries);
  // Entries came or went.
  void ShowListChanged();
  // The entries of one file. A path listed twice is one file: a run or a restore takes it once,
  // and its entries share what became of it (a run of it twice would fail at the second as
  // changed since it was read, or make a thumbnail of the thumbnail).
  struct TFileEntries {
    std::filesystem::path Path;
    QList<QPersistentModelIndex> Entries;
  };
  std::vector<TFileEntries> ByFile(const QList<QListWidgetItem*>& entries) const;
  void SetEntries(const TFileEntries& file, TEntryState state, const QString& reason = {});
  // Only an entry GO would run shows what GO would make of it, and only between runs.
  bool Previewable(const QListWidgetItem& item) const;
  void RestoreDone(const std::vector<QString>& failures);

  struct TRunEntries {
    std::vector<TFileEntries> Files;  // in the order the run takes them
    QElapsedTimer Clock;
    int Made = 0;
    bool SkipAll = false;
    QStringList Skipped;     // each naming its file, with its reason
    QString FailedOriginal;  // the message of a failed copy of an original
    QString Failure;         // why the run could not go on at all
    bool CloseAfter = false;
  };
  std::optional<TRunEntries> run_;
  struct TRestoreEntries {
    std::vector<TFileEntries> Files;
  };
  std::optional<TRestoreEntries> restore_;
  QElapsedTimer goPressed_;
  QShortcut* stopShortcut_ = nullptr;

  // Saved a moment after the last change, so that typing 120 writes the file once.
  QTimer* saveTimer_ = nullptr;
  TStoredSettings savedSettings_;
  bool previewFollowsSelection_ = false;
  bool frameChecked_ = false;

  // The worker threads are declared last, so that they are destroyed first: each destructor waits
  // for its work under way. A listing ends early once stopListing_ is set, and a restore after the
  // entry it is putting back once stopRestoring_ is.
  std::shared_ptr<std::atomic<bool>> stopListing_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<std::atomic<bool>> stopRestoring_ = std::make_shared<std::atomic<bool>>(false);
  QThreadPool lister_;
  QThreadPool saver_;
  QThreadPool restorer_;
};

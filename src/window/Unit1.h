// Thumbwell's window: the list of photographs to turn into thumbnails, the settings of a run, the
// two colour swatches with their hex fields, GO and the progress of a run.
#pragma once

#include <filesystem>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QList>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "EntryList.h"
#include "Settings.h"

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QShortcut;
class TColorDialog;
class TEntryList;
class TListPreview;
class TOutputDialog;
class TPreview;
class TProgressBar;
class TRunController;
struct TRunEnd;
struct TRunSettings;
class TSettingsKeeper;
class TSpinEdit;
class TTntEdit;
class TTntPanel;

// The form shows; the classes it owns decide: TEntryList the entries and their states,
// TRunController the runs and restores, TListPreview when the list shows a preview,
// TSettingsKeeper the stored settings, TWindowPlacement where the window opens.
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
  // GO: starts a run (see TRunController::Start) and returns to the event loop. During a run the
  // button reads "Stop" and stops it. A click within the desktop's double-click interval after GO
  // is ignored, so a double click neither runs twice nor stops.
  void TntButton1Click();
  void TntPanel2Click();
  void TntEdit2Change();
  void TntEdit1Change();
  // Delete removes every selected entry (not during a run or a restore).
  void TntListBox1KeyDown(int key, Qt::KeyboardModifiers shift);
  // Lists the dropped paths (the file system's bytes) as ListPaths does.
  void WMDropFiles(const QList<QByteArray>& paths);

  // The one road into the list for dropped, pasted, chosen and named paths (see TEntryList::List).
  // Listed follows, once for every call.
  void ListPaths(const QList<QByteArray>& paths);
  // Lists paths as ListPaths does, then makes the entries they gave at once, as GO would (the
  // right-click action "Make thumbnails now" of a file manager, handed on by a later start).
  // Nothing is run when a run or a restore began meanwhile; they stay listed.
  void ListAndRun(const QList<QByteArray>& paths);
  // Whether files ListAndRun was given are still being listed, to be made once they are.
  bool RunListing() const { return runsListing_ > 0; }
  // Ctrl+O or Insert: the file dialog, several files at once; Ctrl+Shift+O: a folder.
  void ChooseFilesToAdd() { ChooseFiles(QFileDialog::ExistingFiles); }
  void ChooseFolderToAdd() { ChooseFiles(QFileDialog::Directory); }
  // Ctrl+V: the files copied in a file manager.
  void PasteFiles();
  // One dialog for files and one for a folder, each made on first use and kept, so that each
  // opens where it was last left, with its own choice in its name field.
  QFileDialog* FilesDialog = nullptr;
  QFileDialog* FolderDialog = nullptr;

  // Hovering an entry, or Space on the selected one, shows what GO would make of it.
  TPreview* Preview = nullptr;
  // The settings a run would use now.
  TRunSettings ThumbnailSettings() const;

  // The settings as the controls hold them now, and the controls set from stored settings.
  TStoredSettings CurrentSettings() const;
  void ApplySettings(const TStoredSettings& settings);

  // The list's entries, shown by TntListBox1.
  TEntryList* Entries = nullptr;
  // GO's runs and the restores. RunEnded follows once the window has shown how a run ended.
  TRunController* Runs = nullptr;
  // Where and how a run writes: the dialog that holds the choices, and the button at the top right
  // that shows them in a few words and opens it (Ctrl+E).
  TOutputDialog* OutputChoices = nullptr;
  QPushButton* OutputButton = nullptr;
  // How the last run or restore ended (how many made and skipped, and the time), without a box.
  // Below GO, as tall as its text needs.
  QLabel* StatusText = nullptr;
  // How many entries the list holds (see TListHint), at the right end of the list's caption.
  QLabel* EntryCount = nullptr;
  // The list's context menu: add files, a folder or the files copied; restore the selected
  // entries' originals, or every entry's; remove the selected entries, or every made one.
  QAction* AddFilesAction = nullptr;
  QAction* AddFolderAction = nullptr;
  QAction* PasteAction = nullptr;
  QAction* RestoreAction = nullptr;
  QAction* RestoreAllAction = nullptr;
  QAction* RemoveAction = nullptr;
  QAction* RemoveMadeAction = nullptr;

  // The run stops after the file being committed (Escape, the Stop button, closing the window).
  void StopRun();
  // Ctrl+Z: the selected entries, or every made entry when none is selected. Entries that are not
  // made are passed over; Restored follows unless none was made.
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
  // Closing during a run stops the run, then closes.
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void CreateComponents();
  void SetTabOrder();
  void ConnectHandlers();
  void ConnectRuns();
  // The designed layout, the controls and the window's border, is the window's smallest size and
  // the size it opens at. Larger, the list takes the room and the controls to its right keep to
  // the right edge (LayOutControls).
  void FitToControls();
  void LayOutControls();
  QRect Designed(const QWidget* control) const;
  // The window's smallest height leaves the status line the room its text needs.
  void FitStatusText();
  void ChooseFiles(QFileDialog::FileMode mode);
  // Files offered during a run join no run and are refused, with a word in the status line.
  bool RefusedDuringRun();
  int runsListing_ = 0;  // calls of ListAndRun whose files are not listed yet
  // GO's run of those of entries that are not made, unless the Output choices are refused.
  void Go(const QList<QListWidgetItem*>& entries);
  void WatchSettings();
  void CreateListMenu();
  void ShowListMenu(QPoint at);
  // The settings, the drops and every other way in hold still during a run.
  void ShowRunning(bool running);
  // The failed file's box, and the boxes of a run's end.
  void AskAboutFailure(const QString& named, bool askEachTime);
  void ShowRunEnd(const TRunEnd& end);
  void ShowRestoreEnd(const QStringList& failed);
  // The restore of the given entries' originals (see TRunController::Restore).
  void Restore(const QList<QListWidgetItem*>& entries);

  // Each control's designed place, which it keeps at the smallest size.
  struct TDesignedPlace {
    QWidget* Control;
    QRect Place;
  };
  QList<TDesignedPlace> designed_;
  QSize designedSize_;

  QElapsedTimer goPressed_;
  QShortcut* stopShortcut_ = nullptr;
  TSettingsKeeper* settingsKeeper_ = nullptr;
  TListPreview* listPreview_ = nullptr;
};

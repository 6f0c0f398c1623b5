// Thumbwell's window: the list of photographs to turn into thumbnails, the settings of a run, the
// two colour swatches with their hex fields, GO and the progress of a run.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <QByteArray>
#include <QFileDialog>
#include <QList>
#include <QThreadPool>
#include <QWidget>

#include "Settings.h"

class QCheckBox;
class QKeyEvent;
class QListWidgetItem;
class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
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
  // GO: replaces every listed file by its thumbnail, in list order. Runs to its end without giving
  // the event loop a turn; engine failures leave it as exceptions.
  void TntButton1Click();
  void TntPanel2Click();
  void TntEdit2Change();
  void TntEdit1Change();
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

 signals:
  // A call of ListPaths has appended what it found.
  void Listed();
  // A setting of a run, or a custom colour of the colour dialog, may have changed.
  void SettingsChanged();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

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

  // Saved a moment after the last change, so that typing 120 writes the file once.
  QTimer* saveTimer_ = nullptr;
  TStoredSettings savedSettings_;
  bool previewFollowsSelection_ = false;
  bool frameChecked_ = false;

  // The worker threads are declared last, so that they are destroyed first: each destructor waits
  // for its work under way. A listing ends early once stopListing_ is set.
  std::shared_ptr<std::atomic<bool>> stopListing_ = std::make_shared<std::atomic<bool>>(false);
  QThreadPool lister_;
  QThreadPool saver_;
};

// Thumbwell's window: the list of photographs to turn into thumbnails, the settings of a run, the
// two colour swatches with their hex fields, GO and the progress of a run.
#pragma once

#include <cstdint>
#include <filesystem>

#include <QByteArray>
#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class TColorDialog;
class TProgressBar;
class TSpinEdit;
class TTntEdit;
class TTntPanel;

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* parent = nullptr);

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
  // Appends the dropped paths (the file system's bytes) that name JPEG files, in the drop's order.
  void WMDropFiles(const QList<QByteArray>& paths);

  // The path of list entry index, as the file system's bytes.
  std::filesystem::path ListedPath(int index) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateComponents();
  void SetTabOrder();
  void ConnectHandlers();
  // The window is as large as its controls need, plus its border; the user does not resize it.
  void FitToControls();
  void PlaceOnScreen();
};

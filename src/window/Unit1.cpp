#include "Unit1.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyle>
#include <QStyleHints>
#include <QStyledItemDelegate>
#include <QTimer>

#include "Application.h"
#include "BackgroundRun.h"
#include "BatchRun.h"
#include "ColorDialog.h"
#include "ColorText.h"
#include "FailureList.h"
#include "JPEGResizer.h"
#include "Restore.h"
#include "Listing.h"
#include "Preview.h"
#include "ProgressBar.h"
#include "SpinEdit.h"
#include "TntEdit.h"
#include "TntPanel.h"

namespace {

// The window keeps this border around its controls on every side.
constexpr int kBorder = 10;
constexpr QPoint kDesignedPosition{748, 248};
constexpr int kFontPixels = 15;
constexpr int kRowHeight = 18;
// The list's designed height; it shows as many whole rows as fit in it, with its frame.
constexpr int kListHeight = 382;
constexpr int kSaveDelay = 300;  // ms
// Before the window manager has framed the window: a border this thick beside the title bar.
constexpr int kFrameGuess = 4;
constexpr int kFrameSettles = 250;  // ms
// A hovered entry's preview appears below and right of the pointer, as a tooltip does.
constexpr QPoint kPreviewOffset{12, 18};
constexpr int kPathRole = Qt::UserRole;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kReasonRole = Qt::UserRole + 2;
const char kUriListType[] = "text/uri-list";
const QString kJpegFilter =
    QStringLiteral("JPEG files (*.jpg *.jpeg *.jpe *.jfif *.JPG *.JPEG *.JPE *.JFIF)");
const QString kAnyFilter = QStringLiteral("All files (*)");

// Rows of the designed height, whatever the font, so that the list shows whole rows only.
class TRowDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kRowHeight);
    return size;
  }
};

QLabel* NewLabel(QWidget* parent, const QString& caption, QRect place) {
  auto* label = new QLabel(caption, parent);
  // Labels size themselves to their caption, so a wider fallback font is not cut off.
  place.setWidth(std::max(place.width(), label->sizeHint().width()));
  label->setGeometry(place);
  // A label is painted on the window itself, beneath every control, as a caption that a control
  // overlaps must be.
  label->lower();
  return label;
}

// The time a run took, as a clock shows it past a minute.
QString RunTime(qint64 ms) {
  if (ms < 60000) return QStringLiteral("%1 s").arg(static_cast<double>(ms) / 1000.0, 0, 'f', 1);
  const qint64 seconds = ms / 1000;
  const QString minutesAndSeconds =
      QStringLiteral("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (seconds < 3600) return minutesAndSeconds;
  return QStringLiteral("%1:%2").arg(seconds / 3600).arg(minutesAndSeconds.rightJustified(5, '0'));
}

QString Counted(qsizetype count, const char* one, const char* many) {
  return QString::fromLatin1(count == 1 ? one : many).arg(count);
}

QString NamingFileText(const std::filesystem::path& path, const QString& message) {
  return QString::fromStdString(NamingFile(path, message.toStdString()));
}

enum class TFailureAnswer { Stop, Skip, SkipAll };

// The box for a file that failed: its message as the default handler shows it, and the choice to
// go on. Stop, today's answer, is what Enter and Esc give.
TFailureAnswer AskAboutFailure(const QString& message, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                  TApplication::WithClosingStop(message), QMessageBox::NoButton, parent);
  QPushButton* stop = box.addButton(QStringLiteral("Stop"), QMessageBox::RejectRole);
  QPushButton* skip = box.addButton(QStringLiteral("Skip this file"), QMessageBox::ActionRole);
  QPushButton* skipAll =
      box.addButton(QStringLiteral("Skip all failing files"), QMessageBox::ActionRole);
  box.setDefaultButton(stop);
  box.setEscapeButton(stop);
  box.exec();
  if (box.clickedButton() == skip) return TFailureAnswer::Skip;
  if (box.clickedButton() == skipAll) return TFailureAnswer::SkipAll;
  return TFailureAnswer::Stop;
}

const QIcon& StateIcon(TEntryState state) {
  // Entries not run get an empty icon of the same size, so that every path starts in one column.
  static const QIcon notRun = [] {
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    return QIcon(blank);
  }();
  static const QIcon made = QApplication::style()->standardIcon(QStyle::SP_DialogApplyButton);
  static const QIcon failed = QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical);
  switch (state) {
    case TEntryState::Made:
      return made;
    case TEntryState::Failed:
      return failed;
    case TEntryState::NotRun:
      break;
  }
  return notRun;
}

// A drop only ever copies: a file manager that is told the files were moved may delete them.
bool AcceptAsCopy(QDropEvent& event) {
  if (!event.mimeData()->hasFormat(QLatin1String(kUriListType)) ||
      !(event.possibleActions() & Qt::CopyAction))
    return false;
  event.setDropAction(Qt::CopyAction);
  event.accept();
  return true;
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  // One thread each keeps listings, and saves, in the order they were asked for.
  lister_.setMaxThreadCount(1);
  saver_.setMaxThreadCount(1);
  setWindowTitle(QStringLiteral("Thumbwell"));
  // The layout is measured for Tahoma. Where it is missing, sans faces of about its width come
  // before the desktop's default, which is often wide enough to push labels under their fields.
  QFont::insertSubstitutions(
      QStringLiteral("Tahoma"),
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
       QStringLiteral("DejaVu Sans Condensed")});
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(kFontPixels);
  setFont(font);
  CreateComponents();
  // Stored settings replace the designed values before any handler is attached, so a stored
  // disagreement of swatch and field (as at the first start) comes back as it was left.
  savedSettings_ = ReadSettings();
  ApplySettings(savedSettings_);
  SetTabOrder();
  // The fields received their text above, before their handlers are attached, so at start-up the
  // border swatch (silver) and its field (A0A0A0) disagree until the user touches either.
  ConnectHandlers();
  WatchSettings();
  FitToControls();
  PlaceOnScreen();
  FormCreate();
}

TForm1::~TForm1() {
  *stopListing_ = true;
  *stopRestoring_ = true;
  // The window lets a run end before it closes; one still going when the window goes (in a test,
  // say) ends after the file being committed, and its thread is joined when Batch goes.
  Batch->RequestStop();
  if (Running()) QGuiApplication::restoreOverrideCursor();
  SaveSettings();
}

void TForm1::CreateComponents() {
  TntListBox1 = new QListWidget(this);
  const int listFrame = 2 * TntListBox1->frameWidth();
  TntListBox1->setGeometry(kBorder + 0, kBorder + 24, 521,
                           (kListHeight - listFrame) / kRowHeight * kRowHeight + listFrame);
  // Ctrl+A, Shift and Ctrl clicks select several entries, for Delete and for restoring.
  TntListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  TntListBox1->setItemDelegate(new TRowDelegate(TntListBox1));
  TntListBox1->setUniformItemSizes(true);
  TntListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The file name at the end of a long path is what tells the entries apart.
  TntListBox1->setTextElideMode(Qt::ElideMiddle);
  // The state icons at one size, whatever sizes the style has them in, so that every path starts
  // in one column.
  TntListBox1->setIconSize(QSize(16, 16));

  SpinEdit1 = new TSpinEdit(this);
  SpinEdit1->setGeometry(kBorder + 600, kBorder + 29, 73, 28);
  SpinEdit1->SetValue(200);

  TntPanel1 = new TTntPanel(this);
  TntPanel1->setGeometry(kBorder + 624, kBorder + 137, 49, 24);
  TntPanel1->SetCaption(QStringLiteral("::"));
  TntPanel1->SetColor(clWhite);

  CD1 = new TColorDialog(this);

  TntButton1 = new QPushButton(QStringLiteral("GO"), this);
  TntButton1->setGeometry(kBorder + 544, kBorder + 320, 121, 33);

  TntPanel2 = new TTntPanel(this);
  TntPanel2->setGeometry(kBorder + 624, kBorder + 190, 49, 24);
  TntPanel2->SetCaption(QStringLiteral("::"));
  TntPanel2->SetColor(clSilver);

  TntLabel1 = NewLabel(this, QStringLiteral("Size"), {kBorder + 544, kBorder + 32, 25, 18});
  TntLabel2 = NewLabel(this, QStringLiteral("Drop selected files (only JPEG)"),
                       {kBorder + 8, kBorder + 0, 198, 18});

  SpinEdit2 = new TSpinEdit(this);
  SpinEdit2->setGeometry(kBorder + 600, kBorder + 69, 73, 28);
  SpinEdit2->SetValue(10);

  TntLabel3 = NewLabel(this, QStringLiteral("Padding"), {kBorder + 544, kBorder + 72, 50, 18});

  TntEdit1 = new TTntEdit(this);
  TntEdit1->setGeometry(kBorder + 544, kBorder + 137, 73, 26);
  TntEdit1->SetText(QStringLiteral("FFFFFF"));

  TntEdit2 = new TTntEdit(this);
  TntEdit2->setGeometry(kBorder + 544, kBorder + 191, 73, 26);
  TntEdit2->SetText(QStringLiteral("A0A0A0"));

  TntLabel4 = NewLabel(this, QStringLiteral("Background"), {kBorder + 544, kBorder + 112, 76, 18});
  TntLabel5 = NewLabel(this, QStringLiteral("Border"), {kBorder + 544, kBorder + 168, 43, 18});

  SpinEdit3 = new TSpinEdit(this);
  SpinEdit3->setGeometry(kBorder + 632, kBorder + 237, 41, 28);
  SpinEdit3->SetLimits(0, 5);
  SpinEdit3->SetValue(1);

  TntLabel6 =
      NewLabel(this, QStringLiteral("Border width"), {kBorder + 544, kBorder + 240, 81, 18});

  keeper = new QCheckBox(QStringLiteral(" Keep original"), this);
  keeper->setGeometry(kBorder + 544, kBorder + 280, std::max(113, keeper->sizeHint().width()), 17);
  keeper->setChecked(true);

  PB1 = new TProgressBar(this);
  PB1->setGeometry(kBorder + 0, kBorder + 406, 520, 9);

  // Below GO, inside the designed extent, so that the window keeps its size.
  StatusText = new QLabel(this);
  StatusText->setObjectName(QStringLiteral("StatusText"));
  StatusText->setGeometry(kBorder + 544, kBorder + 360, 129, 54);
  StatusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  StatusText->setWordWrap(true);
  StatusText->setTextFormat(Qt::PlainText);
  StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);

  Batch = new TBackgroundRun(this);

  const std::pair<QObject*, const char*> designedNames[] = {
      {TntListBox1, "TntListBox1"}, {SpinEdit1, "SpinEdit1"},
      {TntPanel1, "TntPanel1"},     {CD1, "CD1"},
      {TntButton1, "TntButton1"},   {TntPanel2, "TntPanel2"},
      {TntLabel1, "TntLabel1"},     {TntLabel2, "TntLabel2"},
      {SpinEdit2, "SpinEdit2"},     {TntLabel3, "TntLabel3"},
      {TntEdit1, "TntEdit1"},       {TntEdit2, "TntEdit2"},
      {TntLabel4, "TntLabel4"},     {TntLabel5, "TntLabel5"},
      {SpinEdit3, "SpinEdit3"},     {TntLabel6, "TntLabel6"},
      {keeper, "keeper"},           {PB1, "PB1"}};
  for (const auto& [component, name] : designedNames) component->setObjectName(name);

  Preview = new TPreview(this);

  // Drops anywhere on the window reach the window, including drops on the edit fields.
  // (The colour dialog is a window of its own and keeps its colour drops.)
  for (QWidget* child : findChildren<QWidget*>()) {
    if (child->window() == this) child->setAcceptDrops(false);
  }
}

void TForm1::SetTabOrder() {
  // The swatches and the progress bar hold a place in the order but take no focus.
  for (QWidget* w : std::initializer_list<QWidget*>{TntPanel1, TntPanel2, PB1})
    w->setFocusPolicy(Qt::NoFocus);
  const QWidget* order[] = {TntListBox1, SpinEdit1, TntPanel1, TntButton1, TntPanel2, SpinEdit2,
                            TntEdit1,    TntEdit2,  SpinEdit3, keeper,     PB1};
  for (std::size_t i = 1; i < std::size(order); ++i)
    setTabOrder(const_cast<QWidget*>(order[i - 1]), const_cast<QWidget*>(order[i]));
}

void TForm1::ConnectHandlers() {
  connect(TntPanel1, &TTntPanel::Click, this, [this] { Guarded([this] { TntPanel1Click(); }); });
  connect(TntPanel2, &TTntPanel::Click, this, [this] { Guarded([this] { TntPanel2Click(); }); });
  connect(TntButton1, &QPushButton::clicked, this,
          [this] { Guarded([this] { TntButton1Click(); }); });
  connect(TntEdit1, &TTntEdit::Change, this, [this] { Guarded([this] { TntEdit1Change(); }); });
  connect(TntEdit2, &TTntEdit::Change, this, [this] { Guarded([this] { TntEdit2Change(); }); });
  TntListBox1->installEventFilter(this);
  TntButton1->installEventFilter(this);
  TntListBox1->viewport()->installEventFilter(this);
  // Moves without a button pressed reach the list too, so a preview goes when the pointer leaves
  // its entry.
  TntListBox1->viewport()->setMouseTracking(true);
  CreateListMenu();
  connect(Batch, &TBackgroundRun::FileMade, this, &TForm1::FileMade);
  connect(Batch, &TBackgroundRun::FileSameAs, this, &TForm1::FileSameAs);
  connect(Batch, &TBackgroundRun::FileFailed, this,
          [this](int index, const QString& message, bool stopsRun) {
            Guarded([&] { FileFailed(index, message, stopsRun); });
          });
  connect(Batch, &TBackgroundRun::RunFailed, this, [this](const QString& message) {
    if (run_) run_->Failure = message;
  });
  connect(Batch, &TBackgroundRun::Finished, this,
          [this](const TBatchResult& result) { Guarded([&] { RunFinished(result); }); });
  stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  stopShortcut_->setEnabled(false);
  connect(stopShortcut_, &QShortcut::activated, this, &TForm1::StopRun);
  connect(TntListBox1, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (Preview->IsShown() && previewFollowsSelection_) PreviewEntry(item, true);
  });
  connect(this, &TForm1::SettingsChanged, this, [this] { Preview->Refresh(ThumbnailSettings()); });

  // Files come in by the keyboard too. The edit fields keep Ctrl+V for their own text.
  const auto shortcut = [this](const QKeySequence& keys, auto handler) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  shortcut(QKeySequence::Open, &TForm1::ChooseFilesToAdd);
  shortcut(QKeySequence(Qt::Key_Insert), &TForm1::ChooseFilesToAdd);
  shortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O), &TForm1::ChooseFolderToAdd);
  shortcut(QKeySequence::Paste, &TForm1::PasteFiles);
  // The edit fields keep Ctrl+Z for their own text.
  shortcut(QKeySequence::Undo, &TForm1::RestoreSelectedOrAll);
}

void TForm1::WatchSettings() {
  for (TSpinEdit* spin : {SpinEdit1, SpinEdit2, SpinEdit3})
    connect(&spin->Edit(), &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
  for (TTntEdit* field : {TntEdit1, TntEdit2})
    connect(field, &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
  connect(keeper, &QCheckBox::toggled, this, &TForm1::SettingsChanged);
  saveTimer_ = new QTimer(this);
  saveTimer_->setSingleShot(true);
  saveTimer_->setInterval(kSaveDelay);
  connect(saveTimer_, &QTimer::timeout, this, &TForm1::SaveSettings);
  connect(this, &TForm1::SettingsChanged, saveTimer_, qOverload<>(&QTimer::start));
}

TStoredSettings TForm1::CurrentSettings() const {
  TStoredSettings settings;
  settings.Size = SpinEdit1->Value();
  settings.Padding = SpinEdit2->Value();
  settings.Background = TntPanel1->Color();
  settings.BackgroundText = TntEdit1->text();
  settings.Border = TntPanel2->Color();
  settings.BorderText = TntEdit2->text();
  settings.BorderWidth = SpinEdit3->Value();
  settings.KeepOriginal = keeper->isChecked();
  for (int i = 0; i < kCustomColorCount; ++i)
    settings.CustomColors[i] = QColorDialog::customColor(i).rgb();
  return settings;
}

void TForm1::ApplySettings(const TStoredSettings& settings) {
  SpinEdit1->SetValue(settings.Size);
  SpinEdit2->SetValue(settings.Padding);
  TntPanel1->SetColor(settings.Background);
  TntEdit1->SetText(settings.BackgroundText);
  TntPanel2->SetColor(settings.Border);
  TntEdit2->SetText(settings.BorderText);
  SpinEdit3->SetValue(settings.BorderWidth);
  keeper->setChecked(settings.KeepOriginal);
  // Only a colour that differs is set: Qt writes its own copy of the custom colours, beside ours,
  // once any has been set.
  for (int i = 0; i < kCustomColorCount; ++i) {
    if (QColorDialog::customColor(i).rgb() != settings.CustomColors[i])
      QColorDialog::setCustomColor(i, QColor::fromRgb(settings.CustomColors[i]));
  }
}

void TForm1::SaveSettings() {
  saveTimer_->stop();
  const TStoredSettings settings = CurrentSettings();
  if (settings == savedSettings_) return;
  savedSettings_ = settings;
  saver_.start([settings] {
    if (!WriteSettings(settings))
      qWarning("thumbwell: cannot write %s", qPrintable(SettingsFile()));
  });
}

void TForm1::FitToControls() {
  QRect extent;
  for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!child->isWindow()) extent |= child->geometry();
  }
  setFixedSize(extent.right() + 1 + kBorder, extent.bottom() + 1 + kBorder);
}

QPoint FramePlace(QPoint designed, QSize frame, const QRect& desktop) {
  // Left and top last, so that a frame larger than the desktop keeps its title bar on it.
  const int x =
      std::max(desktop.left(), std::min(designed.x(), desktop.right() + 1 - frame.width()));
  const int y =
      std::max(desktop.top(), std::min(designed.y(), desktop.bottom() + 1 - frame.height()));
  return {x, y};
}

QRect TForm1::Desktop() const {
  const QScreen* screen = QGuiApplication::screenAt(kDesignedPosition);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect(kDesignedPosition, size());
}

void TForm1::PlaceOnScreen() {
  // A window's position is its frame's. The frame is not known before the window is shown, so
  // this takes a title bar of the style's height and a thin border; KeepFrameOnScreen corrects it.
  const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QMargins frame(kFrameGuess, title + kFrameGuess, kFrameGuess, kFrameGuess);
  move(FramePlace(kDesignedPosition, size().grownBy(frame), Desktop()));
}

void TForm1::KeepFrameOnScreen() {
  const QRect frame = frameGeometry();
  const QPoint place = FramePlace(frame.topLeft(), frame.size(), Desktop());
  if (place != frame.topLeft()) move(place);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window manager puts its frame around the window a moment after it is shown.
  if (!frameChecked_) {
    frameChecked_ = true;
    QTimer::singleShot(kFrameSettles, this, &TForm1::KeepFrameOnScreen);
  }
}

void TForm1::FormCreate() {
  setAcceptDrops(true);
}

void TForm1::TntPanel1Click() {
  CD1->SetColor(TntPanel1->Color());
  if (CD1->Execute()) TntPanel1->SetColor(CD1->Color());
  TntEdit1->SetText(ColorToHex(CD1->Color()));
  // Custom colours may have been added in the dialog, confirmed or not.
  emit SettingsChanged();
}

void TForm1::TntPanel2Click() {
  CD1->SetColor(TntPanel2->Color());
  if (CD1->Execute()) TntPanel2->SetColor(CD1->Color());
  TntEdit2->SetText(ColorToHex(CD1->Color()));
  emit SettingsChanged();
}

void TForm1::TntEdit1Change() {
  TntPanel1->SetColor(HexToColor(TntEdit1->text(), clWhite));
}

void TForm1::TntEdit2Change() {
  TntPanel2->SetColor(HexToColor(TntEdit2->text(), clGray));
}

void TForm1::TntListBox1KeyDown(int key, Qt::KeyboardModifiers) {
  if (key == Qt::Key_Delete) RemoveSelected();
}

void TForm1::RemoveSelected() {
  // A run or a restore holds its entries by their place in the list.
  if (Busy()) return;
  const QList<QListWidgetItem*> selected = TntListBox1->selectedItems();
  if (selected.isEmpty()) return;
  qDeleteAll(selected);
  TntListBox1->clearSelection();
  ShowListChanged();
}

void TForm1::RemoveMadeEntries() {
  if (Busy()) return;
  for (int i = TntListBox1->count() - 1; i >= 0; --i) {
    if (EntryState(i) == TEntryState::Made) delete TntListBox1->item(i);
  }
  TntListBox1->clearSelection();
  ShowListChanged();
}

void TForm1::ShowListChanged() {
  // What the status line said was about the list as it was: a run's summary, or that nothing was
  // left to run. A run under way keeps what it says.
  if (!Busy()) StatusText->clear();
}

void TForm1::WMDropFiles(const QList<QByteArray>& paths) {
  ListPaths(paths);
}

void TForm1::ListPaths(const QList<QByteArray>& paths) {
  // One listing at a time, in the order asked, so that entries keep the order the user gave them
  // in; each listing waits on the disk on the worker's thread, never on the window's.
  lister_.start([this, paths, stop = stopListing_] {
    QList<QByteArray> listable = ListablePaths(paths, *stop);
    QMetaObject::invokeMethod(
        this, [this, listable = std::move(listable)] { AppendToList(listable); },
        Qt::QueuedConnection);
  });
}

void TForm1::AppendToList(const QList<QByteArray>& paths) {
  for (const QByteArray& path : paths) {
    const QString shown = QFile::decodeName(path);
    auto* item = new QListWidgetItem(shown);
    item->setData(kPathRole, path);
    SetEntry(*item, TEntryState::NotRun);
    TntListBox1->addItem(item);
  }
  if (!paths.isEmpty()) ShowListChanged();
  emit Listed();
}

void TForm1::ChooseFiles(QFileDialog::FileMode mode) {
  if (Running()) return;
  if (FileDialog == nullptr) {
    // One dialog for the window's life: it opens where it was last left.
    FileDialog = new QFileDialog(this);
    FileDialog->setObjectName(QStringLiteral("FileDialog"));
    FileDialog->setNameFilters({kJpegFilter, kAnyFilter});
  }
  FileDialog->setFileMode(mode);
  FileDialog->setOption(QFileDialog::ShowDirsOnly, mode == QFileDialog::Directory);
  FileDialog->setWindowTitle(mode == QFileDialog::Directory ? QStringLiteral("Add a folder")
                                                            : QStringLiteral("Add JPEG files"));
  FileDialog->selectNameFilter(kJpegFilter);
  if (FileDialog->exec() != QDialog::Accepted) return;
  QList<QByteArray> paths;
  for (const QString& path : FileDialog->selectedFiles()) paths.append(QFile::encodeName(path));
  ListPaths(paths);
}

void TForm1::PasteFiles() {
  if (Running()) return;
  if (const QMimeData* copied = QGuiApplication::clipboard()->mimeData())
    ListPaths(LocalPaths(*copied));
}

std::filesystem::path TForm1::ListedPath(int index) const {
  return std::filesystem::path(
      TntListBox1->item(index)->data(kPathRole).toByteArray().toStdString());
}

void TForm1::TntButton1Click() {
  // The second half of a double click on GO is not a second press: it neither stops the run nor,
  // after a run that ended at once, starts another.
  if (goPressed_.isValid() &&
      goPressed_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
    return;
  if (Running()) {
    StopRun();
    return;
  }
  if (restore_) return;
  goPressed_.start();
  StartRun();
}

void TForm1::StartRun() {
  Preview->Hide();
  QList<QListWidgetItem*> notMade;
  for (int i = 0; i < TntListBox1->count(); ++i) {
    if (EntryState(i) != TEntryState::Made) notMade << TntListBox1->item(i);
  }
  TRunEntries run;
  run.Files = ByFile(notMade);
  std::vector<std::filesystem::path> paths;
  for (const TFileEntries& file : run.Files) paths.push_back(file.Path);
  PB1->SetPosition(0);
  PB1->SetMax(static_cast<int>(paths.size()));
  if (paths.empty()) {
    StatusText->setText(TntListBox1->count() > 0
                            ? QStringLiteral("Nothing to run: every entry is made.")
                            : QString());
    emit RunEnded();
    return;
  }
  // One snapshot of the settings for the whole run; the controls hold still until it ends anyway.
  const TRunSettings settings = ThumbnailSettings();
  TBatchOptions options;
  options.Settings = settings.Thumbnail();
  options.KeepOriginal = settings.KeepOriginal;
  Batch->Start(std::move(paths), options);
  // An entry keeps what an earlier run told of it until this run reaches it: a run that stops
  // early leaves the marks of the entries after it as they were.
  StatusText->clear();
  run.Clock.start();
  run_ = std::move(run);
  ShowRunning(true);
}

void TForm1::StopRun() {
  if (!Running() || Batch->StopRequested()) return;
  Batch->RequestStop();
  StatusText->setText(QStringLiteral("Stopping\u2026"));
}

void TForm1::ShowRunning(bool running) {
  TntButton1->setText(running ? QStringLiteral("Stop") : QStringLiteral("GO"));
  for (QWidget* setting : std::initializer_list<QWidget*>{SpinEdit1, SpinEdit2, SpinEdit3, TntEdit1,
                                                          TntEdit2, TntPanel1, TntPanel2, keeper})
    setting->setEnabled(!running);
  stopShortcut_->setEnabled(running);
  // Busy, yet the Stop button can still be pressed: not the wait cursor.
  if (running) {
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void TForm1::FileMade(int index) {
  if (!run_) return;
  SetEntries(run_->Files[index], TEntryState::Made);
  ++run_->Made;
  PB1->SetPosition(index + 1);
}

void TForm1::FileSameAs(int index, int earlier) {
  if (!run_) return;
  // Another name of a file the run has had: what became of it became of these entries.
  const int row = run_->Files[earlier].Entries.front().row();
  SetEntries(run_->Files[index], EntryState(row), EntryReason(row));
  PB1->SetPosition(index + 1);
}

void TForm1::FileFailed(int index, const QString& message, bool stopsRun) {
  if (!run_) return;
  const std::filesystem::path& path = run_->Files[index].Path;
  SetEntries(run_->Files[index], TEntryState::Failed, TApplication::WithClosingStop(message));
  // The user's safety net: the run stops whatever the answer, and says so once it has stopped.
  if (stopsRun) {
    run_->FailedOriginal = NamingFileText(path, message);
    return;
  }
  // A stop was asked for before the failure was heard of: the run stops without asking.
  if (Batch->StopRequested()) return;
  const QString named = TApplication::WithClosingStop(NamingFileText(path, message));
  TFailureAnswer answer = TFailureAnswer::Skip;
  if (!run_->SkipAll) {
    // The run waits for the answer; the busy cursor would say otherwise.
    QGuiApplication::restoreOverrideCursor();
    answer = AskAboutFailure(named, this);
    if (!run_) return;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  }
  if (answer == TFailureAnswer::Stop) {
    Batch->Answer(TFailureChoice::Stop);
    return;
  }
  run_->SkipAll = run_->SkipAll || answer == TFailureAnswer::SkipAll;
  run_->Skipped << named;
  PB1->SetPosition(index + 1);
  Batch->Answer(TFailureChoice::Skip);
}

void TForm1::RunFinished(const TBatchResult& result) {
  if (!run_) return;
  const TRunEntries run = std::move(*run_);
  run_.reset();
  ShowRunning(false);
  // However the run ended, the bar is ready for the next; the summary tells how far it got.
  PB1->SetPosition(0);
  const QString took = RunTime(run.Clock.elapsed());
  StatusText->setText(
      (result.Stopped ? QStringLiteral("Stopped after %1") : QStringLiteral("Done in %1"))
          .arg(took) +
      QStringLiteral("\n%1 made\n%2 skipped").arg(run.Made).arg(run.Skipped.size()));
  if (run.CloseAfter) {
    // The user asked to leave: nothing more is shown. Every skipped file is as it was.
    close();
    emit RunEnded();
    return;
  }
  if (!run.Failure.isEmpty()) TApplication::ShowException(run.Failure);
  if (!run.FailedOriginal.isEmpty()) TApplication::ShowMessage(run.FailedOriginal);
  if (!run.Skipped.isEmpty()) {
    TFailureList::Show(Counted(run.Skipped.size(), "%1 file was skipped and left as it was:",
                               "%1 files were skipped and left as they were:"),
                       run.Skipped, this);
  }
  emit RunEnded();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (Running()) {
    run_->CloseAfter = true;
    StopRun();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

TEntryState TForm1::EntryState(int index) const {
  return static_cast<TEntryState>(TntListBox1->item(index)->data(kStateRole).toInt());
}

QString TForm1::EntryReason(int index) const {
  return TntListBox1->item(index)->data(kReasonRole).toString();
}

void TForm1::SetEntry(QListWidgetItem& item, TEntryState state, const QString& reason) {
  item.setData(kStateRole, static_cast<int>(state));
  item.setData(kReasonRole, reason);
  item.setIcon(StateIcon(state));
  // The list cuts a long path in its middle; the tooltip shows it whole.
  const QString path = QFile::decodeName(item.data(kPathRole).toByteArray());
  switch (state) {
    case TEntryState::NotRun:
      item.setToolTip(path);
      break;
    case TEntryState::Made:
      item.setToolTip(path + QStringLiteral("\nMade: replaced by its thumbnail."));
      break;
    case TEntryState::Failed:
      item.setToolTip(path + QLatin1Char('\n') + reason);
      break;
  }
}

QList<QListWidgetItem*> TForm1::AllEntries() const {
  QList<QListWidgetItem*> entries;
  for (int i = 0; i < TntListBox1->count(); ++i) entries << TntListBox1->item(i);
  return entries;
}

void TForm1::SetEntries(const TFileEntries& file, TEntryState state, const QString& reason) {
  for (const QPersistentModelIndex& index : file.Entries) {
    // Gone only if the list was cleared behind the window's back; nothing to show then.
    if (index.isValid()) SetEntry(*TntListBox1->itemFromIndex(index), state, reason);
  }
}

std::vector<TForm1::TFileEntries> TForm1::ByFile(const QList<QListWidgetItem*>& entries) const {
  // In list order, whatever order the entries were selected in.
  QList<QListWidgetItem*> ordered = entries;
  std::sort(ordered.begin(), ordered.end(), [this](QListWidgetItem* a, QListWidgetItem* b) {
    return TntListBox1->row(a) < TntListBox1->row(b);
  });
  std::vector<TFileEntries> files;
  QHash<QByteArray, std::size_t> seen;
  for (QListWidgetItem* item : ordered) {
    const QByteArray path = item->data(kPathRole).toByteArray();
    const auto found = seen.constFind(path);
    if (found != seen.constEnd()) {
      files[*found].Entries << TntListBox1->indexFromItem(item);
      continue;
    }
    seen.insert(path, files.size());
    files.push_back(
        {std::filesystem::path(path.toStdString()), {TntListBox1->indexFromItem(item)}});
  }
  return files;
}

bool TForm1::Previewable(const QListWidgetItem& item) const {
  return !Busy() && item.data(kStateRole).toInt() == static_cast<int>(TEntryState::NotRun);
}

void TForm1::CreateListMenu() {
  RestoreAction = new QAction(QStringLiteral("Restore original"), this);
  // Shown in the menu; the window's own Ctrl+Z restores the selected entries, or all.
  RestoreAction->setShortcut(QKeySequence::Undo);
  RestoreAllAction = new QAction(QStringLiteral("Restore all originals"), this);
  RemoveAction = new QAction(QStringLiteral("Remove from list"), this);
  RemoveAction->setShortcut(QKeySequence::Delete);
  RemoveMadeAction = new QAction(QStringLiteral("Remove made entries"), this);
  connect(RestoreAction, &QAction::triggered, this,
          [this] { RestoreOriginals(TntListBox1->selectedItems()); });
  connect(RestoreAllAction, &QAction::triggered, this, [this] { RestoreOriginals(MadeEntries()); });
  connect(RemoveAction, &QAction::triggered, this, &TForm1::RemoveSelected);
  connect(RemoveMadeAction, &QAction::triggered, this, &TForm1::RemoveMadeEntries);
  TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TntListBox1, &QWidget::customContextMenuRequested, this, &TForm1::ShowListMenu);
}

void TForm1::ShowListMenu(QPoint at) {
  Preview->Hide();
  const bool selected = !TntListBox1->selectedItems().isEmpty();
  bool anyMade = false;
  for (int i = 0; i < TntListBox1->count() && !anyMade; ++i)
    anyMade = EntryState(i) == TEntryState::Made;
  RestoreAction->setEnabled(!Busy() && !MadeAmong(TntListBox1->selectedItems()).isEmpty());
  RestoreAllAction->setEnabled(!Busy() && !MadeEntries().isEmpty());
  RemoveAction->setEnabled(!Busy() && selected);
  RemoveMadeAction->setEnabled(!Busy() && anyMade);
  QMenu menu(this);
  menu.addAction(RestoreAction);
  menu.addAction(RestoreAllAction);
  menu.addSeparator();
  menu.addAction(RemoveAction);
  menu.addAction(RemoveMadeAction);
  menu.exec(TntListBox1->viewport()->mapToGlobal(at));
}

void TForm1::RestoreSelectedOrAll() {
  QList<QListWidgetItem*> entries = TntListBox1->selectedItems();
  if (entries.isEmpty()) entries = MadeEntries();
  RestoreOriginals(entries);
}

QList<QListWidgetItem*> TForm1::MadeEntries() const {
  return MadeAmong(AllEntries());
}

QList<QListWidgetItem*> TForm1::MadeAmong(const QList<QListWidgetItem*>& entries) {
  QList<QListWidgetItem*> made;
  for (QListWidgetItem* item : entries) {
    if (item->data(kStateRole).toInt() == static_cast<int>(TEntryState::Made)) made << item;
  }
  return made;
}

void TForm1::RestoreOriginals(const QList<QListWidgetItem*>& entries) {
  // Only a made entry has an original this window kept; the others are passed over unasked.
  const QList<QListWidgetItem*> made = MadeAmong(entries);
  if (Busy() || made.isEmpty()) return;
  Preview->Hide();
  TRestoreEntries restore;
  restore.Files = ByFile(made);
  std::vector<std::filesystem::path> paths;
  for (const TFileEntries& file : restore.Files) paths.push_back(file.Path);
  restorer_.start([this, paths = std::move(paths), stop = stopRestoring_] {
    // An empty message for each original put back; every failure leaves both names as they were.
    const TRestoreResult result = ::RestoreOriginals(paths, stop.get());
    std::vector<QString> failures;
    for (const std::string& failure : result.Failures) failures.push_back(QString::fromStdString(failure));
    QMetaObject::invokeMethod(
        this, [this, failures = std::move(failures)] { RestoreDone(failures); },
        Qt::QueuedConnection);
  });
  // GO ignores clicks until it ends; disabled, it would hand the focus to a field.
  restore_ = std::move(restore);
}

void TForm1::RestoreDone(const std::vector<QString>& failures) {
  if (!restore_) return;
  const TRestoreEntries restore = std::move(*restore_);
  restore_.reset();
  QStringList failed;
  for (std::size_t i = 0; i < failures.size(); ++i) {
    if (!failures[i].isEmpty()) {
      failed << TApplication::WithClosingStop(NamingFileText(restore.Files[i].Path, failures[i]));
    } else {
      SetEntries(restore.Files[i], TEntryState::NotRun);
    }
  }
  const qsizetype restored = static_cast<qsizetype>(failures.size()) - failed.size();
  // The bar told how far the last run got; what it made is undone now, in part or whole.
  if (restored > 0) PB1->SetPosition(0);
  StatusText->setText(
      QStringLiteral("%1 restored").arg(restored) +
      (failed.isEmpty() ? QString() : QStringLiteral("\n%1 not restored").arg(failed.size())));
  if (!failed.isEmpty()) {
    TFailureList::Show(Counted(failed.size(), "%1 original could not be put back:",
                               "%1 originals could not be put back:"),
                       failed, this);
  }
  emit Restored();
}

// During a run the pointer shows that a drop is refused, rather than files that join no run.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (Running() || !AcceptAsCopy(*event)) event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (Running() || !AcceptAsCopy(*event)) event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (Running() || !AcceptAsCopy(*event)) {
    event->ignore();
    return;
  }
  const QList<QByteArray> paths = LocalPaths(*event->mimeData());
  Guarded([&] { WMDropFiles(paths); });
}

TRunSettings TForm1::ThumbnailSettings() const {
  const TStoredSettings settings = CurrentSettings();
  return TRunSettings{settings.Size,   settings.Padding,     settings.Background,
                      settings.Border, settings.BorderWidth, settings.KeepOriginal};
}

void TForm1::PreviewEntry(const QListWidgetItem* item, bool bySelection, QPoint at) {
  if (item == nullptr) {
    Preview->Hide();
    return;
  }
  const QByteArray path = item->data(kPathRole).toByteArray();
  // The pointer resting on the entry asks again and again; the preview it shows stays.
  if (!bySelection && !previewFollowsSelection_ && Preview->IsShown() && Preview->Path() == path)
    return;
  // Beside the window, level with the entry, so that it covers neither the list nor the settings
  // it follows; a hovered entry's beside the pointer, as a tooltip.
  QRect beside(at, QSize(1, 1));
  if (bySelection) {
    const QRect row = TntListBox1->visualItemRect(item);
    beside = frameGeometry();
    beside.setTop(TntListBox1->viewport()->mapToGlobal(row.topLeft()).y());
  }
  previewFollowsSelection_ = bySelection;
  Preview->Show(path, ThumbnailSettings(), beside);
}

bool TForm1::ListKeyPressed(const QKeyEvent& key) {
  if (key.key() == Qt::Key_Space && key.modifiers() == Qt::NoModifier) {
    const QList<QListWidgetItem*> selected = TntListBox1->selectedItems();
    if (selected.isEmpty() || !Previewable(*selected.front())) return false;
    if (Preview->IsShown() && previewFollowsSelection_) {
      Preview->Hide();
    } else {
      PreviewEntry(selected.front(), true);
    }
    return true;
  }
  if (key.key() == Qt::Key_Escape && Preview->IsShown()) {
    Preview->Hide();
    return true;
  }
  Guarded([&] { TntListBox1KeyDown(key.key(), key.modifiers()); });
  if (key.key() == Qt::Key_Delete) Preview->Hide();
  return false;
}

// Hovering an entry shows its preview where a tooltip would be; it goes when the mouse leaves the
// entry, as a tooltip does.
bool TForm1::ListViewportEvent(QEvent& event) {
  switch (event.type()) {
    case QEvent::ToolTip: {
      const auto& help = static_cast<const QHelpEvent&>(event);
      const QListWidgetItem* item = TntListBox1->itemAt(help.pos());
      if (item != nullptr && !Previewable(*item)) {
        // The list shows the entry's tooltip: its path, and what became of it.
        Preview->Hide();
        return false;
      }
      PreviewEntry(item, false, help.globalPos() + kPreviewOffset);
      return true;
    }
    case QEvent::MouseMove: {
      if (!Preview->IsShown() || previewFollowsSelection_) return false;
      const auto& move = static_cast<const QMouseEvent&>(event);
      const QListWidgetItem* item = TntListBox1->itemAt(move.position().toPoint());
      if (item == nullptr || !Previewable(*item)) {
        Preview->Hide();
      } else if (item->data(kPathRole).toByteArray() != Preview->Path()) {
        PreviewEntry(item, false, move.globalPosition().toPoint() + kPreviewOffset);
      }
      return false;
    }
    case QEvent::Leave:
      if (!previewFollowsSelection_) Preview->Hide();
      return false;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      Preview->Hide();
      return false;
    default:
      return false;
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TntListBox1 && event->type() == QEvent::KeyPress) {
    // A key the preview takes goes no further; any other goes on to the list's usual handling.
    if (ListKeyPressed(static_cast<const QKeyEvent&>(*event))) return true;
  }
  if (watched == TntListBox1->viewport() && ListViewportEvent(*event)) return true;
  if (watched == TntButton1 && event->type() == QEvent::KeyPress) {
    // Enter presses the focused button, as on other desktops; GO is still no default button, so
    // Enter in a field does not start a run.
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if ((key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) && !key.isAutoRepeat()) {
      TntButton1->click();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Preview->Hide();
  QWidget::changeEvent(event);
}

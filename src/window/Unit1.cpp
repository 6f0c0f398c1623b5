#include "Unit1.h"

#include <algorithm>
#include <utility>

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDropEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStyleHints>
#include <QStyledItemDelegate>

#include "Accessibility.h"
#include "Application.h"
#include "ColorDialog.h"
#include "ColorText.h"
#include "FailureList.h"
#include "ListHint.h"
#include "ListPreview.h"
#include "OutputDialog.h"
#include "Listing.h"
#include "Preview.h"
#include "ProgressBar.h"
#include "RunController.h"
#include "SettingsKeeper.h"
#include "Shortcuts.h"
#include "SpinEdit.h"
#include "TntEdit.h"
#include "TntPanel.h"
#include "WindowPlacement.h"

namespace {

// The window keeps this border around its controls on every side.
constexpr int kBorder = 10;
constexpr QPoint kDesignedPosition{748, 248};
constexpr int kFontPixels = 15;
// The list's designed height; it shows as many whole rows as fit in it, with its frame.
constexpr int kListHeight = 382;
const char kUriListType[] = "text/uri-list";

// The height of each of the list's rows, which its delegate gives alike for every entry.
int RowHeight(const QListWidget& list) {
  QStyleOptionViewItem option;
  option.initFrom(&list);
  option.widget = &list;
  return std::max(1, list.itemDelegate()->sizeHint(option, QModelIndex()).height());
}

// Translated where used: the translations are installed after the statics are made.
QString PictureFilter() {
  return TForm1::tr(
      "Pictures (*.jpg *.jpeg *.jpe *.jfif *.heic *.heif *.hif *.png *.webp *.avif *.tif *.tiff "
      "*.JPG *.JPEG *.JPE *.JFIF *.HEIC *.HEIF *.HIF *.PNG *.WEBP *.AVIF *.TIF *.TIFF)");
}
QString AnyFilter() {
  return TForm1::tr("All files (*)");
}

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

// The two texts are marked with QT_TRANSLATE_NOOP in the context "TForm1". One and many are the
// forms the window's languages need: a count shown is never 0.
QString Counted(qsizetype count, const char* one, const char* many) {
  return QCoreApplication::translate("TForm1", count == 1 ? one : many).arg(count);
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
  settingsKeeper_ = new TSettingsKeeper([this] { return CurrentSettings(); }, this);
  ApplySettings(settingsKeeper_->Read());
  SetTabOrder();
  new TListHint(*TntListBox1, *EntryCount);
  TAccessibility::DescribeControls({TntListBox1, SpinEdit1, SpinEdit2, SpinEdit3, TntLabel1,
                                    TntLabel3, TntLabel4, TntLabel5, TntLabel6, TntEdit1, TntEdit2,
                                    TntPanel1, TntPanel2, TntButton1, keeper, OutputButton, PB1,
                                    StatusText});
  // The fields received their text above, before their handlers are attached: a stored swatch and
  // field that disagree stay so until the user touches either.
  ConnectHandlers();
  WatchSettings();
  FitToControls();
  new TWindowPlacement(*this, kDesignedPosition);
  FormCreate();
}

TForm1::~TForm1() {
  // The list's preview filters the list's events; it goes before the list does, whose last events
  // would otherwise reach it while the list is half destroyed.
  delete listPreview_;
  listPreview_ = nullptr;
  // The window lets a run end before it closes; one still going when the window goes (in a test,
  // say) ends after the file being committed, and its thread is waited for when Runs goes.
  if (Runs->Running()) QGuiApplication::restoreOverrideCursor();
  settingsKeeper_->SaveNow();
}

void TForm1::CreateComponents() {
  TntListBox1 = new QListWidget(this);
  TntListBox1->setGeometry(kBorder + 0, kBorder + 24, 521, kListHeight);
  Entries = new TEntryList(*TntListBox1, kListHeight);

  SpinEdit1 = new TSpinEdit(this);
  SpinEdit1->setGeometry(kBorder + 600, kBorder + 29, 73, 28);
  SpinEdit1->SetValue(200);

  TntPanel1 = new TTntPanel(this);
  TntPanel1->setGeometry(kBorder + 624, kBorder + 137, 49, 24);
  TntPanel1->SetCaption(QStringLiteral("::"));
  TntPanel1->SetColor(clWhite);

  CD1 = new TColorDialog(this);

  TntButton1 = new QPushButton(tr("GO"), this);
  TntButton1->setGeometry(kBorder + 544, kBorder + 320, 121, 33);

  TntPanel2 = new TTntPanel(this);
  TntPanel2->setGeometry(kBorder + 624, kBorder + 190, 49, 24);
  TntPanel2->SetCaption(QStringLiteral("::"));
  TntPanel2->SetColor(clSilver);

  TntLabel1 = NewLabel(this, tr("Size"), {kBorder + 544, kBorder + 32, 25, 18});
  TntLabel2 = NewLabel(this, tr("Drop photographs: JPEG, HEIC, PNG, WebP, AVIF, TIFF"),
                       {kBorder + 8, kBorder + 0, 513, 18});

  SpinEdit2 = new TSpinEdit(this);
  SpinEdit2->setGeometry(kBorder + 600, kBorder + 69, 73, 28);
  SpinEdit2->SetValue(10);

  TntLabel3 = NewLabel(this, tr("Padding"), {kBorder + 544, kBorder + 72, 50, 18});

  TntEdit1 = new TTntEdit(this);
  TntEdit1->setGeometry(kBorder + 544, kBorder + 137, 73, 26);
  TntEdit1->SetText(QStringLiteral("FFFFFF"));

  TntEdit2 = new TTntEdit(this);
  TntEdit2->setGeometry(kBorder + 544, kBorder + 191, 73, 26);
  TntEdit2->SetText(QStringLiteral("C0C0C0"));

  TntLabel4 = NewLabel(this, tr("Background"), {kBorder + 544, kBorder + 112, 76, 18});
  TntLabel5 = NewLabel(this, tr("Border"), {kBorder + 544, kBorder + 168, 43, 18});

  SpinEdit3 = new TSpinEdit(this);
  SpinEdit3->setGeometry(kBorder + 632, kBorder + 237, 41, 28);
  SpinEdit3->SetLimits(0, 5);
  SpinEdit3->SetValue(1);

  TntLabel6 = NewLabel(this, tr("Border width"), {kBorder + 544, kBorder + 240, 81, 18});

  keeper = new QCheckBox(tr(" Keep original"), this);
  keeper->setGeometry(kBorder + 544, kBorder + 280, std::max(113, keeper->sizeHint().width()), 17);
  keeper->setChecked(true);

  PB1 = new TProgressBar(this);
  PB1->setGeometry(kBorder + 0, kBorder + 406, 520, 9);

  // Below GO, inside the designed extent, so that the window keeps its size; a longer text takes
  // the room below (FitStatusText).
  StatusText = new QLabel(this);
  StatusText->setObjectName(QStringLiteral("StatusText"));
  StatusText->setGeometry(kBorder + 544, kBorder + 360, 129, 54);
  StatusText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  StatusText->setWordWrap(true);
  StatusText->setTextFormat(Qt::PlainText);
  StatusText->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // In the caption's line, after its text, so that no designed control moves. Made after the
  // list, so that it outlives the list's last changes.
  EntryCount = NewLabel(this, QString(), {kBorder + 8, kBorder + 0, 513, 18});
  EntryCount->setObjectName(QStringLiteral("EntryCount"));
  EntryCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  // Where no designed control is, so that none of them moves and the window keeps its size. Out of
  // the Tab order, which the design fixes; Ctrl+E reaches it from the keyboard.
  OutputChoices = new TOutputDialog(this, keeper, [this] { return SpinEdit1->Value(); });
  OutputButton = new QPushButton(this);
  OutputButton->setObjectName(QStringLiteral("OutputButton"));
  OutputButton->setGeometry(kBorder + 544, kBorder + 0, 129, 24);
  OutputButton->setFocusPolicy(Qt::StrongFocus);
  OutputButton->setToolTip(tr("Where and how the thumbnails are written (Ctrl+E)"));

  Runs = new TRunController(*Entries, this);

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
  // Each swatch follows its hex field, so that the keyboard reaches a colour's text and its dialog
  // one after the other. The Output button, outside the designed controls, comes last. The progress
  // bar holds a place in the order but takes no focus.
  PB1->setFocusPolicy(Qt::NoFocus);
  const QWidget* order[] = {TntListBox1, SpinEdit1, TntButton1, SpinEdit2, TntEdit1,     TntPanel1,
                            TntEdit2,    TntPanel2, SpinEdit3,  keeper,    OutputButton, PB1};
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
  // Installed after the window's own filter, so that it sees the list's keys first.
  listPreview_ = new TListPreview(*this, *TntListBox1, *Entries, *Runs, *Preview,
                                  [this] { return ThumbnailSettings(); });
  CreateListMenu();
  ConnectRuns();
  connect(Entries, &TEntryList::Listed, this, &TForm1::Listed);
  stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  stopShortcut_->setEnabled(false);
  connect(stopShortcut_, &QShortcut::activated, this, &TForm1::StopRun);
  connect(this, &TForm1::SettingsChanged, listPreview_, &TListPreview::SettingsChanged);

  // Files come in by the keyboard too. The edit fields keep Ctrl+V for their own text.
  const auto shortcut = [this](const QKeySequence& keys, auto handler) {
    connect(new QShortcut(keys, this), &QShortcut::activated, this,
            [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  shortcut(AddFilesKeys(), &TForm1::ChooseFilesToAdd);
  shortcut(QKeySequence(Qt::Key_Insert), &TForm1::ChooseFilesToAdd);
  shortcut(AddFolderKeys(), &TForm1::ChooseFolderToAdd);
  shortcut(PasteFilesKeys(), &TForm1::PasteFiles);
  // The edit fields keep Ctrl+Z for their own text.
  shortcut(QKeySequence::Undo, &TForm1::RestoreSelectedOrAll);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_E), this), &QShortcut::activated,
          OutputButton, &QPushButton::click);
}

void TForm1::WatchSettings() {
  for (TSpinEdit* spin : {SpinEdit1, SpinEdit2, SpinEdit3})
    connect(&spin->Edit(), &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
  for (TTntEdit* field : {TntEdit1, TntEdit2})
    connect(field, &QLineEdit::textChanged, this, &TForm1::SettingsChanged);
  connect(keeper, &QCheckBox::toggled, this, &TForm1::SettingsChanged);
  connect(OutputChoices, &TOutputDialog::Changed, this, &TForm1::SettingsChanged);
  const auto showOutput = [this] {
    const QString summary = OutputChoices->Summary();
    OutputButton->setText(OutputButton->fontMetrics().elidedText(summary, Qt::ElideMiddle,
                                                                 OutputButton->width() - 12));
    OutputButton->setAccessibleName(tr("Output: %1").arg(summary));
    // The button is narrow: its tooltip holds the whole of what it may show cut.
    OutputButton->setToolTip(tr("Output: %1").arg(summary) + QLatin1Char('\n') +
                             tr("Where and how the thumbnails are written (Ctrl+E)"));
    const TDestination destination = OutputChoices->Destination();
    Entries->SetThumbnailFolder(OutputChoices->InPlace()
                                    ? QByteArray()
                                    : QByteArray::fromStdString(destination.Folder.native()));
  };
  connect(OutputChoices, &TOutputDialog::Changed, OutputButton, showOutput);
  connect(OutputButton, &QPushButton::clicked, OutputChoices, [this] {
    OutputChoices->show();
    OutputChoices->raise();
    OutputChoices->activateWindow();
  });
  showOutput();
  // The list shows what GO would make with the settings as they are; choices that GO refuses
  // leave it as it was.
  const auto showChoices = [this] {
    if (OutputChoices->Problem().isEmpty()) Entries->SetChoices(ThumbnailSettings().BatchOptions());
  };
  connect(this, &TForm1::SettingsChanged, Entries, showChoices);
  showChoices();
  connect(this, &TForm1::SettingsChanged, settingsKeeper_, &TSettingsKeeper::Changed);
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
  OutputChoices->Store(settings);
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
  OutputChoices->Apply(settings);
  // Only a colour that differs is set: Qt writes its own copy of the custom colours, beside ours,
  // once any has been set.
  for (int i = 0; i < kCustomColorCount; ++i) {
    if (QColorDialog::customColor(i).rgb() != settings.CustomColors[i])
      QColorDialog::setCustomColor(i, QColor::fromRgb(settings.CustomColors[i]));
  }
}

void TForm1::FitToControls() {
  QRect extent;
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isWindow()) continue;
    extent |= child->geometry();
    designed_.append({child, child->geometry()});
  }
  designedSize_ = QSize(extent.right() + 1 + kBorder, extent.bottom() + 1 + kBorder);
  setMinimumSize(designedSize_);
  resize(designedSize_);
}

QRect TForm1::Designed(const QWidget* control) const {
  for (const auto& [designed, place] : designed_) {
    if (designed == control) return place;
  }
  return control->geometry();
}

void TForm1::LayOutControls() {
  if (designed_.isEmpty()) return;
  const int wider = std::max(0, width() - designedSize_.width());
  const int taller = std::max(0, height() - designedSize_.height());
  const QRect list = Designed(TntListBox1);
  const QRect bar = Designed(PB1);
  // What was designed to the list's right keeps to the window's right edge, in its order and
  // spacing; the caption and whatever lies left of the list's edge stay where they are.
  for (const auto& [control, place] : designed_) {
    if (place.left() >= list.right()) control->setGeometry(place.translated(wider, 0));
  }
  // The list takes the room above the bar in whole rows, with its frame, as it was designed to;
  // the bar keeps under it.
  const int frame = 2 * TntListBox1->frameWidth();
  const int row = RowHeight(*TntListBox1);
  const int slot = bar.top() + taller - list.top();
  const int listHeight = (slot - frame) / row * row + frame;
  TntListBox1->setGeometry(list.left(), list.top(), list.width() + wider, listHeight);
  PB1->setGeometry(bar.translated(0, listHeight - list.height()).adjusted(0, 0, wider, 0));
  // The count ends with the list, in the room that the caption's text leaves.
  const int countLeft = TntLabel2->x() + TntLabel2->sizeHint().width();
  EntryCount->setGeometry(countLeft, TntLabel2->y(),
                          TntListBox1->geometry().right() + 1 - countLeft, TntLabel2->height());
  // The status line takes the room down to the bottom, and more when its text needs it (the
  // window then grows to hold it: see FitStatusText).
  QRect status = Designed(StatusText).translated(wider, 0);
  status.setHeight(std::max(status.height() + taller, StatusText->heightForWidth(status.width())));
  StatusText->setGeometry(status);
}

void TForm1::FitStatusText() {
  const QRect status = Designed(StatusText);
  const int needed = status.top() + StatusText->heightForWidth(status.width()) + kBorder;
  setMinimumHeight(std::max(designedSize_.height(), needed));
  LayOutControls();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOutControls();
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
  if (Runs->Busy()) return;
  Entries->RemoveSelected();
}

void TForm1::RemoveMadeEntries() {
  if (Runs->Busy()) return;
  Entries->RemoveMade();
}

void TForm1::WMDropFiles(const QList<QByteArray>& paths) {
  ListPaths(paths);
}

void TForm1::ListPaths(const QList<QByteArray>& paths) {
  Entries->List(paths);
}

void TForm1::ListAndRun(const QList<QByteArray>& paths) {
  ++runsListing_;
  Entries->List(paths, [this](const QList<QListWidgetItem*>& listed) {
    --runsListing_;
    if (Runs->Busy() || listed.isEmpty()) return;
    Go(listed);
  });
}

void TForm1::Go(const QList<QListWidgetItem*>& entries) {
  Preview->Hide();
  if (const QString problem = OutputChoices->Problem(); !problem.isEmpty()) {
    Runs->Refuse(problem);
    return;
  }
  // One snapshot of the settings for the whole run; the controls hold still until it ends anyway.
  Runs->Start(ThumbnailSettings(), entries);
}

bool TForm1::RefusedDuringRun() {
  if (!Runs->Running()) return false;
  Runs->RefuseFiles();
  return true;
}

void TForm1::ChooseFiles(QFileDialog::FileMode mode) {
  if (RefusedDuringRun()) return;
  const bool folder = mode == QFileDialog::Directory;
  QFileDialog*& dialog = folder ? FolderDialog : FilesDialog;
  if (dialog == nullptr) {
    // Each for the window's life, so that files chosen in one never stand in the other's name
    // field. A new one opens where Qt's dialogs were last left (kept in Thumbwell's own folder,
    // see UseOwnSettingsFolder); from then on, where it was.
    dialog = new QFileDialog(this);
    dialog->setObjectName(folder ? QStringLiteral("FolderDialog") : QStringLiteral("FilesDialog"));
    dialog->setFileMode(mode);
    dialog->setOption(QFileDialog::ShowDirsOnly, folder);
    dialog->setWindowTitle(folder ? tr("Add a folder") : tr("Add pictures"));
    if (!folder) dialog->setNameFilters({PictureFilter(), AnyFilter()});
  }
  if (!folder) dialog->selectNameFilter(PictureFilter());
  if (dialog->exec() != QDialog::Accepted) return;
  // A run may have begun while the dialog was open (handed on by a later start).
  if (RefusedDuringRun()) return;
  QList<QByteArray> paths;
  for (const QString& path : dialog->selectedFiles()) paths.append(QFile::encodeName(path));
  ListPaths(paths);
}

void TForm1::PasteFiles() {
  if (RefusedDuringRun()) return;
  if (const QMimeData* copied = QGuiApplication::clipboard()->mimeData())
    ListPaths(LocalPaths(*copied));
}

void TForm1::TntButton1Click() {
  // The second half of a double click on GO is not a second press: it neither stops the run nor,
  // after a run that ended at once, starts another.
  if (goPressed_.isValid() &&
      goPressed_.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval())
    return;
  if (Runs->Running()) {
    StopRun();
    return;
  }
  // GO ignores clicks during a restore; disabled, it would hand the focus to a field.
  if (Runs->Busy()) return;
  goPressed_.start();
  Go(Entries->All());
}

void TForm1::StopRun() {
  Runs->Stop();
}

void TForm1::ConnectRuns() {
  connect(Runs, &TRunController::RunningChanged, this, &TForm1::ShowRunning);
  connect(Runs, &TRunController::ProgressChanged, this, [this](int position, int max) {
    PB1->SetMax(max);
    PB1->SetPosition(position);
  });
  connect(Runs, &TRunController::StatusChanged, this, [this](const QString& text) {
    TAccessibility::ShowStatus(*StatusText, text);
    FitStatusText();
  });
  connect(Runs, &TRunController::AskAboutFailure, this,
          [this](const QString& named, bool askEachTime) {
            Guarded([&] { AskAboutFailure(named, askEachTime); });
          });
  connect(Runs, &TRunController::RunOver, this,
          [this](const TRunEnd& end) { Guarded([&] { ShowRunEnd(end); }); });
  connect(Runs, &TRunController::RestoreOver, this,
          [this](const QStringList& failed) { Guarded([&] { ShowRestoreEnd(failed); }); });
}

void TForm1::ShowRunning(bool running) {
  TntButton1->setText(running ? tr("Stop") : tr("GO"));
  for (QWidget* setting : std::initializer_list<QWidget*>{SpinEdit1, SpinEdit2, SpinEdit3, TntEdit1,
                                                          TntEdit2, TntPanel1, TntPanel2, keeper})
    setting->setEnabled(!running);
  OutputChoices->ShowRunning(running);
  stopShortcut_->setEnabled(running);
  // Busy, yet the Stop button can still be pressed: not the wait cursor.
  if (running) {
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  } else {
    QGuiApplication::restoreOverrideCursor();
  }
}

void TForm1::AskAboutFailure(const QString& named, bool askEachTime) {
  // The run waits for the answer; the busy cursor would say otherwise.
  QGuiApplication::restoreOverrideCursor();
  const TFailureAnswer answer = AskAfterFailure(named, askEachTime, this);
  // The run may have ended while the box was open (the window was closed behind it, say).
  if (!Runs->Running()) return;
  QGuiApplication::setOverrideCursor(Qt::BusyCursor);
  Runs->Answer(answer);
}

void TForm1::ShowRunEnd(const TRunEnd& end) {
  if (end.CloseAfter) {
    // The user asked to leave: nothing more is shown. Every skipped file is as it was.
    close();
    emit RunEnded();
    return;
  }
  if (!end.Failure.isEmpty()) TApplication::ShowException(end.Failure);
  if (!end.Skipped.isEmpty()) {
    TFailureList::Show(
        Counted(end.Skipped.size(),
                QT_TRANSLATE_NOOP("TForm1", "%1 file was skipped and left as it was:"),
                QT_TRANSLATE_NOOP("TForm1", "%1 files were skipped and left as they were:")),
        end.Skipped, this);
  }
  emit RunEnded();
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (Runs->Running()) {
    Runs->StopAndClose();
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::CreateListMenu() {
  // The ways in, named with their keys, which the window's own shortcuts serve.
  AddFilesAction = new QAction(tr("Add files\u2026"), this);
  AddFilesAction->setShortcut(AddFilesKeys());
  AddFolderAction = new QAction(tr("Add folder\u2026"), this);
  AddFolderAction->setShortcut(AddFolderKeys());
  PasteAction = new QAction(tr("Paste"), this);
  PasteAction->setShortcut(PasteFilesKeys());
  connect(AddFilesAction, &QAction::triggered, this,
          [this] { Guarded([this] { ChooseFilesToAdd(); }); });
  connect(AddFolderAction, &QAction::triggered, this,
          [this] { Guarded([this] { ChooseFolderToAdd(); }); });
  connect(PasteAction, &QAction::triggered, this, [this] { Guarded([this] { PasteFiles(); }); });
  RestoreAction = new QAction(tr("Restore original"), this);
  // Shown in the menu; the window's own Ctrl+Z restores the selected entries, or all.
  RestoreAction->setShortcut(QKeySequence::Undo);
  RestoreAllAction = new QAction(tr("Restore all originals"), this);
  RemoveAction = new QAction(tr("Remove from list"), this);
  RemoveAction->setShortcut(QKeySequence::Delete);
  RemoveMadeAction = new QAction(tr("Remove made entries"), this);
  connect(RestoreAction, &QAction::triggered, this, [this] { Restore(Entries->Selected()); });
  connect(RestoreAllAction, &QAction::triggered, this, [this] { Restore(Entries->All()); });
  connect(RemoveAction, &QAction::triggered, this, &TForm1::RemoveSelected);
  connect(RemoveMadeAction, &QAction::triggered, this, &TForm1::RemoveMadeEntries);
  TntListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TntListBox1, &QWidget::customContextMenuRequested, this, &TForm1::ShowListMenu);
}

void TForm1::ShowListMenu(QPoint at) {
  Preview->Hide();
  const bool idle = !Runs->Busy();
  const bool anyMade = !TEntryList::MadeAmong(Entries->All()).isEmpty();
  RestoreAction->setEnabled(idle && !TEntryList::RestorableAmong(Entries->Selected()).isEmpty());
  RestoreAllAction->setEnabled(idle && !TEntryList::RestorableAmong(Entries->All()).isEmpty());
  RemoveAction->setEnabled(idle && !Entries->Selected().isEmpty());
  RemoveMadeAction->setEnabled(idle && anyMade);
  // During a run they stay offered: chosen, they say why nothing is added.
  QMenu menu(this);
  menu.addAction(AddFilesAction);
  menu.addAction(AddFolderAction);
  menu.addAction(PasteAction);
  menu.addSeparator();
  menu.addAction(RestoreAction);
  menu.addAction(RestoreAllAction);
  menu.addSeparator();
  menu.addAction(RemoveAction);
  menu.addAction(RemoveMadeAction);
  menu.exec(TntListBox1->viewport()->mapToGlobal(at));
}

void TForm1::RestoreSelectedOrAll() {
  const QList<QListWidgetItem*> selected = Entries->Selected();
  Restore(selected.isEmpty() ? Entries->All() : selected);
}

void TForm1::Restore(const QList<QListWidgetItem*>& entries) {
  if (!Runs->Busy()) Preview->Hide();
  Runs->Restore(entries);
}

void TForm1::ShowRestoreEnd(const QStringList& failed) {
  if (!failed.isEmpty()) {
    TFailureList::Show(
        Counted(failed.size(), QT_TRANSLATE_NOOP("TForm1", "%1 original could not be put back:"),
                QT_TRANSLATE_NOOP("TForm1", "%1 originals could not be put back:")),
        failed, this);
  }
  emit Restored();
}

// During a run the pointer shows that a drop is refused, rather than files that join no run, and
// the status line says why.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (Runs->Running() && event->mimeData()->hasFormat(QLatin1String(kUriListType)))
    Runs->RefuseFiles();
  if (Runs->Running() || !AcceptAsCopy(*event)) event->ignore();
}

void TForm1::dragMoveEvent(QDragMoveEvent* event) {
  if (Runs->Running() || !AcceptAsCopy(*event)) event->ignore();
}

void TForm1::dropEvent(QDropEvent* event) {
  if (Runs->Running() || !AcceptAsCopy(*event)) {
    event->ignore();
    return;
  }
  const QList<QByteArray> paths = LocalPaths(*event->mimeData());
  Guarded([&] { WMDropFiles(paths); });
}

TRunSettings TForm1::ThumbnailSettings() const {
  const TStoredSettings settings = CurrentSettings();
  TRunSettings run{settings.Size,   settings.Padding,     settings.Background,
                   settings.Border, settings.BorderWidth, settings.KeepOriginal};
  run.Format = OutputChoices->Format();
  run.Quality = OutputChoices->Quality();
  run.Destination = OutputChoices->Destination();
  // Sizes GO cannot read are refused before a run (OutputChoices->Problem); until they are put
  // right, the Size square.
  run.Sizes = OutputChoices->Sizes().value_or(std::vector<TThumbnailSize>{});
  run.Fit = OutputChoices->Fit();
  run.KeepDates = OutputChoices->KeepDates();
  // The box keeps its tick while it does not apply, for when it applies again.
  run.KeepOriginal = settings.KeepOriginal && OutputChoices->InPlace();
  return run;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TntListBox1 && event->type() == QEvent::KeyPress) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    Guarded([&] { TntListBox1KeyDown(key.key(), key.modifiers()); });
  }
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

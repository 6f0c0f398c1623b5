#include "OutputDialog.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStringList>

#include "Application.h"
#include "FailureText.h"

namespace {

// In the order of the format box's items.
constexpr TOutputFormat kFormats[] = {TOutputFormat::Same, TOutputFormat::Jpeg, TOutputFormat::Webp,
                                      TOutputFormat::Avif, TOutputFormat::Png,  TOutputFormat::Heif,
                                      TOutputFormat::Tiff};
constexpr int kFormatCount = static_cast<int>(std::size(kFormats));
// In the order of the fit box's items.
constexpr TFit kFits[] = {TFit::Pad, TFit::Fill, TFit::Smart};
constexpr int kFitCount = static_cast<int>(std::size(kFits));

void SelectFormat(QComboBox& box, TOutputFormat format) {
  for (int i = 0; i < kFormatCount; ++i) {
    if (kFormats[i] == format) box.setCurrentIndex(i);
  }
}

void SelectFit(QComboBox& box, TFit fit) {
  for (int i = 0; i < kFitCount; ++i) {
    if (kFits[i] == fit) box.setCurrentIndex(i);
  }
}

QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

TOutputDialog::TOutputDialog(QWidget* parent, QCheckBox* keeper,
                             std::function<int32_t()> squareSize)
    : QDialog(parent),
      PresetBox(new QComboBox(this)),
      SavePresetButton(new QPushButton(tr("Save as preset\u2026"), this)),
      DeletePresetButton(new QPushButton(tr("Delete"), this)),
      InPlaceButton(new QRadioButton(this)),
      FolderButton(new QRadioButton(tr("Into folder:"), this)),
      FolderEdit(new QLineEdit(this)),
      ChooseFolderButton(new QPushButton(tr("Choose\u2026"), this)),
      FormatBox(new QComboBox(this)),
      QualityBox(new QSpinBox(this)),
      OverwriteBox(new QCheckBox(tr("Overwrite existing files"), this)),
      SizesEdit(new QLineEdit(this)),
      FitBox(new QComboBox(this)),
      NamesEdit(new QLineEdit(this)),
      KeepDatesBox(new QCheckBox(tr("Keep the photographs' dates"), this)),
      ProblemText(new QLabel(this)),
      keeper_(keeper),
      squareSize_(std::move(squareSize)),
      userPresets_(ReadUserPresets()) {
  presetWriter_.setMaxThreadCount(1);  // the writes in the order they were asked for
  setObjectName(QStringLiteral("OutputDialog"));
  setWindowTitle(tr("Output"));
  const std::pair<QObject*, const char*> objectNames[] = {
      {PresetBox, "PresetBox"},
      {SavePresetButton, "SavePresetButton"},
      {DeletePresetButton, "DeletePresetButton"},
      {InPlaceButton, "InPlaceButton"},
      {FolderButton, "FolderButton"},
      {FolderEdit, "FolderEdit"},
      {ChooseFolderButton, "ChooseFolderButton"},
      {FormatBox, "FormatBox"},
      {QualityBox, "QualityBox"},
      {OverwriteBox, "OverwriteBox"},
      {SizesEdit, "SizesEdit"},
      {FitBox, "FitBox"},
      {NamesEdit, "NamesEdit"},
      {KeepDatesBox, "KeepDatesBox"},
      {ProblemText, "ProblemText"}};
  for (const auto& [control, name] : objectNames) control->setObjectName(QLatin1String(name));

  auto* group = new QButtonGroup(this);
  group->addButton(InPlaceButton);
  group->addButton(FolderButton);
  InPlaceButton->setChecked(true);
  FolderEdit->setPlaceholderText(tr("thumbs, or a full path"));
  FolderEdit->setMinimumWidth(240);  // room for a path worth reading
  FolderEdit->setToolTip(
      tr("A relative folder is taken inside each photograph's own folder; a full path is one "
         "folder for all. It is made when missing."));
  FormatBox->addItem(tr("Own format"));
  for (const char* name : {"JPEG", "WebP", "AVIF", "PNG", "HEIC", "TIFF"})
    FormatBox->addItem(QString::fromLatin1(name));
  FormatBox->setToolTip(
      tr("Own format: each photograph's thumbnail in the photograph's own format (a PNG stays a "
         "PNG, a HEIC a HEIC). With one format for all, a photograph of another format keeps its "
         "file and gets its thumbnail beside it as a new file."));
  QualityBox->setRange(1, 100);
  QualityBox->setValue(DefaultQuality(TOutputFormat::Same));
  OverwriteBox->setToolTip(
      tr("Replace a file of yours at a thumbnail's name; otherwise the thumbnail takes the next "
         "free numbered name, such as a[1].jpg."));
  SizesEdit->setPlaceholderText(tr("the Size square"));
  SizesEdit->setToolTip(
      tr("Empty: one square of the window's Size. Otherwise every size to make from one decode of "
         "each photograph, such as 200, 400 or 300x200 (width x height). Several sizes always "
         "make new files."));
  FitBox->addItem(tr("Whole picture, padded"));
  FitBox->addItem(tr("Filled, cut about the centre"));
  FitBox->addItem(tr("Filled, cut to the subject"));
  FitBox->setToolTip(
      tr("How the picture fills each size: whole, on the background; or covering it, cut about "
         "its centre or where it shows most."));
  NamesEdit->setToolTip(
      tr("The names of new files: {name} is the photograph's name, {ext} the extension, {size}, "
         "{width} and {height} the size. Empty for the default names; names of your own always "
         "make new files."));
  KeepDatesBox->setToolTip(tr("Each thumbnail gets its photograph's modification time."));
  PresetBox->setToolTip(
      tr("Sets the sizes, fit, format, quality, folder and names at once: a built-in preset or "
         "one of yours."));
  SavePresetButton->setToolTip(tr("Keeps these choices as a preset under a name of yours."));
  DeletePresetButton->setToolTip(tr("Deletes the chosen preset of yours."));
  ProblemText->setWordWrap(true);
  ProblemText->setTextFormat(Qt::PlainText);
  ProblemText->hide();

  auto* where = new QLabel(tr("Thumbnails:"), this);
  auto* format = new QLabel(tr("Format:"), this);
  format->setBuddy(FormatBox);
  auto* quality = new QLabel(tr("Quality:"), this);
  quality->setBuddy(QualityBox);
  auto* preset = new QLabel(tr("Preset:"), this);
  preset->setBuddy(PresetBox);
  auto* sizes = new QLabel(tr("Sizes:"), this);
  sizes->setBuddy(SizesEdit);
  auto* fit = new QLabel(tr("Fit:"), this);
  fit->setBuddy(FitBox);
  auto* names = new QLabel(tr("Names:"), this);
  names->setBuddy(NamesEdit);
  // A screen reader reads each field with the words a sighted user reads beside it.
  FolderEdit->setAccessibleName(tr("Destination folder"));
  FolderEdit->setAccessibleDescription(FolderEdit->toolTip());
  ChooseFolderButton->setAccessibleDescription(tr("Opens a dialog to pick the folder."));
  FormatBox->setAccessibleDescription(FormatBox->toolTip());
  QualityBox->setAccessibleDescription(
      tr("From 1 to 100; higher keeps more detail in larger "
         "files."));
  OverwriteBox->setAccessibleDescription(OverwriteBox->toolTip());
  PresetBox->setAccessibleName(tr("Preset"));
  SizesEdit->setAccessibleName(tr("Sizes"));
  FitBox->setAccessibleName(tr("Fit"));
  NamesEdit->setAccessibleName(tr("Names of new files"));
  ProblemText->setAccessibleName(tr("Why GO refuses these choices"));
  for (QWidget* control :
       std::initializer_list<QWidget*>{PresetBox, SavePresetButton, DeletePresetButton, SizesEdit,
                                       FitBox, NamesEdit, KeepDatesBox})
    control->setAccessibleDescription(control->toolTip());

  auto* grid = new QGridLayout(this);
  auto* presets = new QHBoxLayout;
  presets->addWidget(preset);
  presets->addWidget(PresetBox, 1);
  presets->addWidget(SavePresetButton);
  presets->addWidget(DeletePresetButton);
  auto* first = new QHBoxLayout;
  first->addWidget(where);
  first->addWidget(InPlaceButton);
  first->addWidget(FolderButton);
  first->addWidget(FolderEdit, 1);
  first->addWidget(ChooseFolderButton);
  auto* second = new QHBoxLayout;
  second->addWidget(format);
  second->addWidget(FormatBox);
  second->addSpacing(12);
  second->addWidget(quality);
  second->addWidget(QualityBox);
  second->addSpacing(12);
  second->addWidget(OverwriteBox);
  second->addStretch(1);
  auto* third = new QHBoxLayout;
  third->addWidget(sizes);
  third->addWidget(SizesEdit, 1);
  third->addSpacing(12);
  third->addWidget(fit);
  third->addWidget(FitBox);
  auto* fourth = new QHBoxLayout;
  fourth->addWidget(names);
  fourth->addWidget(NamesEdit, 1);
  fourth->addSpacing(12);
  fourth->addWidget(KeepDatesBox);
  grid->addLayout(presets, 0, 0);
  grid->addLayout(first, 1, 0);
  grid->addLayout(second, 2, 0);
  grid->addLayout(third, 3, 0);
  grid->addLayout(fourth, 4, 0);
  grid->addWidget(ProblemText, 5, 0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  grid->addWidget(buttons, 6, 0);

  connect(InPlaceButton, &QRadioButton::toggled, this, &TOutputDialog::Edited);
  connect(FolderEdit, &QLineEdit::textChanged, this, &TOutputDialog::Edited);
  connect(ChooseFolderButton, &QPushButton::clicked, this, &TOutputDialog::ChooseFolder);
  connect(FormatBox, &QComboBox::currentIndexChanged, this, [this] {
    // Each format's own scale: a quality that suits one does not suit another.
    QualityBox->setValue(DefaultQuality(Format()));
    Edited();
  });
  connect(QualityBox, &QSpinBox::valueChanged, this, &TOutputDialog::Edited);
  connect(OverwriteBox, &QCheckBox::toggled, this, &TOutputDialog::Edited);
  connect(SizesEdit, &QLineEdit::textChanged, this, &TOutputDialog::Edited);
  connect(FitBox, &QComboBox::currentIndexChanged, this, &TOutputDialog::Edited);
  connect(NamesEdit, &QLineEdit::textChanged, this, &TOutputDialog::Edited);
  connect(KeepDatesBox, &QCheckBox::toggled, this, &TOutputDialog::Edited);
  connect(PresetBox, &QComboBox::currentIndexChanged, this, [this] {
    if (applying_) return;
    if (const std::optional<TPreset> chosen = ChosenPreset()) {
      TakePreset(*chosen);
    } else {
      ShowChoices();
      emit Changed();
    }
  });
  connect(SavePresetButton, &QPushButton::clicked, this, &TOutputDialog::SavePreset);
  connect(DeletePresetButton, &QPushButton::clicked, this, &TOutputDialog::DeletePreset);
  ListPresets({});
  ShowChoices();
}

TOutputDialog::~TOutputDialog() = default;

TDestination TOutputDialog::Destination() const {
  TDestination destination;
  if (FolderButton->isChecked()) {
    // An empty folder field writes beside the photographs, never in place of them: "." keeps a
    // JPEG from counting as replacement in place.
    const QString folder = FolderEdit->text().trimmed();
    destination.Folder = folder.isEmpty()
                             ? std::filesystem::path(".")
                             : std::filesystem::path(QFile::encodeName(folder).toStdString());
  }
  destination.Overwrite = OverwriteBox->isChecked();
  destination.NameTemplate = QFile::encodeName(NamesEdit->text().trimmed()).toStdString();
  return destination;
}

TOutputFormat TOutputDialog::Format() const {
  const int index = FormatBox->currentIndex();
  return index >= 0 && index < kFormatCount ? kFormats[index] : TOutputFormat::Same;
}

int32_t TOutputDialog::Quality() const {
  return QualityBox->value();
}

std::optional<std::vector<TThumbnailSize>> TOutputDialog::Sizes() const {
  const QString text = SizesEdit->text().trimmed();
  if (text.isEmpty()) return std::vector<TThumbnailSize>{};
  return SizesNamed(text.toStdString());
}

TFit TOutputDialog::Fit() const {
  const int index = FitBox->currentIndex();
  return index >= 0 && index < kFitCount ? kFits[index] : TFit::Pad;
}

bool TOutputDialog::KeepDates() const {
  return KeepDatesBox->isChecked();
}

std::size_t TOutputDialog::SizeCount() const {
  const std::optional<std::vector<TThumbnailSize>> sizes = Sizes();
  return sizes && !sizes->empty() ? sizes->size() : 1;
}

std::vector<TThumbnailSize> TOutputDialog::SizesOrSquare() const {
  std::vector<TThumbnailSize> sizes = Sizes().value_or(std::vector<TThumbnailSize>{});
  if (sizes.empty()) sizes.push_back(TThumbnailSize{});  // the Size box's square, whatever it is
  return sizes;
}

bool TOutputDialog::InPlace() const {
  return ReplacesInPlace(Destination(), Format(), SizeCount());
}

QString TOutputDialog::Problem() const {
  if (!Sizes()) return ShownText(*SizesProblem(SizesEdit->text().trimmed().toStdString()));
  // The window asks the run to keep originals only where that applies (TForm1::ThumbnailSettings).
  if (const std::optional<TText> problem =
          OutputProblem(Destination(), Format(), Quality(), false, SizesOrSquare()))
    return ShownText(*problem);
  return {};
}

QString TOutputDialog::Summary() const {
  const QString format = FormatBox->currentText();
  QStringList words;
  if (InPlace() && Format() == TOutputFormat::Same) {
    words << tr("In place");
  } else if (InPlace()) {
    words << tr("%1, in place").arg(format);
  } else if (!FolderButton->isChecked()) {
    words << tr("%1, beside").arg(format);
  } else {
    words << tr("%1 to %2").arg(format, FolderEdit->text().trimmed());
  }
  const std::optional<std::vector<TThumbnailSize>> sizes = Sizes();
  if (!sizes) {
    words << SizesEdit->text().trimmed();
  } else if (!sizes->empty()) {
    words << QString::fromStdString(SizesName(*sizes));
  }
  if (Fit() == TFit::Fill) words << tr("fill");
  if (Fit() == TFit::Smart) words << tr("smart");
  return words.join(QStringLiteral(", "));
}

void TOutputDialog::Store(TStoredSettings& settings) const {
  settings.WriteToFolder = FolderButton->isChecked();
  settings.OutputFolder = FolderEdit->text();
  settings.Format = ToQString(FormatName(Format()));
  settings.Quality = Quality();
  settings.Overwrite = OverwriteBox->isChecked();
  settings.Sizes = SizesEdit->text();
  settings.Fit = ToQString(FitName(Fit()));
  settings.NameTemplate = NamesEdit->text();
  settings.KeepDates = KeepDates();
  const std::optional<TPreset> chosen = ChosenPreset();
  settings.Preset = chosen ? QString::fromStdString(chosen->Name) : QString();
}

void TOutputDialog::Apply(const TStoredSettings& settings) {
  const bool applying = std::exchange(applying_, true);
  (settings.WriteToFolder ? FolderButton : InPlaceButton)->setChecked(true);
  FolderEdit->setText(settings.OutputFolder);
  SelectFormat(*FormatBox,
               FormatNamed(settings.Format.toStdString()).value_or(TOutputFormat::Same));
  // After the format, whose change sets its own default.
  QualityBox->setValue(settings.Quality);
  OverwriteBox->setChecked(settings.Overwrite);
  SizesEdit->setText(settings.Sizes);
  SelectFit(*FitBox, FitNamed(settings.Fit.toStdString()).value_or(TFit::Pad));
  NamesEdit->setText(settings.NameTemplate);
  KeepDatesBox->setChecked(settings.KeepDates);
  applying_ = applying;
  // The preset stays shown only while the choices are still its own (a preset of that name may
  // have been changed or deleted since).
  const std::optional<TPreset> preset = FindPreset(settings.Preset.toStdString(), userPresets_);
  ListPresets(preset && Holds(*preset) ? settings.Preset : QString());
  ShowChoices();
}

void TOutputDialog::ShowRunning(bool running) {
  running_ = running;
  ShowChoices();
}

void TOutputDialog::Edited() {
  if (applying_) return;
  if (const std::optional<TPreset> chosen = ChosenPreset(); chosen && !Holds(*chosen))
    ListPresets({});
  ShowChoices();
  emit Changed();
}

void TOutputDialog::ShowChoices() {
  const std::optional<std::vector<TThumbnailSize>> sizes = Sizes();
  // What the first choice does with the other choices as they are: several sizes or names of the
  // user's make new files beside the photographs, whatever the format.
  TDestination here;
  here.NameTemplate = Destination().NameTemplate;
  const bool replaces = ReplacesInPlace(here, Format(), SizeCount());
  InPlaceButton->setText(replaces ? tr("Replace the photographs") : tr("Beside the photographs"));
  const bool folder = FolderButton->isChecked();
  const bool inPlace = InPlace();
  for (QWidget* control : std::initializer_list<QWidget*>{
           PresetBox, SavePresetButton, InPlaceButton, FolderButton, FormatBox, QualityBox,
           SizesEdit, FitBox, NamesEdit, KeepDatesBox})
    control->setEnabled(!running_);
  const std::optional<TPreset> chosen = ChosenPreset();
  DeletePresetButton->setEnabled(!running_ && chosen && !chosen->BuiltIn);
  FolderEdit->setEnabled(!running_ && folder);
  ChooseFolderButton->setEnabled(!running_ && folder);
  // Replacement in place replaces the photograph whatever this says; only new files can clash.
  OverwriteBox->setEnabled(!running_ && !inPlace);
  keeper_->setEnabled(!running_ && inPlace);
  keeper_->setToolTip(inPlace ? QString()
                              : tr("Originals are kept only when the thumbnails replace the "
                                   "photographs. With a folder, another format, several sizes or "
                                   "names of your own the photographs are not touched."));
  // The names the engine gives when none are typed, for the sizes as they are.
  QStringList defaults;
  const std::vector<TThumbnailSize> made =
      sizes && !sizes->empty() ? *sizes : std::vector<TThumbnailSize>{{}};
  for (std::size_t i = 0; i < made.size(); ++i) {
    const QString name = QString::fromStdString(DefaultNameTemplate(made, i));
    if (!defaults.contains(name)) defaults << name;
  }
  NamesEdit->setPlaceholderText(defaults.join(QStringLiteral(", ")));
  const QString problem = Problem();
  ProblemText->setText(problem);
  ProblemText->setVisible(!problem.isEmpty());
}

void TOutputDialog::ChooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, tr("Folder for the thumbnails"), FolderEdit->text(), QFileDialog::ShowDirsOnly);
  if (!chosen.isEmpty()) FolderEdit->setText(chosen);
}

void TOutputDialog::ListPresets(const QString& chosen) {
  const bool applying = std::exchange(applying_, true);
  PresetBox->clear();
  PresetBox->addItem(tr("None"), QString());
  for (const TPreset& preset : BuiltInPresets()) {
    const QString name = QString::fromStdString(preset.Name);
    PresetBox->addItem(QStringLiteral("%1 \u2014 %2")
                           .arg(name, QCoreApplication::translate("Preset", preset.Description)),
                       name);
  }
  for (const TPreset& preset : userPresets_) {
    const QString name = QString::fromStdString(preset.Name);
    PresetBox->addItem(name, name);
  }
  PresetBox->setCurrentIndex(chosen.isEmpty() ? 0 : std::max(0, PresetBox->findData(chosen)));
  applying_ = applying;
}

std::optional<TPreset> TOutputDialog::ChosenPreset() const {
  const QString name = PresetBox->currentData().toString();
  if (name.isEmpty()) return std::nullopt;
  return FindPreset(name.toStdString(), userPresets_);
}

void TOutputDialog::TakePreset(const TPreset& preset) {
  // The engine says which choices a preset sets; the others stay as they are.
  TThumbnailSettings thumbnail;
  TDestination destination = Destination();
  ApplyPreset(preset, thumbnail, destination);
  const bool applying = std::exchange(applying_, true);
  SizesEdit->setText(QString::fromStdString(SizesName(thumbnail.Sizes)));
  SelectFit(*FitBox, thumbnail.Fit);
  SelectFormat(*FormatBox, thumbnail.Format);
  QualityBox->setValue(thumbnail.Quality.value_or(DefaultQuality(thumbnail.Format)));
  // A preset without a folder writes beside the photographs (or in place); the folder typed
  // stays in its field for later.
  if (destination.Folder.empty()) {
    InPlaceButton->setChecked(true);
  } else {
    FolderButton->setChecked(true);
    FolderEdit->setText(QFile::decodeName(QByteArray::fromStdString(destination.Folder.native())));
  }
  NamesEdit->setText(QFile::decodeName(QByteArray::fromStdString(destination.NameTemplate)));
  applying_ = applying;
  ShowChoices();
  emit Changed();
}

TPreset TOutputDialog::AsPreset(const std::string& name) const {
  TPreset preset;
  preset.Name = name;
  preset.Sizes = Sizes().value_or(std::vector<TThumbnailSize>{});
  if (preset.Sizes.empty()) preset.Sizes = {{squareSize_(), squareSize_()}};
  preset.Fit = Fit();
  preset.Format = Format();
  preset.Quality = Quality();
  const TDestination destination = Destination();
  if (FolderButton->isChecked()) preset.Folder = destination.Folder;
  preset.NameTemplate = destination.NameTemplate;
  return preset;
}

bool TOutputDialog::Holds(const TPreset& preset) const {
  const std::optional<std::vector<TThumbnailSize>> sizes = Sizes();
  const TDestination destination = Destination();
  const std::filesystem::path folder =
      FolderButton->isChecked() ? destination.Folder : std::filesystem::path();
  return sizes == preset.Sizes && Fit() == preset.Fit && Format() == preset.Format &&
         Quality() == preset.Quality.value_or(DefaultQuality(preset.Format)) &&
         folder == preset.Folder && destination.NameTemplate == preset.NameTemplate;
}

void TOutputDialog::SavePreset() {
  // A preset that GO would refuse is of no use: the same words as GO's.
  if (const QString problem = Problem(); !problem.isEmpty()) {
    TApplication::ShowException(problem);
    return;
  }
  const std::optional<TPreset> chosen = ChosenPreset();
  bool ok = false;
  const QString name =
      QInputDialog::getText(
          this, tr("Save as preset"), tr("Name of the preset:"), QLineEdit::Normal,
          chosen && !chosen->BuiltIn ? QString::fromStdString(chosen->Name) : QString(), &ok)
          .trimmed();
  if (!ok) return;
  if (const std::optional<TText> problem = PresetNameProblem(name.toStdString())) {
    TApplication::ShowException(ShownText(*problem));
    return;
  }
  // A preset of the same name is replaced in its place.
  TPreset preset = AsPreset(name.toStdString());
  const auto same = std::find_if(userPresets_.begin(), userPresets_.end(),
                                 [&](const TPreset& kept) { return kept.Name == preset.Name; });
  if (same != userPresets_.end()) {
    *same = std::move(preset);
  } else {
    userPresets_.push_back(std::move(preset));
  }
  WritePresets();
  ListPresets(name);
  ShowChoices();
  emit Changed();
}

void TOutputDialog::DeletePreset() {
  const std::optional<TPreset> chosen = ChosenPreset();
  if (!chosen || chosen->BuiltIn) return;
  std::erase_if(userPresets_, [&](const TPreset& kept) { return kept.Name == chosen->Name; });
  WritePresets();
  ListPresets({});
  ShowChoices();
  emit Changed();
}

void TOutputDialog::WritePresets() {
  presetWriter_.start([presets = userPresets_] {
    if (!WriteUserPresets(presets)) qWarning("thumbwell: cannot write %s", PresetsFile().c_str());
  });
}

#include "OutputDialog.h"

#include <iterator>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

namespace {

// In the order of the format box's items.
constexpr TOutputFormat kFormats[] = {TOutputFormat::Same, TOutputFormat::Jpeg, TOutputFormat::Webp,
                                      TOutputFormat::Avif, TOutputFormat::Png,  TOutputFormat::Heif,
                                      TOutputFormat::Tiff};
constexpr int kFormatCount = static_cast<int>(std::size(kFormats));

}  // namespace

TOutputDialog::TOutputDialog(QWidget* parent, QCheckBox* keeper)
    : QDialog(parent),
      InPlaceButton(new QRadioButton(this)),
      FolderButton(new QRadioButton(tr("Into folder:"), this)),
      FolderEdit(new QLineEdit(this)),
      ChooseFolderButton(new QPushButton(tr("Choose\u2026"), this)),
      FormatBox(new QComboBox(this)),
      QualityBox(new QSpinBox(this)),
      OverwriteBox(new QCheckBox(tr("Overwrite existing files"), this)),
      keeper_(keeper) {
  setObjectName(QStringLiteral("OutputDialog"));
  setWindowTitle(tr("Output"));
  InPlaceButton->setObjectName(QStringLiteral("InPlaceButton"));
  FolderButton->setObjectName(QStringLiteral("FolderButton"));
  FolderEdit->setObjectName(QStringLiteral("FolderEdit"));
  ChooseFolderButton->setObjectName(QStringLiteral("ChooseFolderButton"));
  FormatBox->setObjectName(QStringLiteral("FormatBox"));
  QualityBox->setObjectName(QStringLiteral("QualityBox"));
  OverwriteBox->setObjectName(QStringLiteral("OverwriteBox"));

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

  auto* where = new QLabel(tr("Thumbnails:"), this);
  auto* format = new QLabel(tr("Format:"), this);
  format->setBuddy(FormatBox);
  auto* quality = new QLabel(tr("Quality:"), this);
  quality->setBuddy(QualityBox);
  // A screen reader reads each field with the words a sighted user reads beside it.
  FolderEdit->setAccessibleName(tr("Destination folder"));
  FolderEdit->setAccessibleDescription(FolderEdit->toolTip());
  ChooseFolderButton->setAccessibleDescription(tr("Opens a dialog to pick the folder."));
  FormatBox->setAccessibleDescription(FormatBox->toolTip());
  QualityBox->setAccessibleDescription(
      tr("From 1 to 100; higher keeps more detail in larger "
         "files."));
  OverwriteBox->setAccessibleDescription(OverwriteBox->toolTip());
  auto* grid = new QGridLayout(this);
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
  grid->addLayout(first, 0, 0);
  grid->addLayout(second, 1, 0);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
  grid->addWidget(buttons, 2, 0);

  connect(InPlaceButton, &QRadioButton::toggled, this, [this] {
    ShowChoices();
    emit Changed();
  });
  connect(FolderEdit, &QLineEdit::textChanged, this, &TOutputDialog::Changed);
  connect(ChooseFolderButton, &QPushButton::clicked, this, &TOutputDialog::ChooseFolder);
  connect(FormatBox, &QComboBox::currentIndexChanged, this, [this] {
    // Each format's own scale: a quality that suits one does not suit another.
    QualityBox->setValue(DefaultQuality(Format()));
    ShowChoices();
    emit Changed();
  });
  connect(QualityBox, &QSpinBox::valueChanged, this, &TOutputDialog::Changed);
  connect(OverwriteBox, &QCheckBox::toggled, this, &TOutputDialog::Changed);
  ShowChoices();
}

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
  return destination;
}

TOutputFormat TOutputDialog::Format() const {
  const int index = FormatBox->currentIndex();
  return index >= 0 && index < kFormatCount ? kFormats[index] : TOutputFormat::Same;
}

int32_t TOutputDialog::Quality() const {
  return QualityBox->value();
}

bool TOutputDialog::InPlace() const {
  return ReplacesInPlace(Destination(), Format());
}

QString TOutputDialog::Summary() const {
  const QString format = FormatBox->currentText();
  if (InPlace() && Format() == TOutputFormat::Same) return tr("In place");
  if (InPlace()) return tr("%1, in place").arg(format);
  if (!FolderButton->isChecked()) return tr("%1, beside").arg(format);
  return tr("%1 to %2").arg(format, FolderEdit->text().trimmed());
}

void TOutputDialog::Store(TStoredSettings& settings) const {
  settings.WriteToFolder = FolderButton->isChecked();
  settings.OutputFolder = FolderEdit->text();
  settings.Format = QString::fromUtf8(FormatName(Format()).data(),
                                      static_cast<qsizetype>(FormatName(Format()).size()));
  settings.Quality = Quality();
  settings.Overwrite = OverwriteBox->isChecked();
}

void TOutputDialog::Apply(const TStoredSettings& settings) {
  (settings.WriteToFolder ? FolderButton : InPlaceButton)->setChecked(true);
  FolderEdit->setText(settings.OutputFolder);
  const TOutputFormat format =
      FormatNamed(settings.Format.toStdString()).value_or(TOutputFormat::Same);
  for (int i = 0; i < kFormatCount; ++i) {
    if (kFormats[i] == format) FormatBox->setCurrentIndex(i);
  }
  // After the format, whose change sets its own default.
  QualityBox->setValue(settings.Quality);
  OverwriteBox->setChecked(settings.Overwrite);
  ShowChoices();
}

void TOutputDialog::ShowRunning(bool running) {
  running_ = running;
  ShowChoices();
}

void TOutputDialog::ShowChoices() {
  const bool replaces = ReplacesInPlace({}, Format());
  InPlaceButton->setText(replaces ? tr("Replace the photographs") : tr("Beside the photographs"));
  const bool folder = FolderButton->isChecked();
  const bool inPlace = InPlace();
  for (QWidget* control :
       std::initializer_list<QWidget*>{InPlaceButton, FolderButton, FormatBox, QualityBox})
    control->setEnabled(!running_);
  FolderEdit->setEnabled(!running_ && folder);
  ChooseFolderButton->setEnabled(!running_ && folder);
  // Replacement in place replaces the photograph whatever this says; only new files can clash.
  OverwriteBox->setEnabled(!running_ && !inPlace);
  keeper_->setEnabled(!running_ && inPlace);
  keeper_->setToolTip(inPlace ? QString()
                              : tr("Originals are kept only when the thumbnails replace the "
                                   "photographs. With a folder or another format the "
                                   "photographs are not touched."));
}

void TOutputDialog::ChooseFolder() {
  const QString chosen = QFileDialog::getExistingDirectory(
      this, tr("Folder for the thumbnails"), FolderEdit->text(), QFileDialog::ShowDirsOnly);
  if (!chosen.isEmpty()) FolderEdit->setText(chosen);
}

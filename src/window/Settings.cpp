#include "Settings.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

#include "ColorText.h"
#include "Geometry.h"
#include "Output.h"

namespace {

// The file's keys. Every value is written as text and read back strictly.
const QString kSize = QStringLiteral("Thumbnail/size");
const QString kPadding = QStringLiteral("Thumbnail/padding");
const QString kBackground = QStringLiteral("Thumbnail/background");
const QString kBackgroundText = QStringLiteral("Thumbnail/backgroundField");
const QString kBorder = QStringLiteral("Thumbnail/border");
const QString kBorderText = QStringLiteral("Thumbnail/borderField");
const QString kBorderWidth = QStringLiteral("Thumbnail/borderWidth");
const QString kKeepOriginal = QStringLiteral("Thumbnail/keepOriginal");
const QString kWriteToFolder = QStringLiteral("Output/toFolder");
const QString kOutputFolder = QStringLiteral("Output/folder");
const QString kFormat = QStringLiteral("Output/format");
const QString kQuality = QStringLiteral("Output/quality");
const QString kOverwrite = QStringLiteral("Output/overwrite");
const QString kSizes = QStringLiteral("Output/sizes");
const QString kFit = QStringLiteral("Output/fit");
const QString kNameTemplate = QStringLiteral("Output/names");
const QString kKeepDates = QStringLiteral("Output/keepDates");
const QString kPreset = QStringLiteral("Output/preset");
const QString kCustomColors = QStringLiteral("ColourDialog/customColours");

// A swatch that shows no colour (its field holds fewer than six characters).
const QString kNoColor = QStringLiteral("none");

constexpr int32_t kMinBorderWidth = 0;
constexpr int32_t kMaxBorderWidth = 5;

// A missing key gives an invalid QVariant, which fails the same type test, so absent and malformed
// values both come back empty.
std::optional<QString> Text(const QSettings& file, const QString& key) {
  const QVariant value = file.value(key);
  // A hand-written "a, b" comes back as a list: not a value of ours.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// The whole text must be a decimal int: "12.5", an empty text and 3000000000, which overflows, all
// give nothing rather than a partial number or zero.
std::optional<int32_t> Integer(const QSettings& file, const QString& key) {
  const std::optional<QString> text = Text(file, key);
  if (!text) return std::nullopt;
  bool ok = false;
  const int value = text->toInt(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

std::optional<bool> Boolean(const QSettings& file, const QString& key) {
  // An empty optional equals neither word, so a missing key falls through to nullopt. The match is
  // exact: "True" and "1" are refused too.
  const std::optional<QString> text = Text(file, key);
  if (text == QLatin1String("true")) return true;
  if (text == QLatin1String("false")) return false;
  return std::nullopt;
}

// Exactly six hex digits: the colour written (red first).
std::optional<TColor> Rgb(const QString& text) {
  if (text.size() != 6) return std::nullopt;
  const TColor color = HexToColor(text, clNone);
  if (color == clNone) return std::nullopt;
  return color;
}

// Here clNone is a valid result, meaning a swatch without a colour, while nullopt means the entry
// could not be read. Rgb alone could not tell the two apart.
std::optional<TColor> SwatchColor(const QSettings& file, const QString& key) {
  const std::optional<QString> text = Text(file, key);
  if (!text) return std::nullopt;
  if (*text == kNoColor) return clNone;
  return Rgb(*text);
}

QString SwatchText(TColor color) {
  return color == clNone ? kNoColor : ColorToHex(color);
}

// A swatch and its field are taken together or not at all, so that a half-read pair never
// disagrees in a way the window could not have left it.
void ReadColorPair(const QSettings& file, const QString& colorKey, const QString& textKey,
                   TColor& color, QString& text) {
  const std::optional<TColor> storedColor = SwatchColor(file, colorKey);
  const std::optional<QString> storedText = Text(file, textKey);
  // With a good colour but no field text, both arguments keep the values they came with.
  if (!storedColor || !storedText) return;
  color = *storedColor;
  text = *storedText;
}

// The border's field once started as A0A0A0 beside its silver swatch, and a file written then
// keeps that pair although no user chose it; the field reads the colour in force instead.
void ReadBorderPair(const QSettings& file, TColor& color, QString& text) {
  ReadColorPair(file, kBorder, kBorderText, color, text);
  if (color == clSilver && text == QLatin1String("A0A0A0")) text = ColorToHex(clSilver);
}

}  // namespace

QString SettingsFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/thumbwell");
}

QString SettingsFile() {
  return SettingsFolder() + QStringLiteral("/thumbwell.conf");
}

void UseOwnSettingsFolder() {
  // Both formats are redirected because each has its own path in Qt. The settings file itself is
  // opened by its full path and does not depend on this.
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
    QSettings::setPath(format, QSettings::UserScope, SettingsFolder());
}

TStoredSettings ReadSettings() {
  TStoredSettings settings;
  const QSettings file(SettingsFile(), QSettings::IniFormat);
  if (file.status() != QSettings::NoError) return settings;
  settings.Size = Integer(file, kSize).value_or(settings.Size);
  settings.Padding = Integer(file, kPadding).value_or(settings.Padding);
  ReadColorPair(file, kBackground, kBackgroundText, settings.Background, settings.BackgroundText);
  ReadBorderPair(file, settings.Border, settings.BorderText);
  if (const std::optional<int32_t> width = Integer(file, kBorderWidth))
    settings.BorderWidth = std::clamp(*width, kMinBorderWidth, kMaxBorderWidth);
  settings.KeepOriginal = Boolean(file, kKeepOriginal).value_or(settings.KeepOriginal);
  settings.WriteToFolder = Boolean(file, kWriteToFolder).value_or(settings.WriteToFolder);
  settings.OutputFolder = Text(file, kOutputFolder).value_or(settings.OutputFolder);
  if (const std::optional<QString> format = Text(file, kFormat);
      format && FormatNamed(format->toStdString())) {
    settings.Format = *format;
  }
  if (const std::optional<int32_t> quality = Integer(file, kQuality))
    settings.Quality = std::clamp(*quality, 1, 100);
  settings.Overwrite = Boolean(file, kOverwrite).value_or(settings.Overwrite);
  // A list of sizes written by hand ("200, 400" without quotes) comes back as a list of texts.
  if (const QVariant sizes = file.value(kSizes); sizes.typeId() == QMetaType::QStringList) {
    settings.Sizes = sizes.toStringList().join(QStringLiteral(", "));
  } else {
    settings.Sizes = Text(file, kSizes).value_or(settings.Sizes);
  }
  if (const std::optional<QString> fit = Text(file, kFit); fit && FitNamed(fit->toStdString()))
    settings.Fit = *fit;
  settings.NameTemplate = Text(file, kNameTemplate).value_or(settings.NameTemplate);
  settings.KeepDates = Boolean(file, kKeepDates).value_or(settings.KeepDates);
  settings.Preset = Text(file, kPreset).value_or(settings.Preset);
  const QVariant custom = file.value(kCustomColors);
  if (custom.typeId() == QMetaType::QStringList) {
    const QStringList colors = custom.toStringList();
    for (int i = 0; i < kCustomColorCount && i < colors.size(); ++i) {
      if (const std::optional<TColor> color = Rgb(colors[i]))
        settings.CustomColors[i] = ToQColor(*color).rgb();
    }
  }
  return settings;
}

bool WriteSettings(const TStoredSettings& settings) {
  // Written whole into a new file that then takes the old one's place in one step: a damaged or
  // edited file leaves nothing behind, and a failed write leaves the old file as it was.
  const QString path = SettingsFile();
  const QString fresh = path + QStringLiteral(".new");
  QFile::remove(fresh);
  bool written = false;
  {
    QSettings file(fresh, QSettings::IniFormat);
    file.setValue(kSize, QString::number(settings.Size));
    file.setValue(kPadding, QString::number(settings.Padding));
    file.setValue(kBackground, SwatchText(settings.Background));
    file.setValue(kBackgroundText, settings.BackgroundText);
    file.setValue(kBorder, SwatchText(settings.Border));
    file.setValue(kBorderText, settings.BorderText);
    file.setValue(kBorderWidth, QString::number(settings.BorderWidth));
    file.setValue(kKeepOriginal,
                  settings.KeepOriginal ? QStringLiteral("true") : QStringLiteral("false"));
    const auto boolean = [](bool value) {
      return value ? QStringLiteral("true") : QStringLiteral("false");
    };
    file.setValue(kWriteToFolder, boolean(settings.WriteToFolder));
    file.setValue(kOutputFolder, settings.OutputFolder);
    file.setValue(kFormat, settings.Format);
    file.setValue(kQuality, QString::number(settings.Quality));
    file.setValue(kOverwrite, boolean(settings.Overwrite));
    file.setValue(kSizes, settings.Sizes);
    file.setValue(kFit, settings.Fit);
    file.setValue(kNameTemplate, settings.NameTemplate);
    file.setValue(kKeepDates, boolean(settings.KeepDates));
    file.setValue(kPreset, settings.Preset);
    QStringList colors;
    for (const QRgb rgb : settings.CustomColors) colors << ColorToHex(FromQColor(QColor(rgb)));
    file.setValue(kCustomColors, colors);
    file.sync();
    written = file.status() == QSettings::NoError;
  }
  if (written && std::rename(QFile::encodeName(fresh), QFile::encodeName(path)) == 0) return true;
  QFile::remove(fresh);
  return false;
}

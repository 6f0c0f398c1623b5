// Thumbwell's settings: the values of a run's controls and the colour dialog's custom colours, kept
// in Thumbwell's own file, $XDG_CONFIG_HOME/thumbwell/thumbwell.conf (~/.config/thumbwell/... when
// XDG_CONFIG_HOME is not set), and nowhere else.
#pragma once

#include <array>
#include <cstdint>

#include <QRgb>
#include <QString>

#include "Graphics.h"

constexpr int kCustomColorCount = 16;  // as many as the colour dialog holds

// Every member starts at the window's designed value, which is also what a missing, damaged or
// unreadable file gives.
struct TStoredSettings {
  int32_t Size = 200;
  int32_t Padding = 10;
  // A swatch's colour and its hex field's text are kept apart: the user may leave them
  // disagreeing (a field of fewer than six digits, say), and a run uses the swatch.
  TColor Background = clWhite;
  QString BackgroundText = QStringLiteral("FFFFFF");
  TColor Border = clSilver;
  QString BorderText = QStringLiteral("C0C0C0");
  int32_t BorderWidth = 1;
  bool KeepOriginal = true;
  // Where and how a run writes (TOutputDialog): in place of the photographs as designed, or into
  // OutputFolder; the format by its engine name (FormatNamed), its quality 1 to 100, and whether
  // a file at a thumbnail's name is replaced.
  bool WriteToFolder = false;
  QString OutputFolder;
  QString Format = QStringLiteral("same");
  int32_t Quality = 90;
  bool Overwrite = false;
  // The sizes as typed (SizesNamed reads them; empty for the Size square), the fit by its engine
  // name (FitNamed), the names of new files (empty for the default ones), whether each thumbnail
  // keeps its photograph's date, and the preset the choices were last taken from (empty for none).
  QString Sizes;
  QString Fit = QStringLiteral("pad");
  QString NameTemplate;
  bool KeepDates = false;
  QString Preset;
  std::array<QRgb, kCustomColorCount> CustomColors = WhiteCustomColors();

  static std::array<QRgb, kCustomColorCount> WhiteCustomColors() {
    std::array<QRgb, kCustomColorCount> colors;
    colors.fill(qRgb(255, 255, 255));
    return colors;
  }
  friend bool operator==(const TStoredSettings&, const TStoredSettings&) = default;
};

// Thumbwell's folder under the user's configuration folder, and its file there.
QString SettingsFolder();
QString SettingsFile();

// Points every user-scope QSettings of this process at Thumbwell's folder. Qt's own dialogs keep
// their state (the file dialog's last folder, the colour dialog's custom colours) in a "QtProject"
// file that every Qt program of the user shares; with this they write theirs beside Thumbwell's
// file instead. Call it before anything uses QSettings.
void UseOwnSettingsFolder();

// The stored settings. A file that is missing, damaged or unreadable gives the designed values; so
// does any one value that is missing or of the wrong type. A border width outside 0 to 5 is
// brought into it, as its field does when left. A silver border beside a field of A0A0A0 is read
// as C0C0C0: no user typed that pair, it was the window's first start before the field read the
// colour in force.
TStoredSettings ReadSettings();

// Replaces the file's contents with these settings (a damaged file is written afresh); false when
// the file could not be written. Writes to the disk: never on the window's thread.
bool WriteSettings(const TStoredSettings& settings);

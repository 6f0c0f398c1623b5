// The window's choices of where and how a run writes: in place of the photographs (as designed)
// or into a folder, typed or chosen; the format and its quality; whether a file at a thumbnail's
// name is replaced; the sizes, how a picture fills them and the names of new files; whether each
// thumbnail keeps its photograph's date; and presets that set several of these at once, the
// built-in ones and the user's own. A small dialog of its own, opened from the window's Output
// button, so that every designed control keeps its place. The engine decides what the choices mean
// and which it refuses (Output.h, Presets.h); the dialog only holds them, shows the engine's
// refusal, and shows that keeping originals applies to replacement in place alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QString>
#include <QThreadPool>

#include "Output.h"
#include "Presets.h"
#include "Settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TOutputDialog : public QDialog {
  Q_OBJECT
 public:
  // keeper is the window's " Keep original" box, enabled only where it applies; squareSize gives
  // the window's Size, the square made when no sizes are typed. Reads the user's presets.
  TOutputDialog(QWidget* parent, QCheckBox* keeper, std::function<int32_t()> squareSize);
  // Waits for a write of the presets under way.
  ~TOutputDialog() override;

  // In the order of the Tab key.
  QComboBox* PresetBox;
  QPushButton* SavePresetButton;
  QPushButton* DeletePresetButton;
  QRadioButton* InPlaceButton;
  QRadioButton* FolderButton;
  QLineEdit* FolderEdit;
  QPushButton* ChooseFolderButton;
  QComboBox* FormatBox;
  QSpinBox* QualityBox;
  QCheckBox* OverwriteBox;
  QLineEdit* SizesEdit;
  QComboBox* FitBox;
  QLineEdit* NamesEdit;
  QCheckBox* KeepDatesBox;
  // Why GO would refuse the choices; hidden while it would not.
  QLabel* ProblemText;

  // What a run takes from the dialog.
  TDestination Destination() const;
  TOutputFormat Format() const;
  int32_t Quality() const;
  // The sizes typed: none typed for the Size square; nothing when the text is not a list of sizes.
  std::optional<std::vector<TThumbnailSize>> Sizes() const;
  TFit Fit() const;
  bool KeepDates() const;
  // True when GO replaces each photograph, as designed.
  bool InPlace() const;
  // Why GO refuses these choices, in the user's language; empty when it runs them.
  QString Problem() const;
  // The choices in a few words, for the button that opens the dialog.
  QString Summary() const;

  // The user's own presets, as last read or saved.
  const std::vector<TPreset>& UserPresets() const { return userPresets_; }

  void Store(TStoredSettings& settings) const;
  void Apply(const TStoredSettings& settings);
  // Held still during a run; afterwards each control as the choices allow.
  void ShowRunning(bool running);

 signals:
  void Changed();

 private:
  // A choice was changed by the user: the preset shown goes when the choices are no longer its.
  void Edited();
  // Enables what the current choices use, keeper included, words the in-place choice for the
  // format, the sizes and the names, and shows why GO would refuse them.
  void ShowChoices();
  void ChooseFolder();
  std::size_t SizeCount() const;
  // The sizes typed, or one square standing for the Size box's when none are.
  std::vector<TThumbnailSize> SizesOrSquare() const;
  // The preset box's list afresh, with the preset of this name chosen (none for an empty name).
  void ListPresets(const QString& chosen);
  std::optional<TPreset> ChosenPreset() const;
  // The preset's choices put into the controls.
  void TakePreset(const TPreset& preset);
  // The choices as a preset of this name; the Size square when no sizes are typed.
  TPreset AsPreset(const std::string& name) const;
  bool Holds(const TPreset& preset) const;
  void SavePreset();
  void DeletePreset();
  // Writes the user's presets on the dialog's own thread.
  void WritePresets();

  QCheckBox* keeper_;
  std::function<int32_t()> squareSize_;
  std::vector<TPreset> userPresets_;
  bool running_ = false;
  // The controls are being set from stored settings or a preset, not by the user.
  bool applying_ = false;
  // Declared last, so that it is destroyed first: its destructor waits for the write under way.
  QThreadPool presetWriter_;
};

#include "Accessibility.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>

#include "ProgressBar.h"
#include "SpinEdit.h"
#include "TntEdit.h"
#include "TntPanel.h"

namespace {

void Describe(QWidget& widget, const QString& name, const QString& description) {
  widget.setAccessibleName(name);
  widget.setAccessibleDescription(description);
}

}  // namespace

// The field, its container and its arrow buttons all reach assistive technology.
void TAccessibility::DescribeSpinEdit(TSpinEdit& spin, QLabel& label, const QString& name,
                                      const QString& description) {
  Describe(spin, name, description);
  Describe(spin.Edit(), name, description);
  label.setBuddy(&spin.Edit());
  Describe(spin.UpButton(), tr("Increase %1").arg(name), tr("Steps the value up by one."));
  Describe(spin.DownButton(), tr("Decrease %1").arg(name), tr("Steps the value down by one."));
}

void TAccessibility::DescribeControls(const TDescribedControls& form) {
  // The list's description is the empty list's hint while it is empty (see TListHint).
  form.TntListBox1->setAccessibleName(tr("Photographs"));
  DescribeSpinEdit(*form.SpinEdit1, *form.TntLabel1, tr("Size"),
                   tr("The thumbnail's edge in pixels."));
  DescribeSpinEdit(*form.SpinEdit2, *form.TntLabel3, tr("Padding"),
                   tr("The room in pixels between the picture and the thumbnail's edge."));
  DescribeSpinEdit(*form.SpinEdit3, *form.TntLabel6, tr("Border width"),
                   tr("The border's width in pixels, 0 to 5."));
  Describe(*form.TntEdit1, tr("Background colour as hex"),
           tr("The background colour as six hexadecimal digits: red, green, blue."));
  form.TntLabel4->setBuddy(form.TntEdit1);
  Describe(*form.TntPanel1, tr("Background colour"),
           tr("The thumbnail's background colour. Space or Enter opens the colour dialog."));
  Describe(*form.TntEdit2, tr("Border colour as hex"),
           tr("The border colour as six hexadecimal digits: red, green, blue."));
  form.TntLabel5->setBuddy(form.TntEdit2);
  Describe(*form.TntPanel2, tr("Border colour"),
           tr("The colour of the thumbnail's border. Space or Enter opens the colour dialog."));
  // GO's name is its caption, which reads Stop during a run.
  form.TntButton1->setAccessibleDescription(
      tr("Makes the thumbnail of each listed photograph not yet made, in place or as the Output "
         "choices say; during a run, stops it."));
  Describe(*form.keeper, tr("Keep original"),
           tr("Keeps a copy of each photograph beside it, as name_orig.jpg, before it is "
              "replaced."));
  // Its name tells the current choice (see TForm1::WatchSettings).
  form.OutputButton->setAccessibleDescription(
      tr("Opens where and how the thumbnails are written: in place or into a folder, the format "
         "and its quality, the sizes, the fit, the names and the presets."));
  Describe(*form.PB1, tr("Progress"), tr("How many files of the run are done."));
  form.StatusText->setAccessibleDescription(tr("How the last run or restore ended."));
  ShowStatus(*form.StatusText, form.StatusText->text());
}

void TAccessibility::ShowStatus(QLabel& status, const QString& text) {
  status.setText(text);
  // The name is what a screen reader speaks when it changes; the lines read as one sentence.
  QString spoken = text;
  spoken.replace(QLatin1Char('\n'), QStringLiteral(", "));
  const QString name = spoken.isEmpty() ? tr("Status") : tr("Status: %1").arg(spoken);
  // A new name sends assistive technology the event that it changed, once: an event of ours
  // beside it would have the run's end spoken twice, and the same name again none at all.
  if (name != status.accessibleName()) status.setAccessibleName(name);
}

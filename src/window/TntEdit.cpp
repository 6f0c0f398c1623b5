#include "TntEdit.h"

#include <QValidator>

namespace {

// The line edit runs its validator over every new text (typed, pasted or set) before showing it,
// and takes over the text the validator hands back.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

}  // namespace

TTntEdit::TTntEdit(QWidget* parent) : QLineEdit(parent) {
  setValidator(new TUpperCaseValidator(this));
  connect(this, &QLineEdit::textEdited, this, &TTntEdit::Change);
}

void TTntEdit::SetText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  emit Change();
}

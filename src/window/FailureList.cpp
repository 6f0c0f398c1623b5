#include "FailureList.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "Application.h"

namespace {

// Wide enough for a path and a message on one line most of the time; the list scrolls for more.
constexpr int kListWidth = 640;
constexpr int kMaxShownLines = 14;

}  // namespace

TFailureList::TFailureList(const QString& heading, const QStringList& lines, QWidget* parent)
    : QDialog(parent),
      heading_(new QLabel(heading, this)),
      list_(new QPlainTextEdit(this)),
      copy_(new QPushButton(tr("Copy"), this)) {
  setWindowTitle(QApplication::applicationDisplayName());
  auto* icon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(style()
                      ->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this)
                      .pixmap(iconSize, iconSize));
  icon->setAlignment(Qt::AlignTop);
  heading_->setTextFormat(Qt::PlainText);
  heading_->setWordWrap(true);

  list_->setObjectName(QStringLiteral("FailureListText"));
  list_->setPlainText(lines.join(QLatin1Char('\n')));
  list_->setReadOnly(true);
  list_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  list_->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QFontMetrics metrics(list_->font());
  const int shown = std::clamp(static_cast<int>(lines.size()), 3, kMaxShownLines);
  list_->setMinimumSize(kListWidth, metrics.lineSpacing() * shown + 2 * list_->frameWidth() + 8);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  buttons->addButton(copy_, QDialogButtonBox::ActionRole);
  // Copy must not close the box, and Enter closes it.
  copy_->setAutoDefault(false);
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(copy_, &QPushButton::clicked, this,
          [this] { QApplication::clipboard()->setText(list_->toPlainText()); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(heading_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(list_, 1);
  layout->addWidget(buttons);
  buttons->button(QDialogButtonBox::Ok)->setFocus();
}

QString TFailureList::Heading() const {
  return heading_->text();
}

void TFailureList::Show(const QString& heading, const QStringList& lines, QWidget* parent) {
  TFailureList box(heading, lines, parent);
  box.exec();
}

TFailureAnswer AskAfterFailure(const QString& named, bool askEachTime, QWidget* parent) {
  QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                  TApplication::WithClosingStop(named), QMessageBox::NoButton, parent);
  QPushButton* stop = box.addButton(TFailureList::tr("Stop"), QMessageBox::RejectRole);
  QPushButton* skip = box.addButton(TFailureList::tr("Skip this file"), QMessageBox::ActionRole);
  QPushButton* skipMore = box.addButton(askEachTime ? TFailureList::tr("Skip all like this")
                                                    : TFailureList::tr("Skip all failing files"),
                                        QMessageBox::ActionRole);
  box.setDefaultButton(skip);
  box.setEscapeButton(stop);
  box.exec();
  if (box.clickedButton() == skip) return TFailureAnswer::Skip;
  if (box.clickedButton() == skipMore) {
    return askEachTime ? TFailureAnswer::SkipAllLikeThis : TFailureAnswer::SkipAll;
  }
  return TFailureAnswer::Stop;
}

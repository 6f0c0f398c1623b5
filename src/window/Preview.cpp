#include "Preview.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "Application.h"
#include "BatchRun.h"
#include "FailureText.h"
#include "JPEGResizer.h"
#include "Limits.h"

namespace {

// A larger thumbnail is shown scaled down to this edge, so the preview stays beside the list.
constexpr int kMaxShownEdge = 400;
// Two renders at once: a slow file does not hold up the preview of the next one.
constexpr int kRenders = 2;
constexpr int kPathWidth = 420;

}  // namespace

TPreviewResult MakePreview(const QByteArray& path, const TRunSettings& settings) {
  TPreviewResult result;
  const std::filesystem::path file(path.toStdString());
  // GO runs nothing with settings that can make no thumbnail, and says why. The preview judges
  // the size it shows, the first; GO's status line names a further one.
  TThumbnailSettings shown = settings.Thumbnail();
  shown.Sizes = {SizesOf(shown).front()};
  if (const std::optional<TText> problem = SettingsProblem(shown)) {
    result.Failure = TApplication::WithClosingStop(ShownText(*problem));
    return result;
  }
  // GO copies the original first and stops at a copy that exists already.
  if (settings.KeepOriginal && OriginalCopyInTheWay(file)) {
    result.Failure = TApplication::WithClosingStop(ShownText(OriginalInTheWayText(file)));
    return result;
  }
  try {
    const QImage thumbnail = RenderThumbnailImage(file, settings);
    result.Size = thumbnail.size();
    result.Shown = std::max(thumbnail.width(), thumbnail.height()) > kMaxShownEdge
                       ? thumbnail.scaled(kMaxShownEdge, kMaxShownEdge, Qt::KeepAspectRatio,
                                          Qt::SmoothTransformation)
                       : thumbnail;
  } catch (...) {
    result.Failure =
        TApplication::WithClosingStop(ShownText(FailureOf(std::current_exception()).Text));
  }
  return result;
}

TPreview::TPreview(QWidget* owner)
    : QObject(owner),
      // A click meant for what lies under the preview (GO, as the pointer leaves the list for it)
      // goes there, as through a tooltip.
      window_(new QFrame(
          owner, Qt::ToolTip | Qt::BypassGraphicsProxyWidget | Qt::WindowTransparentForInput)),
      pathLabel_(new QLabel(window_)),
      picture_(new QLabel(window_)),
      caption_(new QLabel(window_)) {
  renderer_.setMaxThreadCount(kRenders);
  window_->setObjectName(QStringLiteral("Preview"));
  window_->setFrameStyle(QFrame::Box | QFrame::Plain);
  window_->setBackgroundRole(QPalette::ToolTipBase);
  window_->setForegroundRole(QPalette::ToolTipText);
  window_->setAutoFillBackground(true);
  pathLabel_->setWordWrap(true);
  pathLabel_->setFixedWidth(kPathWidth);
  pathLabel_->setTextFormat(Qt::PlainText);
  caption_->setWordWrap(true);
  caption_->setFixedWidth(kPathWidth);
  caption_->setTextFormat(Qt::PlainText);
  picture_->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(window_);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(pathLabel_);
  layout->addWidget(picture_);
  layout->addWidget(caption_);
}

TPreview::~TPreview() {
  *newest_ = 0;  // renders not yet begun need not begin
}

void TPreview::Show(const QByteArray& path, const TRunSettings& settings, const QRect& beside) {
  const uint64_t request = ++request_;
  *newest_ = request;
  path_ = path;
  beside_ = beside;
  pathLabel_->setText(QFile::decodeName(path));
  picture_->clear();
  picture_->hide();
  caption_->setText(tr("Making the preview…"));
  Place();
  renderer_.start([this, request, path, settings, newest = newest_] {
    if (*newest != request) return;
    const TPreviewResult result = MakePreview(path, settings);
    QMetaObject::invokeMethod(
        this, [this, request, path, result] { Present(request, path, result); },
        Qt::QueuedConnection);
  });
}

void TPreview::Refresh(const TRunSettings& settings) {
  if (IsShown()) Show(path_, settings, beside_);
}

void TPreview::Present(uint64_t request, const QByteArray& path, const TPreviewResult& result) {
  // A late result of an older request never takes a newer one's place.
  if (request != request_ || !IsShown()) return;
  if (result.Failure.isEmpty()) {
    picture_->setPixmap(QPixmap::fromImage(result.Shown));
    picture_->show();
    QString caption = tr("%1 × %2 pixels").arg(result.Size.width()).arg(result.Size.height());
    if (result.Shown.size() != result.Size) {
      caption += tr(", shown at %1 %").arg(100 * result.Shown.width() / result.Size.width());
    }
    caption_->setText(caption);
  } else {
    caption_->setText(result.Failure);
  }
  Place();
  emit Shown(path);
}

void TPreview::Hide() {
  ++request_;
  *newest_ = request_;
  path_.clear();
  window_->hide();
}

bool TPreview::IsShown() const {
  return window_->isVisible();
}

void TPreview::Place() {
  window_->adjustSize();
  const QSize size = window_->size();
  QPoint place(beside_.right() + 1, beside_.top());
  const QScreen* screen = QGuiApplication::screenAt(beside_.topLeft());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect desktop = screen->availableGeometry();
    if (place.x() + size.width() > desktop.right() + 1) place.setX(beside_.left() - size.width());
    place.setX(std::max(desktop.left(), std::min(place.x(), desktop.right() + 1 - size.width())));
    place.setY(std::max(desktop.top(), std::min(place.y(), desktop.bottom() + 1 - size.height())));
  }
  const bool appearing = !window_->isVisible();
  window_->move(place);
  window_->show();
  // Qt's xcb plugin lets the window take input again each time it is mapped, although its flags
  // say otherwise; the flag set anew makes its input region empty again.
  if (appearing) {
    window_->windowHandle()->setFlag(Qt::WindowTransparentForInput, false);
    window_->windowHandle()->setFlag(Qt::WindowTransparentForInput, true);
  }
}

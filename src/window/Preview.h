// The preview of an entry: the thumbnail that GO would make of the file with the current settings,
// or the message GO would fail with, in a tooltip-like window beside the list. It is rendered in
// memory on worker threads and never written.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThreadPool>

#include "PreviewRender.h"

class QFrame;
class QLabel;
class QWidget;

// What a preview shows of one file. Made on a worker thread.
struct TPreviewResult {
  QImage Shown;     // the thumbnail, scaled down to fit the preview when it is larger
  QSize Size;       // the thumbnail's own size
  QString Failure;  // what GO would say instead, as its message box words it
};

// Renders the preview of a file: reads the disk and decodes, so never on the window's thread.
TPreviewResult MakePreview(const QByteArray& path, const TRunSettings& settings);

class TPreview : public QObject {
  Q_OBJECT
 public:
  explicit TPreview(QWidget* owner);
  // Waits for renders under way, whose results are then dropped.
  ~TPreview() override;

  // Shows the preview of path beside the given area of the screen (to its right, or to its left
  // where the screen has no room), level with its top: at once the path with a note that the
  // preview is being made, then the result. A newer request always wins over an older one whose
  // result comes late.
  void Show(const QByteArray& path, const TRunSettings& settings, const QRect& beside);
  // Makes the preview shown afresh, as after a change of the settings.
  void Refresh(const TRunSettings& settings);
  void Hide();
  bool IsShown() const;
  // The path shown, while shown.
  QByteArray Path() const { return path_; }

  // The preview window and its parts.
  QFrame& Window() const { return *window_; }
  QLabel& PathLabel() const { return *pathLabel_; }
  QLabel& Picture() const { return *picture_; }
  QLabel& Caption() const { return *caption_; }

 signals:
  // A result is on the screen.
  void Shown(const QByteArray& path);

 private:
  void Present(uint64_t request, const QByteArray& path, const TPreviewResult& result);
  void Place();

  QFrame* window_;
  QLabel* pathLabel_;
  QLabel* picture_;
  QLabel* caption_;
  QByteArray path_;
  QRect beside_;
  uint64_t request_ = 0;
  // The newest request, read by renders that have not begun, which then need not begin.
  std::shared_ptr<std::atomic<uint64_t>> newest_ = std::make_shared<std::atomic<uint64_t>>(0);
  // Declared last, so that it is destroyed first: its destructor waits for renders under way.
  QThreadPool renderer_;
};

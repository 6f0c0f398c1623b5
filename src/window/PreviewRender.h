// The one place where the window asks the engine for a thumbnail in memory.
#pragma once

#include <cstdint>
#include <filesystem>

#include <QByteArray>

#include "Graphics.h"
#include "JPEGResizer.h"

// What a run makes a thumbnail with, as the window's controls hold it.
struct TRunSettings {
  int32_t Size = 0;
  int32_t Padding = 0;
  TColor Background = clWhite;
  TColor Border = clSilver;
  int32_t BorderWidth = 0;
  bool KeepOriginal = false;

  // The engine's settings of a thumbnail: the picture fitted by its longer side, as GO does.
  TThumbnailSettings Thumbnail() const {
    return TThumbnailSettings{Size, Padding, fitLongerSide, Background, Border, BorderWidth};
  }
};

// The JPEG bytes that GO would write in place of the file, made in memory; nothing is written.
// Raises what GO would raise for the file. Safe to call on any thread.
QByteArray RenderThumbnailJpeg(const std::filesystem::path& path, const TRunSettings& settings);

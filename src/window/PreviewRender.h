// The one place where the window asks the engine for a thumbnail in memory.
#pragma once

#include <cstdint>
#include <filesystem>

#include <QByteArray>
#include <QImage>

#include "Graphics.h"
#include "JPEGResizer.h"

// What a run makes a thumbnail with, as the window's controls hold it.
struct TRunSettings {
  int32_t Size = 0;
  int32_t Padding = 0;
  TColor Background = clWhite;
  TColor Border = clSilver;
  int32_t BorderWidth = 0;
  bool KeepOriginal = false;  // only where it applies (ReplacesInPlace)
  TOutputFormat Format = TOutputFormat::Same;
  std::optional<int32_t> Quality = std::nullopt;
  TDestination Destination = {};

  // The engine's settings of a thumbnail: the picture fitted by its longer side, as GO does.
  TThumbnailSettings Thumbnail() const {
    return TThumbnailSettings{Size,   Padding,     fitLongerSide, Background,
                              Border, BorderWidth, Format,        Quality};
  }
};

// The bytes that GO would write in place of the file (a JPEG's, for a JPEG photograph), made in
// memory; nothing is written.
// Raises what GO would raise for the file. Safe to call on any thread.
QByteArray RenderThumbnailJpeg(const std::filesystem::path& path, const TRunSettings& settings);

// The thumbnail that GO would write for the file, in the run's format, made in memory and decoded
// again as a viewer would show that file; nothing is written. Raises what GO would raise.
QImage RenderThumbnailImage(const std::filesystem::path& path, const TRunSettings& settings);

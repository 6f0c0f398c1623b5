// The one place where the window asks the engine for a thumbnail in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <QByteArray>
#include <QImage>

#include "BatchRun.h"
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
  std::vector<TThumbnailSize> Sizes = {};  // none for the Size square
  TFit Fit = TFit::Pad;
  bool KeepDates = false;

  // The engine's settings of a thumbnail, as GO makes it: its sizes and fit, colours and format.
  TThumbnailSettings Thumbnail() const {
    TThumbnailSettings settings;
    settings.Size = Size;
    settings.Sizes = Sizes;
    settings.Padding = Padding;
    settings.Fit = Fit;
    settings.Background = Background;
    settings.BorderColor = Border;
    settings.BorderWidth = BorderWidth;
    settings.Format = Format;
    settings.Quality = Quality;
    return settings;
  }
  // What GO hands the batch; the jobs and the memory are the engine's own.
  TBatchOptions BatchOptions() const {
    TBatchOptions options;
    options.Settings = Thumbnail();
    options.Destination = Destination;
    options.KeepOriginal = KeepOriginal;
    options.KeepDates = KeepDates;
    return options;
  }
};

// Both render the first of the run's sizes alone, from a decode at the scale it needs, however
// many GO makes: a preview shows what GO writes first, and stays as fast as one size.

// The bytes that GO would write in place of the file (a JPEG's, for a JPEG photograph), made in
// memory; nothing is written.
// Raises what GO would raise for the file. Safe to call on any thread.
QByteArray RenderThumbnailJpeg(const std::filesystem::path& path, const TRunSettings& settings);

// The thumbnail that GO would write for the file, in the run's format, made in memory and decoded
// again as a viewer would show that file; nothing is written. Raises what GO would raise.
QImage RenderThumbnailImage(const std::filesystem::path& path, const TRunSettings& settings);

// The engine's one entry for a file: a photograph replaced by its thumbnail in place, or its
// thumbnail written beside it under the first free numbered name.
#pragma once

#include <cstdint>
#include <filesystem>

#include "JPEGResizer.h"

// Replaces (or, with overwrite false, writes beside) dest with the square thumbnail of source, in
// source's own format.
void CreateThumbnail(const std::filesystem::path& source, const std::filesystem::path& dest,
                     int32_t Size, int32_t Padding, TFitMode FitMode, TColor Background,
                     TColor BorderColor, int32_t BorderWidth, bool Overwrite);

// The thumbnails that can be made at all: the least and the most a thumbnail can be, in memory and
// in each format a run writes, and the room its padding leaves for the picture. All of it is known
// from the settings alone, so a run is refused for it before its first file is read; the road of
// one file (MakeThumbnail, CreateThumbnail) keeps raising its own words for the same settings.
#pragma once

#include <optional>

#include "JPEGResizer.h"
#include "Text.h"

// Why the settings can make no thumbnail of any photograph, as the user's text, naming the choice
// and the limit it is past; nothing when they can. Each of the run's sizes (SizesOf) is judged in
// order, and the first that cannot be made is named: a side below 1 pixel; a thumbnail larger
// than a picture in memory may be, or than the format written can hold and be read back in (with
// each photograph's own format, only what no format can); a padding that leaves no picture, or
// that makes the picture larger than memory holds.
std::optional<TText> SettingsProblem(const TThumbnailSettings& settings);

// Thumbwell knows its own thumbnails: every thumbnail made in place is recorded in the journal
// with the choices that made it, so that a file listed again after a run is known for a thumbnail
// and never made into a thumbnail of a thumbnail.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "JPEGResizer.h"
#include "Journal.h"

// The digest of every choice that decides a thumbnail's bytes: its sizes, padding, fit,
// colours, border, format and quality.
TDigest ChoicesDigest(const TThumbnailSettings& settings);

// The record of the thumbnail that bytes are, when they are byte for byte one that a run made in
// place; only bytes of a recorded thumbnail's length are hashed.
std::optional<TMadeRecord> MadeEarlier(std::span<const uint8_t> bytes,
                                       const TMadeThumbnails& journal);
// The same for the file at path (read only when it has such a length); nothing for a file that
// cannot be read.
std::optional<TMadeRecord> MadeEarlier(const std::filesystem::path& path,
                                       const TMadeThumbnails& journal);

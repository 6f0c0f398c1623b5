// Thumbwell knows its own thumbnails: every thumbnail made in place is recorded in the journal
// with the choices that made it, so that a file listed again after a run is known for a thumbnail
// and never made into a thumbnail of a thumbnail.
#pragma once

#include <filesystem>
#include <optional>
#include <span>

#include "JPEGResizer.h"
#include "Journal.h"

// The digest of every choice that decides the bytes of a thumbnail written in format: its sizes,
// padding, fit, colours, border, and the quality that format is written at. Choices that write the
// same bytes share it: each photograph's own format and that format named, no quality and the
// format's default, any quality for a lossless format.
TDigest ChoicesDigest(const TThumbnailSettings& settings, TImageFormat written);

// The record of the thumbnail that bytes are, when they are byte for byte one that a run made in
// place; only bytes of a recorded thumbnail's length are hashed.
std::optional<TMadeRecord> MadeEarlier(std::span<const uint8_t> bytes,
                                       const TMadeThumbnails& journal);

// What the journal knows of a listed file that is a thumbnail an earlier run made in place.
struct TMadeEarlier {
  TDigest Thumbnail{};        // the file's digest
  TImageFormat Format = TImageFormat::Jpeg;  // what its bytes are
  TDigest Choices{};          // the digest of the choices that made it
  bool OriginalKept = false;  // an original was kept for it, and a file stands at the copy's name
};

// What the journal knows of the file at path that holds bytes (only bytes of a recorded
// thumbnail's length are hashed); nothing for a photograph.
std::optional<TMadeEarlier> KnownThumbnail(const std::filesystem::path& path,
                                           std::span<const uint8_t> bytes,
                                           const TMadeThumbnails& journal);
// The same, reading the file at path (only when it has such a length); nothing for a file that
// cannot be read.
std::optional<TMadeEarlier> KnownThumbnail(const std::filesystem::path& path,
                                           const TMadeThumbnails& journal);

// Whether a choice of how a thumbnail looks in settings differs from those that made it.
bool MadeWithOtherChoices(const TMadeEarlier& known, const TThumbnailSettings& settings);
// Whether a run with settings makes such a file again: from its kept original, when it was made
// with other choices. Otherwise a run passes over it, so that it never makes a thumbnail of a
// thumbnail.
bool MadeAgainFromOriginal(const TMadeEarlier& known, const TThumbnailSettings& settings);

// The photograph whose kept original the file at path is, when its name is that photograph's copy
// name (a_orig.jpg beside a.jpg), the photograph's name holds a thumbnail the journal knows, and
// the journal pairs that thumbnail with bytes as its original. Only such names are hashed.
std::optional<std::filesystem::path> KeptOriginalFor(const std::filesystem::path& path,
                                                     std::span<const uint8_t> bytes,
                                                     const TMadeThumbnails& journal);

// What a run says of a listed file that is the original kept for photo: it is left as it is.
TText KeptOriginalText(const std::filesystem::path& photo);

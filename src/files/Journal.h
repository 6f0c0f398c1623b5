// The record of the originals this user's runs kept. A run that keeps an original writes, before
// it replaces the photograph, one line: the SHA-256 of the thumbnail it is about to write at the
// photograph's name and the SHA-256 of the original it kept beside it. Putting an original back
// needs that proof, so that nothing but the thumbnail this program made is ever replaced, and by
// nothing but the original it kept for it.
//
// The journal lives in the user's state folder ($XDG_STATE_HOME/thumbwell, else
// ~/.local/state/thumbwell), never beside the photographs, so it works on every file system the
// photographs may be on. Lines are only ever appended, each in one write under an exclusive lock,
// so runs in several processes at once keep every line whole.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <set>
#include <span>
#include <utility>

using TDigest = std::array<uint8_t, 32>;

TDigest Sha256(std::span<const uint8_t> bytes);

// One thumbnail made at a photograph's name, with the original kept beside it.
struct TKeptRecord {
  TDigest Thumbnail{};
  TDigest Original{};
  friend auto operator<=>(const TKeptRecord&, const TKeptRecord&) = default;
};

// The journal's file for this user.
std::filesystem::path KeptOriginalsJournal();

// Appends the record, naming the photograph for a reader, and flushes it to disk. Raises "Cannot
// create file "<journal>". <reason>" when it cannot be written.
void RecordKeptOriginal(const TKeptRecord& record, const std::filesystem::path& photo);

// The journal as read once, for a restore of many files.
class TKeptOriginals {
 public:
  // An absent journal holds nothing. Raises "Cannot open file "<journal>". <reason>" when it
  // cannot be read.
  static TKeptOriginals Load();

  bool HoldsThumbnail(const TDigest& thumbnail) const;
  bool Holds(const TKeptRecord& record) const;

 private:
  std::set<TKeptRecord> records_;
  std::set<TDigest> thumbnails_;
};

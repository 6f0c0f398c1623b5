// The record of the thumbnails this user's runs made in place and of the originals they kept. A run
// that keeps an original writes, before it replaces the photograph, one line: the SHA-256 of the
// thumbnail it is about to write at the photograph's name and the SHA-256 of the original it kept
// beside it. Putting an original back needs that proof, so that nothing but the thumbnail this
// program made is ever replaced, and by nothing but the original it kept for it. Every thumbnail
// made in place, its original kept or not, is also recorded with its length and the digest of the
// choices that made it, so that a later run knows it for a thumbnail rather than a photograph.
//
// The journal lives in the user's state folder ($XDG_STATE_HOME/thumbwell, else
// ~/.local/state/thumbwell), never beside the photographs, so it works on every file system the
// photographs may be on. Lines are appended, each in one write under an exclusive lock, so runs in
// several processes at once keep every line whole; only once it grows large is the journal
// rewritten without the records that no longer stand (CompactJournal).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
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

// One thumbnail made in place: its digest, its length, and the digest of the choices that made it.
struct TMadeRecord {
  TDigest Thumbnail{};
  uint64_t Bytes = 0;
  TDigest Choices{};
  friend bool operator==(const TMadeRecord&, const TMadeRecord&) = default;
};

// Appends the record, naming the photograph for a reader, and flushes it to disk; with made, the
// record of the thumbnail made too, in the same write, so that a thumbnail whose original is kept
// is always known for one. Raises "Cannot create file "<journal>". <reason>" when it cannot be
// written.
void RecordKeptOriginal(const TKeptRecord& record, const std::filesystem::path& photo,
                        const std::optional<TMadeRecord>& made = std::nullopt);

// One kept original's record for RecordKeptOriginals: what RecordKeptOriginal takes.
struct TKeptEntry {
  TKeptRecord Record;
  std::filesystem::path Photo;
  std::optional<TMadeRecord> Made;
};

// RecordKeptOriginal for several photographs at once: one write, one flush.
void RecordKeptOriginals(std::span<const TKeptEntry> entries);

// Appends the record of a thumbnail made at photo. Flushed to disk only when asked: a record lost
// to a crash only lets a later run take that thumbnail for a photograph, as it did before there
// were records. Raises as RecordKeptOriginal does.
void RecordMadeThumbnail(const TMadeRecord& record, const std::filesystem::path& photo, bool flush);

// RecordMadeThumbnail, unflushed, for several thumbnails in one write.
void RecordMadeThumbnails(std::span<const std::pair<TMadeRecord, std::filesystem::path>> made);

// Appends that the thumbnail was put back by its original, so that its records may go. Never
// raises: a record that stays only keeps the journal from shrinking.
void RecordPutBack(const TDigest& thumbnail, const std::filesystem::path& photo);

// The thumbnails the journal knows, as read once.
class TMadeThumbnails {
 public:
  // An absent or unreadable journal knows none.
  static TMadeThumbnails Load();
  // Whether any recorded thumbnail is this long: only such files need hashing.
  bool HoldsLength(uint64_t bytes) const;
  // The newest record of the thumbnail, unless it was put back since.
  std::optional<TMadeRecord> Find(const TDigest& thumbnail) const;
  // Whether an original was kept for the thumbnail, and not put back since.
  bool HoldsKeptThumbnail(const TDigest& thumbnail) const;
  // Whether the record is the proof of an original kept for the thumbnail, not put back since.
  bool HoldsKept(const TKeptRecord& record) const;

 private:
  std::map<TDigest, std::map<std::string, TMadeRecord>> records_;  // by photograph
  std::set<uint64_t> lengths_;
  std::map<TDigest, std::map<std::string, TDigest>> kept_;  // originals, by photograph
};

// Keeps the journal bounded: once it is larger than largerThan bytes, rewrites it without the
// records of thumbnails put back and of those whose photograph's name no longer holds a file of
// the thumbnail's length (a kept original's record once its photograph's name holds nothing).
// Safe against other processes appending meanwhile: appenders and the rewrite hold one lock (a
// file of its own beside the journal), and the rewrite replaces the journal by a rename. Never
// raises; false when it could not be rewritten.
bool CompactJournal(uint64_t largerThan);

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

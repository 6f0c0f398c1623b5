// The journal's lines, digests in lower-case hex, the photograph's path with control bytes and
// backslashes written as \xNN, so that a line is always one line:
//   "kept <thumbnail digest> <original digest> <photograph>\n"   an original kept beside it
//   "made <thumbnail digest> <length> <choices digest> <photograph>\n"   a thumbnail made in place
//   "gone <thumbnail digest> <photograph>\n"   that thumbnail was put back by its original
// Lines that do not read so are passed over.
#include "Journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "SysCalls.h"
#include "SysUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr char kLineTag[] = "kept ";
constexpr std::size_t kDigestHex = 64;

[[noreturn]] void RaiseCreate(const fs::path& path, int error) {
  throw Exception(CannotCreate(path, SysErrorReason(error)));
}

std::string Hex(const TDigest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

bool FromHex(std::string_view text, TDigest& digest) {
  if (text.size() != kDigestHex) return false;
  const auto digit = [](char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
  };
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const int high = digit(text[2 * i]);
    const int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    digest[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

std::string Escaped(const std::string& path) {
  std::string text;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '\\') {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02x", byte);
      text += escape;
    } else {
      text += c;
    }
  }
  return text;
}

// The user's state folder: $XDG_STATE_HOME when it is an absolute path, else ~/.local/state.
fs::path StateHome() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return state;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home) / ".local" / "state";
  }
  if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir != nullptr) {
    return fs::path(user->pw_dir) / ".local" / "state";
  }
  return fs::path("/");
}

// Makes the folder and any missing parent, private to the user as the state folder should be.
bool MakeFolders(const fs::path& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode) || (errno = ENOTDIR, false);
  if (errno != ENOENT) return false;
  if (folder.has_parent_path() && folder.parent_path() != folder &&
      !MakeFolders(folder.parent_path())) {
    return false;
  }
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

TDigest Sha256(std::span<const uint8_t> bytes) {
  TDigest digest{};
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
      length != digest.size()) {
    RaiseOutOfResources();
  }
  return digest;
}

fs::path KeptOriginalsJournal() {
  return StateHome() / "thumbwell" / "kept-originals";
}

namespace {

// The lock every writer of the journal holds, appenders and the rewrite alike: a file of its own
// beside it, so that a rewrite, which puts a new file at the journal's name, never leaves an
// appender holding the lock of a file that has no name any more. Released when closed.
// What a record is: a restore's proof, written through the file calls every step of a run goes
// through (a disk's failure fails the file it is for) and flushed; or a hint that a thumbnail was
// made or put back, whose loss only makes a later run know less, written past them unflushed.
enum class TRecord { Proof, Hint };

int OpenAt(TRecord record, int folder, const char* name, int flags, mode_t mode) {
  return record == TRecord::Proof ? SysOpenAt(folder, name, flags, mode)
                                  : ::openat(folder, name, flags, mode);
}

TFd LockJournal(const fs::path& journal, int folder, TRecord record = TRecord::Proof) {
  const std::string name = "." + journal.filename().string() + ".lock";
  TFd lock(OpenAt(record, folder, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!lock.Valid()) RaiseCreate(journal, errno);
  while (::flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) RaiseCreate(journal, errno);
  }
  return lock;
}

// The journal open for appending.
TFd OpenJournal(const fs::path& journal, int folder, TRecord record = TRecord::Proof) {
  TFd fd(OpenAt(record, folder, journal.filename().c_str(),
                O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) RaiseCreate(journal, errno);
  return fd;
}

// Appends lines in one write under the lock, so that they are never interleaved with another
// process's; a proof is flushed, a hint when asked.
void AppendToJournal(std::string lines, TRecord record, bool flush) {
  const fs::path journal = KeptOriginalsJournal();
  if (!MakeFolders(journal.parent_path())) RaiseCreate(journal, errno);
  const TFd folder =
      record == TRecord::Proof
          ? OpenFolderOf(journal)
          : TFd(::open(journal.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) RaiseCreate(journal, errno);
  const bool existed =
      ::faccessat(folder.Get(), journal.filename().c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  const TFd lock = LockJournal(journal, folder.Get(), record);
  TFd fd = OpenJournal(journal, folder.Get(), record);
  // A part line that an earlier failure could not cut off is ended first, so that it cannot
  // swallow this record.
  struct stat before;
  char last = '\n';
  if (::fstat(fd.Get(), &before) != 0) RaiseCreate(journal, errno);
  if (before.st_size > 0 && ::pread(fd.Get(), &last, 1, before.st_size - 1) != 1) {
    RaiseCreate(journal, errno);
  }
  if (last != '\n') lines.insert(lines.begin(), '\n');
  const ssize_t written = record == TRecord::Proof ? SysWrite(fd.Get(), lines.data(), lines.size())
                                                   : ::write(fd.Get(), lines.data(), lines.size());
  if (written != static_cast<ssize_t>(lines.size())) {
    const int error = written < 0 ? errno : ENOSPC;
    // A part of a line would join the next one: it is cut off again.
    struct stat st;
    if (written > 0 && ::fstat(fd.Get(), &st) == 0) {
      // Should even this fail, the next record ends the part line before it is written.
      if (::ftruncate(fd.Get(), st.st_size - written) != 0) errno = 0;
    }
    RaiseCreate(journal, error);
  }
  flush = flush || record == TRecord::Proof;
  if (flush && (record == TRecord::Proof ? SysFsync(fd.Get()) : ::fsync(fd.Get())) != 0) {
    RaiseCreate(journal, errno);
  }
  if (fd.Close() != 0) RaiseCreate(journal, errno);
  if (flush && !existed && !FlushFolder(folder.Get())) RaiseCreate(journal, errno);
}

std::string Unescaped(std::string_view text) {
  std::string path;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      };
      const int high = digit(text[i + 2]);
      const int low = digit(text[i + 3]);
      if (high >= 0 && low >= 0) {
        path += static_cast<char>(high << 4 | low);
        i += 3;
        continue;
      }
    }
    path += text[i];
  }
  return path;
}

// One line of the journal, read.
struct TLine {
  enum TKind { Kept, Made, Gone, Other };
  TKind Kind = Other;
  TKeptRecord KeptRecord;
  TMadeRecord MadeRecord;
  std::string Photo;
};

bool ReadNumber(std::string_view text, uint64_t& number) {
  if (text.empty() || text.size() > 19) return false;
  number = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return true;
}

TLine ReadLine(std::string_view line) {
  TLine read;
  const auto field = [&line]() {
    const std::size_t space = line.find(' ');
    const std::string_view first = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    return first;
  };
  const std::string_view tag = field();
  if (tag == "kept") {
    if (FromHex(field(), read.KeptRecord.Thumbnail) && FromHex(field(), read.KeptRecord.Original)) {
      read.Kind = TLine::Kept;
      read.Photo = Unescaped(line);
    }
  } else if (tag == "made") {
    if (FromHex(field(), read.MadeRecord.Thumbnail) && ReadNumber(field(), read.MadeRecord.Bytes) &&
        FromHex(field(), read.MadeRecord.Choices) && !line.empty()) {
      read.Kind = TLine::Made;
      read.Photo = Unescaped(line);
    }
  } else if (tag == "gone") {
    if (FromHex(field(), read.MadeRecord.Thumbnail) && !line.empty()) {
      read.Kind = TLine::Gone;
      read.Photo = Unescaped(line);
    }
  }
  return read;
}

// Every line of the journal's text, with the text of each.
template <class Visit>
void EachLine(std::string_view text, const Visit& visit) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    visit(line, ReadLine(line));
  }
}

}  // namespace

namespace {

std::string MadeLine(const TMadeRecord& record, const fs::path& photo) {
  return "made " + Hex(record.Thumbnail) + ' ' + std::to_string(record.Bytes) + ' ' +
         Hex(record.Choices) + ' ' + Escaped(fs::absolute(photo).string()) + '\n';
}

}  // namespace

std::string KeptLines(const TKeptRecord& record, const fs::path& photo,
                      const std::optional<TMadeRecord>& made) {
  return kLineTag + Hex(record.Thumbnail) + ' ' + Hex(record.Original) + ' ' +
         Escaped(fs::absolute(photo).string()) + '\n' +
         (made ? MadeLine(*made, photo) : std::string());
}

void RecordKeptOriginal(const TKeptRecord& record, const fs::path& photo,
                        const std::optional<TMadeRecord>& made) {
  AppendToJournal(KeptLines(record, photo, made), TRecord::Proof, true);
}

void RecordKeptOriginals(std::span<const TKeptEntry> entries) {
  if (entries.empty()) return;
  std::string lines;
  for (const TKeptEntry& entry : entries) lines += KeptLines(entry.Record, entry.Photo, entry.Made);
  AppendToJournal(std::move(lines), TRecord::Proof, true);
}

void RecordMadeThumbnail(const TMadeRecord& record, const fs::path& photo, bool flush) {
  AppendToJournal(MadeLine(record, photo), TRecord::Hint, flush);
}

void RecordMadeThumbnails(std::span<const std::pair<TMadeRecord, fs::path>> made) {
  if (made.empty()) return;
  std::string lines;
  for (const auto& [record, photo] : made) lines += MadeLine(record, photo);
  AppendToJournal(std::move(lines), TRecord::Hint, false);
}

void RecordPutBack(const TDigest& thumbnail, const fs::path& photo) {
  try {
    AppendToJournal("gone " + Hex(thumbnail) + ' ' + Escaped(fs::absolute(photo).string()) + '\n',
                    TRecord::Hint, false);
  } catch (const Exception&) {
  }
}

TMadeThumbnails TMadeThumbnails::Load() {
  TMadeThumbnails made;
  // Read past the file calls of a run, as the hints are written: what a run knows of its earlier
  // thumbnails is no step of its own.
  const TFd fd(::open(KeptOriginalsJournal().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!fd.Valid() || ::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxSourceBytes) {
    return made;
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  if (::pread(fd.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
    return made;
  }
  const auto forget = [](auto& records, const TDigest& thumbnail, const std::string& photo) {
    const auto found = records.find(thumbnail);
    if (found != records.end()) {
      found->second.erase(photo);
      if (found->second.empty()) records.erase(found);
    }
  };
  EachLine(text, [&](std::string_view, const TLine& line) {
    if (line.Kind == TLine::Made) {
      made.records_[line.MadeRecord.Thumbnail][line.Photo] = line.MadeRecord;
    } else if (line.Kind == TLine::Kept) {
      made.kept_[line.KeptRecord.Thumbnail][line.Photo] = line.KeptRecord.Original;
    } else if (line.Kind == TLine::Gone) {
      forget(made.records_, line.MadeRecord.Thumbnail, line.Photo);
      forget(made.kept_, line.MadeRecord.Thumbnail, line.Photo);
    }
  });
  for (const auto& [digest, photos] : made.records_) {
    for (const auto& [photo, record] : photos) made.lengths_.insert(record.Bytes);
  }
  return made;
}

bool TMadeThumbnails::HoldsLength(uint64_t bytes) const {
  return lengths_.contains(bytes);
}

std::optional<TMadeRecord> TMadeThumbnails::Find(const TDigest& thumbnail) const {
  const auto found = records_.find(thumbnail);
  if (found == records_.end()) return std::nullopt;
  return found->second.rbegin()->second;
}

bool TMadeThumbnails::HoldsKeptThumbnail(const TDigest& thumbnail) const {
  return kept_.contains(thumbnail);
}

bool TMadeThumbnails::HoldsKept(const TKeptRecord& record) const {
  const auto found = kept_.find(record.Thumbnail);
  return found != kept_.end() &&
         std::ranges::any_of(found->second,
                             [&](const auto& photo) { return photo.second == record.Original; });
}

bool CompactJournal(uint64_t largerThan) {
  try {
    const fs::path journal = KeptOriginalsJournal();
    struct stat st;
    if (::stat(journal.c_str(), &st) != 0 || static_cast<uint64_t>(st.st_size) <= largerThan) {
      return true;
    }
    const TFd folder = OpenFolderOf(journal);
    if (!folder.Valid()) return false;
    const TFd lock = LockJournal(journal, folder.Get());
    const TFd fd = OpenJournal(journal, folder.Get());
    struct stat held;
    if (::fstat(fd.Get(), &held) != 0) return false;
    std::string text(static_cast<std::size_t>(held.st_size), '\0');
    if (::pread(fd.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      return false;
    }
    // What was put back, then which records still stand for a file at their photograph's name.
    std::set<std::pair<TDigest, std::string>> putBack;
    EachLine(text, [&](std::string_view, const TLine& line) {
      if (line.Kind == TLine::Gone) putBack.insert({line.MadeRecord.Thumbnail, line.Photo});
    });
    // A listed link's records name the link: what it leads to decides.
    const auto holds = [](const std::string& photo, std::optional<uint64_t> bytes) {
      struct stat there;
      return ::stat(photo.c_str(), &there) == 0 && S_ISREG(there.st_mode) &&
             (!bytes || static_cast<uint64_t>(there.st_size) == *bytes);
    };
    std::string kept;
    EachLine(text, [&](std::string_view raw, const TLine& line) {
      bool keep = false;
      if (line.Kind == TLine::Made) {
        keep = !putBack.contains({line.MadeRecord.Thumbnail, line.Photo}) &&
               holds(line.Photo, line.MadeRecord.Bytes);
      } else if (line.Kind == TLine::Kept) {
        keep = !putBack.contains({line.KeptRecord.Thumbnail, line.Photo}) &&
               holds(line.Photo, std::nullopt);
      }
      if (keep) {
        kept += raw;
        kept += '\n';
      }
    });
    // The new journal is written whole beside the old one, then renamed over it, all under the
    // lock.
    const std::string temporary = "." + journal.filename().string() + ".compacting";
    TFd next(SysOpenAt(folder.Get(), temporary.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!next.Valid()) return false;
    const bool written =
        SysWrite(next.Get(), kept.data(), kept.size()) == static_cast<ssize_t>(kept.size()) &&
        SysFsync(next.Get()) == 0 && next.Close() == 0 &&
        ::renameat(folder.Get(), temporary.c_str(), folder.Get(), journal.filename().c_str()) == 0;
    if (!written) {
      ::unlinkat(folder.Get(), temporary.c_str(), 0);
      return false;
    }
    return FlushFolder(folder.Get());
  } catch (const Exception&) {
    return false;
  }
}

TKeptOriginals TKeptOriginals::Load() {
  TKeptOriginals kept;
  const fs::path journal = KeptOriginalsJournal();
  struct stat st;
  if (::stat(journal.c_str(), &st) != 0 && errno == ENOENT) return kept;
  const TLoadedFile file = ReadWholeFile(journal);
  const std::string_view text(reinterpret_cast<const char*>(file.Bytes.Begin()), file.Bytes.Size);
  const std::size_t tag = sizeof kLineTag - 1;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    at = end + 1;
    TKeptRecord record;
    if (line.size() < tag + 2 * kDigestHex + 1 || line.substr(0, tag) != kLineTag ||
        line[tag + kDigestHex] != ' ' || !FromHex(line.substr(tag, kDigestHex), record.Thumbnail) ||
        !FromHex(line.substr(tag + kDigestHex + 1, kDigestHex), record.Original)) {
      continue;
    }
    kept.records_.insert(record);
    kept.thumbnails_.insert(record.Thumbnail);
  }
  return kept;
}

bool TKeptOriginals::HoldsThumbnail(const TDigest& thumbnail) const {
  return thumbnails_.contains(thumbnail);
}

bool TKeptOriginals::Holds(const TKeptRecord& record) const {
  return records_.contains(record);
}

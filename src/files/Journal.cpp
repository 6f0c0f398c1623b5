// Each line of the journal: "kept <thumbnail digest> <original digest> <photograph>\n", digests in
// lower-case hex, the photograph's path with control bytes and backslashes written as \xNN, so that
// a line is always one line. Lines that do not read so are passed over.
#include "Journal.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <openssl/evp.h>
#include <pwd.h>
#include <string>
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

void RecordKeptOriginal(const TKeptRecord& record, const fs::path& photo) {
  const fs::path journal = KeptOriginalsJournal();
  if (!MakeFolders(journal.parent_path())) RaiseCreate(journal, errno);
  const TFd folder = OpenFolderOf(journal);
  if (!folder.Valid()) RaiseCreate(journal, errno);
  const bool existed =
      ::faccessat(folder.Get(), journal.filename().c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
  TFd fd(SysOpenAt(folder.Get(), journal.filename().c_str(),
                   O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.Valid()) RaiseCreate(journal, errno);
  std::string line = kLineTag + Hex(record.Thumbnail) + ' ' + Hex(record.Original) + ' ' +
                     Escaped(fs::absolute(photo).string()) + '\n';
  // One write under the lock: a line is never interleaved with another process's.
  if (::flock(fd.Get(), LOCK_EX) != 0) RaiseCreate(journal, errno);
  // A part line that an earlier failure could not cut off is ended first, so that it cannot
  // swallow this record.
  struct stat before;
  char last = '\n';
  if (::fstat(fd.Get(), &before) != 0) RaiseCreate(journal, errno);
  if (before.st_size > 0 && ::pread(fd.Get(), &last, 1, before.st_size - 1) != 1) {
    RaiseCreate(journal, errno);
  }
  if (last != '\n') line.insert(line.begin(), '\n');
  const ssize_t written = SysWrite(fd.Get(), line.data(), line.size());
  if (written != static_cast<ssize_t>(line.size())) {
    const int error = written < 0 ? errno : ENOSPC;
    // A part of a line would join the next one: it is cut off again.
    struct stat st;
    if (written > 0 && ::fstat(fd.Get(), &st) == 0) {
      // Should even this fail, the next record ends the part line before it is written.
      if (::ftruncate(fd.Get(), st.st_size - written) != 0) errno = 0;
    }
    RaiseCreate(journal, error);
  }
  if (SysFsync(fd.Get()) != 0) RaiseCreate(journal, errno);
  if (fd.Close() != 0) RaiseCreate(journal, errno);
  if (!existed && !FlushFolder(folder.Get())) RaiseCreate(journal, errno);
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

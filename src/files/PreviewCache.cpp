// The freedesktop thumbnail cache, read only as far as needed to prove an entry is a preview of one
// file: its URI (escaped as GLib's g_filename_to_uri escapes it), the MD5 name, and the PNG text
// chunks of the entry before its image data. Folders and entries are reached through descriptors,
// never by following a symbolic link of the cache's own; every failure only means "not removed".
#include "PreviewCache.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <openssl/evp.h>
#include <pwd.h>
#include <span>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Files.h"
#include "SysCalls.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kSizeFolders[] = {"normal", "large", "x-large", "xx-large"};
constexpr char kFailFolder[] = "fail";
constexpr std::string_view kUriKey = "Thumb::URI";
// Text chunks come before the image data in these files; a preview's whole header fits in this.
constexpr std::size_t kMaxPrefixBytes = std::size_t{64} * 1024;
constexpr uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::size_t kChunkHeaderBytes = 8;  // length and type
constexpr std::size_t kChunkCrcBytes = 4;
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFF;

// The bytes g_filename_to_uri leaves as they are in a path; every other byte becomes %XX.
bool KeptInUri(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
    return true;
  return byte != '\0' && std::strchr("-._~!$&'()*+,=:@/", byte) != nullptr;
}

// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache; empty when there is no home.
fs::path CacheHome() {
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && cache[0] == '/') {
    return cache;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return fs::path(home) / ".cache";
  }
  // getpwuid_r, since runs forget previews from several threads at once.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* user = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &user) == 0 &&
      user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
    return fs::path(user->pw_dir) / ".cache";
  }
  return {};
}

// The name of a URI's entry in each cache folder: its MD5 in lowercase hex and ".png"; empty when
// the digest cannot be made (MD5 refused by a FIPS-only library).
std::string EntryName(const std::string& uri) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_Digest(uri.data(), uri.size(), digest.data(), &length, EVP_md5(), nullptr) != 1 ||
      length != 16) {
    return {};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (unsigned int i = 0; i < length; ++i) {
    name += kDigits[digest[i] >> 4];
    name += kDigits[digest[i] & 15];
  }
  return name + ".png";
}

// The path as a file manager shows it: absolute against the working folder and lexically
// normalised, symbolic links kept. Empty when the working folder is unknown.
fs::path ShownPath(const fs::path& path) {
  std::error_code error;
  const fs::path absolute = path.is_absolute() ? path : fs::current_path(error) / path;
  if (error) return {};
  fs::path normal = absolute.lexically_normal();
  if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
  return normal;
}

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

// The key of a tEXt or iTXt chunk's data and what follows its terminating zero; false when the
// data has no terminated key.
bool SplitKey(std::span<const uint8_t> data, std::string_view& key,
              std::span<const uint8_t>& rest) {
  const auto* zero = static_cast<const uint8_t*>(std::memchr(data.data(), 0, data.size()));
  if (zero == nullptr) return false;
  const std::size_t keyLength = static_cast<std::size_t>(zero - data.data());
  key = std::string_view(reinterpret_cast<const char*>(data.data()), keyLength);
  rest = data.subspan(keyLength + 1);
  return true;
}

// The Thumb::URI that a text chunk holds: Found with the text, Absent for another key, Unreadable
// for a Thumb::URI whose text cannot be read (compressed, or the chunk malformed).
enum class TUriText { Absent, Found, Unreadable };

TUriText UriOfChunk(std::string_view type, std::span<const uint8_t> data, std::string_view& uri) {
  std::string_view key;
  std::span<const uint8_t> rest;
  if (type == "tEXt") {
    if (!SplitKey(data, key, rest)) return TUriText::Absent;
    if (key != kUriKey) return TUriText::Absent;
  } else if (type == "iTXt") {
    if (!SplitKey(data, key, rest)) return TUriText::Absent;
    if (key != kUriKey) return TUriText::Absent;
    // Compression flag and method, then the language tag and the translated key, each ended by a
    // zero, then the text itself.
    if (rest.size() < 2 || rest[0] != 0) return TUriText::Unreadable;
    rest = rest.subspan(2);
    for (int field = 0; field < 2; ++field) {
      std::string_view skipped;
      if (!SplitKey(rest, skipped, rest)) return TUriText::Unreadable;
    }
  } else {
    return TUriText::Absent;
  }
  uri = std::string_view(reinterpret_cast<const char*>(rest.data()), rest.size());
  return TUriText::Found;
}

// Whether the PNG that prefix begins says it is a preview of the file at uri: at least one
// Thumb::URI before the image data, and every one of them exactly uri. A chunk is read only as far
// as prefix holds it; one that runs past the end ends the walk.
bool IsPreviewOf(std::span<const uint8_t> prefix, std::string_view uri) {
  if (prefix.size() < sizeof kPngSignature ||
      std::memcmp(prefix.data(), kPngSignature, sizeof kPngSignature) != 0) {
    return false;
  }
  bool found = false;
  std::size_t at = sizeof kPngSignature;
  while (prefix.size() - at >= kChunkHeaderBytes) {
    const uint32_t length = BigEndian32(prefix.data() + at);
    const std::string_view type(reinterpret_cast<const char*>(prefix.data() + at + 4), 4);
    if (length > kMaxChunkLength) return false;
    if (type == "IDAT" || type == "IEND") break;
    if (length > prefix.size() - at - kChunkHeaderBytes) break;
    std::string_view text;
    switch (UriOfChunk(type, prefix.subspan(at + kChunkHeaderBytes, length), text)) {
      case TUriText::Absent:
        break;
      case TUriText::Found:
        if (text != uri) return false;
        found = true;
        break;
      case TUriText::Unreadable:
        return false;
    }
    at += kChunkHeaderBytes + length;
    if (prefix.size() - at < kChunkCrcBytes) break;
    at += kChunkCrcBytes;
  }
  return found;
}

// The same state of the same file: another program's change moves at least one of these.
bool SameState(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mode == b.st_mode && a.st_uid == b.st_uid && a.st_nlink == b.st_nlink &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

bool OwnRegularFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

// The first bytes of the open file, at most kMaxPrefixBytes; false on a read error.
bool ReadPrefix(int fd, std::vector<uint8_t>& bytes) {
  bytes.resize(kMaxPrefixBytes);
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = SysRead(fd, bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  bytes.resize(filled);
  return true;
}

// Removes the entry name of folder when it is a regular file of this user whose Thumb::URI is
// uri, and only that very file.
bool RemoveIfPreviewOf(int folder, const std::string& name, const std::string& uri) {
  // Looked at before it is opened, so that a device or a FIFO at the name is never opened.
  struct stat looked;
  if (::fstatat(folder, name.c_str(), &looked, AT_SYMLINK_NOFOLLOW) != 0 ||
      !OwnRegularFile(looked)) {
    return false;
  }
  const TFd file(SysOpenAt(folder, name.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0));
  if (!file.Valid()) return false;
  struct stat opened;
  if (::fstat(file.Get(), &opened) != 0 || !OwnRegularFile(opened) ||
      opened.st_dev != looked.st_dev || opened.st_ino != looked.st_ino) {
    return false;
  }
  std::vector<uint8_t> prefix;
  if (!ReadPrefix(file.Get(), prefix) || !IsPreviewOf(prefix, uri)) return false;
  // Unchanged since it was opened (not rewritten in place while it was read), and still the entry
  // at the name. Between this last look and the unlink, another process of this user could still
  // rename a new file to the name, which would go instead: only a preview that it makes again,
  // since the folder is this user's and only this user's processes (or root's) put files in it.
  struct stat afterRead;
  struct stat atName;
  if (::fstat(file.Get(), &afterRead) != 0 || !SameState(afterRead, opened) ||
      ::fstatat(folder, name.c_str(), &atName, AT_SYMLINK_NOFOLLOW) != 0 ||
      !SameState(atName, afterRead)) {
    return false;
  }
  return ::unlinkat(folder, name.c_str(), 0) == 0;
}

// The folder name of at, itself and not what a symbolic link there names, when it is this user's.
TFd OpenOwnFolder(int at, const char* name) {
  TFd folder(::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (folder.Valid() && (::fstat(folder.Get(), &st) != 0 || st.st_uid != ::geteuid())) {
    folder.Reset();
  }
  return folder;
}

// Visits each folder of the cache that holds entries: the sizes, then every program's failures.
// One at a time, so that a cache with many programs' failure folders holds few descriptors.
void ForEachEntryFolder(int thumbnails, const std::function<void(int folder)>& visit) {
  for (const char* size : kSizeFolders) {
    if (const TFd folder = OpenOwnFolder(thumbnails, size); folder.Valid()) visit(folder.Get());
  }
  const TFd fail = OpenOwnFolder(thumbnails, kFailFolder);
  if (!fail.Valid()) return;
  // fdopendir takes the descriptor it is given; the listing gets one of its own.
  const int listed = ::openat(fail.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return;
  DIR* listing = ::fdopendir(listed);
  if (listing == nullptr) {
    ::close(listed);
    return;
  }
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (const TFd folder = OpenOwnFolder(fail.Get(), entry->d_name); folder.Valid()) {
      visit(folder.Get());
    }
  }
  ::closedir(listing);
}

}  // namespace

std::string PreviewCacheUri(const fs::path& absolutePath) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : absolutePath.native()) {
    const auto byte = static_cast<unsigned char>(c);
    if (KeptInUri(byte)) {
      uri += c;
    } else {
      uri += '%';
      uri += kDigits[byte >> 4];
      uri += kDigits[byte & 15];
    }
  }
  return uri;
}

int ForgetCachedPreviews(const fs::path& path) {
  return ForgetCachedPreviews(std::span<const fs::path>(&path, 1));
}

int ForgetCachedPreviews(std::span<const fs::path> paths) {
  int removed = 0;
  try {
    std::vector<std::string> uris;
    // Each folder's own way through links, found once for all its files (empty when it cannot
    // be found).
    std::map<fs::path, fs::path> resolvedFolders;
    const auto resolvedFolder = [&](const fs::path& folder) -> const fs::path& {
      auto found = resolvedFolders.find(folder);
      if (found == resolvedFolders.end()) {
        std::error_code error;
        fs::path resolved = fs::weakly_canonical(folder, error);
        found = resolvedFolders.emplace(folder, error ? fs::path() : std::move(resolved)).first;
      }
      return found->second;
    };
    for (const fs::path& path : paths) {
      const fs::path shown = ShownPath(path);
      if (shown.empty()) continue;
      // File managers key the path they show; one that came through a link may have been shown
      // under the link's target as well.
      uris.push_back(PreviewCacheUri(shown));
      fs::path resolved;
      struct stat entry;
      if (::lstat(shown.c_str(), &entry) == 0 && !S_ISLNK(entry.st_mode)) {
        const fs::path& folder = resolvedFolder(shown.parent_path());
        if (!folder.empty()) resolved = folder / shown.filename();
      } else {
        std::error_code error;
        resolved = fs::weakly_canonical(shown, error);
        if (error) resolved.clear();
      }
      if (!resolved.empty() && resolved != shown) uris.push_back(PreviewCacheUri(resolved));
    }
    if (uris.empty()) return 0;

    const fs::path cache = CacheHome();
    if (cache.empty()) return 0;
    // The user's own way to the cache may go through links (a ~/.cache elsewhere); inside it,
    // nothing is followed.
    const TFd thumbnails(
        ::open((cache / "thumbnails").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!thumbnails.Valid()) return 0;
    std::vector<std::pair<std::string, std::string>> entries;  // (URI, its entry's name)
    for (const std::string& uri : uris) {
      if (std::string name = EntryName(uri); !name.empty()) entries.emplace_back(uri, name);
    }
    ForEachEntryFolder(thumbnails.Get(), [&](int folder) {
      for (const auto& [uri, name] : entries) {
        if (RemoveIfPreviewOf(folder, name, uri)) ++removed;
      }
    });
  } catch (...) {
    // Out of memory at worst; what was removed stays removed.
  }
  return removed;
}

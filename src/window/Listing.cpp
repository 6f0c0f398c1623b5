#include "Listing.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <utility>
#include <string>
#include <system_error>
#include <vector>

#include <QCollator>
#include <QFile>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

#include "JPEGResizer.h"

namespace fs = std::filesystem;

namespace {

const char kUriListType[] = "text/uri-list";

// The lines of a text/uri-list (RFC 2483: one URI a line, # starts a comment) as local paths.
QList<QByteArray> UriListPaths(const QList<QByteArray>& lines) {
  QList<QByteArray> paths;
  for (const QByteArray& line : lines) {
    const QByteArray uri = line.trimmed();
    if (uri.isEmpty() || uri.startsWith('#')) continue;
    if (std::optional<QByteArray> path = LocalPath(uri)) paths.append(*path);
  }
  return paths;
}

// GNOME's and MATE's copied files: "copy" or "cut" on the first line, then one URI a line. Files
// are only ever read here, so a cut is taken as a copy.
QList<QByteArray> CopiedFilesPaths(const QByteArray& data) {
  QList<QByteArray> lines = data.split('\n');
  if (lines.isEmpty()) return {};
  lines.removeFirst();
  return UriListPaths(lines);
}

// Names are compared as a file manager shows them: runs of digits by their number (img9 before
// img10), other text by the user's collation without regard to case; names still equal go by
// their bytes, so the order is total.
class TNameOrder {
 public:
  TNameOrder() { collator_.setCaseSensitivity(Qt::CaseInsensitive); }

  bool operator()(const std::string& a, const std::string& b) const {
    const int order = Compare(QFile::decodeName(QByteArray::fromStdString(a)),
                              QFile::decodeName(QByteArray::fromStdString(b)));
    return order != 0 ? order < 0 : a < b;
  }

 private:
  int Compare(const QString& a, const QString& b) const {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
      const bool digitsA = a[i].isDigit();
      const bool digitsB = b[j].isDigit();
      const qsizetype endA = RunEnd(a, i, digitsA);
      const qsizetype endB = RunEnd(b, j, digitsB);
      const QStringView runA = QStringView(a).sliced(i, endA - i);
      const QStringView runB = QStringView(b).sliced(j, endB - j);
      const int order =
          digitsA && digitsB ? CompareNumbers(runA, runB) : collator_.compare(runA, runB);
      if (order != 0) return order;
      i = endA;
      j = endB;
    }
    return (i < a.size()) - (j < b.size());
  }

  static qsizetype RunEnd(const QString& text, qsizetype from, bool digits) {
    while (from < text.size() && text[from].isDigit() == digits) ++from;
    return from;
  }

  // Any length of digits: leading zeros dropped, a longer number is the larger.
  static int CompareNumbers(QStringView a, QStringView b) {
    while (a.size() > 1 && a.front() == u'0') a = a.sliced(1);
    while (b.size() > 1 && b.front() == u'0') b = b.sliced(1);
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
  }

  QCollator collator_;
};

bool IsHidden(const fs::path& name) {
  return !name.empty() && name.native().front() == '.';
}

// The folders whose files are the thumbnails of the photographs around them, by identity: the
// destination folder inside each folder walked (a relative destination), or the one destination
// folder (an absolute one).
class TThumbnailFolders {
 public:
  explicit TThumbnailFolders(const QByteArray& destination)
      : destination_(destination.toStdString()) {
    if (destination_.is_absolute()) Note(destination_);
  }
  // Called for each folder walked, before its sub-folders are.
  void Walking(const fs::path& folder) {
    if (!destination_.empty() && destination_.is_relative()) Note(folder / destination_);
  }
  bool Holds(const fs::path& folder) const {
    struct stat st;
    return !folders_.empty() && ::stat(folder.c_str(), &st) == 0 &&
           folders_.count({st.st_dev, st.st_ino}) > 0;
  }

 private:
  void Note(const fs::path& folder) {
    struct stat st;
    if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      folders_.insert({st.st_dev, st.st_ino});
    }
  }
  fs::path destination_;
  std::set<std::pair<dev_t, ino_t>> folders_;
};

// Appends the JPEG files inside folder and its sub-folders, depth first in name order.
void WalkFolder(const fs::path& folder, const TNameOrder& order, const std::atomic<bool>& stop,
                TThumbnailFolders& thumbnails, QList<QByteArray>& listed) {
  thumbnails.Walking(folder);
  struct TEntry {
    std::string name;
    bool folder = false;
  };
  std::vector<TEntry> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    if (stop) return;
    const fs::path name = it->path().filename();
    if (IsHidden(name)) continue;
    std::error_code typeError;
    const fs::file_status own = it->symlink_status(typeError);
    if (typeError) continue;
    if (fs::is_directory(own)) {
      entries.push_back({name.native(), true});
    } else if (IsJpegFileName(name)) {
      // A link counts as what it names: a file is listed, a folder is not followed.
      const bool file = fs::is_symlink(own) ? fs::is_regular_file(it->status(typeError))
                                            : fs::is_regular_file(own);
      if (file && !typeError) entries.push_back({name.native(), false});
    }
  }
  // The copy an earlier run kept of a photograph beside it is that run's safety net, not a
  // photograph to make a thumbnail of (and to keep once more as name_orig_orig).
  std::set<std::string> keptCopies;
  for (const TEntry& entry : entries) {
    if (!entry.folder) keptCopies.insert(OriginalCopyName(entry.name).native());
  }
  std::erase_if(entries, [&](const TEntry& entry) {
    return !entry.folder && keptCopies.count(entry.name) > 0;
  });
  std::sort(entries.begin(), entries.end(),
            [&order](const TEntry& a, const TEntry& b) { return order(a.name, b.name); });
  for (const TEntry& entry : entries) {
    if (stop) return;
    const fs::path path = folder / entry.name;
    if (entry.folder) {
      // A run's own thumbnails are not photographs to make thumbnails of.
      if (!thumbnails.Holds(path)) WalkFolder(path, order, stop, thumbnails, listed);
    } else {
      listed.append(QByteArray::fromStdString(path.native()));
    }
  }
}

}  // namespace

std::optional<QByteArray> LocalPath(const QByteArray& uri) {
  const QUrl url = QUrl::fromEncoded(uri);
  if (!url.isLocalFile()) return std::nullopt;
  const QString host = url.host();
  if (!host.isEmpty() && host != QLatin1String("localhost") && host != QSysInfo::machineHostName())
    return std::nullopt;
  // The percent-encoded form keeps bytes that are not UTF-8, so a name is never re-encoded.
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  if (path.isEmpty()) return std::nullopt;
  return path;
}

QList<QByteArray> LocalPaths(const QMimeData& data) {
  // KDE's list comes beside a text/uri-list, but its own name is the one every KDE version offers.
  for (const char* type : {kUriListType, "application/x-kde4-urilist"}) {
    if (data.hasFormat(QLatin1String(type)))
      return UriListPaths(data.data(QLatin1String(type)).split('\n'));
  }
  for (const char* type : {"x-special/gnome-copied-files", "x-special/mate-copied-files"}) {
    if (data.hasFormat(QLatin1String(type)))
      return CopiedFilesPaths(data.data(QLatin1String(type)));
  }
  // Nautilus from GNOME 3.30 to 44 offers its copied files only as plain text under this header.
  const QByteArray nautilusHeader = "x-special/nautilus-clipboard\n";
  const QByteArray text = data.text().toUtf8();
  if (text.startsWith(nautilusHeader)) return CopiedFilesPaths(text.sliced(nautilusHeader.size()));
  return {};
}

QList<QByteArray> ListablePaths(const QList<QByteArray>& paths, const std::atomic<bool>& stop,
                                const QByteArray& thumbnailFolder) {
  const TNameOrder order;
  TThumbnailFolders thumbnails(thumbnailFolder);
  QList<QByteArray> listed;
  for (const QByteArray& bytes : paths) {
    if (stop) break;
    const fs::path path(bytes.toStdString());
    std::error_code error;
    // A folder named by the user is walked even when the name is a link to it or is hidden.
    if (fs::is_directory(fs::status(path, error))) {
      WalkFolder(path, order, stop, thumbnails, listed);
    } else if (IsJpegFileName(path)) {
      listed.append(bytes);
    }
  }
  return listed;
}

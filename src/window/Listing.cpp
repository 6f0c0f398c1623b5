#include "Listing.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <string>
#include <system_error>
#include <vector>

#include <QCollator>
#include <QFile>
#include <QMimeData>
#include <QSysInfo>
#include <QUrl>

#include "FolderWalk.h"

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
class TCollatedOrder {
 public:
  TCollatedOrder() { collator_.setCaseSensitivity(Qt::CaseInsensitive); }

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

}  // namespace

std::optional<QByteArray> LocalPath(const QByteArray& uri) {
  const QUrl url = QUrl::fromEncoded(uri);
  if (!url.isLocalFile()) return std::nullopt;
  const QString host = url.host();
  if (!host.isEmpty() && host != QLatin1String("localhost") && host != QSysInfo::machineHostName())
    return std::nullopt;
  // The percent-encoded form keeps bytes that are not UTF-8, so a name is never re-encoded.
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  // "file:a.jpg" names no file: a relative path would be taken against the window's own folder.
  if (!path.startsWith('/')) return std::nullopt;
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

TListable ListablePaths(const QList<QByteArray>& paths, const std::atomic<bool>& stop,
                        const QByteArray& thumbnailFolder) {
  std::vector<fs::path> given;
  given.reserve(static_cast<std::size_t>(paths.size()));
  for (const QByteArray& bytes : paths) given.emplace_back(bytes.toStdString());
  const TCollatedOrder order;
  const TListedPaths listed = ListPictures(
      given, [&order](const std::string& a, const std::string& b) { return order(a, b); }, stop,
      fs::path(thumbnailFolder.toStdString()));
  TListable listable;
  for (const fs::path& path : listed.Paths)
    listable.Paths.append(QByteArray::fromStdString(path.native()));
  listable.PassedOver = static_cast<int>(listed.PassedOver);
  return listable;
}

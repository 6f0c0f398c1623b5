// Which paths enter the list, whichever way they come: dropped, pasted, chosen in the file dialog
// or named on the command line. Paths are the file system's bytes and are never re-encoded.
#pragma once

#include <atomic>
#include <optional>

#include <QByteArray>
#include <QList>

class QMimeData;

// The file system's bytes of a local file's URI (file:///a/b.jpg, or on this machine's host name),
// or nothing for any other URI.
std::optional<QByteArray> LocalPath(const QByteArray& uri);

// The local paths that a drop or the clipboard holds, in its order: a text/uri-list, or the forms
// that GNOME's and KDE's file managers put on the clipboard when files are copied or cut.
QList<QByteArray> LocalPaths(const QMimeData& data);

struct TListable {
  QList<QByteArray> Paths;
  int PassedOver = 0;  // files whose names are no picture's (see TListedPaths)
};

// The paths to list for the given ones, in their order, as ListPictures (FolderWalk.h) takes them,
// each folder's entries in the order a file manager shows them (the user's collation). Reads the
// disk: never on the window's thread. Returns early, with what it has, once stop is set.
TListable ListablePaths(const QList<QByteArray>& paths, const std::atomic<bool>& stop,
                        const QByteArray& thumbnailFolder = {});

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

// The paths to list for the given ones, in their order. A folder gives the JPEG files inside it and
// its sub-folders, in name order, passing over hidden entries, the copies an earlier run kept of
// the photographs beside them (name_orig.jpg beside name.jpg), and symbolic links to folders; any
// other path is kept when its name is a JPEG name (it need not exist yet: GO then says what is
// wrong with it). A sub-folder that holds the thumbnails GO writes elsewhere is passed over too:
// thumbnailFolder, relative to each folder walked or absolute, or empty when GO replaces the
// photographs. Reads the disk: never on the window's thread. Returns early, with what it has,
// once stop is set.
QList<QByteArray> ListablePaths(const QList<QByteArray>& paths, const std::atomic<bool>& stop,
                                const QByteArray& thumbnailFolder = {});

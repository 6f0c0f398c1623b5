// The keys that bring photographs into the list, in one place: the window's shortcuts, its list
// menu and the empty list's hint all name these.
#pragma once

#include <QKeySequence>

inline QKeySequence AddFilesKeys() {
  return QKeySequence::Open;
}
inline QKeySequence AddFolderKeys() {
  return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O);
}
inline QKeySequence PasteFilesKeys() {
  return QKeySequence::Paste;
}

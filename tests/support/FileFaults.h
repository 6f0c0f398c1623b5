// What the file-call seam is made to do: fail one kind of call as a failing disk would, or offer
// less than this machine's file system does, as other file systems do. Install these inside a
// FileCallsGuard.
#pragma once

#include <ostream>
#include <string>

#include "FileCalls.h"

namespace kit {

// A failing read (an I/O error), a write that fails at once or after a short first write (no
// space), a failing flush or rename (an I/O error), a failing close (the descriptor is gone all
// the same, as with the real close).
enum class Fault {
  ReadFails,
  WriteFails,
  ShortWriteThenFails,
  FsyncFails,
  CloseFails,
  RenameFails
};
void InstallFault(Fault fault);

// The file systems the file layer must work on, told apart by what they refuse.
enum class FileSystem {
  Full,            // files without a name (O_TMPFILE) and hard links: ext4, tmpfs, xfs, btrfs
  NoUnnamedFiles,  // hard links only: temporary files need names of their own
  NoLinks,         // neither, as FAT and exFAT: a copy of an original is a copy of its bytes;
                   // and renames are only plain ones
  // Both, but the original has as many names as the file system allows (EMLINK): its copy is made
  // of its bytes, in a file without a name until it is whole.
  LinkLimitReached,
};
void Imitate(FileSystem fileSystem);
std::string NameOf(FileSystem fileSystem);
void PrintTo(FileSystem fileSystem, std::ostream* os);

}  // namespace kit

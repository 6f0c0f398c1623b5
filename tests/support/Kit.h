// The test kit that every suite builds on, in namespace kit:
//   Bytes.h        bytes, whole files, temporary folders, the seeded random sequence, messages
//   Markers.h      a stream's marker segments, frame header and scans, read and patched by hand
//   Pictures.h     JPEG fixtures from recipes, an independent decode, checks of our output, and
//                  the engine's picture loaded with its bytes
//   Metadata.h     EXIF blocks and ICC profiles for the look of a thumbnail
//   HostileFiles.h damaged and hostile streams (also the fuzzer's seeds)
//   AreaAverage.h  the exact area-average oracle of every resample
//   Processes.h    forked children under limits, and thumbwell-cli
//   FileCalls.h    the file layer's system calls, which tests may change, and their guard
//   FileFaults.h   failing disks and lesser file systems made through those calls
//   FileState.h    a file's state before and after, stray names, file messages
//   RowNames.h     names of parameterised rows
// and, for the window's Qt Test suites only (library thumbwell_test_kit_window, the one part that
// links Qt, so not included here):
//   Window.h       the test's main and settings folder, a stand-in user who answers every modal,
//                  the window's list filled, run and read, the kit's files and pictures for Qt
#pragma once

#include "AreaAverage.h"
#include "Bytes.h"
#include "FileCalls.h"
#include "FileFaults.h"
#include "FileState.h"
#include "HostileFiles.h"
#include "Markers.h"
#include "Metadata.h"
#include "Pictures.h"
#include "Processes.h"
#include "RowNames.h"

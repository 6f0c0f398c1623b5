// Putting kept originals back. Only what this program kept goes back, and only over the thumbnail
// it made: the file at the photograph's name must be, byte for byte, a thumbnail that the journal
// of kept originals records, and NAME_orig.EXT the original recorded with it, a regular file with
// one name that belongs to the photograph's owner. Neither name is followed: a symbolic link at
// either is refused. Every refusal and every failure leaves both names as they were.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "Journal.h"
#include "Text.h"

// Puts back the original of one photograph, with the journal as read. Raises with the reason.
void RestoreOriginal(const std::filesystem::path& path, const TKeptOriginals& journal);
// The same, reading the journal first.
void RestoreOriginal(const std::filesystem::path& path);

struct TRestoreResult {
  // One per file dealt with, in order: empty when its original is back, else why not.
  std::vector<std::string> Failures;
  std::vector<TText> FailureTexts;  // the same, for the user's language
  bool Stopped = false;             // a stop request ended it before its last file
};

// Puts back the originals of files in order, each once whatever names reach it. A stop request
// (set from any thread) ends it after the file at hand.
TRestoreResult RestoreOriginals(const std::vector<std::filesystem::path>& files,
                                const std::atomic<bool>* stopRequest = nullptr);

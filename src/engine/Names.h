// Names: which paths are pictures to list, the name of an original's copy, and the numbered name
// of a thumbnail that must not replace what is there.
#pragma once

#include <filesystem>

// A JPEG name ends in .jpg, .jpeg, .jpe or .jfif, in any mix of letter case.
bool IsJpegFileName(const std::filesystem::path& path);
// A picture's name ends in the usual extension of a format Thumbwell reads, in any mix of letter
// case: JPEG's, .png, .webp, .avif, .heic, .heif, .hif, .tif or .tiff. The name only lets a file
// into the list; its content decides how it is read.
bool IsPictureFileName(const std::filesystem::path& path);
std::filesystem::path OriginalCopyName(const std::filesystem::path& path);
// Makes the copy of an original at its copy's name; false when it could not be made.
bool SaveOriginal(const std::filesystem::path& path);
// True when something at the copy's name would keep the original from being kept: anything but a
// second name of the file itself (which a killed run leaves, and a run takes as the kept copy).
bool OriginalCopyInTheWay(const std::filesystem::path& path);
// The n-th numbered name of a path (n from 1): "a.jpg" gives "a[1].jpg", "a[2].jpg", ...
std::filesystem::path NumberedName(const std::filesystem::path& path, int n);
// dest itself when overwrite is asked or nothing is there; else the first free numbered name,
// "a[1].jpg", "a[2].jpg", ...
std::filesystem::path FreeOutputName(const std::filesystem::path& dest, bool overwrite);

// Which paths a run takes, whichever way they come (dropped, pasted, chosen in a file dialog, named
// on the command line): a folder gives the pictures inside it and its sub-folders, any other path
// is taken when its name is a picture's (IsPictureFileName). The window and the driver list alike.
#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Whether name a comes before name b among the entries of one folder.
using TNameOrder = std::function<bool(const std::string& a, const std::string& b)>;

// The order of a file manager without the user's collation: runs of digits by their number (img9
// before img10), other text by its bytes with ASCII letters folded to one case; names still equal
// go by their bytes, so the order is total.
bool NaturalNameOrder(const std::string& a, const std::string& b);

struct TListedPaths {
  std::vector<std::filesystem::path> Paths;
  // Files given, or found in a folder, whose names are no picture's that Thumbwell reads.
  std::size_t PassedOver = 0;
};

// The paths to take for the given ones, in their order. A folder gives the pictures inside it and
// its sub-folders, depth first with each folder's entries in order, passing over hidden entries,
// the copies an earlier run kept of the photographs beside them (name_orig.jpg beside name.jpg)
// and symbolic links to folders; any other path is kept when its name is a picture's (it need not
// exist yet: GO then says what is wrong with it). A sub-folder that holds the thumbnails GO writes
// elsewhere is passed over too: thumbnailFolder, relative to each folder walked or absolute, or
// empty when GO replaces the photographs. Reads the disk. Returns early, with what it has, once
// stop is set.
TListedPaths ListPictures(const std::vector<std::filesystem::path>& given, const TNameOrder& order,
                          const std::atomic<bool>& stop,
                          const std::filesystem::path& thumbnailFolder = {});

// The previews that file managers keep of a photograph, forgotten once the photograph is replaced
// by its thumbnail, so that they show the new file instead of the old picture.
//
// They live as the freedesktop thumbnail cache keeps them: under $XDG_CACHE_HOME/thumbnails (else
// ~/.cache/thumbnails), one folder per size (normal, large, x-large, xx-large) and one per program
// under fail/ for the files it could not preview, each entry named by the MD5 of the file's URI in
// lowercase hex with ".png". These are the user's files, not ours: an entry goes only when it is a
// regular file of this user whose own Thumb::URI text says it is of this very file.
#pragma once

#include <filesystem>
#include <span>
#include <string>

// The URI the freedesktop thumbnail cache keys a file by: file:// and its absolute path, escaped.
std::string PreviewCacheUri(const std::filesystem::path& absolutePath);
// Removes the cached previews of the file at path (every size folder and every failure record)
// that are provably of it; returns how many were removed. Never raises.
int ForgetCachedPreviews(const std::filesystem::path& path);
// The same for several files at once, the cache's folders opened once for all of them.
int ForgetCachedPreviews(std::span<const std::filesystem::path> paths);

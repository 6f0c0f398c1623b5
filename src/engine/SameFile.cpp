#include "SameFile.h"

std::optional<std::size_t> TMadeFiles::Find(const TFileIdentity& read,
                                            const std::string& listedName) const {
  if (read.Exists) {
    if (const auto found = identities_.find({read.Device, read.Inode});
        found != identities_.end()) {
      return found->second;
    }
  }
  if (!listedName.empty()) {
    if (const auto found = names_.find(listedName); found != names_.end()) return found->second;
  }
  return std::nullopt;
}

void TMadeFiles::Add(std::size_t index, const TFileIdentity& read, const TFileIdentity& written,
                     const std::string& listedName) {
  if (read.Exists) identities_.emplace(std::pair{read.Device, read.Inode}, index);
  if (written.Exists) identities_.emplace(std::pair{written.Device, written.Inode}, index);
  if (!listedName.empty()) names_.emplace(listedName, index);
}

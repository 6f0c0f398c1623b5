#include "FileState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include "CreateThumbnail.h"

namespace kit {

FileState Capture(const fs::path& path) {
  FileState state;
  struct stat ls;
  if (::lstat(path.c_str(), &ls) != 0) return state;
  state.isLink = S_ISLNK(ls.st_mode);
  if (state.isLink) {
    std::error_code ec;
    state.linkTarget = fs::read_symlink(path, ec).string();
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return state;
  state.exists = true;
  state.device = st.st_dev;
  state.inode = st.st_ino;
  state.mode = st.st_mode;
  state.owner = st.st_uid;
  state.group = st.st_gid;
  state.modifiedNs = int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
  // Content is compared up to a size worth reading; beyond it the other fields must do.
  if (S_ISREG(st.st_mode) && st.st_size <= (off_t{64} << 20)) state.bytes = ReadFile(path);
  return state;
}

void ExpectSame(const FileState& before, const FileState& after, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(before.exists, after.exists) << "existence";
  EXPECT_EQ(before.isLink, after.isLink) << "link";
  EXPECT_EQ(before.linkTarget, after.linkTarget) << "link target";
  EXPECT_TRUE(before.bytes == after.bytes)
      << "content (" << before.bytes.size() << " bytes before, " << after.bytes.size() << " after)";
  EXPECT_EQ(before.device, after.device) << "device";
  EXPECT_EQ(before.inode, after.inode) << "inode";
  EXPECT_EQ(before.mode, after.mode) << "mode";
  EXPECT_EQ(before.owner, after.owner) << "owner";
  EXPECT_EQ(before.group, after.group) << "group";
  EXPECT_EQ(before.modifiedNs, after.modifiedNs) << "modification time";
}

std::vector<std::string> StrayNames(const fs::path& folder,
                                    const std::vector<std::string>& expected) {
  std::vector<std::string> stray;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    const bool ours = name.starts_with(".thumbwell-") || name.find("_orig") != std::string::npos;
    if (ours && std::find(expected.begin(), expected.end(), name) == expected.end()) {
      stray.push_back(name);
    }
  }
  return stray;
}

std::string ThumbnailMessage(const fs::path& path) {
  try {
    CreateThumbnail(path, path, 200, 10, fitLongerSide, clWhite, clSilver, 1, true);
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

std::string CannotCreate(const fs::path& path, int errorNumber) {
  return "Cannot create file \"" + path.string() + "\". " + SysErrorText(errorNumber);
}

std::string CannotOpen(const fs::path& path, int errorNumber) {
  return "Cannot open file \"" + path.string() + "\". " + SysErrorText(errorNumber);
}

}  // namespace kit

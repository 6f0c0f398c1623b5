// Path extensions, accepted names, numbered output names and copies of originals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "Bytes.h"
#include "FileFaults.h"
#include "CreateThumbnail.h"
#include "Pictures.h"
#include "SysUtils.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::FileSystem;
using kit::ReadFile;
using kit::TempDir;
using kit::WriteFile;

// The result keeps the full stop, so "photo." gives "." and "photo" gives nothing. A slash,
// backslash or colon after the last stop means that the stop belongs to an earlier part of the
// path. For ".hidden" the whole name is the extension, unlike std::filesystem, which sees none
// there.
TEST(ExtractFileExt, TakesTheTailFromTheLastFullStopUnlessASeparatorFollows) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"photo.JPG", ".JPG"},
      {"photo.", "."},
      {"photo", ""},
      {"", ""},
      {"/a/b/x.tar.gz", ".gz"},
      {".hidden", ".hidden"},
      {"/a.b/photo", ""},
      {"C:\\a.b\\photo", ""},
      {"a.b:c", ""},
      {"a.b/c.d", ".d"},
      {"dir.jpg/", ""},
      {"/x/photo.j", ".j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ExtractFileExt(c.path), c.expected);
  }
}

TEST(ChangeFileExt, ReplacesTheExtensionOrAppends) {
  const struct {
    const char* path;
    // Joined on as it is, with no full stop added, so "_orig.jpg" or "[1].jpg" can change the end
    // of the name along with the extension.
    const char* ext;
    const char* expected;
  } cases[] = {
      {"photo.jpg", "[1].jpg", "photo[1].jpg"},
      {"/g/a.b.jpg", "_orig.jpg", "/g/a.b_orig.jpg"},
      {"/g/scan", "_orig", "/g/scan_orig"},
      {"/a.b/scan", ".x", "/a.b/scan.x"},
      {"photo.", ".jpg", "photo.jpg"},
      {"a.jpg", "", "a"},
      {"C:\\a.b\\photo", ".jpg", "C:\\a.b\\photo.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path << " with " << c.ext);
    EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.expected);
  }
}

// The last full stop decides, as for ExtractFileExt: "x.jpg.png" is refused and "/home/ann/.jpg"
// accepted. In the last row the literal is split before the f, because a hexadecimal escape takes
// every hex digit that follows and would read B1f as one value.
TEST(IsJpegFileName, AcceptsTheFourJpegExtensionsInAnyCaseAndNothingElse) {
  const struct {
    const char* path;
    bool accepted;
  } cases[] = {
      {"x.jpg", true},
      {"x.JPG", true},
      {"x.Jpg", true},
      {"x.jpeg", true},
      {"x.JPEG", true},
      {"x.jPeG", true},
      {"x.jpe", true},
      {"x.JPE", true},
      {"x.jfif", true},
      {"x.JFIF", true},
      {"x.jFiF", true},
      {"/home/ann/a.jpg", true},
      {"/home/ann/.jpg", true},  // a hidden file whose whole name is the extension
      {"a.b.jpeg", true},
      // Parts and neighbours of the accepted names.
      {"x.j", false},
      {"x.jp", false},
      {"x.JP", false},
      {"x.", false},
      {"x.jf", false},
      {"x.jfi", false},
      {"x.pg", false},
      {"x.g", false},
      {"x.jpgx", false},
      {"x.jpegs", false},
      {"x.jpg.png", false},
      {"x.jpg.", false},
      {"x.jpg~", false},
      {"x.jp2", false},
      {"x.jpx", false},
      {"x.png", false},
      {"x", false},
      {"jpg", false},
      {"", false},
      // The last full stop lies in a folder name, or a separator follows it.
      {"/a.jpg/file", false},
      {"C:\\a.jpg\\file", false},
      {"a.jpg:x", false},
      {"dir.jpeg/", false},
      // Only ASCII letters fold: the dotless i (UTF-8 C4 B1) upper-cases to I elsewhere.
      {"x.jf\xC4\xB1"
       "f",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsJpegFileName(fs::path(c.path)), c.accepted);
  }
}

// The extension keeps its case, and even a bare full stop stays: "/g/x." becomes "/g/x_orig.". A
// stop in a folder name does not count, so "/a.b/scan" gets _orig at its end.
TEST(OriginalCopyName, PutsOrigBeforeTheExtensionAndKeepsItAsWritten) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/g/IMG_0042.JPG", "/g/IMG_0042_orig.JPG"},
      {"/g/scan", "/g/scan_orig"},
      {"/g/a.b.jpg", "/g/a.b_orig.jpg"},
      {"/a.b/scan", "/a.b/scan_orig"},
      {"/g/x.", "/g/x_orig."},
      {"/g/a.jpeg", "/g/a_orig.jpeg"},
      {"/g/B.JPEG", "/g/B_orig.JPEG"},
      {"/g/c.Jpe", "/g/c_orig.Jpe"},
      {"/g/d.jfif", "/g/d_orig.jfif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(OriginalCopyName(c.path), fs::path(c.expected));
  }
}

class FreeOutputNameTest : public testing::Test {
 protected:
  TempDir dir;
};

TEST_F(FreeOutputNameTest, OverwriteOrMissingKeepsThePath) {
  WriteFile(dir / "a.jpg", Bytes{1});
  EXPECT_EQ(FreeOutputName(dir / "a.jpg", true), dir / "a.jpg");
  EXPECT_EQ(FreeOutputName(dir / "b.jpg", false), dir / "b.jpg");
  fs::create_directory(dir / "folder.jpg");  // a folder is not a file
  EXPECT_EQ(FreeOutputName(dir / "folder.jpg", false), dir / "folder.jpg");
}

TEST_F(FreeOutputNameTest, NumbersFromTheGivenPath) {
  WriteFile(dir / "a.jpg", Bytes{1});
  EXPECT_EQ(FreeOutputName(dir / "a.jpg", false), dir / "a[1].jpg");
  WriteFile(dir / "a[1].jpg", Bytes{1});
  EXPECT_EQ(FreeOutputName(dir / "a.jpg", false), dir / "a[2].jpg");
  // A gap is filled: candidates never build on each other.
  WriteFile(dir / "a[3].jpg", Bytes{1});
  EXPECT_EQ(FreeOutputName(dir / "a.jpg", false), dir / "a[2].jpg");
  WriteFile(dir / "scan", Bytes{1});
  // Without an extension the number goes at the very end.
  EXPECT_EQ(FreeOutputName(dir / "scan", false), dir / "scan[1]");
}

TEST_F(FreeOutputNameTest, ADanglingLinkCountsAsTaken) {
  // The target does not exist, so a test that follows links, as fs::exists does, would report the
  // name as free. The link itself has to be looked at.
  fs::create_symlink("nowhere.jpg", dir / "a.jpg");
  EXPECT_EQ(FreeOutputName(dir / "a.jpg", false), dir / "a[1].jpg");
}

// Every copy test runs where the copy is a second name of the original and where it must be a copy
// of its bytes.
class SaveOriginalTest : public testing::TestWithParam<FileSystem> {
 protected:
  // Runs after the members are built, so the folder and the photograph's bytes are made before the
  // imitation begins.
  void SetUp() override { kit::Imitate(GetParam()); }
  kit::FileCallsGuard calls;
  TempDir dir;
  const Bytes original = kit::MakeJpeg({.width = 40, .height = 30});
};

TEST_P(SaveOriginalTest, CopiesOnceAndNeverReplaces) {
  WriteFile(dir / "IMG_0042.JPG", original);
  ASSERT_TRUE(SaveOriginal(dir / "IMG_0042.JPG"));
  EXPECT_EQ(ReadFile(dir / "IMG_0042_orig.JPG"), original);
  // Where the copy is a hard link, writing into the file in place would change the copy as well,
  // so the new bytes have to arrive as a new file under the old name.
  kit::ReplaceFile(dir / "IMG_0042.JPG", Bytes{9, 9, 9});
  EXPECT_FALSE(SaveOriginal(dir / "IMG_0042.JPG"));
  EXPECT_EQ(ReadFile(dir / "IMG_0042_orig.JPG"), original);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"IMG_0042.JPG", "IMG_0042_orig.JPG"}));
}

// The copy is what the batch keeps of a photograph once its thumbnail has replaced it.
TEST_P(SaveOriginalTest, TheCopyOutlivesTheThumbnailThatReplacesTheOriginal) {
  const fs::path path = dir / "a.jpg";
  WriteFile(path, original);
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(SaveOriginal(path));
  struct stat before {};
  // Taken between the copy and the thumbnail, so the comparisons below show only what
  // CreateThumbnail changed.
  ASSERT_EQ(::stat((dir / "a_orig.jpg").c_str(), &before), 0);
  // Source and destination are the same path, the case in which the photograph would be lost
  // without its copy. With a hard link the thumbnail must arrive as a new file, since bytes
  // written into the old one would show under both names.
  CreateThumbnail(path, path, 50, 5, fitLongerSide, clWhite, clSilver, 1, true);
  EXPECT_TRUE(kit::IsThumbnail(ReadFile(path), 50));
  EXPECT_EQ(ReadFile(dir / "a_orig.jpg"), original);
  struct stat after {};
  ASSERT_EQ(::stat((dir / "a_orig.jpg").c_str(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  // Nanoseconds too, as the whole test can pass within one second and a fresh time stamp would
  // then match in tv_sec.
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "a_orig.jpg"}));
}

TEST_P(SaveOriginalTest, NamesTheCopyBeforeTheLastExtension) {
  WriteFile(dir / "a.b.jpg", original);
  WriteFile(dir / "scan", original);
  EXPECT_TRUE(SaveOriginal(dir / "a.b.jpg"));
  EXPECT_TRUE(SaveOriginal(dir / "scan"));
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"a.b.jpg", "a.b_orig.jpg", "scan", "scan_orig"}));
  EXPECT_EQ(ReadFile(dir / "scan_orig"), original);
}

TEST_P(SaveOriginalTest, MissingOrFolderSourceFailsAndMakesNothing) {
  EXPECT_FALSE(SaveOriginal(dir / "missing.jpg"));
  fs::create_directory(dir / "folder.jpg");
  EXPECT_FALSE(SaveOriginal(dir / "folder.jpg"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"folder.jpg"}));
}

TEST_P(SaveOriginalTest, ExistingCopyOfAnyKindIsLeftAlone) {
  WriteFile(dir / "a.jpg", original);
  const Bytes earlier{1, 2, 3};
  // Each row puts something at the copy's name with make and proves with check that it is
  // unchanged. The lambdas hold the folder and earlier by reference, so both must outlive the
  // loop.
  const struct {
    const char* kind;
    std::function<void(const fs::path&)> make;
    std::function<void(const fs::path&)> check;
  } cases[] = {
      {"file", [&](const fs::path& p) { WriteFile(p, earlier); },
       [&](const fs::path& p) { EXPECT_EQ(ReadFile(p), earlier); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink("gone.jpg", p); },
       [&](const fs::path& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         EXPECT_EQ(fs::read_symlink(p), fs::path("gone.jpg"));
         // Writing through the link would create its target, which this rules out.
         EXPECT_FALSE(fs::exists(dir / "gone.jpg"));
       }},
      {"link to a file",
       [&](const fs::path& p) {
         WriteFile(dir / "target.bin", earlier);
         fs::create_symlink("target.bin", p);
       },
       [&](const fs::path& p) {
         EXPECT_TRUE(fs::is_symlink(p));
         // The link surviving is not enough: a copy written through it would have replaced these
         // bytes.
         EXPECT_EQ(ReadFile(dir / "target.bin"), earlier);
       }},
      {"folder",
       [&](const fs::path& p) {
         fs::create_directory(p);
         WriteFile(p / "inside", earlier);
       },
       [&](const fs::path& p) {
         EXPECT_TRUE(fs::is_directory(p));
         EXPECT_EQ(ReadFile(p / "inside"), earlier);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const fs::path copy = dir / "a_orig.jpg";
    c.make(copy);
    const auto before = dir.Names();
    EXPECT_FALSE(SaveOriginal(dir / "a.jpg"));
    c.check(copy);
    EXPECT_EQ(dir.Names(), before);
    EXPECT_EQ(ReadFile(dir / "a.jpg"), original);
    // remove_all deletes a link itself and not what it points to, so target.bin goes separately;
    // fs::remove merely returns false in the rows without that file. The next row needs the copy's
    // name free.
    fs::remove_all(copy);
    fs::remove(dir / "target.bin");
  }
}

TEST_P(SaveOriginalTest, CopyKeepsPermissionBitsAndModificationTime) {
  const fs::path path = dir / "a.jpg";
  WriteFile(path, original);
  ::chmod(path.c_str(), 0640);
  // 400 days back, so a copy stamped with the present time cannot pass for one that kept the
  // original's.
  const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(path, stamp);
  ASSERT_TRUE(SaveOriginal(path));
  struct stat copy {};
  ASSERT_EQ(::stat((dir / "a_orig.jpg").c_str(), &copy), 0);
  EXPECT_EQ(copy.st_mode & 07777, 0640u);
  // Compared with the time the file system stored, which may be coarser than stamp.
  EXPECT_EQ(fs::last_write_time(dir / "a_orig.jpg"), fs::last_write_time(path));
}

TEST_P(SaveOriginalTest, ReadOnlyFolderFailsWithoutAnyCopy) {
  WriteFile(dir / "a.jpg", original);
  ::chmod(dir.Path().c_str(), 0555);
  // Root may write whatever the mode says, so no refusal could be seen. The mode is put back
  // before the skip, which leaves the test at once, and again after the call below, so that the
  // folder's entries can be removed when the test ends.
  if (::access(dir.Path().c_str(), W_OK) == 0) {
    ::chmod(dir.Path().c_str(), 0755);
    GTEST_SKIP() << "this user can write to a read-only folder (root)";
  }
  EXPECT_FALSE(SaveOriginal(dir / "a.jpg"));
  ::chmod(dir.Path().c_str(), 0755);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg"}));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, SaveOriginalTest,
                         testing::Values(FileSystem::Full, FileSystem::NoLinks),
                         [](const testing::TestParamInfo<FileSystem>& row) {
                           // gtest needs distinct names of letters, digits and underscores here,
                           // and they tell in a report which file system a failure belongs to.
                           return kit::NameOf(row.param);
                         });

}  // namespace

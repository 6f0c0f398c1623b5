// Links: a symbolic link is followed to the file it names and stays a link; dangling and looping
// links fail as unreadable sources; a hard link keeps the original's bytes under its other name;
// an existing "_orig" entry of any kind is never replaced, followed or removed, and one that is
// already a second name of the photo (a killed run's) is taken as its kept original.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "JPEGResizer.h"
#include "Kit.h"

namespace kit {
namespace {

struct SymlinkCase {
  const char* name;
  // Makes the links in dir (the photo is dir/photos/a.jpg) and returns the path to work on.
  fs::path (*make)(const fs::path& dir);
  int error;  // 0: the photo behind the link becomes the thumbnail
};

class Symlinks : public ::testing::TestWithParam<SymlinkCase> {};

TEST_P(Symlinks, FollowedToTheFileAndLeftInPlace) {
  TempDir dir;
  fs::create_directories(dir / "photos");
  fs::create_directories(dir / "sub");
  const fs::path real = dir / "photos" / "a.jpg";
  WriteFile(real, Photo(320, 240));
  ::chmod(real.c_str(), 0640);
  const fs::path path = GetParam().make(dir.Path());
  const FileState link = Capture(path);
  const FileState photo = Capture(real);

  const std::string message = ThumbnailMessage(path);
  const FileState linkAfter = Capture(path);
  EXPECT_TRUE(linkAfter.isLink);
  EXPECT_EQ(linkAfter.linkTarget, link.linkTarget);
  if (GetParam().error == 0) {
    EXPECT_EQ(message, "");
    const FileState photoAfter = Capture(real);
    EXPECT_TRUE(IsThumbnail(photoAfter.bytes));
    EXPECT_EQ(photoAfter.mode, photo.mode);
  } else {
    EXPECT_EQ(message, CannotOpen(path, GetParam().error));
    ExpectSame(photo, Capture(real), "photo");
    EXPECT_FALSE(fs::exists(dir / "photos" / "missing.jpg"));
  }
  for (const char* folder : {"", "photos", "sub"}) {
    EXPECT_EQ(StrayNames(dir / folder), std::vector<std::string>{}) << folder;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Symlinks,
    ::testing::Values(SymlinkCase{"Relative",
                                  [](const fs::path& d) {
                                    fs::create_symlink("photos/a.jpg", d / "link.jpg");
                                    return d / "link.jpg";
                                  },
                                  0},
                      SymlinkCase{"Absolute",
                                  [](const fs::path& d) {
                                    fs::create_symlink(d / "photos/a.jpg", d / "link.jpg");
                                    return d / "link.jpg";
                                  },
                                  0},
                      // Each link's relative target is resolved against the link's own folder.
                      SymlinkCase{"Chained",
                                  [](const fs::path& d) {
                                    fs::create_symlink("sub/second.jpg", d / "first.jpg");
                                    fs::create_symlink("../photos/a.jpg", d / "sub" / "second.jpg");
                                    return d / "first.jpg";
                                  },
                                  0},
                      SymlinkCase{"Dangling",
                                  [](const fs::path& d) {
                                    fs::create_symlink("photos/missing.jpg", d / "link.jpg");
                                    return d / "link.jpg";
                                  },
                                  ENOENT},
                      SymlinkCase{"Looping",
                                  [](const fs::path& d) {
                                    fs::create_symlink("second.jpg", d / "first.jpg");
                                    fs::create_symlink("first.jpg", d / "second.jpg");
                                    return d / "first.jpg";
                                  },
                                  ELOOP},
                      SymlinkCase{"ToItself",
                                  [](const fs::path& d) {
                                    fs::create_symlink("self.jpg", d / "self.jpg");
                                    return d / "self.jpg";
                                  },
                                  ELOOP}),
    CaseName());

// Replacing works by rename, so the name given gets the thumbnail and every other hard link keeps
// the original's bytes: nothing of the photograph is lost.
TEST(HardLink, OtherNameKeepsTheOriginal) {
  TempDir dir;
  const fs::path a = dir / "a.jpg";
  const fs::path b = dir / "b.jpg";
  WriteFile(a, Photo(320, 240));
  fs::create_hard_link(a, b);
  const FileState before = Capture(b);
  EXPECT_EQ(ThumbnailMessage(a), "");
  EXPECT_TRUE(IsThumbnail(ReadFile(a)));
  EXPECT_NE(Capture(a).inode, before.inode);
  ExpectSame(before, Capture(b), "the other link");
  EXPECT_EQ(fs::hard_link_count(b), 1u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// The copy of a linked photograph holds the photograph's bytes and is no symbolic link.
// The original kept for a listed link sits beside the file it leads to, never beside the link,
// and is put back through either name.
TEST(SymlinkCopy, KeptBesideWhatTheLinkNamesAndPutBackThroughEitherName) {
  TempDir dir;
  const Bytes bytes = Photo(320, 240);
  fs::create_directories(dir / "photos");
  WriteFile(dir / "photos" / "real.jpg", bytes);
  fs::create_symlink("photos/real.jpg", dir / "link.jpg");
  EXPECT_TRUE(SaveOriginal(dir / "link.jpg"));
  const FileState copy = Capture(dir / "photos" / "real_orig.jpg");
  EXPECT_FALSE(copy.isLink);
  EXPECT_TRUE(copy.bytes == bytes);
  EXPECT_FALSE(fs::exists(dir / "link_orig.jpg"));
  fs::remove(dir / "photos" / "real_orig.jpg");
  for (const char* restoredThrough : {"link.jpg", "photos/real.jpg"}) {
    SCOPED_TRACE(restoredThrough);
    const BenchResult made = RunBench({"--keep-original", (dir / "link.jpg").string()});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    EXPECT_TRUE(IsThumbnail(ReadFile(dir / "photos" / "real.jpg")));
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_TRUE(ReadFile(dir / "photos" / "real_orig.jpg") == bytes);
    EXPECT_FALSE(fs::exists(dir / "link_orig.jpg"));
    const BenchResult restored = RunBench({"--restore", (dir / restoredThrough).string()});
    EXPECT_EQ(restored.exitCode, 0) << restored.errors;
    EXPECT_TRUE(ReadFile(dir / "photos" / "real.jpg") == bytes);
    EXPECT_FALSE(fs::exists(dir / "photos" / "real_orig.jpg"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
  }
}

struct ExistingCase {
  const char* name;
  void (*make)(const fs::path& origPath);
};

class ExistingOriginal : public ::testing::TestWithParam<ExistingCase> {};

TEST_P(ExistingOriginal, NeverReplacedAndTheFileIsNotMade) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  const fs::path orig = dir / "photo_orig.jpg";
  WriteFile(photo, Photo(320, 240));
  fs::create_directories(dir / "elsewhere");
  GetParam().make(orig);
  const FileState photoBefore = Capture(photo);
  const FileState origBefore = Capture(orig);
  const auto namesBefore = dir.Names();

  EXPECT_FALSE(SaveOriginal(photo));
  ExpectSame(origBefore, Capture(orig), "the existing entry");

  // The batch stops at this file rather than replace a photograph whose copy it could not make;
  // told to keep going, it passes over the file, leaves it as it was and lists it.
  const std::string message = photo.string() +
                              ": Failed to save original - exiting to avoid loss! The name \"" +
                              orig.string() + "\" is taken by another file.";
  const fs::path next = dir / "next.jpg";
  WriteFile(next, Photo(320, 240));
  const BenchResult stopped = RunBench({"--keep-original", photo.string(), next.string()});
  EXPECT_EQ(stopped.exitCode, 1);
  EXPECT_EQ(stopped.errors,
            "thumbwell-cli: " + message + "\nthumbwell-cli: stopped: 1 file not reached\n");
  EXPECT_FALSE(fs::exists(dir / "next_orig.jpg")) << "the run went on";
  const BenchResult passed =
      RunBench({"--keep-original", "--keep-going", photo.string(), next.string()});
  EXPECT_EQ(passed.exitCode, 1);
  EXPECT_EQ(passed.errors, "thumbwell-cli: " + message +
                               "\nthumbwell-cli: 1 of 2 files failed and were left as they "
                               "were:\n  " +
                               message + "\n");
  EXPECT_TRUE(fs::exists(dir / "next_orig.jpg")) << "the run stopped";
  fs::remove(next);
  fs::remove(dir / "next_orig.jpg");
  ExpectSame(photoBefore, Capture(photo), "photo");
  ExpectSame(origBefore, Capture(orig), "the existing entry");
  EXPECT_EQ(dir.Names(), namesBefore);
  EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ExistingOriginal,
    ::testing::Values(
        ExistingCase{"File",
                     [](const fs::path& p) {
                       WriteFile(p, {'o', 'l', 'd'});
                     }},
        ExistingCase{"EmptyFile", [](const fs::path& p) { WriteFile(p, {}); }},
        ExistingCase{"DanglingSymlink",
                     [](const fs::path& p) { fs::create_symlink("elsewhere/nothing.jpg", p); }},
        ExistingCase{"SymlinkToFile",
                     [](const fs::path& p) {
                       WriteFile(p.parent_path() / "other.jpg", {'x'});
                       fs::create_symlink("other.jpg", p);
                     }},
        ExistingCase{"Folder",
                     [](const fs::path& p) {
                       fs::create_directory(p);
                       WriteFile(p / "inside.jpg", {'y'});
                     }},
        ExistingCase{"Fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
        // Only a second name of the very photo is its kept original, and only as a file itself.
        ExistingCase{"SymlinkToThePhoto",
                     [](const fs::path& p) { fs::create_symlink("photo.jpg", p); }},
        ExistingCase{"CopyOfThePhoto",
                     [](const fs::path& p) { fs::copy_file(p.parent_path() / "photo.jpg", p); }},
        ExistingCase{"SecondNameOfAnotherCopy",
                     [](const fs::path& p) {
                       fs::copy_file(p.parent_path() / "photo.jpg", p.parent_path() / "other.jpg");
                       fs::create_hard_link(p.parent_path() / "other.jpg", p);
                     }}),
    CaseName());

// A run killed between keeping the original and replacing the photograph leaves the copy's name
// as a second name of the photo: the next run takes it as the kept original and replaces the
// photo, and the copy is then the original's only name. A second name under any other name is
// left alone and the copy is made beside it.
struct LeftLinkCase {
  const char* name;
  const char* linkName;
  std::vector<std::string> names;  // the folder's names after the run
};

class LeftSecondName : public ::testing::TestWithParam<LeftLinkCase> {};

TEST_P(LeftSecondName, TheCopysNameIsTakenAsTheKeptOriginal) {
  const LeftLinkCase& row = GetParam();
  TempDir dir;
  const fs::path photo = dir / "x.jpg";
  const Bytes original = Photo(320, 240);
  WriteFile(photo, original);
  fs::create_hard_link(photo, dir / row.linkName);

  const BenchResult run = RunBench({"--keep-original", photo.string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(IsThumbnail(ReadFile(photo)));
  EXPECT_TRUE(ReadFile(dir / "x_orig.jpg") == original);
  EXPECT_TRUE(ReadFile(dir / row.linkName) == original);
  // A photograph with another name gets a copy of its own: its other name keeps the photograph.
  EXPECT_EQ(fs::hard_link_count(dir / "x_orig.jpg"), 1u);
  EXPECT_EQ(fs::hard_link_count(dir / row.linkName), 1u);
  EXPECT_EQ(dir.Names(), row.names);
}

INSTANTIATE_TEST_SUITE_P(
    Names, LeftSecondName,
    ::testing::Values(LeftLinkCase{"AtTheCopysName", "x_orig.jpg", {"x.jpg", "x_orig.jpg"}},
                      LeftLinkCase{"AtAThirdName", "y.jpg", {"x.jpg", "x_orig.jpg", "y.jpg"}}),
    CaseName());

}  // namespace
}  // namespace kit

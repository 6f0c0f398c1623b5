// Putting an original back: one rename of name_orig.ext over name.ext, so that the name holds a
// whole file at every moment; any failure leaves both names as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "Kit.h"

namespace kit {
namespace {

TEST(Restore, PutsTheCopyBackAndItsNameGoes) {
  TempDir dir;
  const fs::path photo = dir / "x.jpeg";
  const Bytes original = Photo(480, 360);
  WriteFile(photo, original);
  ASSERT_TRUE(SaveOriginal(photo));
  ASSERT_EQ(ThumbnailMessage(photo), "");
  ASSERT_EQ(MessageOf([&] { RestoreOriginal(photo); }), "(no exception)");
  EXPECT_TRUE(ReadFile(photo) == original);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"x.jpeg"});
}

TEST(Restore, EachFailureLeavesBothNamesAsTheyWere) {
  const struct {
    const char* name;
    std::function<void(const fs::path& copy)> prepare;
    std::function<std::string(const fs::path& photo, const fs::path& copy)> message;
  } cases[] = {
      {"no copy", [](const fs::path& copy) { fs::remove(copy); },
       [](const fs::path&, const fs::path& copy) { return CannotOpen(copy, ENOENT); }},
      {"the copy is a folder",
       [](const fs::path& copy) {
         fs::remove(copy);
         fs::create_directory(copy);
       },
       [](const fs::path&, const fs::path& copy) { return CannotOpen(copy, EISDIR); }},
      {"the copy is a symbolic link",
       [](const fs::path& copy) {
         fs::remove(copy);
         fs::create_symlink("/etc/hostname", copy);
       },
       [](const fs::path&, const fs::path& copy) { return CannotOpen(copy, ENODEV); }},
      {"the rename fails",
       [](const fs::path&) {
         FileCalls().Rename = [](int, const char*, int, const char*, unsigned) {
           errno = EIO;
           return -1;
         };
       },
       [](const fs::path& photo, const fs::path&) { return CannotCreate(photo, EIO); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path photo = dir / "x.jpg";
    const fs::path copy = dir / "x_orig.jpg";
    WriteFile(photo, Photo(320, 240));
    ASSERT_TRUE(SaveOriginal(photo));
    ASSERT_EQ(ThumbnailMessage(photo), "");
    FileCallsGuard guard;
    c.prepare(copy);
    const FileState photoBefore = Capture(photo);
    const FileState copyBefore = Capture(copy);
    EXPECT_EQ(MessageOf([&] { RestoreOriginal(photo); }), c.message(photo, copy));
    ExpectSame(photoBefore, Capture(photo), "the listed file");
    ExpectSame(copyBefore, Capture(copy), "the copy");
  }
}

// A listed symbolic link is put back at the file it names, and stays a link.
TEST(Restore, ALinkedPhotoIsRestoredAtItsTarget) {
  TempDir dir;
  fs::create_directory(dir / "real");
  const fs::path target = dir / "real" / "x.jpg";
  const Bytes original = Photo(320, 240);
  WriteFile(target, original);
  const fs::path link = dir / "x.jpg";
  fs::create_symlink(target, link);
  ASSERT_TRUE(SaveOriginal(link));
  ASSERT_EQ(ThumbnailMessage(link), "");
  ASSERT_EQ(MessageOf([&] { RestoreOriginal(link); }), "(no exception)");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(ReadFile(target) == original);
  EXPECT_FALSE(fs::exists(dir / "x_orig.jpg"));
}

}  // namespace
}  // namespace kit

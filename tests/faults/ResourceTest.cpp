// The error paths repeated many times in one process: no descriptor stays open (and, under the
// sanitizers, no memory leaks) however a call fails.
#include <gtest/gtest.h>

#include <array>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JPEGResizer.h"
#include "Kit.h"

namespace kit {
namespace {

TEST(Resources, ErrorPathsRepeatedLeaveNoDescriptorOpen) {
  TempDir dir;
  const fs::path photo = dir / "photo.jpg";
  const Bytes photoBytes = Photo(160, 120);
  WriteFile(photo, photoBytes);
  fs::create_directory(dir / "folder.jpg");
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0644), 0);
  WriteFile(dir / "readonly.jpg", photoBytes);
  ::chmod((dir / "readonly.jpg").c_str(), 0444);
  WriteFile(dir / "kept.jpg", photoBytes);
  WriteFile(dir / "kept_orig.jpg", photoBytes);
  fs::create_symlink("loop2.jpg", dir / "loop1.jpg");
  fs::create_symlink("loop1.jpg", dir / "loop2.jpg");
  std::vector<fs::path> failing = {dir / "missing.jpg", dir / "folder.jpg", dir / "fifo.jpg",
                                   dir / "readonly.jpg", dir / "loop1.jpg"};
  for (const char* name : {"Empty", "PngNamedJpg", "BadHuffmanCounts", "Claim65000Progressive",
                           "ClaimOverDecoderMemory", "ScanBomb", "Precision12", "ZeroWidth"}) {
    failing.push_back(dir / (std::string(name) + ".jpg"));
    WriteFile(failing.back(), HostileBytes(name));
  }

  const int before = OpenDescriptorCount();
  ASSERT_GT(before, 0);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    for (const fs::path& path : failing) EXPECT_NE(ThumbnailMessage(path), "") << path;
    EXPECT_FALSE(SaveOriginal(dir / "kept.jpg"));
    EXPECT_FALSE(SaveOriginal(dir / "missing.jpg"));
    for (const Fault fault : {Fault::ReadFails, Fault::WriteFails, Fault::ShortWriteThenFails,
                              Fault::FsyncFails, Fault::CloseFails, Fault::RenameFails}) {
      FileCallsGuard guard;
      InstallFault(fault);
      // Each file system in turn, so that every road of the replacement and of the copy fails.
      const FileSystem fileSystem =
          std::array{FileSystem::Full, FileSystem::NoUnnamedFiles, FileSystem::NoLinks,
                     FileSystem::LinkLimitReached}[static_cast<std::size_t>(round % 4)];
      Imitate(fileSystem);
      EXPECT_NE(ThumbnailMessage(photo), "");
      // A second name needs none of the failing calls and is made; it is taken away again.
      if (SaveOriginal(photo)) fs::remove(dir / "photo_orig.jpg");
    }
    // Another program's change found just before the rename.
    {
      FileCallsGuard guard;
      static fs::path touched;
      touched = photo;
      FileCalls().Fsync = [](int fd) {
        static long second = 978307200;
        ++second;
        const timespec times[2] = {{second, 0}, {second, 0}};
        ::utimensat(AT_FDCWD, touched.c_str(), times, 0);
        return ::fsync(fd);
      };
      EXPECT_NE(ThumbnailMessage(photo), "");
    }
    ASSERT_TRUE(ReadFile(photo) == photoBytes);
    ASSERT_EQ(OpenDescriptorCount(), before);
  }
  EXPECT_EQ(StrayNames(dir.Path(), {"kept_orig.jpg"}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kit

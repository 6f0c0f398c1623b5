// Permissions, as root and as an unprivileged user (a child dropped to nobody, or the test's own
// user when it is not root): an unreadable source, a read-only file, a read-only folder, another
// user's file. A file that may not be written stays untouched even where renaming over it would be
// allowed. Copies of originals are made as second names and, where links are refused, as copies
// of the bytes.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "JPEGResizer.h"
#include "Kit.h"

namespace kit {
namespace {

enum class User { Root, Nobody };
enum class Operation { Thumbnail, Copy };

struct PermissionCase {
  const char* name;
  User user;
  Operation operation;
  void (*setUp)(const fs::path& folder, const fs::path& photo);
  // Thumbnail: the message, "" for success, "open"/"create" for the permission-denied message of
  // reading or replacing, or "read-only" for the refusal of a photograph that may not be written.
  // Copy: "copied" or "not copied".
  const char* expected;
  FileSystem fileSystem = FileSystem::Full;
  bool needsRoot = false;  // beyond the user: the set-up gives files to root
};

void Nothing(const fs::path&, const fs::path&) {}
void UnreadableSource(const fs::path&, const fs::path& photo) {
  ::chmod(photo.c_str(), 0200);
}
void NoPermissionBits(const fs::path&, const fs::path& photo) {
  ::chmod(photo.c_str(), 0000);
}
void ReadOnlyFile(const fs::path&, const fs::path& photo) {
  ::chmod(photo.c_str(), 0444);
}
void OwnerReadOnlyFile(const fs::path&, const fs::path& photo) {
  ::chmod(photo.c_str(), 0400);
}
void ReadOnlyFolder(const fs::path& folder, const fs::path&) {
  ::chmod(folder.c_str(), 0555);
}
void AnotherUsersFile(const fs::path&, const fs::path& photo) {
  ASSERT_EQ(::chown(photo.c_str(), 0, 0), 0);
}
void AnotherUsersWritableFile(const fs::path&, const fs::path& photo) {
  ASSERT_EQ(::chown(photo.c_str(), 0, 0), 0);
  ::chmod(photo.c_str(), 0666);
}

class Permissions : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permissions, FailsCleanlyOrSucceedsKeepingModeAndOwner) {
  const PermissionCase& row = GetParam();
  const bool root = ::geteuid() == 0;
  if (!root && (row.user == User::Root || row.needsRoot)) {
    GTEST_SKIP() << "working as root or giving files to root needs root";
  }
  TempDir dir;
  ::chmod(dir.Path().c_str(), 0755);
  const fs::path folder = dir / "work";
  fs::create_directory(folder);
  const fs::path photo = folder / "photo.jpg";
  WriteFile(photo, Photo(320, 240));
  ::chmod(photo.c_str(), 0644);
  const uid_t user = row.user == User::Root ? 0 : root ? kNobody : ::geteuid();
  const gid_t group = row.user == User::Root ? 0 : root ? kNobody : ::getegid();
  ASSERT_EQ(::chown(folder.c_str(), user, group), 0);
  ASSERT_EQ(::chown(photo.c_str(), user, group), 0);
  row.setUp(folder, photo);
  const FileState before = Capture(photo);

  ChildLimits limits;
  if (row.user == User::Nobody && root) limits.user = kNobody;
  const Operation operation = row.operation;
  const FileSystem fileSystem = row.fileSystem;
  const ChildResult result = RunInChild(
      [&] {
        Imitate(fileSystem);
        if (operation == Operation::Copy)
          return std::string(SaveOriginal(photo) ? "copied" : "not copied");
        return ThumbnailMessage(photo);
      },
      limits);
  ASSERT_TRUE(result.exited) << result.Describe();

  std::string expected = row.expected;
  if (expected == "open") expected = CannotOpen(photo, EACCES);
  if (expected == "create") expected = CannotCreate(photo, EACCES);
  if (expected == "read-only") {
    expected = "Cannot create file \"" + photo.string() + "\". The file is read-only.";
  }
  EXPECT_EQ(result.text, expected);

  const FileState after = Capture(photo);
  if (operation == Operation::Thumbnail && result.text.empty()) {
    EXPECT_TRUE(IsThumbnail(after.bytes));
    EXPECT_EQ(after.mode, before.mode);
    // Owner and group are kept where the process may set them; otherwise the new file is ours.
    const bool mayKeepOwner = user == 0 || before.owner == user;
    EXPECT_EQ(after.owner, mayKeepOwner ? before.owner : user);
    EXPECT_EQ(after.group, mayKeepOwner ? before.group : group);
  } else {
    ExpectSame(before, after, "photo");
  }
  if (result.text == "copied") {
    const FileState copy = Capture(folder / "photo_orig.jpg");
    EXPECT_TRUE(copy.bytes == before.bytes);
    EXPECT_EQ(copy.mode, before.mode);
    EXPECT_EQ(copy.owner, before.owner);
    EXPECT_EQ(copy.modifiedNs, before.modifiedNs);
    EXPECT_EQ(StrayNames(folder, {"photo_orig.jpg"}), std::vector<std::string>{});
  } else {
    EXPECT_EQ(StrayNames(folder), std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Permissions,
    ::testing::Values(
        PermissionCase{"RootPlain", User::Root, Operation::Thumbnail, Nothing, ""},
        PermissionCase{"NobodyPlain", User::Nobody, Operation::Thumbnail, Nothing, ""},
        // Root reads anything, so a write-only file is read and replaced, keeping its mode.
        PermissionCase{"RootUnreadableSource", User::Root, Operation::Thumbnail, UnreadableSource,
                       ""},
        PermissionCase{"NobodyUnreadableSource", User::Nobody, Operation::Thumbnail,
                       UnreadableSource, "open"},
        // No write bit at all is read-only for everyone, root included, and is said so.
        PermissionCase{"RootNoPermissionBits", User::Root, Operation::Thumbnail, NoPermissionBits,
                       "read-only"},
        PermissionCase{"NobodyNoPermissionBits", User::Nobody, Operation::Thumbnail,
                       NoPermissionBits, "open"},
        PermissionCase{"RootReadOnlyFile", User::Root, Operation::Thumbnail, ReadOnlyFile,
                       "read-only"},
        PermissionCase{"NobodyReadOnlyFile", User::Nobody, Operation::Thumbnail, ReadOnlyFile,
                       "read-only"},
        PermissionCase{"RootOwnerReadOnlyFile", User::Root, Operation::Thumbnail, OwnerReadOnlyFile,
                       "read-only"},
        PermissionCase{"NobodyOwnerReadOnlyFile", User::Nobody, Operation::Thumbnail,
                       OwnerReadOnlyFile, "read-only"},
        // Root may write into any folder; nobody may not create the temporary file.
        PermissionCase{"RootReadOnlyFolder", User::Root, Operation::Thumbnail, ReadOnlyFolder, ""},
        PermissionCase{"NobodyReadOnlyFolder", User::Nobody, Operation::Thumbnail, ReadOnlyFolder,
                       "create"},
        // Nobody's own folder, root's file: renaming over it would be allowed, writing is not, so
        // it is read-only to this user.
        PermissionCase{"NobodyAnotherUsersFile", User::Nobody, Operation::Thumbnail,
                       AnotherUsersFile, "read-only", FileSystem::Full, true},
        // Root's file that anyone may write: replaced, though nobody cannot give it back to root.
        PermissionCase{"NobodyAnotherUsersWritableFile", User::Nobody, Operation::Thumbnail,
                       AnotherUsersWritableFile, "", FileSystem::Full, true},
        PermissionCase{"RootCopyReadOnlyFile", User::Root, Operation::Copy, ReadOnlyFile, "copied"},
        PermissionCase{"NobodyCopyReadOnlyFile", User::Nobody, Operation::Copy, ReadOnlyFile,
                       "copied"},
        PermissionCase{"RootCopyReadOnlyFileWithoutLinks", User::Root, Operation::Copy,
                       ReadOnlyFile, "copied", FileSystem::NoLinks},
        PermissionCase{"NobodyCopyReadOnlyFileWithoutLinks", User::Nobody, Operation::Copy,
                       ReadOnlyFile, "copied", FileSystem::NoLinks},
        PermissionCase{"NobodyCopyOwnerReadOnlyFileWithoutLinks", User::Nobody, Operation::Copy,
                       OwnerReadOnlyFile, "copied", FileSystem::NoLinks},
        PermissionCase{"RootCopyReadOnlyFolder", User::Root, Operation::Copy, ReadOnlyFolder,
                       "copied"},
        PermissionCase{"NobodyCopyReadOnlyFolder", User::Nobody, Operation::Copy, ReadOnlyFolder,
                       "not copied"},
        PermissionCase{"NobodyCopyUnreadableSource", User::Nobody, Operation::Copy,
                       UnreadableSource, "not copied"}),
    CaseName());

// A file whose rename would be refused gets no copy of its original: the run fails at once with
// the rename's own reason, the photo is byte-identical and nothing is left beside it. The owner of
// a photo in a sticky folder may still replace it.
struct RenameCase {
  const char* name;
  uid_t runner;      // root runs as itself; anyone else in a child dropped to that user
  uid_t photoOwner;  // the photo is 0666
  uid_t folderOwner;
  mode_t folderMode;
  int photoFlags = 0;  // FS_IOC_SETFLAGS attributes
  int folderFlags = 0;
  int error = 0;  // 0: the thumbnail is made and the original kept
};

// Gives a file or folder attributes (immutable, append-only) and takes them away again at the end,
// so that the temporary folder can be removed.
class Attributes {
 public:
  // False when the file system or the process may not set them.
  bool Set(const fs::path& path, int flags) {
    if (flags == 0) return true;
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    int now = 0;
    if (!fd_.Valid() || ::ioctl(fd_.Get(), FS_IOC_GETFLAGS, &now) != 0) return false;
    now |= flags;
    return ::ioctl(fd_.Get(), FS_IOC_SETFLAGS, &now) == 0;
  }
  ~Attributes() {
    int now = 0;
    if (fd_.Valid() && ::ioctl(fd_.Get(), FS_IOC_GETFLAGS, &now) == 0) {
      now &= ~(FS_IMMUTABLE_FL | FS_APPEND_FL);
      (void)::ioctl(fd_.Get(), FS_IOC_SETFLAGS, &now);
    }
  }

 private:
  TFd fd_;
};

class RenameRefused : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameRefused, NoCopyIsMadeOfAFileThatCannotBeReplaced) {
  const RenameCase& row = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "giving files and folders to other users needs root";
  TempDir dir;
  const fs::path& folder = dir.Path();
  const fs::path photo = folder / "photo.jpg";
  WriteFile(photo, Photo(320, 240));
  ASSERT_EQ(::chown(photo.c_str(), row.photoOwner, row.photoOwner), 0);
  ASSERT_EQ(::chmod(photo.c_str(), 0666), 0);
  ASSERT_EQ(::chown(folder.c_str(), row.folderOwner, row.folderOwner), 0);
  ASSERT_EQ(::chmod(folder.c_str(), row.folderMode), 0);
  Attributes photoAttributes;
  Attributes folderAttributes;
  if (!photoAttributes.Set(photo, row.photoFlags) ||
      !folderAttributes.Set(folder, row.folderFlags)) {
    GTEST_SKIP() << "no immutable or append-only attributes here: " << std::strerror(errno);
  }
  const FileState before = Capture(photo);

  ChildLimits limits;
  if (row.runner != 0) limits.user = row.runner;
  const ChildResult result = RunInChild(
      [&] {
        const BenchResult run = RunBench({"--keep-original", photo.string()});
        return std::to_string(run.exitCode) + " " + run.errors;
      },
      limits);
  ASSERT_TRUE(result.exited) << result.Describe();

  if (row.error == 0) {
    EXPECT_EQ(result.text, "0 ");
    EXPECT_TRUE(IsThumbnail(ReadFile(photo)));
    EXPECT_TRUE(ReadFile(folder / "photo_orig.jpg") == before.bytes);
    EXPECT_EQ(StrayNames(folder, {"photo_orig.jpg"}), std::vector<std::string>{});
  } else {
    EXPECT_EQ(result.text, "1 thumbwell-cli: " + CannotCreate(photo, row.error) + "\n");
    ExpectSame(before, Capture(photo), "photo");
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"photo.jpg"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenameRefused,
    ::testing::Values(RenameCase{"AnotherUsersPhotoInAStickyFolder", kNobody, 0, 0, 01777, 0, 0,
                                 EPERM},
                      RenameCase{"OwnPhotoInAStickyFolder", kNobody, kNobody, 0, 01777},
                      RenameCase{"AnotherUsersPhotoInOwnStickyFolder", kNobody, 0, kNobody, 01777},
                      // The folder's owner may write into it only while it has the write bit.
                      RenameCase{"OwnPhotoInAFolderWithoutWriteBit", kNobody, kNobody, kNobody,
                                 0555, 0, 0, EACCES},
                      RenameCase{"ImmutablePhoto", 0, 0, 0, 0755, FS_IMMUTABLE_FL, 0, EPERM},
                      RenameCase{"AppendOnlyPhoto", 0, 0, 0, 0755, FS_APPEND_FL, 0, EPERM},
                      RenameCase{"AppendOnlyFolder", 0, 0, 0, 0755, 0, FS_APPEND_FL, EPERM}),
    CaseName());

}  // namespace
}  // namespace kit

// Left-over temporaries: a run removes, in a folder it writes into, only what a killed run of ours
// left there (our exact name, a lone unheld regular file of our user, old enough), never an entry
// that merely looks like one.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files.h"
#include "Kit.h"

namespace kit {
namespace {

constexpr char kStale[] = ".thumbwell-00000000000000aa.tmp";

struct LookAlikeCase {
  const char* name;
  const char* leaf;
  // Makes the entry; false when this machine or user cannot (the row is then passed over).
  bool (*make)(const fs::path& entry);
  bool young = false;  // left with its fresh time instead of an hour old
};

bool PlainFile(const fs::path& entry) {
  WriteFile(entry, Bytes{'k', 'e', 'e', 'p'});
  return true;
}

const LookAlikeCase kLookAlikes[] = {
    {"NotHexadecimal", ".thumbwell-notours.tmp", PlainFile},
    {"FifteenDigits", ".thumbwell-000000000000001.tmp", PlainFile},
    {"SeventeenDigits", ".thumbwell-00000000000000002.tmp", PlainFile},
    {"UppercaseDigits", ".thumbwell-00000000000000AB.tmp", PlainFile},
    {"AnotherSuffix", ".thumbwell-0000000000000003.tmpx", PlainFile},
    {"TwoLinks", ".thumbwell-0000000000000004.tmp",
     [](const fs::path& entry) {
       PlainFile(entry);
       fs::create_hard_link(entry, entry.parent_path() / "second-name-of-4");
       return true;
     }},
    {"AnotherUsersFile", ".thumbwell-0000000000000005.tmp",
     [](const fs::path& entry) {
       PlainFile(entry);
       return ::geteuid() == 0 && ::chown(entry.c_str(), kNobody, kNobody) == 0;
     }},
    {"Young", ".thumbwell-0000000000000006.tmp", PlainFile, true},
    {"SymbolicLink", ".thumbwell-0000000000000007.tmp",
     [](const fs::path& entry) {
       PlainFile(entry.parent_path() / "target-of-7");
       fs::create_symlink("target-of-7", entry);
       return true;
     }},
    {"Folder", ".thumbwell-0000000000000008.tmp",
     [](const fs::path& entry) { return fs::create_directory(entry); }},
};

// An entry an hour old, itself and not what a symbolic link names.
void MakeOld(const fs::path& entry) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec old[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << entry;
}

TEST(LeftOverTemporaries, OnlyOursAreRemovedAndNothingThatLooksLikeThem) {
  TempDir dir;
  std::vector<const LookAlikeCase*> made;
  for (const LookAlikeCase& row : kLookAlikes) {
    if (!row.make(dir / row.leaf)) continue;
    made.push_back(&row);
    if (!row.young) MakeOld(dir / row.leaf);
  }
  for (const char* other : {"second-name-of-4", "target-of-7"}) MakeOld(dir / other);
  // Held through another open file, as another run's lock would be.
  const fs::path heldPath = dir / ".thumbwell-0000000000000009.tmp";
  PlainFile(heldPath);
  MakeOld(heldPath);
  const TFd held(::open(heldPath.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(held.Valid());
  ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
  PlainFile(dir / kStale);
  MakeOld(dir / kStale);
  const fs::path photo = dir / "x.jpg";
  WriteFile(photo, Photo(64, 48));

  const BenchResult run = RunBench({photo.string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(IsThumbnail(ReadFile(photo)));

  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / kStale))) << "the killed run's temporary";
  EXPECT_TRUE(fs::exists(heldPath)) << "the held one";
  for (const LookAlikeCase* row : made) {
    SCOPED_TRACE(row->name);
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / row->leaf)));
  }
  for (const char* other : {"second-name-of-4", "target-of-7"}) {
    EXPECT_TRUE(ReadFile(dir / other) == (Bytes{'k', 'e', 'e', 'p'})) << other;
  }
}

}  // namespace
}  // namespace kit

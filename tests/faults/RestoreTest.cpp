// Putting an original back: only the original a run kept, and only over the thumbnail that run
// made. Everything else (an unrelated _orig, a thumbnail edited since, a copy with other names or
// of another user, a symbolic link at either name) is refused with both names as they were.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BatchRun.h"
#include "Kit.h"
#include "Restore.h"

namespace kit {
namespace {

// The photograph made by the batch with its original kept, as GO and thumbwell-cli make it.
void MakeKeepingOriginal(const fs::path& photo) {
  const BenchResult run = RunBench({"--keep-original", photo.string()});
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ASSERT_TRUE(IsThumbnail(ReadFile(photo)));
}

std::string Refused(const fs::path& photo, const std::string& reason) {
  return "Cannot restore \"" + photo.string() + "\". " + reason;
}

TEST(Restore, PutsTheKeptOriginalBackAndItsNameGoes) {
  TempDir dir;
  const fs::path photo = dir / "x.jpeg";
  const Bytes original = Photo(480, 360);
  WriteFile(photo, original);
  MakeKeepingOriginal(photo);
  ASSERT_EQ(MessageOf([&] { RestoreOriginal(photo); }), "(no exception)");
  EXPECT_TRUE(ReadFile(photo) == original);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"x.jpeg"});
}

// The original kept as a copy of its bytes (on FAT and exFAT, which refuse a second name, and
// where files cannot be exchanged by name) goes back just the same.
TEST(Restore, ACopiedOriginalGoesBackToo) {
  TempDir dir;
  const fs::path photo = dir / "x.jpg";
  const Bytes original = Photo(320, 240);
  WriteFile(photo, original);
  {
    FileCallsGuard guard;
    Imitate(FileSystem::NoLinks);
    std::vector<fs::path> files{photo};
    TBatchOptions options;
    options.KeepOriginal = true;
    struct : TBatchObserver {
      void FileMade(std::size_t) override {}
      TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
        ADD_FAILURE() << failure.Message;
        return TFailureChoice::Stop;
      }
    } observer;
    ASSERT_EQ(RunBatch(files, options, observer).Made, 1u);
  }
  ASSERT_EQ(fs::hard_link_count(dir / "x_orig.jpg"), 1u);
  ASSERT_EQ(MessageOf([&] { RestoreOriginal(photo); }), "(no exception)");
  EXPECT_TRUE(ReadFile(photo) == original);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"x.jpg"});
}

TEST(Restore, RefusesAnythingButTheThumbnailItMadeAndTheOriginalItKept) {
  const Bytes unrelated = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o', '!', '!', '\n'};
  const struct {
    const char* name;
    bool made;  // the photograph was made with its original kept first
    std::function<void(const fs::path& photo, const fs::path& copy)> prepare;
    std::function<std::string(const fs::path& photo, const fs::path& copy)> message;
  } cases[] = {
      {"a photograph never made beside an unrelated _orig", false,
       [&](const fs::path&, const fs::path& copy) { WriteFile(copy, unrelated); },
       [](const fs::path& photo, const fs::path&) {
         return Refused(photo,
                        "It is not a thumbnail Thumbwell made with its original kept, or "
                        "it was changed since.");
       }},
      {"a photograph never made beside an _orig that is a photograph", false,
       [](const fs::path&, const fs::path& copy) { WriteFile(copy, Photo(64, 48)); },
       [](const fs::path& photo, const fs::path&) {
         return Refused(photo,
                        "It is not a thumbnail Thumbwell made with its original kept, or "
                        "it was changed since.");
       }},
      {"the thumbnail edited after the run", true,
       [](const fs::path& photo, const fs::path&) {
         Bytes edited = ReadFile(photo);
         edited[edited.size() / 2] ^= 0x40;
         WriteFile(photo, edited);
       },
       [](const fs::path& photo, const fs::path&) {
         return Refused(photo,
                        "It is not a thumbnail Thumbwell made with its original kept, or "
                        "it was changed since.");
       }},
      {"the _orig replaced by another file", true,
       [&](const fs::path&, const fs::path& copy) {
         fs::remove(copy);
         WriteFile(copy, Photo(64, 48));
       },
       [](const fs::path& photo, const fs::path& copy) {
         return Refused(photo,
                        "\"" + copy.string() + "\" is not the original Thumbwell kept for it.");
       }},
      {"the _orig with another name", true,
       [](const fs::path&, const fs::path& copy) {
         fs::create_hard_link(copy, copy.parent_path() / "elsewhere.jpg");
       },
       [](const fs::path& photo, const fs::path& copy) {
         return Refused(photo, "\"" + copy.string() +
                                   "\" has other names, so it is not a copy Thumbwell kept.");
       }},
      // Through a link the photograph is the file it leads to, whose own copy is missing here.
      {"the photograph's name a link to another name", true,
       [](const fs::path& photo, const fs::path&) {
         fs::rename(photo, photo.parent_path() / "moved.jpg");
         fs::create_symlink("moved.jpg", photo);
       },
       [](const fs::path& photo, const fs::path&) {
         return "Cannot open file \"" + (photo.parent_path() / "moved_orig.jpg").string() +
                "\". No such file or directory.";
       }},
      {"the _orig a symbolic link", true,
       [](const fs::path&, const fs::path& copy) {
         fs::rename(copy, copy.parent_path() / "kept.jpg");
         fs::create_symlink("kept.jpg", copy);
       },
       [](const fs::path& photo, const fs::path& copy) {
         return Refused(photo, "\"" + copy.string() + "\" is a symbolic link.");
       }},
      {"the _orig a folder", true,
       [](const fs::path&, const fs::path& copy) {
         fs::remove(copy);
         fs::create_directory(copy);
       },
       [](const fs::path& photo, const fs::path& copy) {
         return Refused(photo, "\"" + copy.string() + "\" is not a regular file.");
       }},
      {"no _orig", true, [](const fs::path&, const fs::path& copy) { fs::remove(copy); },
       [](const fs::path&, const fs::path& copy) { return CannotOpen(copy, ENOENT); }},
      {"the rename fails", true,
       [](const fs::path&, const fs::path&) {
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
    if (c.made) MakeKeepingOriginal(photo);
    FileCallsGuard guard;
    c.prepare(photo, copy);
    const FileState photoBefore = Capture(photo);
    const FileState copyBefore = Capture(copy);
    const auto namesBefore = dir.Names();
    EXPECT_EQ(MessageOf([&] { RestoreOriginal(photo); }), c.message(photo, copy));
    ExpectSame(photoBefore, Capture(photo), "the listed file");
    ExpectSame(copyBefore, Capture(copy), "the copy");
    EXPECT_EQ(dir.Names(), namesBefore);
  }
}

// Another user's file at the _orig name never takes the photograph's place, even for root, who
// could rename it there: it would hand the photograph's name, and its contents, to that user.
TEST(Restore, RefusesACopyOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the copy to another user";
  TempDir dir;
  ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
  const fs::path photo = dir / "photo.jpg";
  const fs::path copy = dir / "photo_orig.jpg";
  WriteFile(photo, Photo(320, 240));
  MakeKeepingOriginal(photo);
  ASSERT_EQ(::chown(copy.c_str(), kNobody, kNobody), 0);
  const FileState photoBefore = Capture(photo);
  const FileState copyBefore = Capture(copy);
  EXPECT_EQ(MessageOf([&] { RestoreOriginal(photo); }),
            Refused(photo, "\"" + copy.string() + "\" belongs to another user."));
  ExpectSame(photoBefore, Capture(photo), "the photograph");
  ExpectSame(copyBefore, Capture(copy), "the other user's file");
}

// A symbolic link at the photograph's name is never followed: the kept original does not land in
// the folder the link points into, over a file there or under a new name.
// A listed link's original is kept beside the file it leads to and put back there through the
// link; the link stays a link, and nothing beside the link is touched.
TEST(Restore, ALinkedNameIsPutBackAtTheFileItLeadsTo) {
  TempDir dir;
  fs::create_directory(dir / "real");
  const fs::path target = dir / "real" / "x.jpg";
  const Bytes original = Photo(320, 240);
  WriteFile(target, original);
  const fs::path link = dir / "x.jpg";
  fs::create_symlink(target, link);
  WriteFile(dir / "x_orig.jpg", Bytes{'o', 't', 'h', 'e', 'r'});  // someone else's file
  MakeKeepingOriginal(link);
  EXPECT_TRUE(ReadFile(dir / "real" / "x_orig.jpg") == original);
  EXPECT_EQ(MessageOf([&] { RestoreOriginal(link); }), "(no exception)");
  EXPECT_TRUE(ReadFile(target) == original);
  EXPECT_FALSE(fs::exists(dir / "real" / "x_orig.jpg"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(dir / "x_orig.jpg"), (Bytes{'o', 't', 'h', 'e', 'r'}));
}

// Many files: each once whatever names reach it, each refusal its own, and a stop ends the rest.
TEST(Restore, ManyFilesEachOnceAndEachRefusalItsOwn) {
  TempDir dir;
  const Bytes a = Photo(320, 240);
  const Bytes b = Photo(240, 320);
  WriteFile(dir / "a.jpg", a);
  WriteFile(dir / "b.jpg", b);
  WriteFile(dir / "c.jpg", Photo(64, 64));
  WriteFile(dir / "c_orig.jpg", Bytes{'x'});
  MakeKeepingOriginal(dir / "a.jpg");
  MakeKeepingOriginal(dir / "b.jpg");
  const std::vector<fs::path> files = {dir / "a.jpg", dir / "c.jpg", dir.Path() / "." / "a.jpg",
                                       dir / "b.jpg"};
  const TRestoreResult result = RestoreOriginals(files);
  ASSERT_EQ(result.Failures.size(), 4u);
  EXPECT_EQ(result.Failures[0], "");
  EXPECT_NE(result.Failures[1], "");
  EXPECT_EQ(result.Failures[2], "") << "another name of a.jpg, put back already";
  EXPECT_EQ(result.Failures[3], "");
  EXPECT_FALSE(result.Stopped);
  EXPECT_TRUE(ReadFile(dir / "a.jpg") == a);
  EXPECT_TRUE(ReadFile(dir / "b.jpg") == b);
  EXPECT_EQ(ReadFile(dir / "c_orig.jpg"), Bytes{'x'});

  const std::atomic<bool> stop{true};
  const TRestoreResult stopped = RestoreOriginals(files, &stop);
  EXPECT_TRUE(stopped.Stopped);
  EXPECT_TRUE(stopped.Failures.empty());
}

// thumbwell-cli --restore: the same rules, every refusal named, exit 1.
TEST(Restore, TheDriverRefusesAnUnrelatedOriginal) {
  TempDir dir;
  const fs::path photo = dir / "IMG_1.jpg";
  const fs::path copy = dir / "IMG_1_orig.jpg";
  const Bytes original = Photo(640, 480);
  WriteFile(photo, original);
  WriteFile(copy, Bytes{'u', 'n', 'r', 'e', 'l', 'a', 't', 'e', 'd', ' ', 't', 'e', 'x', 't'});
  const BenchResult run = RunBench({"--restore", photo.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors,
            "thumbwell-cli: " +
                Refused(photo,
                        "It is not a thumbnail Thumbwell made with its original kept, or it "
                        "was changed since.\n"));
  EXPECT_TRUE(ReadFile(photo) == original);
  EXPECT_EQ(ReadFile(copy).size(), 14u);
}

// The journal's proof is written before the photograph is replaced. Where it cannot be written,
// the original could not be kept in a way that lets it back: the file is left as it was, its copy
// taken back, and the run passes over it only as answered for that very file, as for any original
// that could not be kept.
TEST(Journal, UnwritableLeavesEveryFileAsItWas) {
  TempDir dir;
  WriteFile(dir / "state", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'l', 'd', 'e', 'r'});
  const std::string saved = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  ASSERT_EQ(::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1), 0);
  std::vector<fs::path> files;
  for (const char* name : {"a.jpg", "b.jpg"}) {
    files.push_back(dir / name);
    WriteFile(files.back(), Photo(320, 240));
  }
  const FileState before = Capture(files[0]);
  struct : TBatchObserver {
    std::vector<TFailure> failures;
    void FileMade(std::size_t) override {}
    TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
      failures.push_back(failure);
      return TFailureChoice::Skip;
    }
  } observer;
  TBatchOptions options;
  options.KeepOriginal = true;
  const TBatchResult result = RunBatch(files, options, observer);
  saved.empty() ? ::unsetenv("XDG_STATE_HOME") : ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  EXPECT_FALSE(result.Stopped);
  EXPECT_EQ(result.Skipped, (std::vector<std::size_t>{0, 1}));
  ASSERT_EQ(observer.failures.size(), 2u);
  EXPECT_TRUE(observer.failures[0].AskEachTime);
  EXPECT_EQ(observer.failures[0].Message,
            "Failed to save original - exiting to avoid loss! " +
                CannotCreate(dir / "state" / "thumbwell" / "kept-originals", ENOTDIR));
  ExpectSame(before, Capture(files[0]), "the photograph");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b.jpg", "state"}));
}

// A part line that a failed write could not cut off (a full disk that refused even that) does not
// swallow the next record: its original can still be put back.
TEST(Journal, APartLineLeftBeforeDoesNotSpoilTheNextRecord) {
  TempDir dir;
  const std::string saved = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  ASSERT_EQ(::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1), 0);
  fs::create_directories(dir / "state" / "thumbwell");
  const std::string part = "kept 0123456789abcdef";
  WriteFile(dir / "state" / "thumbwell" / "kept-originals", Bytes(part.begin(), part.end()));
  const fs::path photo = dir / "x.jpg";
  const Bytes original = Photo(320, 240);
  WriteFile(photo, original);
  MakeKeepingOriginal(photo);
  const std::string failure = MessageOf([&] { RestoreOriginal(photo); });
  saved.empty() ? ::unsetenv("XDG_STATE_HOME") : ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
  EXPECT_EQ(failure, "(no exception)");
  EXPECT_TRUE(ReadFile(photo) == original);
}

// Runs in several processes at once append to one journal and every line stays whole: each of
// their originals can be put back, whatever its name holds.
TEST(Journal, RunsAtOnceKeepEveryRecordWhole) {
  TempDir dir;
  const Bytes photo = Photo(96, 64);
  std::vector<fs::path> all;
  std::vector<pid_t> runs;
  for (int run = 0; run < 4; ++run) {
    std::vector<std::string> arguments = {"--keep-original", "-j", "2"};
    for (int i = 0; i < 25; ++i) {
      // Names with a line break and a backslash, which must not break a line in two.
      const std::string name =
          "r" + std::to_string(run) + (i % 5 == 0 ? "\nline\\" : "_") + std::to_string(i) + ".jpg";
      all.push_back(dir / name);
      WriteFile(all.back(), photo);
      arguments.push_back(all.back().string());
    }
    runs.push_back(SpawnBench(arguments));
  }
  for (const pid_t pid : runs) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const TRestoreResult restored = RestoreOriginals(all);
  ASSERT_EQ(restored.Failures.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(restored.Failures[i], "") << all[i];
    EXPECT_TRUE(ReadFile(all[i]) == photo) << all[i];
  }
}

}  // namespace
}  // namespace kit

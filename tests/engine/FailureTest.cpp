// Every way CreateThumbnail fails: the exact message, the destination byte-identical, and no
// stray file beside it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "EngineTestSupport.h"
#include "Files.h"
#include "Fixtures.h"
#include "JPEGResizer.h"

namespace {

namespace fs = std::filesystem;
using enginetest::MessageOf;
using fixtures::Bytes;
using fixtures::JpegRecipe;
using fixtures::Pattern;
using fixtures::TempDir;

const std::string kPathToken = "<path>";

bool CanWriteWithoutWriteBits() {
  return ::geteuid() == 0;
}

Bytes SmallPicture(bool progressive = false) {
  return fixtures::MakeJpeg({.width = 48, .height = 32, .progressive = progressive});
}

Bytes Claiming(int width, int height, bool progressive = false) {
  Bytes jpeg = SmallPicture(progressive);
  fixtures::SetFrameSize(jpeg, width, height);
  return jpeg;
}

struct FailureCase {
  const char* name;
  // Makes what the case needs in dir; the returned path is both source and destination.
  std::function<fs::path(const TempDir& dir)> setUp;
  int32_t size;
  int32_t padding;
  std::string message;  // kPathToken stands for the path as given
  bool prefixOnly = false;
  bool needsPermissionChecks = false;  // meaningless for a user who may write anything
};

std::ostream& operator<<(std::ostream& os, const FailureCase& c) {
  return os << c.name;
}

fs::path FileWith(const TempDir& dir, const Bytes& bytes, mode_t mode = 0644) {
  const fs::path path = dir / "a.jpg";
  fixtures::WriteFile(path, bytes);
  ::chmod(path.c_str(), mode);
  return path;
}

// The bytes of a file whatever its mode: owner read is lent for the read and taken back.
Bytes Contents(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  ::chmod(path.c_str(), st.st_mode | S_IRUSR);
  Bytes bytes = fixtures::ReadFile(path);
  ::chmod(path.c_str(), st.st_mode & 07777);
  return bytes;
}

class FailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, RaisesTheExactTextAndLeavesTheFileAlone) {
  const FailureCase& c = GetParam();
  if (c.needsPermissionChecks && CanWriteWithoutWriteBits()) {
    GTEST_SKIP() << "this user is not held back by permission bits";
  }
  TempDir dir;
  const fs::path path = c.setUp(dir);
  const auto namesBefore = dir.Names();
  std::error_code ec;
  const bool existed = fs::is_regular_file(path, ec);
  const Bytes before = existed ? Contents(path) : Bytes{};

  const std::string message = MessageOf([&] {
    CreateThumbnail(path, path, c.size, c.padding, fitLongerSide, clWhite, clSilver, 1, true);
  });

  std::string expected = c.message;
  if (const auto at = expected.find(kPathToken); at != std::string::npos) {
    expected.replace(at, kPathToken.size(), path.string());
  }
  if (c.prefixOnly) {
    EXPECT_EQ(message.substr(0, expected.size()), expected) << "whole text: " << message;
  } else {
    EXPECT_EQ(message, expected);
  }
  if (existed) {
    EXPECT_EQ(Contents(path), before);
  }
  EXPECT_EQ(dir.Names(), namesBefore);
}

const auto kWrite = [](const Bytes& bytes, mode_t mode = 0644) {
  return [bytes, mode](const TempDir& dir) { return FileWith(dir, bytes, mode); };
};

INSTANTIATE_TEST_SUITE_P(
    Table, FailureTest,
    testing::Values(
        FailureCase{"MissingSource", [](const TempDir& dir) { return dir / "missing.jpg"; }, 200,
                    10, "Cannot open file \"<path>\". No such file or directory."},
        FailureCase{"SourceIsAFolder",
                    [](const TempDir& dir) {
                      fs::create_directory(dir / "folder.jpg");
                      return dir / "folder.jpg";
                    },
                    200, 10, "Cannot open file \"<path>\". ", true},
        FailureCase{"UnreadableSource", kWrite(SmallPicture(), 0000), 200, 10,
                    "Cannot open file \"<path>\". Permission denied.", false, true},
        FailureCase{"EmptySource", kWrite(Bytes{}), 200, 10, "JPEG error #42"},
        FailureCase{"NotAJpeg", kWrite(Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}), 200, 10,
                    "JPEG error #53"},
        FailureCase{"TextFile", kWrite(Bytes(100, 'x')), 200, 10, "JPEG error #53"},
        FailureCase{"Claims65500Square", kWrite(Claiming(65500, 65500)), 200, 10, "JPEG error #41"},
        FailureCase{"ProgressiveClaims65500Square", kWrite(Claiming(65500, 65500, true)), 200, 10,
                    "JPEG error #41"},
        FailureCase{"ClaimsJustOverThePixelCap", kWrite(Claiming(16384, 16385)), 200, 10,
                    "JPEG error #41"},
        FailureCase{"ClaimsWiderThan65500", kWrite(Claiming(65535, 8)), 200, 10, "JPEG error #41"},
        FailureCase{"ZeroTargetEdge", kWrite(SmallPicture()), 20, 10,
                    "Floating point division by zero"},
        FailureCase{"EmptySourceAndZeroTargetEdge", kWrite(Bytes{}), 20, 10,
                    "Invalid floating point operation"},
        FailureCase{"NegativeTargetEdge", kWrite(SmallPicture()), 20, 20,
                    "Out of system resources"},
        FailureCase{"CanvasOverTheBitmapCap", kWrite(SmallPicture()), 20000, 9990,
                    "Out of system resources"},
        FailureCase{"SizeZeroWithNegativePadding", kWrite(SmallPicture()), 0, -10, "JPEG error #",
                    true},
        FailureCase{"ReadOnlyDestination", kWrite(SmallPicture(), 0444), 200, 10,
                    "Cannot create file \"<path>\". Permission denied."},
        FailureCase{"OwnerReadOnlyDestination", kWrite(SmallPicture(), 0400), 200, 10,
                    "Cannot create file \"<path>\". Permission denied."},
        FailureCase{"DestinationInAReadOnlyFolder",
                    [](const TempDir& dir) {
                      fs::create_directory(dir / "locked");
                      const fs::path path = dir / "locked" / "a.jpg";
                      fixtures::WriteFile(path, SmallPicture());
                      ::chmod((dir / "locked").c_str(), 0555);
                      return path;
                    },
                    200, 10, "Cannot create file \"<path>\". Permission denied.", false, true}),
    [](const testing::TestParamInfo<FailureCase>& row) { return std::string(row.param.name); });

// The declared-pixel cap is inclusive: exactly 2^28 pixels is still decoded.
TEST(CreateThumbnail, AHeaderAtThePixelCapIsStillDecoded) {
  TempDir dir;
  const fs::path path = FileWith(dir, Claiming(16384, 16384));
  CreateThumbnail(path, path, 50, 5, fitLongerSide, clWhite, clSilver, 1, true);
  EXPECT_EQ(fixtures::DecodeJpeg(fixtures::ReadFile(path)).width, 50);
}

// Runs f in a forked child (after prepare) and returns the text of what it threw, or a note of
// what happened instead. The child writes the text into a pipe and leaves with _exit.
std::string InChild(const std::function<void()>& prepare, const std::function<void()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return "(pipe failed)";
  const pid_t pid = ::fork();
  if (pid < 0) return "(fork failed)";
  if (pid == 0) {
    ::close(fds[0]);
    prepare();
    const std::string text = MessageOf(f);
    const ssize_t written = ::write(fds[1], text.data(), text.size());
    ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status))
    return "(child died with signal " + std::to_string(WTERMSIG(status)) + ")";
  return text;
}

void LimitFileSize(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(CreateThumbnail, AFullDiskRaisesStreamWriteErrorAndKeepsTheOriginal) {
  TempDir dir;
  // A noisy 200 x 200 thumbnail is far larger than the 2000 bytes the child may write.
  const Bytes source = fixtures::MakeJpeg({.width = 400, .height = 400, .pattern = Pattern::Noise});
  const fs::path path = FileWith(dir, source);
  const std::string message = InChild(
      [] { LimitFileSize(2000); },
      [&] { CreateThumbnail(path, path, 200, 0, fitLongerSide, clWhite, clSilver, 1, true); });
  EXPECT_EQ(message, "Stream write error");
  EXPECT_EQ(fixtures::ReadFile(path), source);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
}

TEST(SaveOriginal, ACopyThatFailsMidwayIsRemoved) {
  TempDir dir;
  const Bytes source = fixtures::MakeJpeg({.width = 300, .height = 300, .pattern = Pattern::Noise});
  ASSERT_GT(source.size(), 20000u);
  const fs::path path = FileWith(dir, source);
  const std::string result = InChild([] { LimitFileSize(10000); },
                                     [&] {
                                       if (!SaveOriginal(path)) throw Exception("false");
                                     });
  EXPECT_EQ(result, "false");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(fixtures::ReadFile(path), source);
}

TEST(CreateThumbnail, AFifoSourceFailsWithoutBlocking) {
  TempDir dir;
  const fs::path path = dir / "pipe.jpg";
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  // A blocking open would hang until the alarm ends the child.
  const std::string message = InChild(
      [] { ::alarm(20); },
      [&] { CreateThumbnail(path, path, 200, 10, fitLongerSide, clWhite, clSilver, 1, true); });
  const std::string expected = "Cannot open file \"" + path.string() + "\". ";
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"pipe.jpg"});
}

// Late failures of the file layer, made through its test seam.
class LateFailureTest : public testing::Test {
 protected:
  void SetUp() override { saved_ = FileCalls(); }
  void TearDown() override { FileCalls() = saved_; }
  TFileCalls saved_{};
};

TEST_F(LateFailureTest, EachLateFailureKeepsTheOriginalAndLeavesNothingBehind) {
  const struct {
    const char* name;
    std::function<void(TFileCalls&)> breakIt;
    std::optional<std::string> message;
  } cases[] = {
      {"write fails (disk full)",
       [](TFileCalls& calls) {
         calls.Write = [](int, const void*, std::size_t) -> ssize_t {
           errno = ENOSPC;
           return -1;
         };
       },
       "Stream write error"},
      {"fsync fails",
       [](TFileCalls& calls) {
         calls.Fsync = [](int) {
           errno = EIO;
           return -1;
         };
       },
       std::nullopt},
      {"close fails",
       [](TFileCalls& calls) {
         calls.Close = [](int fd) {
           ::close(fd);
           errno = EIO;
           return -1;
         };
       },
       std::nullopt},
      {"rename fails",
       [](TFileCalls& calls) {
         calls.Rename = [](const char*, const char*) {
           errno = EIO;
           return -1;
         };
       },
       std::nullopt},
  };
  const Bytes source = SmallPicture();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = FileWith(dir, source);
    c.breakIt(FileCalls());
    const std::string message = MessageOf(
        [&] { CreateThumbnail(path, path, 50, 5, fitLongerSide, clWhite, clSilver, 1, true); });
    FileCalls() = saved_;
    if (c.message) {
      EXPECT_EQ(message, *c.message);
    } else {
      EXPECT_NE(message, "(no exception)");
      EXPECT_EQ(message.find("(not an engine exception)"), std::string::npos) << message;
    }
    EXPECT_EQ(fixtures::ReadFile(path), source);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.jpg"});
  }
}

}  // namespace

// Thumbnails written as new files, through thumbwell-cli: where each destination puts them, the
// numbered names of a clash in list order, what overwrite replaces and what it refuses, lists read
// from files, the usage errors, and destinations that cannot be written. The photographs stay
// byte-identical throughout. (tests/engine/formats_test.py decodes each format independently.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "BatchRun.h"
#include "Bytes.h"
#include "Output.h"
#include "Pictures.h"
#include "Processes.h"
#include "RowNames.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::RunBench;
using kit::TempDir;

constexpr uint32_t kRed = 0xC02020;

// Every entry under root, as paths relative to it, sorted; folders end in "/".
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The thumbnail's size and the colour at its centre, decoded by that format's own library.
void ExpectThumbnail(const fs::path& path, TOutputFormat format, uint32_t centre) {
  SCOPED_TRACE(path.string());
  ASSERT_TRUE(fs::is_regular_file(path));
  const Bytes bytes = kit::ReadFile(path);
  EXPECT_EQ(SniffFormat(bytes), ThumbnailFormat(format, TImageFormat::Jpeg));
  const TBitmap bitmap = DecodePicture(bytes);
  ASSERT_EQ(bitmap.Width(), 200);
  ASSERT_EQ(bitmap.Height(), 200);
  const uint32_t rgb = kit::ToRgb(bitmap.Pixel(100, 100));
  for (int shift : {0, 8, 16}) {
    EXPECT_NEAR(int(rgb >> shift & 0xFF), int(centre >> shift & 0xFF), 10) << std::hex << rgb;
  }
}

class OutputTest : public testing::Test {
 protected:
  // Two photographs in trip/, and one of the same name as the first, of another colour, in home/.
  void SetUp() override {
    fs::create_directories(dir / "trip");
    fs::create_directories(dir / "home");
    Add(dir / "trip" / "a.jpg", kit::DarkPicture(320, 200));
    Add(dir / "trip" / "b c.jpg", kit::DarkPicture(200, 320));
    Add(dir / "home" / "a.jpg",
        kit::MakeJpeg({.width = 300, .height = 300, .pattern = kit::Pattern::Flat, .fill = kRed}));
  }
  void Add(const fs::path& path, const Bytes& bytes) {
    kit::WriteFile(path, bytes);
    photos.push_back(path);
    originals.push_back(bytes);
  }
  void ExpectPhotographsUntouched() const {
    for (std::size_t i = 0; i < photos.size(); ++i) {
      EXPECT_EQ(kit::ReadFile(photos[i]), originals[i]) << photos[i];
    }
  }
  static std::vector<std::string> With(std::vector<std::string> args,
                                       const std::vector<fs::path>& files) {
    for (const fs::path& file : files) args.push_back(file.string());
    return args;
  }

  TempDir dir;
  std::vector<fs::path> photos;
  std::vector<Bytes> originals;
};

struct DestinationCase {
  const char* name;
  std::vector<std::string> args;  // "@" at the start of an argument stands for the test folder
  TOutputFormat format;
  std::vector<std::string> made;  // relative to the test folder
};

class Destinations : public OutputTest, public testing::WithParamInterface<DestinationCase> {};

TEST_P(Destinations, PutEachThumbnailWhereItSaysAndTouchNoPhotograph) {
  const DestinationCase& row = GetParam();
  std::vector<std::string> args;
  for (std::string arg : row.args) {
    if (arg.starts_with("@")) arg = (dir.Path() / arg.substr(1)).string();
    args.push_back(arg);
  }
  const std::vector<std::string> before = Tree(dir.Path());
  const kit::BenchResult run = RunBench(With(args, {photos[0], photos[1]}));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  std::vector<std::string> expected = before;
  for (const std::string& made : row.made) {
    ExpectThumbnail(dir / made, row.format, kit::kDark);
    for (fs::path folder = fs::path(made).parent_path(); !folder.empty();
         folder = folder.parent_path()) {
      expected.push_back(folder.string() + "/");
    }
    expected.push_back(made);
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(Tree(dir.Path()), expected);
  ExpectPhotographsUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Output, Destinations,
    testing::Values(DestinationCase{"RelativeFolderInsideEachPhotographsFolder",
                                    {"--output", "thumbs"},
                                    TOutputFormat::Jpeg,
                                    {"trip/thumbs/a.jpg", "trip/thumbs/b c.jpg"}},
                    DestinationCase{"NestedRelativeFolderMadeAsMkdirP",
                                    {"--output", "t/small", "--format", "avif"},
                                    TOutputFormat::Avif,
                                    {"trip/t/small/a.avif", "trip/t/small/b c.avif"}},
                    DestinationCase{"AbsoluteFolderForAll",
                                    {"--output", "@out/200", "--format", "webp", "--quality", "50"},
                                    TOutputFormat::Webp,
                                    {"out/200/a.webp", "out/200/b c.webp"}},
                    DestinationCase{"AnotherFormatWithoutAFolderGoesBeside",
                                    {"--format", "webp"},
                                    TOutputFormat::Webp,
                                    {"trip/a.webp", "trip/b c.webp"}},
                    DestinationCase{"TheOwnFolderGivesANumberedNameNotThePhotograph",
                                    {"--output", ".", "--overwrite"},
                                    TOutputFormat::Jpeg,
                                    {"trip/a[1].jpg", "trip/b c[1].jpg"}}),
    kit::CaseName());

TEST_F(OutputTest, ANewFolderTakesThePhotographsFolderMode) {
  ASSERT_EQ(::chmod((dir / "trip").c_str(), 02750), 0);
  const kit::BenchResult run = RunBench(With({"--output", "t/small"}, {photos[0]}));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  for (const char* folder : {"trip/t", "trip/t/small"}) {
    struct stat st;
    ASSERT_EQ(::stat((dir / folder).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02750u) << folder;
  }
}

// A folder on the way that is a link to a folder is the user's own set-up and is followed, and
// ".." after it leads where the kernel says, not where the text would.
TEST_F(OutputTest, FoldersOnTheWayAreTheOnesTheSystemOpens) {
  fs::create_directories(dir / "real" / "deep");
  fs::create_directory_symlink(dir / "real" / "deep", dir / "link");
  const fs::path out = dir / "link" / ".." / "made";
  const kit::BenchResult run = RunBench(With({"--output", out.string()}, {photos[0]}));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectThumbnail(dir / "real" / "made" / "a.jpg", TOutputFormat::Jpeg, kit::kDark);
  EXPECT_FALSE(fs::exists(dir / "made"));
}

TEST_F(OutputTest, ClashesTakeNumberedNamesInListOrderAndOverwriteOnlyWhatTheRunDidNotMake) {
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const Bytes theirs{1, 2, 3};
  kit::WriteFile(out / "a.jpg", theirs);
  const std::vector<fs::path> list{photos[0], photos[2]};  // trip/a.jpg, then home/a.jpg

  kit::BenchResult run = RunBench(With({"--output", out.string()}, list));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(kit::ReadFile(out / "a.jpg"), theirs);
  ExpectThumbnail(out / "a[1].jpg", TOutputFormat::Jpeg, kit::kDark);
  ExpectThumbnail(out / "a[2].jpg", TOutputFormat::Jpeg, kRed);

  // Again: nothing replaced without being asked.
  run = RunBench(With({"--output", out.string()}, list));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(kit::ReadFile(out / "a.jpg"), theirs);
  ExpectThumbnail(out / "a[3].jpg", TOutputFormat::Jpeg, kit::kDark);
  ExpectThumbnail(out / "a[4].jpg", TOutputFormat::Jpeg, kRed);

  // With overwrite the first name is replaced, and the second photograph, whose name this run
  // has just taken, replaces the next: the two never overwrite each other.
  run = RunBench(With({"--output", out.string(), "--overwrite"}, list));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectThumbnail(out / "a.jpg", TOutputFormat::Jpeg, kit::kDark);
  ExpectThumbnail(out / "a[1].jpg", TOutputFormat::Jpeg, kRed);
  ExpectThumbnail(out / "a[2].jpg", TOutputFormat::Jpeg, kRed);
  EXPECT_EQ(Tree(out),
            (std::vector<std::string>{"a.jpg", "a[1].jpg", "a[2].jpg", "a[3].jpg", "a[4].jpg"}));
  ExpectPhotographsUntouched();
}

// With overwrite, a thumbnail's name may be that of another photograph of the run, one still to
// come or one that fails: that photograph is never what is replaced.
TEST_F(OutputTest, OverwriteNeverReplacesAPhotographOfTheRun) {
  const fs::path numbered = dir / "trip" / "a[1].jpg";  // where trip/a.jpg's thumbnail would go
  Add(numbered,
      kit::MakeJpeg({.width = 240, .height = 240, .pattern = kit::Pattern::Flat, .fill = kRed}));
  const fs::path broken = dir / "home" / "b c.jpg";  // not a picture, under trip/b c.jpg's name
  Add(broken, Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'});

  // Beside the photographs: trip/a.jpg may not take its own name, nor a[1].jpg, which is listed
  // after it. Into home/: trip/b c.jpg may not replace home/b c.jpg, which fails.
  kit::BenchResult run =
      RunBench(With({"--output", ".", "--overwrite", "--keep-going"}, {photos[0], numbered}));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  ExpectPhotographsUntouched();
  ExpectThumbnail(dir / "trip" / "a[2].jpg", TOutputFormat::Jpeg, kit::kDark);

  run = RunBench(With({"--output", (dir / "home").string(), "--overwrite", "--keep-going"},
                      {photos[1], broken}));
  EXPECT_EQ(run.exitCode, 1) << run.errors;  // the broken one fails
  ExpectPhotographsUntouched();
  ExpectThumbnail(dir / "home" / "b c[1].jpg", TOutputFormat::Jpeg, kit::kDark);
}

TEST_F(OutputTest, TwoNamesOfOnePhotographMakeOneThumbnail) {
  const fs::path second = dir / "trip" / "." / "a.jpg";
  const fs::path link = dir / "home" / "link.jpg";
  fs::create_symlink(photos[0], link);
  const kit::BenchResult run =
      RunBench(With({"--output", (dir / "out").string()}, {photos[0], second, link}));
  ASSERT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(Tree(dir / "out"), (std::vector<std::string>{"a.jpg"}));
}

struct RefusalCase {
  const char* name;
  void (*place)(const fs::path& at, const fs::path& other);  // what is at the thumbnail's name
  int error;
};

void AnotherUsersFile(const fs::path& at, const fs::path&) {
  kit::WriteFile(at, {9, 9, 9});
  ::chmod(at.c_str(), 0666);
  ASSERT_EQ(::chown(at.c_str(), kit::kNobody, kit::kNobody), 0);
}
void LinkToAFile(const fs::path& at, const fs::path& other) {
  kit::WriteFile(other, {7, 7, 7});
  fs::create_symlink(other, at);
}
void DanglingLink(const fs::path& at, const fs::path& other) {
  fs::create_symlink(other, at);
}
void AFolder(const fs::path& at, const fs::path&) {
  fs::create_directory(at);
}
void ReadOnlyFile(const fs::path& at, const fs::path&) {
  kit::WriteFile(at, {5, 5, 5});
  ::chmod(at.c_str(), 0444);
}

class OverwriteRefusals : public OutputTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(OverwriteRefusals, LeaveWhatIsThereAndFailTheFileCleanly) {
  const RefusalCase& row = GetParam();
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path at = out / "a.jpg";
  const fs::path other = dir / "elsewhere.bin";
  row.place(at, other);
  const std::vector<std::string> before = Tree(dir.Path());
  struct stat was;
  ASSERT_EQ(::lstat(at.c_str(), &was), 0);
  const Bytes otherBytes = fs::exists(other) ? kit::ReadFile(other) : Bytes{};

  const kit::BenchResult run = RunBench(
      With({"--output", out.string(), "--overwrite", "--keep-going"}, {photos[0], photos[1]}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(
      run.errors.find("Cannot create file \"" + at.string() + "\". " + SysErrorText(row.error)),
      std::string::npos)
      << run.errors;
  // The other photograph is made; nothing else changes, and nothing of ours is left.
  std::vector<std::string> expected = before;
  expected.push_back("out/b c.jpg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Tree(dir.Path()), expected);
  struct stat now;
  ASSERT_EQ(::lstat(at.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_mode, was.st_mode);
  if (!otherBytes.empty()) {
    EXPECT_EQ(kit::ReadFile(other), otherBytes);
  }
  ExpectPhotographsUntouched();
}

INSTANTIATE_TEST_SUITE_P(Output, OverwriteRefusals,
                         testing::Values(RefusalCase{"AnotherUsersFile", AnotherUsersFile, EPERM},
                                         RefusalCase{"SymbolicLinkToAFile", LinkToAFile, ELOOP},
                                         RefusalCase{"DanglingSymbolicLink", DanglingLink, ELOOP},
                                         RefusalCase{"Folder", AFolder, EISDIR},
                                         RefusalCase{"ReadOnlyFile", ReadOnlyFile, EACCES}),
                         kit::CaseName());

TEST_F(OutputTest, ListsFromFilesOneALineOrNulSeparated) {
  // Spaces, an empty entry, and a name given twice (made once).
  for (const char separator : {'\n', '\0'}) {
    SCOPED_TRACE(separator == '\n' ? "lines" : "NUL-separated");
    const fs::path out = dir / (separator == '\n' ? "lines" : "nul");
    const fs::path list = dir / "list.txt";
    std::string text;
    for (const fs::path& path : {photos[0], photos[1], photos[0]}) {
      text += path.string();
      text += separator;
      text += separator;
    }
    kit::WriteFile(list, Bytes(text.begin(), text.end()));
    std::vector<std::string> args{"--files-from", list.string(), "--output", out.string()};
    if (separator == '\0') args.push_back("-0");
    // A file named on the command line after the list comes after the list's files.
    args.push_back(photos[2].string());
    const kit::BenchResult run = RunBench(args);
    ASSERT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(Tree(out), (std::vector<std::string>{"a.jpg", "a[1].jpg", "b c.jpg"}));
    ExpectThumbnail(out / "a.jpg", TOutputFormat::Jpeg, kit::kDark);
    ExpectThumbnail(out / "a[1].jpg", TOutputFormat::Jpeg, kRed);
  }
  ExpectPhotographsUntouched();
}

struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  const char* named;  // what the message must name
};

class UsageErrors : public OutputTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrors, ExitTwoNamingTheProblemAndTouchNothing) {
  const UsageCase& row = GetParam();
  const std::vector<std::string> before = Tree(dir.Path());
  const kit::BenchResult run = RunBench(With(row.args, {photos[0]}));
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.errors.find(row.named), std::string::npos) << run.errors;
  EXPECT_EQ(Tree(dir.Path()), before);
  ExpectPhotographsUntouched();
}

INSTANTIATE_TEST_SUITE_P(
    Output, UsageErrors,
    testing::Values(
        UsageCase{"UnknownFormat", {"--format", "bmp"}, "--format: unknown format bmp"},
        UsageCase{"FormatInCapitals", {"--format", "WEBP"}, "--format"},
        UsageCase{"QualityZero", {"--quality", "0"}, "quality must be from 1 to 100, not 0"},
        UsageCase{"QualityAboveHundred", {"--quality", "101"}, "not 101"},
        UsageCase{"QualityNotANumber", {"--quality", "high"}, "not a whole number: high"},
        UsageCase{"KeepOriginalWithAFolder",
                  {"--output", "thumbs", "--keep-original"},
                  "Originals are kept only"},
        UsageCase{"KeepOriginalWithAnotherFormat",
                  {"--format", "avif", "--keep-original"},
                  "Originals are kept only"},
        UsageCase{"RestoreWithAFolder", {"--restore", "--output", "thumbs"}, "--restore"},
        UsageCase{"EmptyFolder", {"--output", ""}, "--output"},
        UsageCase{"NulWithoutAList", {"-0"}, "-0 needs --files-from"},
        UsageCase{"MissingList", {"--files-from", "/nonexistent/list"}, "--files-from"}),
    kit::CaseName());

TEST_F(OutputTest, AFolderThatCannotBeMadeFailsEachFileAndMakesNothing) {
  kit::WriteFile(dir / "plain", {1});
  const std::vector<std::string> before = Tree(dir.Path());
  const fs::path out = dir / "plain" / "thumbs";
  const kit::BenchResult run =
      RunBench(With({"--output", out.string(), "--keep-going"}, {photos[0], photos[1]}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.errors.find("Cannot create folder \"" + out.string() + "\". Not a directory."),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(Tree(dir.Path()), before);
  ExpectPhotographsUntouched();
}

// Runs the batch in a child as the unprivileged user, under limits, and returns what failed.
std::string RunAsNobody(const std::vector<fs::path>& files, const TBatchOptions& options,
                        kit::ChildLimits limits) {
  limits.user = kit::kNobody;
  const kit::ChildResult result = kit::RunInChild(
      [&] {
        struct TFirstFailure : TBatchObserver {
          std::string text;
          void FileMade(std::size_t) override {}
          TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
            if (text.empty()) text = failure.Message;
            return TFailureChoice::Skip;
          }
        } observer;
        (void)RunBatch(files, options, observer);
        return observer.text;
      },
      limits);
  EXPECT_TRUE(result.exited) << result.Describe();
  return result.text;
}

TEST_F(OutputTest, AFolderThatMayNotBeWrittenOrADiskThatFillsLeavesNothingHalfWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
  ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
  for (const fs::path& folder : {dir / "trip", dir / "home"}) ::chmod(folder.c_str(), 0755);
  for (const fs::path& photo : photos) ::chmod(photo.c_str(), 0644);
  const fs::path locked = dir / "locked";  // root's, which nobody may not write into
  const fs::path full = dir / "full";      // nobody's, on a disk that fills at once
  fs::create_directories(locked);
  fs::create_directories(full);
  ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
  ASSERT_EQ(::chown(full.c_str(), kit::kNobody, kit::kNobody), 0);

  TBatchOptions options;
  options.Jobs = 1;
  options.Destination.Folder = locked;
  EXPECT_EQ(RunAsNobody({photos[0]}, options, {}),
            "Cannot create file \"" + (locked / "a.jpg").string() + "\". Permission denied.");
  EXPECT_TRUE(fs::is_empty(locked));

  options.Destination.Folder = full;
  options.Settings.Format = TOutputFormat::Webp;
  kit::ChildLimits small;
  small.fileSizeBytes = 64;  // far less than any thumbnail
  EXPECT_EQ(RunAsNobody({photos[0]}, options, small), "Stream write error");
  EXPECT_TRUE(fs::is_empty(full)) << testing::PrintToString(Tree(full));
  ExpectPhotographsUntouched();
}

}  // namespace

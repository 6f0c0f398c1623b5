// End-to-end runs of thumbwell-cli: files in order, exit codes, messages, and which files a
// failed run leaves done or untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Pictures.h"
#include "Processes.h"

namespace {

namespace fs = std::filesystem;
using kit::Bytes;
using kit::DarkPicture;
using kit::Decoded;
using kit::Distance;
using kit::RunBench;
using kit::TempDir;

// The default settings' thumbnail: 200 x 200, silver ring, white gap, dark picture in the middle.
void ExpectDefaultThumbnail(const fs::path& path) {
  // Puts the file's name into each failure message, since callers run this over several files.
  SCOPED_TRACE(path.filename().string());
  const Decoded d = kit::DecodeJpeg(kit::ReadFile(path));
  // A failed ASSERT leaves only this helper, which keeps the pixel reads below inside a picture of
  // the expected size. The calling test goes on.
  ASSERT_EQ(d.width, 200);
  ASSERT_EQ(d.height, 200);
  // Three points down the middle column: the ring at the top edge, the gap 5 pixels in, and the
  // centre. JPEG is lossy, so colours are compared within a tolerance.
  EXPECT_LE(Distance(d, 100, 0, 0xC0C0C0), 12);
  EXPECT_LE(Distance(d, 100, 5, 0xFFFFFF), 8);
  EXPECT_LE(Distance(d, 100, 100, kit::kDark), 8);
}

// Gives each test three dark pictures in a fresh folder, with their bytes kept in originals under
// the same index as in paths. One name has a space in it, to show that such a path arrives whole.
class BenchDriverTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.jpg", "b c.jpg", "d.jpg"}) {
      paths.push_back(dir / name);
      // The path is already added here, so the widths are 301, 302 and 303. With no two pictures
      // the same size, a mix-up between files shows in the byte comparisons.
      originals.push_back(DarkPicture(300 + static_cast<int>(paths.size()), 200));
      kit::WriteFile(paths.back(), originals.back());
    }
  }
  // Options go first and the three paths follow in order, which is the order the tests on stopping
  // early rely on.
  std::vector<std::string> Args(std::vector<std::string> options) const {
    for (const auto& p : paths) options.push_back(p.string());
    return options;
  }
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<Bytes> originals;
};

TEST_F(BenchDriverTest, ReplacesEveryFileWithTheDefaultsAndReportsTheCount) {
  const kit::BenchResult run = RunBench(Args({}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  for (const auto& p : paths) ExpectDefaultThumbnail(p);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b c.jpg", "d.jpg"}));
  // One line after the program's name: the number of files first, then the seconds and the rate.
  ASSERT_TRUE(run.output.starts_with("thumbwell-cli: ")) << run.output;
  EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
  std::istringstream line(run.output.substr(15));
  int count = 0;
  line >> count;
  EXPECT_EQ(count, 3) << run.output;
}

TEST_F(BenchDriverTest, KeepOriginalCopiesEachFileFirst) {
  const kit::BenchResult run = RunBench(Args({"--keep-original"}));
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "a_orig.jpg", "b c.jpg", "b c_orig.jpg",
                                                   "d.jpg", "d_orig.jpg"}));
  // The copies must hold the bytes from before the run, which shows they were taken before the
  // thumbnails replaced the files.
  EXPECT_EQ(kit::ReadFile(dir / "a_orig.jpg"), originals[0]);
  EXPECT_EQ(kit::ReadFile(dir / "b c_orig.jpg"), originals[1]);
  EXPECT_EQ(kit::ReadFile(dir / "d_orig.jpg"), originals[2]);
  for (const auto& p : paths) ExpectDefaultThumbnail(p);
}

// The copy in the way belongs to the second of three files, so one run shows all three outcomes:
// the first file done with its copy, the second untouched, the third never reached. The earlier
// copy must keep its own three bytes.
TEST_F(BenchDriverTest, AnExistingCopyStopsTheRunBeforeThatFile) {
  const Bytes earlier{1, 2, 3};
  kit::WriteFile(dir / "b c_orig.jpg", earlier);
  const kit::BenchResult run = RunBench(Args({"--keep-original"}));
  EXPECT_EQ(run.exitCode, 1);
  // Both streams are searched together, so the test fixes the wording but not where it is printed.
  EXPECT_NE((run.output + run.errors).find("Failed to save original - exiting to avoid loss!"),
            std::string::npos)
      << run.output << run.errors;
  ExpectDefaultThumbnail(paths[0]);
  EXPECT_EQ(kit::ReadFile(dir / "a_orig.jpg"), originals[0]);
  EXPECT_EQ(kit::ReadFile(paths[1]), originals[1]);
  EXPECT_EQ(kit::ReadFile(paths[2]), originals[2]);
  EXPECT_EQ(kit::ReadFile(dir / "b c_orig.jpg"), earlier);
  EXPECT_EQ(dir.Names(),
            (std::vector<std::string>{"a.jpg", "a_orig.jpg", "b c.jpg", "b c_orig.jpg", "d.jpg"}));
}

// The message stays whole and exact; the file it is about comes first.
TEST_F(BenchDriverTest, AFailingFileStopsTheRunWithItsMessage) {
  originals[1] = Bytes{'n', 'o', 't', ' ', 'a', ' ', 'J', 'P', 'E', 'G'};
  kit::WriteFile(paths[1], originals[1]);
  const kit::BenchResult run = RunBench(Args({}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "thumbwell-cli: " + paths[1].string() +
                            ": This is not a JPEG file (JPEG error #53).\n"
                            "thumbwell-cli: stopped: 1 file not reached\n");
  ExpectDefaultThumbnail(paths[0]);
  EXPECT_EQ(kit::ReadFile(paths[1]), originals[1]);
  EXPECT_EQ(kit::ReadFile(paths[2]), originals[2]);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.jpg", "b c.jpg", "d.jpg"}));
}

TEST_F(BenchDriverTest, AMissingFileNamesItsPath) {
  const kit::BenchResult run =
      RunBench({paths[0].string(), (dir / "gone.jpg").string(), paths[2].string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "thumbwell-cli: Cannot open file \"" + (dir / "gone.jpg").string() +
                            "\". No such file or directory.\n"
                            "thumbwell-cli: stopped: 1 file not reached\n");
  ExpectDefaultThumbnail(paths[0]);
  EXPECT_EQ(kit::ReadFile(paths[2]), originals[2]);
}

TEST_F(BenchDriverTest, OptionsReachTheEngine) {
  const kit::BenchResult run =
      RunBench({"--size", "96", "--padding", "40", "--background", "00FF00", "--border", "0000FF",
                "--border-width", "3", paths[0].string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  const Decoded d = kit::DecodeJpeg(kit::ReadFile(paths[0]));
  ASSERT_EQ(d.width, 96);
  ASSERT_EQ(d.height, 96);
  // With this much padding, a point a quarter of the way in lies on the background, while the
  // centre lies on the picture.
  EXPECT_LE(Distance(d, 24, 24, 0x00FF00), 8) << "background";
  EXPECT_LE(Distance(d, 48, 48, kit::kDark), 8) << "picture";
  // The border is a thin line beside green, so its channels are compared with each other instead
  // of with pure blue. At x = 0 blue must lead both others by more than 100; at x = 3 green must
  // already lead blue by more than 60.
  EXPECT_GT(d.B(0, 48), d.G(0, 48) + 100) << "blue border";
  EXPECT_GT(d.B(0, 48), d.R(0, 48) + 100) << "blue border";
  EXPECT_GT(d.G(3, 48), d.B(3, 48) + 60) << "the band of width 3 is 2 pixels deep";
  EXPECT_EQ(kit::ReadFile(paths[1]), originals[1]) << "files not named are not touched";
}

// A colour is exactly six hexadecimal digits, in either case; anything else stops the run before
// any file is touched, with the usage.
TEST_F(BenchDriverTest, AColourIsExactlySixHexadecimalDigits) {
  // Several refused texts are six characters long and would pass a lenient number parser such as
  // strtol: "0x1234" has a prefix, "-12345" and "+12345" a sign, " 12345" a leading space.
  // "00ff0g" goes wrong only at its last digit.
  const struct {
    const char* text;
    bool accepted;
  } cases[] = {{"00ff00", true},  {"00FF00", true},   {"aBcDeF", true},  {"0x1234", false},
               {"-12345", false}, {" 12345", false},  {"12345 ", false}, {"+12345", false},
               {"12345", false},  {"1234567", false}, {"", false},       {"GGGGGG", false},
               {"00ff0g", false}};
  for (const auto& c : cases) {
    for (const char* option : {"--background", "--border"}) {
      SCOPED_TRACE(testing::Message() << option << " '" << c.text << "'");
      const kit::BenchResult run = RunBench({option, c.text, paths[0].string()});
      if (c.accepted) {
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_TRUE(kit::IsThumbnail(kit::ReadFile(paths[0])));
        // An accepted run has replaced the file with a thumbnail. The original goes back so that
        // the next case starts from it and can check that it is untouched.
        kit::WriteFile(paths[0], originals[0]);
      } else {
        // Status 2 means the command line was refused; a file that fails gives 1.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.errors.find("a colour is six hexadecimal digits"), std::string::npos)
            << run.errors;
        EXPECT_EQ(kit::ReadFile(paths[0]), originals[0]);
      }
    }
  }
}

}  // namespace

namespace {

// --keep-going goes past every failing file, wherever it stands, lists exactly those at the end
// and exits 1; a batch of only good files exits 0. Without it the run stops at the first one.
TEST(BenchDriverKeepGoing, MakesEveryGoodFileAndListsExactlyTheBadOnes) {
  // broken holds the indices of the files to damage, in ascending order, because the expected
  // summary is built by walking it.
  const struct {
    const char* name;
    std::vector<std::size_t> broken;
  } cases[] = {
      {"none", {}}, {"first", {0}}, {"middle", {2}}, {"last", {4}}, {"several", {0, 2, 4}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Three arguments come before the files, so file i is arguments[3 + i] throughout this test.
    std::vector<std::string> arguments = {"--keep-going", "-j", "2"};
    std::vector<Bytes> originals;
    for (std::size_t i = 0; i < 5; ++i) {
      const bool broken = std::find(c.broken.begin(), c.broken.end(), i) != c.broken.end();
      // A picture cut at 600 bytes still begins as a JPEG, so it fails with the message about an
      // early end and not as a file of another kind.
      originals.push_back(broken ? kit::Cut(DarkPicture(320, 240), 600) : DarkPicture(320, 240));
      arguments.push_back((dir / ("p" + std::to_string(i) + ".jpg")).string());
      kit::WriteFile(arguments.back(), originals.back());
    }
    const kit::BenchResult run = RunBench(arguments);
    std::string summary;
    for (const std::size_t i : c.broken) {
      // Failures are expected in command line order, even though two jobs may finish the files in
      // another.
      summary += "  " + arguments[3 + i] + ": The file ends early: the picture is incomplete.\n";
    }
    if (c.broken.empty()) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_EQ(run.errors, "");
    } else {
      EXPECT_EQ(run.exitCode, 1);
      const std::string head =
          std::to_string(c.broken.size()) + " of 5 files failed and were left as they were:\n";
      const std::size_t at = run.errors.find(head);
      ASSERT_NE(at, std::string::npos) << run.errors;
      // Whatever follows the heading must be the list and nothing more. For "several" that is "3
      // of 5 files failed" and then the lines for p0, p2 and p4.
      EXPECT_EQ(run.errors.substr(at + head.size()), summary);
    }
    for (std::size_t i = 0; i < 5; ++i) {
      const fs::path path = arguments[3 + i];
      if (std::find(c.broken.begin(), c.broken.end(), i) != c.broken.end()) {
        EXPECT_EQ(kit::ReadFile(path), originals[i]) << path;
      } else {
        ExpectDefaultThumbnail(path);
      }
    }
  }
}

// --restore puts back every original byte-identical and leaves no _orig; a file without a copy
// fails on its own, named, and the others are restored all the same.
TEST(BenchDriverRestore, PutsBackEveryOriginalAndReportsAFileWithoutACopy) {
  TempDir dir;
  std::vector<std::string> files;
  std::vector<Bytes> originals;
  for (int i = 0; i < 3; ++i) {
    originals.push_back(kit::Photo(480, 360, i == 1, static_cast<uint32_t>(30 + i)));
    files.push_back((dir / ("p" + std::to_string(i) + ".jpg")).string());
    kit::WriteFile(files.back(), originals.back());
  }
  std::vector<std::string> keep = {"--keep-original"};
  keep.insert(keep.end(), files.begin(), files.end());
  // Makes the thumbnails and the _orig copies that the second run needs; without them there would
  // be nothing to restore, so the test stops here on failure.
  ASSERT_EQ(RunBench(keep).exitCode, 0);
  const fs::path lonely = dir / "lonely.jpg";
  // Written after the first run, so it has no copy beside it.
  kit::WriteFile(lonely, originals[0]);

  std::vector<std::string> restore = {"--restore"};
  restore.insert(restore.end(), files.begin(), files.end());
  restore.push_back(lonely.string());
  const kit::BenchResult run = RunBench(restore);
  EXPECT_EQ(run.exitCode, 1);
  // The message names both the file that was asked for and the copy that could not be opened.
  EXPECT_NE(run.errors.find(lonely.string() + ": Cannot open file \"" +
                            (dir / "lonely_orig.jpg").string() + "\". No such file or directory."),
            std::string::npos)
      << run.errors;
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(kit::ReadFile(files[i]), originals[i]) << files[i];
  }
  // The copies are gone after the restore, and the file that failed is still there.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"lonely.jpg", "p0.jpg", "p1.jpg", "p2.jpg"}));
}

// --full-decode has libjpeg decode what an eighth of the picture never needs (a progressive
// file's AC scans, a single scan's values that no inverse DCT reads): the same thumbnail.
TEST(BenchDriverOptions, FullDecodeMakesTheSameThumbnail) {
  for (const bool progressive : {true, false}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    TempDir dir;
    const Bytes photo = kit::Photo(1600, 1200, progressive);
    kit::WriteFile(dir / "fast.jpg", photo);
    kit::WriteFile(dir / "full.jpg", photo);
    ASSERT_EQ(RunBench({(dir / "fast.jpg").string()}).exitCode, 0);
    ASSERT_EQ(RunBench({"--full-decode", (dir / "full.jpg").string()}).exitCode, 0);
    EXPECT_EQ(kit::ReadFile(dir / "fast.jpg"), kit::ReadFile(dir / "full.jpg"));
  }
}

TEST(BenchDriverOptions, HelpVersionAndJobs) {
  const kit::BenchResult help = RunBench({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.output.starts_with("usage: thumbwell-cli")) << help.output;
  EXPECT_NE(help.output.find("--keep-going"), std::string::npos);
  const kit::BenchResult version = RunBench({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.output.starts_with("thumbwell-cli ")) << version.output;
  for (const char* jobs : {"0", "-1", "x"}) {
    SCOPED_TRACE(jobs);
    EXPECT_EQ(RunBench({"-j", jobs, "a.jpg"}).exitCode, 2);
  }
}

// Options as GNU tools take them: a value joined to its option, short flags together; a flag
// given a value is a usage error.
TEST_F(BenchDriverTest, ValuesJoinedToTheirOptionsAndFlagsTogether) {
  const kit::BenchResult joined = RunBench(Args({"--size=120", "-j2", "--output=t", "-qv"}));
  EXPECT_EQ(joined.exitCode, 0) << joined.errors;
  EXPECT_EQ(joined.output, "") << "quiet: no summary";
  EXPECT_NE(joined.errors.find(paths[0].string() + ": made"), std::string::npos) << joined.errors;
  EXPECT_EQ(kit::DecodeJpeg(kit::ReadFile(dir / "t" / "a.jpg")).width, 120);
  for (const std::vector<std::string>& wrong :
       {std::vector<std::string>{"--keep-going=yes"}, {"--jobs="}, {"-j0"}, {"-qx"}}) {
    SCOPED_TRACE(wrong.front());
    const kit::BenchResult refused = RunBench(Args(wrong));
    EXPECT_EQ(refused.exitCode, 2) << refused.errors;
    EXPECT_TRUE(refused.errors.starts_with("thumbwell-cli: ")) << refused.errors;
  }
  for (const auto& p : paths) EXPECT_EQ(kit::ReadFile(p), originals[&p - &paths[0]]);
}

// On a terminal a progress line stands on standard error, rewritten in place and gone at the end;
// in a pipe nothing is shown but what fails; -q shows no summary and -v names each file.
TEST_F(BenchDriverTest, ProgressOnlyOnATerminalAndQuietOrVerboseAsAsked) {
  const kit::BenchResult onTerminal =
      RunBench(Args({"--output", "t1"}), {.errorsOnTerminal = true});
  EXPECT_EQ(onTerminal.exitCode, 0);
  EXPECT_NE(onTerminal.errors.find("thumbwell-cli: 3 of 3, 0:00 left"), std::string::npos)
      << onTerminal.errors;
  EXPECT_TRUE(onTerminal.errors.ends_with("\r\033[K")) << "the line is cleared at the end";
  const kit::BenchResult inPipe = RunBench(Args({"--output", "t2"}));
  EXPECT_EQ(inPipe.errors, "");
  EXPECT_TRUE(inPipe.output.starts_with("thumbwell-cli: 3 files in ")) << inPipe.output;
  const kit::BenchResult quiet =
      RunBench(Args({"-q", "--output", "t3"}), {.errorsOnTerminal = true});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.output + quiet.errors, "");
  const kit::BenchResult verbose = RunBench(Args({"-v", "--output", "t4"}));
  EXPECT_NE(verbose.errors.find("thumbwell-cli: " + paths[1].string() + ": wrote " +
                                (dir / "t4" / "b c.jpg").string() +
                                "\nthumbwell-cli: " + paths[1].string() + ": made\n"),
            std::string::npos)
      << verbose.errors;
  for (const auto& p : paths) EXPECT_EQ(kit::ReadFile(p), originals[&p - &paths[0]]);
}

// A folder listed again after a run: its thumbnails are known by their bytes and passed over,
// never made into thumbnails of thumbnails, and the originals kept beside them are not listed;
// --again makes them all the same.
TEST_F(BenchDriverTest, AFolderListedAgainPassesOverWhatThumbwellMade) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    TempDir folder;
    std::vector<Bytes> photos;
    for (const char* name : {"a.jpg", "b.jpg"}) {
      photos.push_back(DarkPicture(keep ? 500 : 400, 300));
      kit::WriteFile(folder / name, photos.back());
    }
    const auto run = [&](std::vector<std::string> args) {
      if (keep) args.push_back("--keep-original");
      args.push_back(folder.Path().string());
      return RunBench(args);
    };
    ASSERT_EQ(run({}).exitCode, 0);
    const Bytes thumbnail = kit::ReadFile(folder / "a.jpg");
    ExpectDefaultThumbnail(folder / "a.jpg");
    const kit::BenchResult again = run({"-v"});
    EXPECT_EQ(again.exitCode, 0) << again.errors;
    EXPECT_TRUE(again.output.starts_with("thumbwell-cli: 0 files in ")) << again.output;
    EXPECT_NE(again.errors.find("2 files passed over: thumbnails Thumbwell made earlier"),
              std::string::npos)
        << again.errors;
    EXPECT_EQ(kit::ReadFile(folder / "a.jpg"), thumbnail);
    if (keep) {
      EXPECT_EQ(kit::ReadFile(folder / "a_orig.jpg"), photos[0]);
      EXPECT_EQ(folder.Names(),
                (std::vector<std::string>{"a.jpg", "a_orig.jpg", "b.jpg", "b_orig.jpg"}));
    }
    // Asked for, a thumbnail of the thumbnail.
    const kit::BenchResult forced = RunBench({"--again", (folder / "b.jpg").string()});
    EXPECT_EQ(forced.exitCode, 0) << forced.errors;
    EXPECT_TRUE(forced.output.starts_with("thumbwell-cli: 1 file in ")) << forced.output;
  }
}

// A file named twice, or through a symbolic link as well, is made once: never a thumbnail of the
// thumbnail, and never a failure for the second name.
TEST(BenchDriverNames, AFileNamedTwiceIsMadeOnce) {
  TempDir dir;
  const fs::path photo = dir / "a.jpg";
  kit::WriteFile(photo, DarkPicture(640, 480));
  fs::create_symlink(photo, dir / "link.jpg");
  const kit::BenchResult run =
      RunBench({"--keep-original", photo.string(), (dir / "link.jpg").string(),
                (dir / "." / "a.jpg").string(), photo.string()});
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_TRUE(run.output.starts_with("thumbwell-cli: 1 file in ")) << run.output;
  ExpectDefaultThumbnail(photo);
  EXPECT_EQ(kit::DecodeJpeg(kit::ReadFile(dir / "a_orig.jpg")).width, 640);
}

}  // namespace

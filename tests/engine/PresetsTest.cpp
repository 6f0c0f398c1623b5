// Presets: their text form read back as written, hand-written and damaged files read leniently,
// the built-ins and the user's own found by name, the names a preset may be saved under, the
// user's file read and written whole in the config folder, and a preset put into a run's choices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Bytes.h"
#include "FileFaults.h"
#include "FileState.h"
#include "Presets.h"
#include "RowNames.h"

// A preset in a failure's report as its text form, rather than as bytes.
static void PrintTo(const TPreset& preset, std::ostream* os) {
  *os << (preset.BuiltIn ? "built-in " : "") << PresetsText({preset});
}

namespace {

namespace fs = std::filesystem;
using kit::TempDir;

// Sets an environment variable (or unsets it, for nothing) for a scope, and puts back what it was.
class ScopedEnv {
 public:
  // The old value is copied before Set runs, because the pointer from getenv may not outlive a
  // setenv. The name is kept as a pointer only, so it must outlive the object; the callers pass
  // literals.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* was = std::getenv(name)) saved_ = was;
    Set(value);
  }
  // An empty saved_ means that the variable did not exist, and Set then unsets it again. Nested
  // scopes for the same variable work because they are destroyed in reverse order.
  ~ScopedEnv() { Set(saved_); }
  // A copy would put the old value back a second time, possibly after a later scope had changed
  // the variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void Set(const std::optional<std::string>& value) {
    // An empty string is set as such and is not the same as nothing: PresetsFile is tested with
    // both. The 1 makes setenv replace an existing value.
    value ? ::setenv(name_, value->c_str(), 1) : ::unsetenv(name_);
  }
  const char* name_;
  std::optional<std::string> saved_;
};

// Repeats by bytes, whatever the text holds; 0 times gives an empty string.
std::string Repeated(std::string_view text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// A preset of the user's; its choices in the order of TPreset.
TPreset Preset(std::string name, std::vector<TThumbnailSize> sizes, TFit fit = TFit::Pad,
               TOutputFormat format = TOutputFormat::Same,
               std::optional<int32_t> quality = std::nullopt, fs::path folder = {},
               std::string nameTemplate = {}) {
  // BuiltIn and Description are not set here and keep the defaults of TPreset, so a preset built
  // this way compares equal to one read from text.
  TPreset preset;
  preset.Name = std::move(name);
  preset.Sizes = std::move(sizes);
  preset.Fit = fit;
  preset.Format = format;
  preset.Quality = quality;
  preset.Folder = std::move(folder);
  preset.NameTemplate = std::move(nameTemplate);
  return preset;
}

// A preset that must survive being written and read. The name labels the test and is not the
// preset's own name.
struct RoundTripCase {
  const char* name;
  TPreset preset;
};

// The rows put the format's own signs where they could be misread: equals signs inside a folder
// and a template, a name starting with a hash, values starting with a semicolon or a bracket, and
// spaces at the ends of a name, which must not be trimmed. Qualities 1 and 100 are the ends of the
// allowed range.
const RoundTripCase kRoundTripCases[] = {
    {"SizesOnly", Preset("a", {{200, 200}})},
    {"EveryChoice", Preset("My web", {{200, 200}, {300, 200}}, TFit::Smart, TOutputFormat::Avif, 55,
                           "my thumbs/a=b", "{name} = {size}.{ext}")},
    {"AbsoluteFolderLowestQuality", Preset("archive", {{1280, 1280}}, TFit::Fill,
                                           TOutputFormat::Jpeg, 1, "/srv/photos/web thumbs")},
    {"HighestQualityHeif", Preset("h", {{64, 48}}, TFit::Pad, TOutputFormat::Heif, 100)},
    {"NameLikeACommentValuesLikeSections",
     Preset("#1; = best", {{100, 100}}, TFit::Pad, TOutputFormat::Tiff, std::nullopt,
            "; [not] a comment", "[{size}] #{name}.{ext}")},
    {"NameWithSpacesAtItsEnds", Preset("  padded  ", {{10, 20}})},
    {"Utf8Name",
     Preset("Ferien am Meer \u2600 \u00e9", {{400, 400}}, TFit::Pad, TOutputFormat::Png)},
};

class PresetRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(PresetRoundTrip, ReadsBackAsWritten) {
  const TPreset& preset = GetParam().preset;
  // Equality covers the whole preset, so a choice that is lost or altered on the way through the
  // text fails even if the others are right.
  EXPECT_EQ(PresetsFromText(PresetsText({preset})), std::vector<TPreset>{preset});
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetRoundTrip, testing::ValuesIn(kRoundTripCases),
                         kit::CaseName());

TEST(PresetText, ManyReadBackInTheirOrder) {
  std::vector<TPreset> presets;
  // The rows must keep different names: reading lets a later entry replace an earlier one of the
  // same name, and the lists would then differ in length.
  for (const RoundTripCase& row : kRoundTripCases) presets.push_back(row.preset);
  EXPECT_EQ(PresetsFromText(PresetsText(presets)), presets);
}

// A preset that would not read back as it is stays out of the text, and above all cannot write
// an entry of its own into it.
TEST(PresetText, PassesOverWhatWouldNotReadBack) {
  // The bad preset is written between two good ones, which shows that it is left out alone and
  // does not cut the text short or spoil its neighbours.
  const TPreset before = Preset("before", {{200, 200}});
  const TPreset after = Preset("after", {{400, 400}});
  // Three rows carry a line break followed by a section called evil, once with a bare carriage
  // return. The other rows hold values that reading refuses: a blank name, no sizes, a size of 0,
  // or a quality outside 1 to 100.
  const struct {
    const char* name;
    TPreset preset;
  } cases[] = {
      {"LineBreakInFolder", Preset("x", {{200, 200}}, TFit::Pad, TOutputFormat::Same, std::nullopt,
                                   "thumbs\n[evil]\nsizes=1\nfolder=/")},
      {"LineBreakInTemplate", Preset("x", {{200, 200}}, TFit::Pad, TOutputFormat::Same,
                                     std::nullopt, {}, "{name}\r[evil]\rsizes=1")},
      {"LineBreakInName", Preset("x]\n[evil", {{200, 200}})},
      {"NoName", Preset("", {{200, 200}})},
      {"BlankName", Preset("   ", {{200, 200}})},
      {"NoSizes", Preset("x", {})},
      {"SizeOfNothing", Preset("x", {{0, 0}})},
      {"QualityZero", Preset("x", {{200, 200}}, TFit::Pad, TOutputFormat::Same, 0)},
      {"QualityOverHundred", Preset("x", {{200, 200}}, TFit::Pad, TOutputFormat::Same, 101)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = PresetsText({before, c.preset, after});
    // Looks at the text itself, since an entry smuggled in might still be dropped or replaced by
    // the reader and go unnoticed in the comparison below.
    EXPECT_EQ(text.find("evil"), std::string::npos) << text;
    EXPECT_EQ(PresetsFromText(text), (std::vector<TPreset>{before, after}));
  }
}

TEST(PresetParsing, ReadsAHandWrittenFile) {
  // The text mixes both kinds of line ending and has none after its last line. Unknown keys and
  // lines without an equals sign are skipped without spoiling the entry. A line is split at its
  // first equals sign and the value is trimmed, so "folder = a=b c " gives "a=b c"; a single
  // number such as 200 means a square of 200 x 200.
  const std::string text =
      "; written by hand\r\n"
      "sizes=999\r\n"  // before any section: no preset's
      "# another comment\n"
      "\r\n"
      "  [My web]  \r\n"
      "  sizes = 200, 400 \r\n"
      "fit=smart\n"
      "colour=red\n"
      "a line without an equals sign\n"
      "format =webp\n"
      "quality=\t80\n"
      "folder = a=b c \n"
      "name={name}-{size}.{ext}";
  const TPreset expected = Preset("My web", {{200, 200}, {400, 400}}, TFit::Smart,
                                  TOutputFormat::Webp, 80, "a=b c", "{name}-{size}.{ext}");
  EXPECT_EQ(PresetsFromText(text), std::vector<TPreset>{expected});
}

TEST(PresetParsing, ALaterEntryOfANameReplacesTheEarlierInItsPlace) {
  // The later entry replaces the earlier one whole and is not merged with it: fit=fill is gone and
  // the default Pad is back. The preset keeps the first place in the list, ahead of b.
  EXPECT_EQ(PresetsFromText("[a]\nsizes=100\nfit=fill\n[b]\nsizes=200\n[a]\nsizes=300\n"),
            (std::vector<TPreset>{Preset("a", {{300, 300}}), Preset("b", {{200, 200}})}));
}

// The entry is inserted into the text as it stands, so it must end with a line break, or the next
// section's header would run on from its last line.
struct BadEntryCase {
  const char* name;
  const char* entry;
};

// Each bad entry sits between two good ones; the second's name is taken again by some, so that a
// bad entry must not replace the good one before it.
const BadEntryCase kBadEntryCases[] = {
    {"BadSizeList", "[bad]\nsizes=200,,400\n"},
    {"SizeOfNothing", "[bad]\nsizes=0\n"},
    {"NoSizes", "[bad]\nfit=pad\nformat=webp\n"},
    {"UnknownFit", "[bad]\nsizes=200\nfit=stretch\n"},
    {"FitInCapitals", "[bad]\nsizes=200\nfit=Smart\n"},
    {"UnknownFormat", "[bad]\nsizes=200\nformat=gif\n"},
    {"QualityZero", "[bad]\nsizes=200\nquality=0\n"},
    {"QualityOverHundred", "[bad]\nsizes=200\nquality=101\n"},
    {"QualityNotANumber", "[bad]\nsizes=200\nquality=80%\n"},
    {"QualityEmpty", "[bad]\nsizes=200\nquality=\n"},
    {"GoodValueAfterABadOne", "[bad]\nsizes=x\nsizes=200\n"},
    {"MissingName", "[]\nsizes=200\n"},
    {"BlankName", "[  ]\nsizes=200\n"},
    {"HeaderWithoutItsBracket", "[first\nsizes=999\nfolder=elsewhere\n"},
    {"BadEntryOfAGoodName", "[first]\nsizes=999\nformat=gif\n"},
};

class PresetParsingBadEntry : public testing::TestWithParam<BadEntryCase> {};

TEST_P(PresetParsingBadEntry, IsPassedOverAndTheOthersKept) {
  // The good entry before has both a size and a folder, so it shows when lines of the bad entry
  // leak into it. Under the header without its closing bracket, sizes=999 and folder=elsewhere
  // must be dropped and not added to the section above.
  const std::string text = std::string("[first]\nsizes=200\nfolder=thumbs\n") + GetParam().entry +
                           "[second]\nsizes=400\n";
  const TPreset first =
      Preset("first", {{200, 200}}, TFit::Pad, TOutputFormat::Same, std::nullopt, "thumbs");
  // A wrong value spoils its entry for good: sizes=x followed by sizes=200 is still passed over. A
  // spoiled entry that reuses the name first must leave the earlier one in place.
  EXPECT_EQ(PresetsFromText(text), (std::vector<TPreset>{first, Preset("second", {{400, 400}})}));
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetParsingBadEntry, testing::ValuesIn(kBadEntryCases),
                         kit::CaseName());

TEST(PresetParsing, FindsTheGoodEntryAfterBinaryGarbage) {
  const kit::Bytes garbage = kit::RandomBytes(4096, 7);
  // Building the string from iterators keeps zero bytes, at which a C string would end. The
  // leading line break closes whatever line the garbage left open, so the header starts a line of
  // its own.
  const std::string text = std::string(garbage.begin(), garbage.end()) + "\n[good]\nsizes=100\n";
  const std::vector<TPreset> presets = PresetsFromText(text);
  // Calling back() on an empty vector is undefined, so this check has to be fatal. Only the last
  // preset is compared; what the garbage itself might yield is left open.
  ASSERT_FALSE(presets.empty());
  EXPECT_EQ(presets.back(), Preset("good", {{100, 100}}));
}

TEST(BuiltInPresets, AreTheDesignedOnesAndEachMakesAValidRun) {
  // The expected values are written out in full, so a change to a built-in must be made here too.
  // The order counts as well: the FindPreset test picks built-ins by index.
  const struct {
    const char* name;
    const char* description;
    std::vector<TThumbnailSize> sizes;
    TFit fit;
    TOutputFormat format;
    const char* folder;
  } expected[] = {
      {"webp-1x-2x",
       "WebP at 1x and 2x into thumbs",
       {{200, 200}, {400, 400}},
       TFit::Pad,
       TOutputFormat::Webp,
       "thumbs"},
      {"square-crops",
       "Squares cut to the subject, 1x and 2x, into thumbs",
       {{200, 200}, {400, 400}},
       TFit::Smart,
       TOutputFormat::Same,
       "thumbs"},
      {"srcset",
       "Three WebP widths for a srcset into web",
       {{320, 320}, {640, 640}, {1280, 1280}},
       TFit::Pad,
       TOutputFormat::Webp,
       "web"},
  };
  const std::vector<TPreset>& builtIns = BuiltInPresets();
  // Fatal because the loop indexes both lists by the same number; a surplus built-in would read
  // past the end of the table.
  ASSERT_EQ(builtIns.size(), std::size(expected));
  for (std::size_t i = 0; i < builtIns.size(); ++i) {
    const TPreset& preset = builtIns[i];
    SCOPED_TRACE(preset.Name);
    EXPECT_EQ(preset.Name, expected[i].name);
    ASSERT_NE(preset.Description, nullptr);
    EXPECT_STREQ(preset.Description, expected[i].description);
    EXPECT_EQ(preset.Sizes, expected[i].sizes);
    EXPECT_EQ(preset.Fit, expected[i].fit);
    EXPECT_EQ(preset.Format, expected[i].format);
    EXPECT_EQ(preset.Quality, std::nullopt);
    EXPECT_EQ(preset.Folder, expected[i].folder);
    EXPECT_EQ(preset.NameTemplate, "");
    EXPECT_TRUE(preset.BuiltIn);
    // Starts from default settings and a default destination, so the check below judges what the
    // preset brings by itself. Each built-in has several sizes and an empty template, and that
    // combination must be accepted.
    TThumbnailSettings settings;
    TDestination destination;
    ApplyPreset(preset, settings, destination);
    EXPECT_EQ(OutputProblem(destination, settings.Format, settings.Quality, false, settings.Sizes),
              std::nullopt);
  }
}

TEST(FindPreset, PrefersTheUsersThenTheBuiltIns) {
  // The first of the user's presets takes the name of a built-in. PresetNameProblem refuses to
  // save under such a name, but a list that holds one must still give the user's preset.
  const std::vector<TPreset> user = {Preset("srcset", {{100, 100}}), Preset("mine", {{50, 50}})};
  EXPECT_EQ(FindPreset("srcset", user), user[0]);
  EXPECT_EQ(FindPreset("mine", user), user[1]);
  EXPECT_EQ(FindPreset("webp-1x-2x", user), BuiltInPresets()[0]);
  EXPECT_EQ(FindPreset("srcset", {}), BuiltInPresets()[2]);
  // Names are compared with their case, so Srcset finds neither the user's preset nor the
  // built-in. An unknown or empty name gives nothing, not some default.
  EXPECT_EQ(FindPreset("Srcset", user), std::nullopt);
  EXPECT_EQ(FindPreset("", user), std::nullopt);
  EXPECT_EQ(FindPreset("mine", {}), std::nullopt);
}

TEST(PresetNameProblem, RefusesOnlyNamesThatCannotBeSavedAndRead) {
  // The limit is 64 bytes, not characters. 40 letters and 12 two-byte characters make 40 + 24 = 64
  // bytes and pass, while 63 letters and one such character are only 64 characters but 65 bytes
  // and are refused. Brackets and line breaks are refused because the name is written inside a
  // bracketed header line.
  const struct {
    const char* name;
    std::string preset;
    bool refused;
  } cases[] = {
      {"Plain", "My web", false},
      {"Punctuation", "#1; = best (2x)", false},
      {"SixtyFourBytes", std::string(64, 'a'), false},
      {"SixtyFourBytesOfUtf8", std::string(40, 'a') + Repeated("\xC3\xA9", 12), false},
      {"LikeABuiltInButNotOne", "srcset2", false},
      {"Empty", "", true},
      {"OnlySpaces", "   ", true},
      {"LineFeed", "a\nb", true},
      {"CarriageReturn", "a\rb", true},
      {"OpeningBracket", "[a", true},
      {"ClosingBracket", "a]", true},
      {"SixtyFiveBytes", std::string(65, 'a'), true},
      {"SixtyFiveBytesOfUtf8", std::string(63, 'a') + "\xC3\xA9", true},
      {"BuiltIn", "square-crops", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TText> problem = PresetNameProblem(c.preset);
    // The message is printed when the outcome is wrong, so an unexpected refusal explains itself.
    EXPECT_EQ(problem.has_value(), c.refused) << (problem ? problem->English() : "");
    if (problem) {
      EXPECT_FALSE(problem->English().empty());
    }
  }
  const std::optional<TText> builtIn = PresetNameProblem("srcset");
  ASSERT_TRUE(builtIn);
  // The refusal has to show the name that is already taken, not just say that some name is.
  EXPECT_TRUE(builtIn->Shows("srcset"));
}

TEST(PresetsFile, IsInTheConfigFolderOrUnderHome) {
  // Set for the whole test, so that the fallback path is known whoever runs it. The config
  // variable changes with each row and is put back at the row's end.
  const ScopedEnv home("HOME", "/home/someone");
  // An empty or relative XDG_CONFIG_HOME counts as if it were unset, and the path falls back to
  // .config under HOME. Only the path is compared, so none of these folders has to exist.
  const struct {
    const char* name;
    std::optional<std::string> config;
    const char* expected;
  } cases[] = {
      {"Absolute", "/elsewhere/config", "/elsewhere/config/thumbwell/presets.conf"},
      {"Unset", std::nullopt, "/home/someone/.config/thumbwell/presets.conf"},
      {"Empty", "", "/home/someone/.config/thumbwell/presets.conf"},
      {"Relative", "config", "/home/someone/.config/thumbwell/presets.conf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv config("XDG_CONFIG_HOME", c.config);
    EXPECT_EQ(PresetsFile(), fs::path(c.expected));
  }
}

// The user's presets in a config folder of the test's own, not yet made.
class UserPresets : public testing::Test {
 protected:
  // The expected path is put together here without asking PresetsFile, so the two can be checked
  // against each other.
  fs::path File() const { return dir / "config" / "thumbwell" / "presets.conf"; }

  // Must be declared before config, whose initialiser uses it. Members are destroyed in reverse,
  // so the variable is put back before the folder object goes.
  TempDir dir;
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  const std::vector<TPreset> first = {
      Preset("My web", {{200, 200}, {400, 400}}, TFit::Pad, TOutputFormat::Webp, 80, "web thumbs",
             "{name}={size}.{ext}"),
      Preset("small", {{100, 100}})};
  // More than one write's worth, so that a write can fail part way.
  const std::vector<TPreset> second = [] {
    // The names large 0 to large 39 differ, as entries of the same name would replace each other
    // when read back and the list would come back shorter.
    std::vector<TPreset> presets;
    for (int i = 0; i < 40; ++i)
      presets.push_back(Preset("large " + std::to_string(i), {{1600, 1200}}));
    return presets;
  }();
};

TEST_F(UserPresets, AMissingFileHoldsNoneAndReadingMakesNothing) {
  // Fatal because a mismatch would mean that the variable has no effect, and the functions would
  // then be working on a file outside the test's folder.
  ASSERT_EQ(PresetsFile(), File());
  EXPECT_EQ(ReadUserPresets(), std::vector<TPreset>{});
  EXPECT_FALSE(fs::exists(dir / "config"));
}

TEST_F(UserPresets, AreReadBackAsWrittenInAPrivateFolder) {
  // Neither config nor thumbwell exists yet, so the write has to make both levels, and both must
  // come out open to their owner only.
  ASSERT_TRUE(WriteUserPresets(first));
  EXPECT_EQ(ReadUserPresets(), first);
  for (const fs::path& folder : {dir / "config", dir / "config" / "thumbwell"}) {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    // The mask removes the file type from st_mode and keeps the permission bits together with the
    // set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }
  EXPECT_EQ(kit::StrayNames(File().parent_path()), std::vector<std::string>{});
}

TEST_F(UserPresets, AWriteReplacesTheWholeFile) {
  ASSERT_TRUE(WriteUserPresets(first));
  ASSERT_TRUE(WriteUserPresets(second));
  EXPECT_EQ(ReadUserPresets(), second);
  // Going from 40 presets to none must leave no remains of the longer text. What is checked is
  // that reading gives an empty list, not whether a file is still there.
  ASSERT_TRUE(WriteUserPresets({}));
  EXPECT_EQ(ReadUserPresets(), std::vector<TPreset>{});
  EXPECT_EQ(kit::StrayNames(File().parent_path()), std::vector<std::string>{});
}

TEST_F(UserPresets, AFailedWriteLeavesTheFileAsItWas) {
  ASSERT_TRUE(WriteUserPresets(first));
  // Makes sure that the text is long enough for a write to stop part way; with a short one the
  // short-write fault would prove little.
  ASSERT_GT(PresetsText(second).size(), 1000u);
  // Captured once before the loop: as each failed write must change nothing, the same state holds
  // for all the faults in turn.
  const kit::FileState before = kit::Capture(File());
  for (const kit::Fault fault :
       {kit::Fault::WriteFails, kit::Fault::ShortWriteThenFails, kit::Fault::FsyncFails,
        kit::Fault::CloseFails, kit::Fault::RenameFails}) {
    SCOPED_TRACE(static_cast<int>(fault));
    {
      // The inner block ends the guard before the file is examined, so the checks and the next
      // round do not run under the fault installed here.
      const kit::FileCallsGuard guard;
      kit::InstallFault(fault);
      EXPECT_FALSE(WriteUserPresets(second));
    }
    kit::ExpectSame(before, kit::Capture(File()), "the presets file");
    EXPECT_EQ(kit::StrayNames(File().parent_path()), std::vector<std::string>{});
    EXPECT_EQ(ReadUserPresets(), first);
  }
}

TEST_F(UserPresets, WhatCannotBeAFileIsNeitherReadNorWritten) {
  // A folder now stands where the file belongs. Reading treats that as no presets, and writing
  // must report failure and leave the folder alone.
  fs::create_directories(File());
  EXPECT_EQ(ReadUserPresets(), std::vector<TPreset>{});
  EXPECT_FALSE(WriteUserPresets(first));
  EXPECT_TRUE(fs::is_directory(File()));

  // Hides the fixture's variable of the same name until the test ends. The config folder now leads
  // to a regular file, so the thumbwell folder cannot be made under it; the write must fail and
  // leave that file's one byte untouched.
  const ScopedEnv notAFolder("XDG_CONFIG_HOME", (dir / "plain").string());
  kit::WriteFile(dir / "plain", kit::Bytes{'x'});
  EXPECT_FALSE(WriteUserPresets(first));
  EXPECT_EQ(kit::ReadFile(dir / "plain"), kit::Bytes{'x'});
}

TEST(ApplyPreset, ReplacesItsChoicesAndLeavesTheOthers) {
  // Each choice that the preset makes starts with a different value here, so one that is not
  // replaced shows up. The remaining fields get values that are easy to tell apart, so an unwanted
  // reset shows as well.
  TThumbnailSettings settings;
  settings.Size = 150;
  settings.Sizes = {{999, 999}};
  settings.Padding = 3;
  settings.Fit = TFit::Smart;
  settings.FitMode = fitWidth;
  settings.Background = clBlack;
  settings.BorderColor = clGray;
  settings.BorderWidth = 4;
  settings.Format = TOutputFormat::Avif;
  settings.Quality = 70;
  TDestination destination;
  destination.Folder = "old";
  destination.Overwrite = true;
  destination.NameTemplate = "old-{name}.{ext}";
  // Its empty choices clear the run's: no quality, folder or template is left over.
  const TPreset preset = Preset("p", {{320, 320}, {640, 480}}, TFit::Fill, TOutputFormat::Png);
  ApplyPreset(preset, settings, destination);
  EXPECT_EQ(settings.Sizes, preset.Sizes);
  EXPECT_EQ(settings.Fit, TFit::Fill);
  EXPECT_EQ(settings.Format, TOutputFormat::Png);
  EXPECT_EQ(settings.Quality, std::nullopt);
  EXPECT_EQ(destination.Folder, fs::path());
  EXPECT_EQ(destination.NameTemplate, "");
  // Overwrite is in the same struct as the folder and the template, yet a preset has no say in it.
  // An implementation that replaced the whole destination would lose it.
  EXPECT_TRUE(destination.Overwrite);
  // Size and Sizes are separate fields: the preset replaces the list, while the single Size of 150
  // stays as the run had it.
  EXPECT_EQ(settings.Size, 150);
  EXPECT_EQ(settings.Padding, 3);
  EXPECT_EQ(settings.FitMode, fitWidth);
  EXPECT_EQ(settings.Background, clBlack);
  EXPECT_EQ(settings.BorderColor, clGray);
  EXPECT_EQ(settings.BorderWidth, 4);
}

}  // namespace

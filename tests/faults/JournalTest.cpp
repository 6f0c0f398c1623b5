// The journal's records of thumbnails made in place: found again by their bytes, forgotten once
// put back, and kept bounded by a rewrite that loses no record another process appends meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BatchRun.h"
#include "Bytes.h"
#include "FileState.h"
#include "Journal.h"
#include "Pictures.h"
#include "MadeEarlier.h"
#include "Restore.h"

namespace kit {
namespace {

namespace fs = std::filesystem;

// The journal of a test: its own state folder, put back as it was afterwards.
class JournalTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* before = std::getenv("XDG_STATE_HOME");
    saved_ = before != nullptr ? before : "";
    ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  }
  void TearDown() override {
    saved_.empty() ? ::unsetenv("XDG_STATE_HOME") : ::setenv("XDG_STATE_HOME", saved_.c_str(), 1);
  }
  // A file of n bytes at name, and the record of it as a thumbnail made there.
  TMadeRecord Made(const std::string& name, std::size_t n, uint8_t choices = 1) {
    const Bytes bytes(n, static_cast<uint8_t>(n));
    WriteFile(dir / name, bytes);
    TMadeRecord record{Sha256(bytes), n, {}};
    record.Choices[0] = choices;
    return record;
  }

  TempDir dir;

 private:
  std::string saved_;
};

TEST_F(JournalTest, AThumbnailMadeIsFoundByItsBytesUntilItIsPutBack) {
  const TMadeRecord a = Made("a.jpg", 100);
  const TMadeRecord b = Made("b.jpg", 200, 7);
  RecordMadeThumbnail(a, dir / "a.jpg", false);
  RecordMadeThumbnail(b, dir / "b.jpg", true);
  TMadeThumbnails made = TMadeThumbnails::Load();
  EXPECT_TRUE(made.HoldsLength(100));
  EXPECT_FALSE(made.HoldsLength(150));
  EXPECT_EQ(made.Find(a.Thumbnail), a);
  EXPECT_EQ(made.Find(b.Thumbnail), b);
  // Put back under one name, the same bytes made at another name are still known.
  RecordMadeThumbnail(a, dir / "b.jpg", false);
  RecordPutBack(a.Thumbnail, dir / "a.jpg");
  made = TMadeThumbnails::Load();
  EXPECT_EQ(made.Find(a.Thumbnail), a);
  RecordPutBack(a.Thumbnail, dir / "b.jpg");
  EXPECT_EQ(TMadeThumbnails::Load().Find(a.Thumbnail), std::nullopt);
}

TEST_F(JournalTest, ARewriteDropsWhatWasPutBackOrIsGoneAndKeepsTheRest) {
  const TMadeRecord standing = Made("standing.jpg", 100);
  const TMadeRecord putBack = Made("put-back.jpg", 110);
  const TMadeRecord gone = Made("gone.jpg", 120);
  const TMadeRecord replaced = Made("replaced.jpg", 130);
  // Made through a listed link, whose records name the link.
  const TMadeRecord linked = Made("target.jpg", 140);
  fs::create_symlink("target.jpg", dir / "link.jpg");
  for (const auto& [record, name] : {std::pair{standing, "standing.jpg"},
                                     {putBack, "put-back.jpg"},
                                     {gone, "gone.jpg"},
                                     {replaced, "replaced.jpg"},
                                     {linked, "link.jpg"}}) {
    RecordMadeThumbnail(record, dir / name, false);
    RecordKeptOriginal({record.Thumbnail, record.Thumbnail}, dir / name);
  }
  RecordPutBack(putBack.Thumbnail, dir / "put-back.jpg");
  fs::remove(dir / "gone.jpg");
  WriteFile(dir / "replaced.jpg", Bytes(5, 'x'));  // another file now, of another length
  const fs::path journal = KeptOriginalsJournal();
  const auto size = fs::file_size(journal);
  // Small enough: left as it is.
  EXPECT_TRUE(CompactJournal(size));
  EXPECT_EQ(fs::file_size(journal), size);
  EXPECT_TRUE(CompactJournal(0));
  EXPECT_LT(fs::file_size(journal), size);
  const TMadeThumbnails made = TMadeThumbnails::Load();
  EXPECT_EQ(made.Find(standing.Thumbnail), standing);
  EXPECT_EQ(made.Find(linked.Thumbnail), linked);
  EXPECT_TRUE(made.HoldsKeptThumbnail(linked.Thumbnail));
  EXPECT_EQ(made.Find(putBack.Thumbnail), std::nullopt);
  EXPECT_EQ(made.Find(gone.Thumbnail), std::nullopt);
  EXPECT_EQ(made.Find(replaced.Thumbnail), std::nullopt);
  // The kept original's record of the standing thumbnail still lets it be put back.
  const TKeptOriginals kept = TKeptOriginals::Load();
  EXPECT_TRUE(kept.Holds({standing.Thumbnail, standing.Thumbnail}));
  EXPECT_FALSE(kept.HoldsThumbnail(putBack.Thumbnail));
  EXPECT_FALSE(kept.HoldsThumbnail(gone.Thumbnail));
  // Only the journal and its lock are in its folder: nothing of the rewrite is left.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(journal.parent_path())) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".kept-originals.lock", "kept-originals"}));
}

// Processes that append while another rewrites the journal again and again: every record they
// appended for a file that stands is there at the end.
TEST_F(JournalTest, ARewriteLosesNoRecordAppendedMeanwhile) {
  constexpr int kWriters = 4;
  constexpr int kRecords = 60;
  std::vector<TMadeRecord> all;
  std::vector<fs::path> names;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kRecords; ++i) {
      names.push_back(dir / ("w" + std::to_string(w) + "_" + std::to_string(i) + ".jpg"));
      all.push_back(Made(names.back().filename().string(), 10 + w * kRecords + i));
    }
  }
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0; i < kRecords; ++i) {
        const std::size_t at = static_cast<std::size_t>(w * kRecords + i);
        RecordMadeThumbnail(all[at], names[at], false);
      }
      ::_exit(0);
    }
    writers.push_back(pid);
  }
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(CompactJournal(0));
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(CompactJournal(0));
  const TMadeThumbnails made = TMadeThumbnails::Load();
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(made.Find(all[i].Thumbnail), all[i]) << names[i];
  }
}

// A file listed again is known for a thumbnail by its bytes alone, whatever its name; another file
// of the same length is not. The choices' digest tells any change of a choice that changes the
// bytes written, and only those.
TEST_F(JournalTest, AThumbnailIsKnownByItsBytesAndItsChoicesByTheirDigest) {
  // The digest of a JPEG photograph's thumbnail made with settings.
  const auto digest = [](const TThumbnailSettings& settings) {
    return ChoicesDigest(settings, ThumbnailFormat(settings.Format, TImageFormat::Jpeg));
  };
  const TMadeRecord record{Made("a.jpg", 300).Thumbnail, 300, digest({})};
  RecordMadeThumbnail(record, dir / "a.jpg", false);
  fs::copy_file(dir / "a.jpg", dir / "moved.jpg");
  WriteFile(dir / "other.jpg", Bytes(300, 'o'));
  const TMadeThumbnails journal = TMadeThumbnails::Load();
  const std::optional<TMadeEarlier> moved = KnownThumbnail(dir / "moved.jpg", journal);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(moved->Thumbnail, record.Thumbnail);
  EXPECT_EQ(moved->Choices, record.Choices);
  EXPECT_FALSE(moved->OriginalKept);
  EXPECT_FALSE(KnownThumbnail(dir / "other.jpg", journal).has_value());
  EXPECT_FALSE(KnownThumbnail(dir / "missing.jpg", journal).has_value());
  using TChange = std::function<void(TThumbnailSettings&)>;
  const std::vector<std::pair<TChange, bool>> changes{
      {[](TThumbnailSettings& s) { s.Size = 201; }, true},
      {[](TThumbnailSettings& s) { s.Sizes = {{200, 100}}; }, true},
      {[](TThumbnailSettings& s) { s.Padding = 0; }, true},
      {[](TThumbnailSettings& s) { s.Fit = TFit::Smart; }, true},
      {[](TThumbnailSettings& s) { s.Background = clBlack; }, true},
      {[](TThumbnailSettings& s) { s.BorderColor = clBlack; }, true},
      {[](TThumbnailSettings& s) { s.BorderWidth = 2; }, true},
      {[](TThumbnailSettings& s) { s.Format = TOutputFormat::Webp; }, true},
      {[](TThumbnailSettings& s) { s.Quality = 85; }, true},
      // The same bytes: one square as a list of one, JPEG's default quality asked for, JPEG
      // named for a JPEG photograph.
      {[](TThumbnailSettings& s) { s.Sizes = {{200, 200}}; }, false},
      {[](TThumbnailSettings& s) { s.Quality = 90; }, false},
      {[](TThumbnailSettings& s) { s.Format = TOutputFormat::Jpeg; }, false},
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    TThumbnailSettings changed;
    changes[i].first(changed);
    EXPECT_EQ(digest(changed) != record.Choices, changes[i].second) << "change " << i;
  }
  // A lossless format takes no quality; a lossy one's default is its own.
  TThumbnailSettings asked;
  asked.Quality = 50;
  EXPECT_EQ(ChoicesDigest(asked, TImageFormat::Png), ChoicesDigest({}, TImageFormat::Png));
  asked.Quality = 80;
  EXPECT_EQ(ChoicesDigest(asked, TImageFormat::Webp), ChoicesDigest({}, TImageFormat::Webp));
  EXPECT_NE(ChoicesDigest(asked, TImageFormat::Jpeg), ChoicesDigest({}, TImageFormat::Jpeg));
}

// A run over thumbnails an earlier run made counts them as made earlier, each entry once, none
// left as not reached.
TEST_F(JournalTest, ThumbnailsMadeEarlierAreCountedSo) {
  const fs::path photo = dir / "p.jpg";
  WriteFile(photo, Photo(320, 240));
  struct : TBatchObserver {
    std::vector<std::size_t> earlier;
    void FileMade(std::size_t) override {}
    TFailureChoice FileFailed(std::size_t, const TFailure&) override {
      return TFailureChoice::Stop;
    }
    void FileMadeEarlier(std::size_t index, const TMadeEarlier&) override {
      earlier.push_back(index);
    }
  } observer;
  ASSERT_EQ(RunBatch({photo}, {}, observer).Made, 1u);
  const Bytes thumbnail = ReadFile(photo);
  const TBatchResult again = RunBatch({photo, dir.Path() / "." / "p.jpg"}, {}, observer);
  EXPECT_EQ(again.Made, 0u);
  EXPECT_EQ(again.MadeEarlier, 1u);
  EXPECT_EQ(again.EntriesMadeEarlier, 2u);
  EXPECT_EQ(again.NotReached, 0u);
  EXPECT_FALSE(again.Stopped);
  EXPECT_EQ(observer.earlier, std::vector<std::size_t>{0});
  EXPECT_TRUE(ReadFile(photo) == thumbnail);
}

// Told what a run did with each file.
struct Heard : TBatchObserver {
  std::vector<std::size_t> made, fromOriginal;
  std::vector<std::pair<std::size_t, bool>> earlier;  // with whether its original is kept
  std::vector<std::string> failures;
  void FileMade(std::size_t index) override { made.push_back(index); }
  void FileMadeFromOriginal(std::size_t index) override { fromOriginal.push_back(index); }
  void FileMadeEarlier(std::size_t index, const TMadeEarlier& known) override {
    earlier.emplace_back(index, known.OriginalKept);
  }
  TFailureChoice FileFailed(std::size_t, const TFailure& failure) override {
    failures.push_back(failure.Message);
    return TFailureChoice::Skip;
  }
};

// A folder listed again after a run that kept its originals: the same choices pass over every
// thumbnail; other choices make each again from its kept original, which stays as it was, and
// the original is then put back over the new thumbnail. Where no original was kept, or the file
// at the copy's name is not the one kept, other choices pass over the thumbnail too: never a
// thumbnail of a thumbnail.
TEST_F(JournalTest, OtherChoicesMakeAThumbnailAgainFromItsKeptOriginal) {
  const Bytes original = Photo(640, 480);
  const fs::path kept = dir / "kept.jpg";
  const fs::path lost = dir / "lost.jpg";        // made without keeping its original
  const fs::path swapped = dir / "swapped.jpg";  // its copy's name holds another photograph
  for (const fs::path& photo : {kept, lost, swapped}) WriteFile(photo, original);
  TBatchOptions first;
  first.KeepOriginal = true;
  Heard made;
  ASSERT_EQ(RunBatch({kept, swapped}, first, made).Made, 2u);
  ASSERT_EQ(RunBatch({lost}, {}, made).Made, 1u);
  WriteFile(dir / "swapped_orig.jpg", Photo(320, 240));
  const FileState copyBefore = Capture(dir / "kept_orig.jpg");
  const Bytes thumbnail = ReadFile(kept);

  // The same choices, its original kept or not.
  Heard same;
  const TBatchResult passed = RunBatch({kept, lost, swapped}, {}, same);
  EXPECT_EQ(passed.MadeEarlier, 3u);
  EXPECT_EQ(same.earlier, (std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, false},
                                                                      {2, true}}));
  EXPECT_TRUE(ReadFile(kept) == thumbnail);

  // Other choices, and what a run of them makes of the photograph itself.
  TBatchOptions other;
  other.Settings.Size = 120;
  other.Settings.BorderWidth = 3;
  WriteFile(dir / "expected.jpg", original);
  ASSERT_EQ(RunBatch({dir / "expected.jpg"}, other, made).Made, 1u);
  // Keeping originals asked again keeps no second copy: the original is kept already.
  other.KeepOriginal = true;
  Heard again;
  const TBatchResult remade = RunBatch({kept, lost, swapped}, other, again);
  EXPECT_EQ(again.failures, std::vector<std::string>{});
  EXPECT_EQ(remade.Made, 1u);
  EXPECT_EQ(remade.MadeFromOriginals, 1u);
  EXPECT_EQ(again.fromOriginal, std::vector<std::size_t>{0});
  EXPECT_EQ(again.earlier,
            (std::vector<std::pair<std::size_t, bool>>{{1, false}, {2, false}}));
  EXPECT_TRUE(ReadFile(kept) == ReadFile(dir / "expected.jpg"));
  ExpectSame(copyBefore, Capture(dir / "kept_orig.jpg"), "the kept original");
  EXPECT_FALSE(fs::exists(dir / "kept_orig_orig.jpg"));
  EXPECT_TRUE(ReadFile(lost) == thumbnail);
  EXPECT_TRUE(ReadFile(swapped) == thumbnail);

  // A kept original listed itself stays as it is: before its photograph, known by the journal
  // read at the run's start; after it, read once the photograph was made again (a budget of one
  // byte), known as the original this very run made it from.
  for (const uint64_t budget : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(budget);
    TBatchOptions other2 = other;
    other2.Settings.Size = budget == 0 ? 110 : 100;
    other2.MemoryBudget = budget;
    Heard listed;
    const fs::path copy = dir / "kept_orig.jpg";
    const TBatchResult withCopy =
        RunBatch(budget == 0 ? std::vector<fs::path>{copy, kept, copy}
                             : std::vector<fs::path>{kept, copy},
                 other2, listed);
    EXPECT_EQ(withCopy.Made, 1u);
    EXPECT_EQ(listed.failures.size(), 1u) << "the copy's entries are one file";
    for (const std::string& failure : listed.failures) {
      EXPECT_NE(failure.find("is the original Thumbwell kept for"), std::string::npos) << failure;
    }
    ExpectSame(copyBefore, Capture(dir / "kept_orig.jpg"), "the kept original");
  }

  // Known for its new thumbnail now, and put back over it by the proof written with it.
  Heard twice;
  other.Settings.Size = 100;
  other.MemoryBudget = 0;
  EXPECT_EQ(RunBatch({kept}, other, twice).MadeEarlier, 1u);
  RestoreOriginal(kept);
  EXPECT_TRUE(ReadFile(kept) == original);
  EXPECT_FALSE(fs::exists(dir / "kept_orig.jpg"));
}

// The original a run keeps, reached later in that run under its own name (a shell's *.jpg gives
// a.jpg, then a_orig.jpg), stays as it is; a link to the photograph is its thumbnail now.
TEST_F(JournalTest, AnOriginalKeptInARunIsLeftAsItIsWhenItIsListedLater) {
  const Bytes original = Photo(320, 240);
  WriteFile(dir / "a.jpg", original);
  fs::create_symlink("a.jpg", dir / "link.jpg");
  TBatchOptions options;
  options.KeepOriginal = true;
  options.MemoryBudget = 1;  // each file read once the one before it is committed
  Heard heard;
  const TBatchResult result =
      RunBatch({dir / "a.jpg", dir / "a_orig.jpg", dir / "link.jpg"}, options, heard);
  EXPECT_EQ(result.Made, 1u);
  EXPECT_EQ(result.Same, std::vector<std::size_t>{2});
  ASSERT_EQ(heard.failures.size(), 1u);
  EXPECT_NE(heard.failures[0].find("is the original Thumbwell kept for"), std::string::npos)
      << heard.failures[0];
  EXPECT_TRUE(ReadFile(dir / "a_orig.jpg") == original);
  EXPECT_FALSE(fs::exists(dir / "a_orig_orig.jpg"));
  EXPECT_TRUE(IsThumbnail(ReadFile(dir / "a.jpg")));
}

// A link at the copy's name is no original this program kept, even to a file of the very bytes
// the journal pairs with the thumbnail: the thumbnail is passed over, and the file the link leads
// to, someone else's, is neither read for it nor changed.
TEST_F(JournalTest, ALinkAtTheCopysNameMakesNothingAgain) {
  const Bytes original = Photo(320, 240);
  WriteFile(dir / "a.jpg", original);
  TBatchOptions keep;
  keep.KeepOriginal = true;
  Heard made;
  ASSERT_EQ(RunBatch({dir / "a.jpg"}, keep, made).Made, 1u);
  const Bytes thumbnail = ReadFile(dir / "a.jpg");
  fs::create_directories(dir / "theirs");
  fs::rename(dir / "a_orig.jpg", dir / "theirs" / "a.jpg");
  fs::create_symlink("theirs/a.jpg", dir / "a_orig.jpg");
  const FileState theirs = Capture(dir / "theirs" / "a.jpg");
  TBatchOptions other;
  other.Settings.Size = 120;
  Heard again;
  const TBatchResult result = RunBatch({dir / "a.jpg"}, other, again);
  EXPECT_EQ(result.MadeEarlier, 1u);
  EXPECT_EQ(result.MadeFromOriginals, 0u);
  EXPECT_EQ(again.earlier, (std::vector<std::pair<std::size_t, bool>>{{0, false}}));
  EXPECT_TRUE(ReadFile(dir / "a.jpg") == thumbnail);
  EXPECT_TRUE(fs::is_symlink(dir / "a_orig.jpg"));
  ExpectSame(theirs, Capture(dir / "theirs" / "a.jpg"), "the file the link leads to");
}

}  // namespace
}  // namespace kit

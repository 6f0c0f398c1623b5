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
#include "Pictures.h"
#include "Journal.h"
#include "MadeEarlier.h"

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
  for (const auto& [record, name] : {std::pair{standing, "standing.jpg"},
                                     {putBack, "put-back.jpg"},
                                     {gone, "gone.jpg"},
                                     {replaced, "replaced.jpg"}}) {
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
// of the same length is not, and the choices' digest tells any change of a choice.
TEST_F(JournalTest, AThumbnailIsKnownByItsBytesAndItsChoicesByTheirDigest) {
  TThumbnailSettings settings;
  const TMadeRecord record{Made("a.jpg", 300).Thumbnail, 300, ChoicesDigest(settings)};
  RecordMadeThumbnail(record, dir / "a.jpg", false);
  fs::copy_file(dir / "a.jpg", dir / "moved.jpg");
  WriteFile(dir / "other.jpg", Bytes(300, 'o'));
  const TMadeThumbnails journal = TMadeThumbnails::Load();
  EXPECT_EQ(MadeEarlier(dir / "moved.jpg", journal), record);
  EXPECT_EQ(MadeEarlier(dir / "other.jpg", journal), std::nullopt);
  EXPECT_EQ(MadeEarlier(dir / "missing.jpg", journal), std::nullopt);
  for (const auto& change : std::vector<std::function<void(TThumbnailSettings&)>>{
           [](TThumbnailSettings& s) { s.Size = 201; },
           [](TThumbnailSettings& s) {
             s.Sizes = {{200, 100}};
           },
           [](TThumbnailSettings& s) { s.Padding = 0; },
           [](TThumbnailSettings& s) { s.Fit = TFit::Smart; },
           [](TThumbnailSettings& s) { s.Background = clBlack; },
           [](TThumbnailSettings& s) { s.BorderColor = clBlack; },
           [](TThumbnailSettings& s) { s.BorderWidth = 2; },
           [](TThumbnailSettings& s) { s.Format = TOutputFormat::Webp; },
           [](TThumbnailSettings& s) { s.Quality = 90; }}) {
    TThumbnailSettings changed;
    change(changed);
    EXPECT_NE(ChoicesDigest(changed), record.Choices);
  }
  // One square given as a list of one is the same choice.
  TThumbnailSettings listed;
  listed.Sizes = {{200, 200}};
  EXPECT_EQ(ChoicesDigest(listed), record.Choices);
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
    void FileMadeEarlier(std::size_t index) override { earlier.push_back(index); }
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

}  // namespace
}  // namespace kit

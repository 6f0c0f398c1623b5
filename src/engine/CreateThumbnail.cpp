#include "CreateThumbnail.h"

#include <optional>

#include "BatchRun.h"
#include "Files.h"

namespace fs = std::filesystem;

namespace {

TExpectedFile ExpectedAt(const fs::path& output, const fs::path& source, const TLoadedFile& file) {
  const TFileIdentity now = IdentityOf(output);
  if (output == source ||
      (now.Exists && now.Device == file.Identity.Device && now.Inode == file.Identity.Inode)) {
    return TExpectedFile{file.Identity, file.Bytes.Span()};
  }
  return TExpectedFile{now, {}};
}

// Runs the batch on one file and raises its failure, if any.
void MakeInPlace(const fs::path& path, const TThumbnailSettings& settings) {
  struct TOne : TBatchObserver {
    std::optional<TFailure> failure;
    void FileMade(std::size_t) override {}
    TFailureChoice FileFailed(std::size_t, const TFailure& failed) override {
      failure = failed;
      return TFailureChoice::Stop;
    }
  } one;
  TBatchOptions options;
  options.Settings = settings;
  options.Jobs = 1;
  const TBatchResult result = RunBatch({path}, options, one);
  if (one.failure) throw Exception(one.failure->Text);
  if (result.Failure) throw Exception(result.Failure->Text);
}

}  // namespace

void CreateThumbnail(const fs::path& source, const fs::path& dest, int32_t Size, int32_t Padding,
                     TFitMode FitMode, TColor Background, TColor BorderColor, int32_t BorderWidth,
                     bool Overwrite) {
  TThumbnailSettings settings;
  settings.Size = Size;
  settings.Padding = Padding;
  settings.FitMode = FitMode;
  settings.Background = Background;
  settings.BorderColor = BorderColor;
  settings.BorderWidth = BorderWidth;
  // A file replaced in place takes the batch's road, as GO does: a batch of one.
  if (Overwrite && source == dest) {
    MakeInPlace(source, settings);
    return;
  }
  TLoadedFile file = ReadWholeFile(source);  // the bytes, with the identity they were read from
  file.Handle.Reset();                       // from here on memory only: source may be dest
  const TBytes thumbnail = MakeThumbnail(file.Bytes.Span(), settings);
  const fs::path output = FreeOutputName(dest, Overwrite);
  ReplaceFileContents(output, thumbnail.Span(), ExpectedAt(output, source, file));
}

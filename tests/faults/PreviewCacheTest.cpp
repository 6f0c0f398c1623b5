// The file managers' cached previews of a replaced photograph: every preview that is provably of
// the photograph goes, from every size folder and every failure record; anything else at the same
// name (another file's preview, a link, a folder, another user's file, one that changes while it
// is looked at) stays. The cache is a folder of the test's, named by XDG_CACHE_HOME.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Kit.h"
#include "PreviewCache.h"

namespace kit {
namespace {

// Writes small PNG previews into a temporary cache, calls ForgetCachedPreviews for a photograph,
// and checks the count it returns against what is left on disk. A path becomes a URI, the MD5 of
// that URI names the entry, and a URI inside the PNG says whose preview it is. The fixture points
// XDG_CACHE_HOME at its own folder before each test, so the cache location reaches the code under
// test through the environment. The parametrised suites vary what sits at the entry's name, how a
// URI is escaped, and how the entry changes during the check.
const char* const kEntryFolders[] = {"normal",   "large",    "x-large",
                                     "xx-large", "fail/foo", "fail/gnome-thumbnail-factory"};

// The entry's name the standard gives a URI, made here with OpenSSL's MD5 directly.
std::string EntryName(const std::string& uri) {
  // EVP_MAX_MD_SIZE has room for the digest of any algorithm; length then becomes 16 for MD5, so
  // the name is 32 hex digits plus ".png".
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EXPECT_EQ(EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr), 1);
  std::string name;
  char hex[3];
  for (unsigned int i = 0; i < length; ++i) {
    // Two digits are forced because a byte such as 0x0A must give "0a"; dropping the zero would
    // name a different file.
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    name += hex;
  }
  return name + ".png";
}

// The URI of a path that needs no escaping, as the tests' temporary folders are.
std::string PlainUri(const fs::path& path) {
  for (const char c : path.string()) {
    // The cast is needed because isalnum is undefined for negative values, which a plain char
    // above 0x7F may have. An unescaped character here would give the wrong MD5 name, and later
    // failures would be hard to explain.
    EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::strchr("/._-", c) != nullptr)
        << "the temporary folder " << path << " needs escaping";
  }
  return "file://" + path.string();
}

// Takes the left side by value so that chunks can be chained with + and the shared constants stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

void Append(Bytes& to, const std::string& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}

// One chunk with the length its data has, or lengthShown instead; CRC zero, which is not checked.
Bytes Chunk(const std::string& type, const std::string& data,
            std::optional<uint32_t> lengthShown = std::nullopt) {
  // Only the length field follows lengthShown; the data is still written in full, which lets a
  // chunk lie about its size.
  const uint32_t length = lengthShown.value_or(static_cast<uint32_t>(data.size()));
  // PNG lengths are big-endian: 13 is written as 00 00 00 0D.
  Bytes chunk{uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
  Append(chunk, type + data);
  Append(chunk, std::string(4, '\0'));
  return chunk;
}

Bytes Text(const std::string& key, const std::string& value) {
  // The separator is added as a char, since the string literal "\0" would append nothing.
  return Chunk("tEXt", key + '\0' + value);
}

// iTXt: key, compression flag and method, language tag, translated key, text.
Bytes InternationalText(const std::string& key, const std::string& value, bool compressed) {
  // The compressed argument sets the flag alone; the text stays plain. Uncompressed, the data is
  // the key, three zero bytes, "en", two zero bytes and the text.
  return Chunk("iTXt", key + '\0' + (compressed ? '\1' : '\0') + '\0' + "en" + '\0' + '\0' + value);
}

// The explicit 13 keeps the zero bytes, at the first of which the string would otherwise end. The
// fields give a 1 by 1 image, 8 bits per channel, colour type 6.
const Bytes kHeader = Chunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 13));
// The image data cannot be decompressed, so a test that expects removal also shows that the
// picture need not decode.
const Bytes kImage = Chunk("IDAT", "not really deflate") + Chunk("IEND", "");

Bytes Png(const Bytes& chunks) {
  return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + chunks;
}

// A preview as a thumbnailer writes one: the header, its texts, the image.
Bytes Preview(const std::string& uri) {
  // The time is fixed and not taken from the photograph, and it precedes the URI, so a reader has
  // to pass over one text chunk before it finds the match.
  return Png(kHeader + Text("Thumb::MTime", "1700000000") + Text("Thumb::URI", uri) +
             Text("Software", "test") + kImage);
}

// Keeps one environment variable's value at construction and puts it back at destruction. The name
// is held as a pointer, so it must outlive the object; string literals do.
class ScopedEnv {
 public:
  explicit ScopedEnv(const char* name) : name_(name) {
    // The value is copied because a later setenv may invalidate the pointer getenv returned. An
    // empty optional means the variable was not set, which differs from set but empty.
    if (const char* value = std::getenv(name)) saved_ = value;
  }
  ~ScopedEnv() { saved_ ? ::setenv(name_, saved_->c_str(), 1) : ::unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  // A failed assertion returns from Set only; the calling test goes on.
  void Set(const std::string& value) { ASSERT_EQ(::setenv(name_, value.c_str(), 1), 0); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A photograph and the test's own cache.
class PreviewCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cache folder is only named here, not made: the test of a missing cache relies on that,
    // and EntryOf makes folders when needed.
    cacheHome_.Set((dir_ / "cache").string());
    WriteFile(photo_, Bytes{'j', 'p', 'g'});
  }
  fs::path Thumbnails() const { return dir_ / "cache" / "thumbnails"; }
  // The entry of uri in folder, the folder made.
  fs::path EntryOf(const std::string& folder, const std::string& uri) const {
    fs::create_directories(Thumbnails() / folder);
    return Thumbnails() / folder / EntryName(uri);
  }
  // uri chooses the file name, uriInside is what the PNG claims to be a preview of.
  fs::path PutPreview(const std::string& folder, const std::string& uri,
                      const std::string& uriInside) const {
    const fs::path entry = EntryOf(folder, uri);
    WriteFile(entry, Preview(uriInside));
    return entry;
  }

  // Declared first because photo_ is built from it. Members are destroyed in reverse order, so the
  // variable is restored before the temporary folder's object goes.
  TempDir dir_;
  ScopedEnv cacheHome_{"XDG_CACHE_HOME"};
  const fs::path photo_ = dir_ / "photo.jpg";
};

// Does not follow links, so a link counts as existing even when its target is gone.
bool Exists(const fs::path& entry) {
  return fs::symlink_status(entry).type() != fs::file_type::not_found;
}

TEST_F(PreviewCacheTest, EveryPreviewOfThePhotoGoesAndNoOtherFilesPreview) {
  const std::string uri = PlainUri(photo_);
  const std::string otherUri = PlainUri(dir_ / "other.jpg");
  std::vector<fs::path> ours;
  for (const char* folder : kEntryFolders) ours.push_back(PutPreview(folder, uri, uri));
  const fs::path other = PutPreview("normal", otherUri, otherUri);

  // One entry per folder in the list, so 6; the other file's preview shares "normal" with one of
  // them and must not be counted.
  EXPECT_EQ(ForgetCachedPreviews(photo_), static_cast<int>(ours.size()));
  for (const fs::path& entry : ours) EXPECT_FALSE(Exists(entry)) << entry;
  EXPECT_TRUE(ReadFile(other) == Preview(otherUri));
  EXPECT_TRUE(ReadFile(photo_) == (Bytes{'j', 'p', 'g'})) << "the photograph itself is not touched";
  EXPECT_EQ(ForgetCachedPreviews(photo_), 0) << "nothing is left to remove";
}

// What sits at the name of the photograph's preview, and whether it is proved to be one.
struct EntryCase {
  const char* name;
  // Makes the entry for the file whose URI is uri; false when this machine or user cannot.
  bool (*make)(const fs::path& entry, const std::string& uri);
  // True expects a count of 1 and no entry; false expects 0 and the entry still there.
  bool removed;
};

// The constant result lets the cases below return it directly as the outcome of make.
bool WritePng(const fs::path& entry, const Bytes& bytes) {
  WriteFile(entry, bytes);
  return true;
}

const EntryCase kEntries[] = {
    {"InternationalTextUri",
     [](const fs::path& e, const std::string& uri) {
       return WritePng(e, Png(kHeader + InternationalText("Thumb::URI", uri, false) + kImage));
     },
     true},
    {"UriOnlyChunkBeforeImage",
     [](const fs::path& e, const std::string& uri) {
       // The file ends right after the URI chunk: no header, image or end chunk is needed for the
       // proof.
       return WritePng(e, Png(Text("Thumb::URI", uri)));
     },
     true},
    {"UriOfAnotherFile",
     [](const fs::path& e, const std::string& uri) {
       // Swaps the four characters ".jpg" for ".png", so the URI has the same length and only a
       // comparison of its text can tell the two apart.
       return WritePng(e, Preview(uri.substr(0, uri.size() - 4) + ".png"));
     },
     false},
    {"UriLonger",
     [](const fs::path& e, const std::string& uri) { return WritePng(e, Preview(uri + "x")); },
     false},
    {"UriShorter",
     [](const fs::path& e, const std::string& uri) {
       // Ends in "photo.jp". With the longer case above, this rules out a comparison by prefix in
       // either direction.
       return WritePng(e, Preview(uri.substr(0, uri.size() - 1)));
     },
     false},
    {"NoUri",
     [](const fs::path& e, const std::string&) {
       return WritePng(e, Png(kHeader + Text("Thumb::MTime", "1") + kImage));
     },
     false},
    {"SecondUriOfAnotherFile",
     [](const fs::path& e, const std::string& uri) {
       // The first URI matches, so a reader that stopped there would remove the entry; a
       // contradicting second one must keep it.
       return WritePng(e, Png(kHeader + Text("Thumb::URI", uri) +
                              Text("Thumb::URI", "file:///elsewhere.jpg") + kImage));
     },
     false},
    {"UriAfterImageData",
     [](const fs::path& e, const std::string& uri) {
       return WritePng(e, Png(kHeader + Chunk("IDAT", "x") + Text("Thumb::URI", uri)));
     },
     false},
    {"UriChunkLongerThanFile",
     [](const fs::path& e, const std::string& uri) {
       // The key is 10 characters and its zero byte makes 11, so the true length is the URI's plus
       // 11; the field claims 100 more.
       Bytes chunk =
           Chunk("tEXt", std::string("Thumb::URI") + '\0' + uri, uint32_t(uri.size() + 11 + 100));
       // Drops the CRC so that the file ends with the URI's last byte, well before the claimed
       // end.
       chunk.resize(chunk.size() - 4);
       return WritePng(e, Png(kHeader + chunk));
     },
     false},
    {"UriChunkLengthHuge",
     [](const fs::path& e, const std::string& uri) {
       // The length is 16 short of 2 to the 32nd. This chunk's data starts at offset 41 (signature
       // 8, header chunk 25, length and type 8), so a 32-bit sum would wrap round to 25 and seem
       // to lie within the file.
       return WritePng(
           e, Png(kHeader + Chunk("tEXt", std::string("Thumb::URI") + '\0' + uri, 0xFFFFFFF0)));
     },
     false},
    {"CompressedUri",
     [](const fs::path& e, const std::string& uri) {
       return WritePng(e, Png(kHeader + InternationalText("Thumb::URI", uri, true) + kImage));
     },
     false},
    {"NotPng",
     [](const fs::path& e, const std::string& uri) {
       Bytes bytes = Preview(uri);
       // Changes the "P" of the signature and nothing else, so the URI inside still matches.
       bytes[1] = 'J';
       return WritePng(e, bytes);
     },
     false},
    {"SymbolicLinkToAPreview",
     [](const fs::path& e, const std::string& uri) {
       WritePng(e.parent_path().parent_path() / "target.png", Preview(uri));
       // A relative target is resolved from the link's own folder, so this reaches target.png
       // beside the size folders.
       fs::create_symlink("../target.png", e);
       return true;
     },
     false},
    {"Folder", [](const fs::path& e, const std::string&) { return fs::create_directory(e); },
     false},
    {"Fifo", [](const fs::path& e, const std::string&) { return ::mkfifo(e.c_str(), 0600) == 0; },
     false},
    {"AnotherUsersPreview",
     [](const fs::path& e, const std::string& uri) {
       WritePng(e, Preview(uri));
       // Without root the chown is not tried and the false result makes the test skip.
       return ::geteuid() == 0 && ::chown(e.c_str(), kNobody, kNobody) == 0;
     },
     false},
};

// The fixture is already a Test, so only the parameter interface is added; TestWithParam would
// bring in a second Test base.
class PreviewEntryTest : public PreviewCacheTest,
                         public ::testing::WithParamInterface<EntryCase> {};

TEST_P(PreviewEntryTest, GoesOnlyWhenProvedToBeThePhotosOwnFile) {
  const std::string uri = PlainUri(photo_);
  const fs::path entry = EntryOf("large", uri);
  if (!GetParam().make(entry, uri)) GTEST_SKIP() << "cannot be made here";
  const fs::path target = Thumbnails() / "target.png";
  const bool regular = fs::symlink_status(entry).type() == fs::file_type::regular;
  // Only regular files are read: opening the fifo for reading would wait for a writer.
  const Bytes before = regular ? ReadFile(entry) : Bytes{};

  EXPECT_EQ(ForgetCachedPreviews(photo_), GetParam().removed ? 1 : 0);
  EXPECT_EQ(Exists(entry), !GetParam().removed);
  if (regular && !GetParam().removed) {
    EXPECT_TRUE(ReadFile(entry) == before);
  }
  if (fs::is_symlink(entry)) {
    EXPECT_TRUE(ReadFile(target) == Preview(uri)) << "target untouched";
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, PreviewEntryTest, ::testing::ValuesIn(kEntries), CaseName());

TEST_F(PreviewCacheTest, SizeFolderThatIsALinkIsNotFollowed) {
  const std::string uri = PlainUri(photo_);
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directories(Thumbnails());
  fs::create_directory_symlink(dir_ / "elsewhere", Thumbnails() / "normal");
  // Written through the real folder, with the right name and URI, so the linked size folder is the
  // one reason for it to stay.
  const fs::path entry = dir_ / "elsewhere" / EntryName(uri);
  WriteFile(entry, Preview(uri));

  EXPECT_EQ(ForgetCachedPreviews(photo_), 0);
  EXPECT_TRUE(ReadFile(entry) == Preview(uri));
}

TEST_F(PreviewCacheTest, MissingOrEmptyCacheIsSilent) {
  EXPECT_EQ(ForgetCachedPreviews(photo_), 0) << "no cache folder at all";
  fs::create_directories(Thumbnails());
  EXPECT_EQ(ForgetCachedPreviews(photo_), 0) << "no size folders";
  EXPECT_EQ(ForgetCachedPreviews(dir_ / "missing" / "photo.jpg"), 0) << "no such photograph";
  EXPECT_EQ(ForgetCachedPreviews(""), 0);
}

TEST_F(PreviewCacheTest, CacheHomeThatIsNotAbsoluteFallsBackOnHome) {
  ScopedEnv home("HOME");
  home.Set((dir_ / "home").string());
  // Replaces the value from SetUp; the one from before the test was saved at construction and is
  // still what gets restored.
  cacheHome_.Set("relative/cache");
  const std::string uri = PlainUri(photo_);
  const fs::path entry = dir_ / "home" / ".cache" / "thumbnails" / "normal" / EntryName(uri);
  fs::create_directories(entry.parent_path());
  WriteFile(entry, Preview(uri));

  EXPECT_EQ(ForgetCachedPreviews(photo_), 1);
  EXPECT_FALSE(Exists(entry));
}

// Escaped as GLib 2.74's g_filename_to_uri escapes them (checked against it).
struct UriCase {
  const char* name;
  const char* path;
  const char* uri;
};

// An escaped byte becomes a percent sign and two uppercase hex digits: a space, 0x20, gives %20
// and a two-byte letter gives two escapes. Case matters because the entry's name is the MD5 of
// this text.
const UriCase kUris[] = {
    {"StandardsExample", "/home/jens/photos/me.png", "file:///home/jens/photos/me.png"},
    {"SpaceAndUtf8", "/a b/\xC3\xA9t\xC3\xA9.jpg", "file:///a%20b/%C3%A9t%C3%A9.jpg"},
    {"ReservedBytes", "/x/%#?;[]{}<>\"\\^`|",
     "file:///x/%25%23%3F%3B%5B%5D%7B%7D%3C%3E%22%5C%5E%60%7C"},
    {"BytesKept", "/!$&'()*+,-.:=@_~", "file:///!$&'()*+,-.:=@_~"},
    {"ControlAndNotUtf8", "/\x01\x7F\xFF\x80", "file:///%01%7F%FF%80"},
};

class PreviewUriTest : public ::testing::TestWithParam<UriCase> {};

TEST_P(PreviewUriTest, EscapedAsGlibDoes) {
  EXPECT_EQ(PreviewCacheUri(GetParam().path), GetParam().uri);
}

INSTANTIATE_TEST_SUITE_P(Paths, PreviewUriTest, ::testing::ValuesIn(kUris), CaseName());

TEST_F(PreviewCacheTest, NameWithSpacesAndOtherBytesIsKeyedByItsEscapedUri) {
  const fs::path photo = dir_ / "my ph\xC3\xB6to #1.jpg";
  WriteFile(photo, Bytes{'j'});
  // PlainUri takes only the folder, since it would fail on the spaces and the "#"; the file's name
  // is escaped by hand.
  const std::string uri = PlainUri(dir_.Path()) + "/my%20ph%C3%B6to%20%231.jpg";
  const fs::path entry = PutPreview("normal", uri, uri);

  EXPECT_EQ(ForgetCachedPreviews(photo), 1);
  EXPECT_FALSE(Exists(entry));
}

TEST_F(PreviewCacheTest, PathThroughALinkedFolderForgetsBothItsNames) {
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink("real", dir_ / "shown");
  WriteFile(dir_ / "real" / "photo.jpg", Bytes{'j'});
  const std::string shownUri = PlainUri(dir_ / "shown" / "photo.jpg");
  // The folder is resolved in full, as the temporary folder may itself be reached through a link.
  const std::string realUri = PlainUri(fs::canonical(dir_ / "real") / "photo.jpg");
  const fs::path shown = PutPreview("normal", shownUri, shownUri);
  const fs::path real = PutPreview("large", realUri, realUri);

  EXPECT_EQ(ForgetCachedPreviews(dir_ / "shown" / "photo.jpg"), 2);
  EXPECT_FALSE(Exists(shown));
  EXPECT_FALSE(Exists(real));
  EXPECT_TRUE(fs::is_symlink(dir_ / "shown"));
}

TEST_F(PreviewCacheTest, RelativePathIsMadeAbsoluteWithoutFollowingLinks) {
  fs::create_directories(dir_ / "sub");
  const fs::path saved = fs::current_path();
  fs::current_path(dir_ / "sub");
  // Built from the working directory as the system reports it, which may differ from dir_ if that
  // path contains a link.
  const std::string uri = PlainUri(fs::current_path().parent_path() / "photo.jpg");
  const fs::path entry = PutPreview("normal", uri, uri);
  // From "sub" this goes up, into "sub", stays, and goes up again, ending at photo.jpg beside
  // "sub".
  const int removed = ForgetCachedPreviews("../sub/./../photo.jpg");
  // The working directory belongs to the whole process, so it is put back before anything is
  // checked.
  fs::current_path(saved);

  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(Exists(entry));
}

// Another program that changes the entry right after it has been read, before its removal.
fs::path gRaceEntry;
std::atomic<bool> gActed = false;
// The read hook captures nothing, so the entry, the flag and the act reach it through globals that
// each run sets again.
void (*gAct)() = nullptr;

struct RaceCase {
  const char* name;
  void (*act)();
};

// A different file at the name can be told by its identity, but a file rewritten in place keeps
// that and differs only in its contents and times.
const RaceCase kRaces[] = {
    {"AnotherFileRenamedOverIt", [] { ReplaceFile(gRaceEntry, Preview("file:///another.jpg")); }},
    {"RewrittenInPlace", [] { WriteFile(gRaceEntry, Preview("file:///another.jpg")); }},
};

class PreviewRaceTest : public PreviewCacheTest, public ::testing::WithParamInterface<RaceCase> {};

TEST_P(PreviewRaceTest, OnlyTheFileThatWasCheckedGoes) {
  const std::string uri = PlainUri(photo_);
  gRaceEntry = PutPreview("normal", uri, uri);
  gActed = false;
  gAct = GetParam().act;
  int removed = -1;
  {
    FileCallsGuard guard;
    FileCalls().Read = [](int fd, void* buffer, std::size_t count) -> ssize_t {
      // The real read comes first, so the caller gets the matching old bytes and the entry changes
      // just before the call returns.
      const ssize_t n = ::read(fd, buffer, count);
      // The flag is set before acting, so later reads do not repeat the change; end of file and
      // errors do not trigger it.
      if (n > 0 && !gActed.exchange(true)) gAct();
      return n;
    };
    removed = ForgetCachedPreviews(photo_);
  }
  // If no read had passed through the hook, there would have been no race and the checks below
  // would prove nothing.
  ASSERT_TRUE(gActed);
  EXPECT_EQ(removed, 0);
  ASSERT_TRUE(Exists(gRaceEntry));
  EXPECT_TRUE(ReadFile(gRaceEntry) == Preview("file:///another.jpg")) << "the other file stays";
}

INSTANTIATE_TEST_SUITE_P(Races, PreviewRaceTest, ::testing::ValuesIn(kRaces), CaseName());

}  // namespace
}  // namespace kit

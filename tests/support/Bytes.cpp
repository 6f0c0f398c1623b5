#include "Bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {

Bytes BytesOf(const TBytes& bytes) {
  return Bytes(bytes.Begin(), bytes.Begin() + bytes.Size);
}

uint32_t NextRandom(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

Bytes RandomBytes(std::size_t size, uint32_t seed) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(NextRandom(seed));
  return bytes;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void ReplaceFile(const fs::path& path, const Bytes& bytes) {
  const fs::path side = path.parent_path() / (path.filename().string() + ".new");
  WriteFile(side, bytes);
  if (std::rename(side.c_str(), path.c_str()) != 0) {
    ADD_FAILURE() << "cannot rename over " << path << ": " << std::strerror(errno);
  }
}

namespace {

// Each test process keeps its own journal of the thumbnails and originals its runs made: tests
// made of the same fixtures would otherwise find each other's thumbnails in one shared journal,
// and pass over files that are photographs to them. Set before any test runs. The folder's name
// lives in a plain array, which no destructor touches before the handler at exit reads it, and
// only the few names a journal makes there are removed, one by one: never a tree.
char gOwnStateFolder[256] = {};

const bool kOwnStateFolder = [] {
  std::string pattern = (fs::temp_directory_path() / "thumbwell-state-XXXXXX").string();
  if (pattern.size() >= sizeof gOwnStateFolder || ::mkdtemp(pattern.data()) == nullptr) {
    return false;
  }
  std::memcpy(gOwnStateFolder, pattern.c_str(), pattern.size() + 1);
  ::setenv("XDG_STATE_HOME", gOwnStateFolder, 1);
  // The journal is there from the start, as a user's is after a first run: its first record then
  // adds no flush of its folder to the ones a test counts.
  const std::string folder = pattern + "/thumbwell";
  ::mkdir(folder.c_str(), 0700);
  ::close(::open((folder + "/kept-originals").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
  std::atexit([] {
    const std::string base(gOwnStateFolder);
    if (base.find("/thumbwell-state-") == std::string::npos) return;
    for (const char* name : {"/thumbwell/kept-originals", "/thumbwell/.kept-originals.lock",
                             "/thumbwell/.kept-originals.compacting"}) {
      ::unlink((base + name).c_str());
    }
    ::rmdir((base + "/thumbwell").c_str());
    ::rmdir(base.c_str());
  });
  return true;
}();

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "thumbwell-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed for " << pattern << ": " << std::strerror(errno);
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Tests leave read-only folders behind; every folder is made writable again so that the removal
  // works without root.
  std::error_code ec;
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (auto it = fs::recursive_directory_iterator(
           path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(path_, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("(not an engine exception) ") + e.what();
  }
  return "(no exception)";
}

bool IsPictureRefusal(const std::string& message) {
  static const char* const kRefusals[] = {
      "This is not a JPEG file (JPEG error #",
      "The file is empty (JPEG error #",
      "The file ends early: the picture is incomplete",
      "The picture is larger than this program can read (JPEG error #",
      "The picture needs more memory than this program may use (JPEG error #",
      "The picture has more than 8 bits per colour, which this program cannot read (JPEG error #",
      "The picture is stored in a kind of JPEG that this program cannot read (JPEG error #",
      "The picture's colours are stored in a way this program cannot read (JPEG error #",
      "The file is damaged: a table needed to decode the picture is missing or broken (JPEG "
      "error #",
      "The file is damaged: its structure is not that of a JPEG picture (JPEG error #",
      "The file is damaged: its picture data is corrupt.",
      "The file is damaged: it claims far more picture than a file of its size can hold.",
      "The picture is stored in more than ",
  };
  for (const char* refusal : kRefusals) {
    if (message.starts_with(refusal)) return true;
  }
  return false;
}

std::string DigestHex(const std::array<uint8_t, 32>& digest) {
  std::string hex;
  char two[3];
  for (const uint8_t byte : digest) {
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

}  // namespace kit

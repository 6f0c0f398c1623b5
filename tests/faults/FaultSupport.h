// Helpers for the fault tests: the full state of a file to compare before and after a failure,
// stray files left beside it, children that run the engine under limits (and die instead of
// hanging), and a guard for the file layer's seam.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Files.h"
#include "Fixtures.h"

namespace faults {

namespace fs = std::filesystem;
using fixtures::Bytes;

// Everything a failure must leave as it was: content (of files up to 64 MiB), inode, mode, owner
// and modification time of what the path names (links followed), and whether the path itself is a
// symbolic link.
struct FileState {
  bool exists = false;
  bool isLink = false;
  std::string linkTarget;
  Bytes bytes;
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  int64_t modifiedNs = 0;
};
FileState Capture(const fs::path& path);
// Adds a failure naming each field that differs.
void ExpectSame(const FileState& before, const FileState& after, const std::string& what);

// Names in a folder that a failure must never leave: our temporary files and "_orig" copies,
// except the ones listed as expected.
std::vector<std::string> StrayNames(const fs::path& folder,
                                    const std::vector<std::string>& expected = {});

// A photograph-like JPEG (noisy, so its thumbnail is tens of kilobytes).
Bytes Photo(int width = 640, int height = 480, bool progressive = false, uint32_t seed = 7);

// True when bytes are a complete thumbnail of size x size: they decode independently to that size
// and end with the end-of-image marker.
bool IsThumbnail(const Bytes& bytes, int size = 200);

// Runs CreateThumbnail(path, path, 200, 10, fitLongerSide, white, silver, 1, true) and returns
// the exception's text, or "" on success.
std::string ThumbnailMessage(const fs::path& path);

// How a child process runs.
struct ChildLimits {
  unsigned timeoutSeconds = 20;      // SIGALRM kills a hung child
  uint64_t addressSpaceBytes = 0;    // RLIMIT_AS, 0 for none (ignored under ASan)
  uint64_t fileSizeBytes = 0;        // RLIMIT_FSIZE, 0 for none
  bool ignoreFileSizeSignal = true;  // SIGXFSZ ignored (write fails) or default (child dies)
  std::optional<uid_t> user;         // drop to this user and group, no supplementary groups
};

struct ChildResult {
  bool exited = false;  // false: killed by signal
  int signal = 0;
  std::string text;  // what the body returned
  std::string Describe() const;
};

// Runs body in a forked child under limits; its returned text comes back through a pipe. The
// child never returns into the test framework.
ChildResult RunInChild(const std::function<std::string()>& body, const ChildLimits& limits = {});

// thumbwell-bench started with these arguments; its standard error goes to a pipe whose read end
// is returned in stderrFd (when not null).
pid_t SpawnBench(const std::vector<std::string>& arguments, int* stderrFd = nullptr);

struct BenchResult {
  int exitCode = -1;  // -1 when killed
  int signal = 0;
  std::string errors;  // its standard error
};
BenchResult RunBench(const std::vector<std::string>& arguments);

// Restores the file layer's seam when it goes out of scope.
class SeamGuard {
 public:
  SeamGuard() : saved_(FileCalls()) {}
  ~SeamGuard() { FileCalls() = saved_; }
  SeamGuard(const SeamGuard&) = delete;
  SeamGuard& operator=(const SeamGuard&) = delete;

 private:
  TFileCalls saved_;
};

// Failures the seam can make: a failing read (an I/O error), a write that fails at once or after a
// short first write (no space), a failing flush or rename (an I/O error), a failing close (the
// descriptor is gone all the same, as with the real close). Install inside a SeamGuard.
enum class Fault {
  ReadFails,
  WriteFails,
  ShortWriteThenFails,
  FsyncFails,
  CloseFails,
  RenameFails
};
void InstallFault(Fault fault);

// Names a parameterised test's rows by the `name` field of their case.
struct CaseName {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& row) const {
    return row.param.name;
  }
};

// Makes the file layer believe the file system has no unnamed (O_TMPFILE) files, so that it falls
// back to temporary files with names of their own. Install inside a SeamGuard.
void TakeAwayUnnamedFiles();

// The number of open file descriptors of this process.
int OpenDescriptorCount();

// Whether this build runs under AddressSanitizer (which reserves terabytes of address space).
bool UnderAddressSanitizer();

// The message of a failed replacement or read, with the system's text for errorNumber.
std::string CannotCreate(const fs::path& path, int errorNumber);
std::string CannotOpen(const fs::path& path, int errorNumber);

// The user and group the unprivileged tests drop to.
constexpr uid_t kNobody = 65534;

}  // namespace faults

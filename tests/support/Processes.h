// Other processes: a forked child that runs a piece of the engine under limits (and dies instead of
// hanging the run), and thumbwell-cli, the headless driver.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kit {

// The user and group that unprivileged runs drop to.
constexpr uid_t kNobody = 65534;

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

// thumbwell-cli started with these arguments, its output thrown away and its errors shown with
// the test's own.
pid_t SpawnBench(const std::vector<std::string>& arguments);

struct BenchResult {
  int exitCode = -1;  // -1 when killed
  int signal = 0;
  std::string output;  // its standard output
  std::string errors;  // its standard error
};
// What a thumbwell-cli run is confined to.
struct BenchLimits {
  uint64_t openFiles = 0;  // RLIMIT_NOFILE, soft and hard, 0 for the test's own
  std::string cgroup;      // the folder of a cgroup the run joins before it starts, empty for none
  // Standard error on a pseudo-terminal rather than a pipe, as a user at a terminal sees it (the
  // terminal writes each line's end as "\r\n").
  bool errorsOnTerminal = false;
};

// thumbwell-cli run to its end.
BenchResult RunBench(const std::vector<std::string>& arguments, const BenchLimits& limits = {});

// Whether this build runs under AddressSanitizer (which reserves terabytes of address space).
bool UnderAddressSanitizer();

// The number of open file descriptors of this process.
int OpenDescriptorCount();

}  // namespace kit

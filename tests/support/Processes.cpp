/*
 * Runs test code and the thumbwell-cli program in forked children, so that a crash, a resource
 * limit or a change of user stays out of the test process. RunInChild forks and runs a function
 * whose returned text comes back through a pipe; RunBench and SpawnBench go through Spawn, which
 * forks and then replaces the child with the program. The parent closes its copies of the write
 * ends, reads to the end and only then waits, since any other order could hang. A child that
 * cannot be set up leaves through _exit with a code of its own.
 */
#include "Processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kit {
namespace {

// Zero leaves the limit alone. Soft and hard limit are set together, so that an unprivileged child
// cannot raise it again. It may only be called in a child, as failure ends the process.
void ApplyLimit(int resource, uint64_t bytes) {
  if (bytes == 0) return;
  const rlimit limit{bytes, bytes};
  if (::setrlimit(resource, &limit) != 0) ::_exit(120);
}

// The user's own state folder goes with the user: the journal of kept originals is written
// there, and the one of the user who runs the tests is not this user's to write.
void DropTo(uid_t user) {
  // The folder must be made and handed over while the process may still change owners, so this
  // comes before the ids are dropped. One left by an earlier run is used again.
  const std::string state = "/tmp/thumbwell-test-state-" + std::to_string(user);
  if ((::mkdir(state.c_str(), 0700) != 0 && errno != EEXIST) ||
      ::chown(state.c_str(), user, user) != 0 || ::setenv("XDG_STATE_HOME", state.c_str(), 1) != 0) {
    ::_exit(122);
  }
  // The order matters: supplementary groups first, then group ids, then user ids, because without
  // the user's privileges the groups can no longer be changed. Real, effective and saved ids are
  // all set, which leaves no way back.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 ||
      ::setresuid(user, user, user) != 0) {
    ::_exit(121);
  }
}

void WriteAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    // A pipe may take fewer bytes than offered, so the rest is sent in further rounds. An
    // interrupted call is repeated.
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// The end comes only when every write end of the pipe is closed, so the caller must close its own
// first or this never returns.
std::string ReadToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

int Wait(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Starts thumbwell-cli with standard output and error on the given descriptors (-1: /dev/null
// and the test's own standard error), under limits.
pid_t Spawn(const std::vector<std::string>& arguments, int outputFd, int errorFd,
            const BenchLimits& limits = {}) {
  std::vector<std::string> all = {THUMBWELL_BENCH_BINARY};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // The pointers lead into the strings of all, which must not change after this. Everything is
  // built before the fork, and execv needs the closing null.
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Text still in stdio buffers would be copied by the fork and could appear twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int output = outputFd >= 0 ? outputFd : ::open("/dev/null", O_WRONLY);
    ::dup2(output, STDOUT_FILENO);
    // dup2 clears close-on-exec on the copy, so RunBench's pipe ends reach the program only as its
    // standard output and error.
    if (errorFd >= 0) ::dup2(errorFd, STDERR_FILENO);
    if (!limits.cgroup.empty()) {
      // The child moves itself, so that nothing of the run happens outside the cgroup.
      const int procs = ::open((limits.cgroup + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
      const std::string self = std::to_string(::getpid());
      if (procs < 0 || ::write(procs, self.data(), self.size()) != ssize_t(self.size())) {
        ::_exit(122);
      }
      ::close(procs);
    }
    // Applied after the opens above, which a low limit could otherwise refuse.
    if (limits.openFiles > 0) {
      const rlimit openFiles{limits.openFiles, limits.openFiles};
      if (::setrlimit(RLIMIT_NOFILE, &openFiles) != 0) ::_exit(120);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (pid < 0) ADD_FAILURE() << "cannot start thumbwell-cli: " << std::strerror(errno);
  return pid;
}

}  // namespace

std::string ChildResult::Describe() const {
  if (!exited) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "returned \"" + text + "\"";
}

// The body works on a copy of the test's memory. Only its returned string comes back; changes to
// variables and failed expectations stay in the child.
ChildResult RunInChild(const std::function<std::string()>& body, const ChildLimits& limits) {
  int channel[2];
  if (::pipe(channel) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return {};
  }
  if (pid == 0) {
    ::close(channel[0]);
    if (limits.user) DropTo(*limits.user);
    // AddressSanitizer reserves a huge range of addresses for its shadow memory, so this limit
    // cannot be used with it.
    if (!UnderAddressSanitizer()) ApplyLimit(RLIMIT_AS, limits.addressSpaceBytes);
    ApplyLimit(RLIMIT_FSIZE, limits.fileSizeBytes);
    // When the signal is ignored, a write beyond the limit fails with EFBIG; by default it kills
    // the child.
    std::signal(SIGXFSZ, limits.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    // The default action lets the alarm kill a child that hangs, which the parent then sees as
    // ended by SIGALRM.
    std::signal(SIGALRM, SIG_DFL);
    ::alarm(limits.timeoutSeconds);
    std::string text;
    try {
      text = body();
    } catch (const std::exception& e) {
      text = std::string("(escaped exception) ") + e.what();
    }
    WriteAll(channel[1], text);
    ::_exit(0);
  }
  ::close(channel[1]);
  ChildResult result;
  // Read before waiting: a text larger than the pipe's buffer would block the child in write while
  // the parent waited for it to end.
  result.text = ReadToEnd(channel[0]);
  ::close(channel[0]);
  const int status = Wait(pid);
  if (WIFEXITED(status)) {
    result.exited = true;
    if (WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "child could not set itself up (exit " << WEXITSTATUS(status) << ")";
    }
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// The child is not waited for here; whoever takes the process id has to do that.
pid_t SpawnBench(const std::vector<std::string>& arguments) {
  return Spawn(arguments, -1, -1);
}

BenchResult RunBench(const std::vector<std::string>& arguments, const BenchLimits& limits) {
  BenchResult result;
  int output[2];
  int errors[2];
  // Close-on-exec keeps the spare ends out of the program. A write end left open there under
  // another number could delay the end of the output.
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  if (limits.errorsOnTerminal) {
    // The terminal's side for reading stands where the pipe's would; its other side is the
    // child's standard error.
    ::close(errors[0]);
    ::close(errors[1]);
    // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
    errors[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    const char* name = errors[0] >= 0 && ::grantpt(errors[0]) == 0 && ::unlockpt(errors[0]) == 0
                           ? ::ptsname(errors[0])
                           : nullptr;
    errors[1] = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    if (errors[1] < 0) {
      ADD_FAILURE() << "pseudo-terminal: " << std::strerror(errno);
      return result;
    }
  }
  const pid_t pid = Spawn(arguments, output[1], errors[1], limits);
  ::close(output[1]);
  ::close(errors[1]);
  // Both pipes are read as they fill, so that a chatty run never blocks on a full one.
  pollfd open[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
  std::string* texts[2] = {&result.output, &result.errors};
  for (int left = 2; left > 0;) {
    if (::poll(open, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (open[i].fd < 0 || open[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(open[i].fd, buffer, sizeof buffer);
      // Once the program's side of a pseudo-terminal is closed, Linux reports an error here
      // instead of 0, so any failure other than an interruption counts as the end.
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(open[i].fd);
        // poll passes over entries with a negative descriptor, so the other stream can be read on
        // alone.
        open[i].fd = -1;
        --left;
      }
    }
  }
  // Descriptors are still open here only if poll itself failed.
  for (const pollfd& p : open) {
    if (p.fd >= 0) ::close(p.fd);
  }
  if (pid < 0) return result;
  const int status = Wait(pid);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

// GCC announces the sanitizer by a macro, Clang by __has_feature. The latter is tested in a nested
// #if because a preprocessor without it could not parse the call.
bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

int OpenDescriptorCount() {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    // Skips the entries "." and "..", which are no descriptors.
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(dir);
  return count - 1;  // the folder's own descriptor
}

}  // namespace kit

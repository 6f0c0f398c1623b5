#!/usr/bin/env bash
# Builds Thumbwell and runs every test; then runs the whole suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/, leaks checked), the concurrent tests under
# ThreadSanitizer (build-tsan/), and fuzzes each fuzz target for 60 seconds followed by a replay of
# the saved corpus (build-fuzz/, see fuzz/run.sh); then makes the Debian package as
# scripts/package.sh does (build-package/, dist/) and checks it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)
"$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

echo "== The tests under ASan and UBSan"
cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHUMBWELL_SANITIZE=ON -DTHUMBWELL_BENCH=OFF >/dev/null
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
  LSAN_OPTIONS=suppressions=$root/tests/lsan.supp UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

echo "== The concurrent tests under ThreadSanitizer"
# The window's suites of runs and of the desktop too: Qt's own libraries, and those it runs on, are
# not built with ThreadSanitizer, so what happens inside them is passed over (tests/tsan.supp names
# nothing but them). The desktop's suite starts the program again with QProcess, whose child makes
# threads between its fork and its exec: ThreadSanitizer is told to let it.
cmake -S "$root" -B "$root/build-tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHUMBWELL_THREAD_SANITIZE=ON -DTHUMBWELL_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target thumbwell_runner_tests thumbwell_BatchRunTest \
  thumbwell_DesktopTest
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/tests/tsan.supp" \
  ctest --test-dir "$root/build-tsan" -L concurrent --output-on-failure -j "$jobs"

echo "== Fuzzing"
"$root/fuzz/run.sh" 60

echo "== The Debian package"
# Its output is shown through the standard error this script already has: tee opening /dev/stderr
# anew would truncate a log file that the caller sent it to.
deb=$("$root/scripts/package.sh" | tee >(cat >&2) | tail -n 1)
"$root/tests/package/DebTest.sh" "$deb"

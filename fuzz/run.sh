#!/usr/bin/env bash
# Builds the fuzz target (clang, ASan, UBSan, libFuzzer) into build-fuzz/ and fuzzes the
# thumbnail road, then replays the saved corpus.
# Usage: fuzz/run.sh [SECONDS]   (default 3600; CI runs 60)
# New interesting inputs go to build-fuzz/corpus (the committed seeds in fuzz/corpus stay as they
# are); a finding is written to build-fuzz/findings/. Fix it and add its input to fuzz/corpus/.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-3600}
build="$root/build-fuzz"
"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHUMBWELL_WINDOW=OFF -DTHUMBWELL_TESTS=OFF -DTHUMBWELL_BENCH=OFF -DTHUMBWELL_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target thumbwell_fuzz_thumbnail
fuzzer="$build/fuzz/thumbwell_fuzz_thumbnail"
mkdir -p "$build/corpus" "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
# The caps let one input allocate up to 1 GiB for the decoder plus a bitmap; allow for that.
options=(-rss_limit_mb=4096 -malloc_limit_mb=3072 -timeout=60 -max_len=262144
         -artifact_prefix="$build/findings/")

echo "Fuzzing for $seconds s"
"$fuzzer" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1 \
  "$build/corpus" "$root/fuzz/corpus"
echo "Replaying the saved corpus"
"$fuzzer" "${options[@]}" -runs=0 "$root/fuzz/corpus"

#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan, UBSan, assertions on, libFuzzer) into build-fuzz/ and
# fuzzes each for SECONDS: the thumbnail road, then the marker readers; then replays the saved
# corpus through both.
# Usage: fuzz/run.sh [SECONDS]   (default 3600 each; CI runs 60)
# New interesting inputs go to build-fuzz/corpus-<target> (the committed seeds in fuzz/corpus stay
# as they are); a finding is written to build-fuzz/findings/. Fix it and add its input to
# fuzz/corpus/. To fold a long run's new inputs into the seeds, keeping only those that add
# coverage: fuzz/run.sh --merge
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"
"$root/scripts/deps.sh"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTHUMBWELL_WINDOW=OFF -DTHUMBWELL_TESTS=OFF -DTHUMBWELL_BENCH=OFF -DTHUMBWELL_FUZZ=ON >/dev/null
readers=(png webp avif heif tiff)
cmake --build "$build" -j "$(nproc)" --target thumbwell_fuzz_thumbnail thumbwell_fuzz_metadata \
  "${readers[@]/#/thumbwell_fuzz_}"
mkdir -p "$build/findings"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp
# The targets lower the decoder's limits; these only catch a runaway.
options=(-rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=10 -max_len=65536
         -artifact_prefix="$build/findings/")

if [[ "${1:-}" == "--merge" ]]; then
  for target in thumbnail metadata; do
    mkdir -p "$build/merged"
    "$build/fuzz/thumbwell_fuzz_$target" "${options[@]}" -merge=1 "$build/merged" \
      "$root/fuzz/corpus" "$build/corpus-$target"
  done
  rm -rf "$root/fuzz/corpus" && mv "$build/merged" "$root/fuzz/corpus"
  exit 0
fi

seconds=${1:-3600}
for target in thumbnail metadata; do
  mkdir -p "$build/corpus-$target"
  echo "Fuzzing $target for $seconds s"
  "$build/fuzz/thumbwell_fuzz_$target" "${options[@]}" -max_total_time="$seconds" \
    -print_final_stats=1 "$build/corpus-$target" "$root/fuzz/corpus"
done
# Each reader on its own, from seeds its format's own tools make (fuzz/seeds.py), for half as long.
rm -rf "$build/seeds" && /usr/bin/python3 "$root/fuzz/seeds.py" "$build/seeds"
for target in "${readers[@]}"; do
  mkdir -p "$build/corpus-$target"
  echo "Fuzzing the $target reader for $((seconds / 2)) s"
  "$build/fuzz/thumbwell_fuzz_$target" "${options[@]}" -max_total_time="$((seconds / 2))" \
    -print_final_stats=1 "$build/corpus-$target" "$build/seeds/$target"
done
echo "Replaying the saved corpus"
for target in thumbnail metadata; do
  "$build/fuzz/thumbwell_fuzz_$target" "${options[@]}" -runs=0 "$root/fuzz/corpus"
done

#!/usr/bin/env bash
# What several sizes from one decode cost: each photograph of the corpus made at the largest size
# alone, then at every size of the list in one run, in alternated pairs, on one job so that the
# figures are the work's own and not the scheduler's. Prints the CPU seconds (user + system) and
# the wall of each, and the median of the pairs' ratios, for each format.
#
#   bench/sizes.sh [--rounds N] [--sizes LIST] [--formats LIST] [--corpus FOLDER]
#
# The defaults: 5 rounds, sizes 200,400,800, formats jpeg,webp, the corpus that make_corpus.sh
# makes in build/bench-corpus (made when missing). Thumbnails go to a fresh folder under /tmp each
# run; the photographs are only read.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

rounds=5
sizes=200,400,800
formats=jpeg,webp
corpus="$root/build/bench-corpus"
while (($#)); do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --sizes) sizes=$2; shift 2 ;;
    --formats) formats=$2; shift 2 ;;
    --corpus) corpus=$2; shift 2 ;;
    -h | --help) sed -n '2,11p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "sizes.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

bench="$root/build-bench/src/driver/thumbwell-cli"
if [[ ! -x "$bench" ]]; then
  cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTHUMBWELL_WINDOW=OFF \
    -DTHUMBWELL_TESTS=OFF -DTHUMBWELL_BENCH=ON >/dev/null
  cmake --build "$root/build-bench" --target thumbwell-cli thumbwell-corpus -j "$(nproc)" \
    >/dev/null
fi
[[ -d "$corpus" ]] || "$root/bench/make_corpus.sh" "$corpus"
largest=$(tr ',' '\n' <<<"$sizes" | sort -n | tail -1)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One run's CPU and wall seconds, "cpu wall".
timed() {
  rm -rf "$work/out"
  /usr/bin/time -f "%U %S %e" -o "$work/time" "$bench" -j 1 --output "$work/out" "$@" \
    "$corpus"/*.jpg >/dev/null
  awk '{ printf "%.3f %.3f\n", $1 + $2, $3 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '| format | %s alone, CPU s | %s, CPU s | ratio (CPU) | ratio (wall) |\n' "$largest" "$sizes"
printf '|---|---|---|---|---|\n'
for format in ${formats//,/ }; do
  timed --format "$format" --size "$largest" >/dev/null  # warm the page cache and the codecs
  : >"$work/pairs"
  for ((round = 0; round < rounds; ++round)); do
    read -r cpuOne wallOne < <(timed --format "$format" --size "$largest")
    read -r cpuAll wallAll < <(timed --format "$format" --size "$sizes")
    echo "$cpuOne $wallOne $cpuAll $wallAll" >>"$work/pairs"
  done
  printf '| %s | %s | %s | %.2f | %.2f |\n' "$format" \
    "$(awk '{ print $1 }' "$work/pairs" | median)" "$(awk '{ print $3 }' "$work/pairs" | median)" \
    "$(awk '{ print $3 / $1 }' "$work/pairs" | median)" \
    "$(awk '{ print $4 / $2 }' "$work/pairs" | median)"
done

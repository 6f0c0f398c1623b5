#!/usr/bin/env bash
# Makes the benchmark's batch of large photo-like JPEGs: baseline and progressive; 4:2:0, 4:2:2,
# 4:4:4 and grayscale; landscape and portrait; 8 to 24 megapixels. Files already made are kept,
# so a second run costs nothing. The same table, seeds and libjpeg-turbo give the same bytes.
#
#   make_corpus.sh [--generator PATH] [FOLDER]      (FOLDER defaults to build/bench-corpus)
#
# PATH is the thumbwell-corpus program; by default build-bench/bench/thumbwell-corpus, built there
# when missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

generator=""
folder="$root/build/bench-corpus"
while (($#)); do
  case "$1" in
    --generator) generator=$2; shift 2 ;;
    -h | --help) sed -n '2,9p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) folder=$1; shift ;;
  esac
done
if [[ -z "$generator" ]]; then
  generator="$root/build-bench/bench/thumbwell-corpus"
  if [[ ! -x "$generator" ]]; then
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DTHUMBWELL_WINDOW=OFF \
      -DTHUMBWELL_TESTS=OFF -DTHUMBWELL_BENCH=ON >/dev/null
    cmake --build "$root/build-bench" --target thumbwell-corpus -j 2 >/dev/null
  fi
fi
mkdir -p "$folder"

# Orientation is the EXIF tag (- for no EXIF block); icc names the embedded profile (- for none).
#     width height sampling mode        seed orientation icc
table="
      3456  2304   420      baseline    11   1           -
      2304  3456   420      progressive 12   6           p3
      4000  3000   420      baseline    13   1           p3
      3024  4032   420      progressive 14   1           -
      4032  3024   422      baseline    15   -           -
      3456  4608   422      progressive 16   8           adobe
      4000  3000   444      baseline    17   -           adobe
      5184  3456   444      progressive 18   1           -
      4000  3000   gray     baseline    19   1           -
      3456  5184   gray     progressive 20   -           -
      5472  3648   420      baseline    21   6           p3
      4912  3264   420      progressive 22   3           -
      6000  4000   420      baseline    23   1           adobe
      4000  6000   420      progressive 24   1           p3
"
n=0
made=0
names=()
while read -r width height sampling mode seed orientation icc; do
  [[ -z "$width" ]] && continue
  n=$((n + 1))
  args=(--width "$width" --height "$height" --sampling "$sampling" --quality 90 --seed "$seed")
  name=$(printf '%02d-%sx%s-%s-%s' "$n" "$width" "$height" "$sampling" "$mode")
  [[ "$mode" == progressive ]] && args+=(--progressive)
  [[ "$orientation" != - ]] && args+=(--exif-orientation "$orientation") && name+="-o$orientation"
  [[ "$icc" != - ]] && args+=(--icc "$icc") && name+="-$icc"
  names+=("$name.jpg")
  [[ -f "$folder/$name.jpg" ]] && continue
  "$generator" "${args[@]}" "$folder/$name.jpg"
  made=$((made + 1))
done <<<"$table"
# The batch is what this list names, whatever else the folder holds.
printf '%s\n' "${names[@]}" >"$folder/corpus.list"
echo "corpus: $n files in $folder ($made made now)"

#!/usr/bin/env bash
# Times thumbwell-cli replacing photographs in place on an ext4 whose cache flushes are as slow as
# a real disk's, against the same run on tmpfs, where a flush costs nothing.
#
#   slow_disk.sh [--rounds N] [--keep-rounds N] [--delays "0 2000 15000"] [--small N] [--large N]
#                [--jobs N] [--build-dir DIR] [--work-parent DIR]
#
# The ext4 lives on a loop device attached to bench/slowflush (a FUSE file system of one file)
# over a sparse 4 GiB image, which delays each flush by the given microseconds (0: the plain loop
# over FUSE; 2000: an SSD; 15000: a spinning disk). The batches are --small photographs of
# 640 x 480 (5000) and --large ones of 8 to 24 megapixels, copies of the corpus (300). Every run
# gets a fresh copy, flushed before the clock starts; the tmpfs run and the slowed run of a round
# take turns going first, and the ratio (slowed / tmpfs) is taken pair by pair, its median printed.
# --keep-rounds rounds (1) are run with --keep-original too. Needs root, /dev/fuse, loop devices,
# fuse3 and libfuse3-dev. Everything is made in a mktemp folder under --work-parent (/var/tmp; it
# must be a real disk, not tmpfs), unmounted, detached and removed at the end, whatever happens.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

rounds=3
keep_rounds=1
delays="0 2000 15000"
small=5000
large=300
jobs=""
build_dir="$root/build-bench"
work_parent=/var/tmp
while (($#)); do
  case "$1" in
    --rounds) rounds=$2; shift 2 ;;
    --keep-rounds) keep_rounds=$2; shift 2 ;;
    --delays) delays=$2; shift 2 ;;
    --small) small=$2; shift 2 ;;
    --large) large=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --work-parent) work_parent=$2; shift 2 ;;
    -h | --help) sed -n '2,16p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "slow_disk.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

log() { echo "$*" >&2; }
die() { log "slow_disk.sh: $*"; exit 1; }

[[ $(id -u) == 0 ]] || die "needs root (losetup, mount)"
[[ -c /dev/fuse ]] || die "no /dev/fuse"
# What it needs beside the build's own packages, installed when missing.
"$root/scripts/deps.sh" fuse3 libfuse3-dev e2fsprogs util-linux
for tool in fusermount3 losetup mkfs.ext4 mountpoint pkg-config cc; do
  command -v "$tool" >/dev/null || die "$tool is missing"
done
pkg-config --exists fuse3 || die "libfuse3-dev is missing"
[[ -d "$work_parent" ]] || die "no folder $work_parent"
[[ $(stat -f -c %T "$work_parent") != tmpfs ]] || die "$work_parent is tmpfs; give a real disk"

cli="$build_dir/src/driver/thumbwell-cli"
generator="$build_dir/bench/thumbwell-corpus"
if [[ ! -x "$cli" || ! -x "$generator" ]]; then
  if [[ ! -f "$build_dir/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DTHUMBWELL_WINDOW=OFF \
      -DTHUMBWELL_TESTS=OFF -DTHUMBWELL_BENCH=ON >/dev/null
  fi
  cmake --build "$build_dir" -j "$(nproc)" --target thumbwell-cli thumbwell-corpus >/dev/null
fi

work=$(mktemp -d "$work_parent/slow-disk.XXXXXX")
[[ -n "$work" && -d "$work" ]] || die "mktemp failed"
fuse_pid=""
loop_dev=""

cleanup() {
  set +e
  local m
  for m in "$work/ext4" "$work/tmpfs"; do
    if mountpoint -q "$m"; then umount "$m" || umount -l "$m"; fi
  done
  if [[ -n "$loop_dev" ]]; then losetup -d "$loop_dev"; loop_dev=""; fi
  if mountpoint -q "$work/fuse"; then fusermount3 -u "$work/fuse" || fusermount3 -u -z "$work/fuse"; fi
  if [[ -n "$fuse_pid" ]]; then wait "$fuse_pid" 2>/dev/null; fuse_pid=""; fi
  # Removed only when nothing is mounted below it any more; --one-file-system guards the rest.
  if [[ -n "$work" && -d "$work" ]] && ! grep -qF " $work/" /proc/mounts; then
    rm -rf --one-file-system -- "$work"
  else
    log "slow_disk.sh: left $work in place, something is still mounted there"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

mkdir "$work/src" "$work/fuse" "$work/ext4" "$work/tmpfs"
# shellcheck disable=SC2046 # pkg-config gives several words
cc -O2 -Wall -o "$work/slowflush" "$root/bench/slowflush.c" $(pkg-config --cflags --libs fuse3)
truncate -s 4G "$work/image"
mount -t tmpfs -o size=8G tmpfs "$work/tmpfs"

# The batches, made once on the real disk and copied afresh for every run.
log "making $small photographs of 640 x 480"
mkdir "$work/src/small"
seq 1 "$small" | xargs -P "$(nproc)" -I{} "$generator" --width 640 --height 480 --quality 90 \
  --seed {} "$work/src/small/s{}.jpg"
corpus="$root/build/bench-corpus"
if [[ ! -f "$corpus/corpus.list" ]]; then
  corpus="$work/corpus"
  "$root/bench/make_corpus.sh" --generator "$generator" "$corpus" >&2
fi
mapfile -t corpus_files <"$corpus/corpus.list"
log "making $large large photographs from the ${#corpus_files[@]} of $corpus"
mkdir "$work/src/large"
for ((i = 0; i < large; i++)); do
  cp "$corpus/${corpus_files[i % ${#corpus_files[@]}]}" "$(printf '%s/src/large/l%03d.jpg' "$work" "$i")"
done

disk_up() {
  "$work/slowflush" "$work/image" "$1" "$work/fuse" -f >>"$work/slowflush.log" 2>&1 &
  fuse_pid=$!
  local i
  for ((i = 0; i < 100; i++)); do
    mountpoint -q "$work/fuse" && break
    sleep 0.1
  done
  mountpoint -q "$work/fuse" || die "slowflush did not mount: $(cat "$work/slowflush.log")"
  loop_dev=$(losetup --direct-io=off -f --show "$work/fuse/disk.img")
  # Inode tables and journal written now, so no lazy initialisation writes during the runs.
  mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$loop_dev"
  mount "$loop_dev" "$work/ext4"
}

disk_down() {
  umount "$work/ext4"
  losetup -d "$loop_dev"
  loop_dev=""
  fusermount3 -u "$work/fuse"
  wait "$fuse_pid" || true
  fuse_pid=""
  tail -n 1 "$work/slowflush.log" >&2
}

# run_once FOLDER BATCH [OPTIONS]: prints the wall seconds of thumbwell-cli in place on a fresh
# copy of BATCH in FOLDER.
run_once() {
  local folder=$1 batch=$2
  shift 2
  local options=(-q "$@")
  [[ -n "$jobs" ]] && options+=(-j "$jobs")
  rm -rf --one-file-system -- "$folder/run"
  cp -r "$work/src/$batch" "$folder/run"
  sync
  local start=$EPOCHREALTIME
  "$cli" "${options[@]}" "$folder/run" >&2 || die "thumbwell-cli failed in $folder"
  local end=$EPOCHREALTIME
  local made
  made=$(find "$folder/run" -name '*.jpg' ! -name '*_orig.jpg' -size -100k | wc -l)
  [[ $made == "$(ls "$work/src/$batch" | wc -l)" ]] || die "only $made thumbnails in $folder/run"
  rm -rf --one-file-system -- "$folder/run"
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

results="$work/results"
: >"$results"
measure() { # DELAY BATCH ROUNDS LABEL [OPTIONS]
  local delay=$1 batch=$2 n=$3 label=$4
  shift 4
  local r slowed fast ratios="" fasts="" slows=""
  for ((r = 0; r < n; r++)); do
    if ((r % 2 == 0)); then
      fast=$(run_once "$work/tmpfs" "$batch" "$@")
      slowed=$(run_once "$work/ext4" "$batch" "$@")
    else
      slowed=$(run_once "$work/ext4" "$batch" "$@")
      fast=$(run_once "$work/tmpfs" "$batch" "$@")
    fi
    log "  delay $delay us, $label: tmpfs $fast s, slowed ext4 $slowed s"
    fasts+="$fast"$'\n'
    slows+="$slowed"$'\n'
    ratios+=$(awk -v a="$slowed" -v b="$fast" 'BEGIN { printf "%.4f", a / b }')$'\n'
  done
  printf '%s\t%s\t%s\t%s\t%s\n' "$delay" "$label" "$(printf '%s' "$fasts" | median)" \
    "$(printf '%s' "$slows" | median)" "$(printf '%s' "$ratios" | median)" >>"$results"
}

log "cores: $(nproc); rounds: $rounds"
for delay in $delays; do
  log "flush delay $delay us"
  disk_up "$delay"
  measure "$delay" small "$rounds" "$small small"
  measure "$delay" large "$rounds" "$large large"
  if ((keep_rounds > 0)); then
    measure "$delay" small "$keep_rounds" "$small small, keep original" --keep-original
    measure "$delay" large "$keep_rounds" "$large large, keep original" --keep-original
  fi
  disk_down
done

echo "cores: $(nproc); median of $rounds rounds ($keep_rounds with keep original); ratio = slowed ext4 / tmpfs, pair by pair"
echo
echo "| flush delay | batch | tmpfs s | slowed ext4 s | ratio |"
echo "|---:|---|---:|---:|---:|"
awk -F'\t' '{ printf "| %s ms | %s | %s | %s | %.2f |\n", $1 / 1000, $2, $3, $4, $5 }' "$results"

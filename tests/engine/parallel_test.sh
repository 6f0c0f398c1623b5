#!/usr/bin/env bash
# thumbwell-cli under GNU parallel, as the README spreads a library: find's NUL-separated list cut
# into shares of a few files, each share fed to its own thumbwell-cli on standard input
# (--files-from - -0), three at a time. Every photograph must get exactly one thumbnail in its
# folder's thumbs/, and no photograph may change.
# Usage: parallel_test.sh THUMBWELL_BENCH
set -euo pipefail
bench=$1
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A tree of 23 photographs over nested folders, some names with spaces.
"$python" - "$work/library" <<'PY'
import os, sys
from PIL import Image
root = sys.argv[1]
for i in range(23):
    folder = os.path.join(root, f"year {2020 + i % 3}", f"roll{i % 4}")
    os.makedirs(folder, exist_ok=True)
    Image.new("RGB", (160 + i * 7, 120 + i * 5), (i * 10 % 256, 80, 200)).save(
        os.path.join(folder, f"IMG {i:03}.jpg"), quality=90)
PY
(cd "$work/library" && find . -type f -print0 | sort -z | xargs -0 sha256sum) >"$work/before"

# Shares of 4 files, at most three jobs at once.
find "$work/library" -name '*.jpg' -print0 |
  parallel --will-cite --pipe --recend '\0' -N4 -j3 "$bench" --files-from - -0 --output thumbs --format webp \
  >"$work/out" 2>"$work/errors" || { cat "$work/errors"; exit 1; }

jobs=$(grep -c 'files in' "$work/out")
((jobs == 6)) || { echo "expected 6 jobs of at most 4 files, saw $jobs"; cat "$work/out"; exit 1; }
photos=$(find "$work/library" -name '*.jpg' -not -path '*/thumbs/*' | wc -l)
thumbs=$(find "$work/library" -path '*/thumbs/*' -type f | wc -l)
((photos == 23 && thumbs == 23)) || { echo "$photos photographs, $thumbs thumbnails"; exit 1; }
while IFS= read -r -d '' photo; do
  folder=$(dirname "$photo")
  name=$(basename "$photo" .jpg)
  [[ -f "$folder/thumbs/$name.webp" ]] || { echo "no thumbnail for $photo"; exit 1; }
done < <(find "$work/library" -name '*.jpg' -not -path '*/thumbs/*' -print0)
if find "$work/library" -name '*\[*' | grep -q .; then
  echo "a numbered name: a photograph was made twice"; exit 1
fi
(cd "$work/library" && find . -type f -not -path '*/thumbs/*' -print0 | sort -z | xargs -0 sha256sum) \
  >"$work/after"
cmp -s "$work/before" "$work/after" || { echo "a photograph changed"; diff "$work/before" "$work/after"; exit 1; }
echo "23 photographs, 23 thumbnails, in 6 shares under GNU parallel"

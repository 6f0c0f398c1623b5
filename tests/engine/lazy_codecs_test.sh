#!/usr/bin/env bash
# A program that reads no HEIC or AVIF loads neither libheif nor libavif, nor the HEVC and AV1
# codecs they bring: they are opened when a picture first needs them. The dynamic loader's own
# account of what it loads (LD_DEBUG=libs) is read for a start and for a run over a PNG.
set -euo pipefail
bench=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
loaded() { LD_DEBUG=libs "$@" 2>&1 >/dev/null | grep -Eo 'calling init: [^ ]+' || true; }
# A 1x1 PNG, made by hand: signature, IHDR, one IDAT, IEND.
printf '\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDAT\x08\xd7c\xf8\xff\xff?\0\x05\xfe\x02\xfe\xdc\xccY\xe7\0\0\0\0IEND\xaeB`\x82' >"$scratch/a.png"
for run in "--version" "$scratch/a.png"; do
  libraries=$(loaded "$bench" $run)
  if grep -Eq 'lib(heif|avif|de265|x265|aom|dav1d)' <<<"$libraries"; then
    echo "thumbwell-cli $run loaded a codec it does not need:" >&2
    grep -E 'lib(heif|avif|de265|x265|aom|dav1d)' <<<"$libraries" >&2
    exit 1
  fi
done
file "$scratch/a.png" | grep -q 'PNG image data, 200 x 200' || { echo "the PNG was not made" >&2; exit 1; }
echo "neither libheif nor libavif loaded"

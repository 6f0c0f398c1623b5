#!/usr/bin/env bash
# The Debian package: named thumbwell_<version>_<arch>.deb, lintian finds no error in it, it holds
# what a desktop needs and declares what it links, apt could install it here, and both programs
# run from where it puts them (unpacked into a scratch root: the machine is left as it was).
#
# Usage: DebTest.sh PACKAGE.deb
#        DebTest.sh --pack BUILD-DIR   packs the given build first (cpack, as scripts/package.sh)
set -euo pipefail
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [[ "${1:-}" == "--pack" ]]; then
  config=$(cd "$2" && pwd)/CPackConfig.cmake
  (cd "$scratch" && umask 022 && cpack -G DEB --config "$config" -B "$scratch/cpack" >/dev/null)
  deb=$(find "$scratch/cpack" -maxdepth 1 -name '*.deb' -print -quit)
  [[ -n "$deb" ]] || fail "cpack made no package"
else
  # Absolute: apt takes a path only when it cannot be read as a package's name.
  deb=$(realpath "$1")
fi

version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg --print-architecture)
[[ "$(basename "$deb")" == "thumbwell_${version}_${arch}.deb" ]] ||
  fail "$(basename "$deb") is not named thumbwell_${version}_${arch}.deb"
[[ "$(dpkg-deb -f "$deb" Architecture)" == "$arch" ]] || fail "not built for $arch"

echo "== lintian"
lintian --fail-on error --display-info "$deb" || fail "lintian reports errors"

echo "== contents"
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
  ./usr/bin/thumbwell
  ./usr/bin/thumbwell-cli
  ./usr/share/applications/io.github.thumbwell.thumbwell.desktop
  ./usr/share/metainfo/io.github.thumbwell.thumbwell.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/thumbwell.svg
  ./usr/share/doc/thumbwell/copyright
  ./usr/share/doc/thumbwell/changelog.gz
  ./usr/share/man/man1/thumbwell.1.gz
  ./usr/share/man/man1/thumbwell-cli.1.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/thumbwell.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# Everything under /usr, nothing of a build's or a test's.
if grep -v '^\./usr/' <<<"$contents" | grep -vxF './' | grep -q .; then
  fail "files outside /usr: $(grep -v '^\./usr/' <<<"$contents" | grep -vxF './')"
fi

echo "== relations"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//')
for library in libc6 libstdc++6 libjpeg62-turbo libqt6core6 libqt6gui6 libqt6widgets6 libpng16-16 \
  libtiff6 libwebp7 libwebpdemux2; do
  grep -qxF "$library" <<<"$names" || fail "Depends lacks $library"
done
# libavif and libheif are opened at run time, so the build names them itself.
grep -q '^libavif[0-9]' <<<"$names" || fail "Depends lacks libavif"
grep -q '^libheif[0-9]' <<<"$names" || fail "Depends lacks libheif"
grep -qw qt6-translations-l10n <<<"$(dpkg-deb -f "$deb" Recommends)" ||
  fail "Recommends lacks qt6-translations-l10n"
# What apt would do with it here: every dependency can be met.
apt-get install --simulate --no-install-recommends "$deb" >"$scratch/apt" 2>&1 ||
  { cat "$scratch/apt" >&2; fail "apt cannot install it"; }

echo "== installed"
dpkg-deb -x "$deb" "$scratch/root"
installed=$scratch/root/usr/bin
shown=$(QT_QPA_PLATFORM=offscreen "$installed/thumbwell" --version) || fail "thumbwell --version failed"
grep -qF "$version" <<<"$shown" || fail "thumbwell --version shows \"$shown\", not $version"
"$installed/thumbwell-cli" --help >"$scratch/help" || fail "thumbwell-cli --help failed"
grep -q '^usage: thumbwell-cli' "$scratch/help" || fail "thumbwell-cli --help shows no usage"
shown=$("$installed/thumbwell-cli" --version) || fail "thumbwell-cli --version failed"
grep -qF "$version" <<<"$shown" || fail "thumbwell-cli --version shows \"$shown\", not $version"
# The changelog's newest entry is this version's.
zcat "$scratch/root/usr/share/doc/thumbwell/changelog.gz" | head -1 | grep -qF "thumbwell ($version)" ||
  fail "the changelog's newest entry is not $version"
echo "ok: $(basename "$deb")"

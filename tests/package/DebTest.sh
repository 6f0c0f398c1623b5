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
# The path is the listing's sixth field on: names may hold spaces.
listing=$(dpkg-deb -c "$deb")
contents=$(sed -E 's/^([^ ]+ +){5}//' <<<"$listing")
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
  # The file managers' right-click entries (packaging/desktop).
  ./usr/share/nemo/actions/thumbwell.nemo_action
  ./usr/share/nemo/actions/thumbwell-run.nemo_action
  ./usr/share/kservices5/ServiceMenus/thumbwell.desktop
  ./usr/share/kio/servicemenus/thumbwell.desktop
  ./usr/share/nautilus-python/extensions/thumbwell.py
  "./usr/share/thumbwell/nautilus-scripts/Make thumbnails with Thumbwell"
  "./usr/share/thumbwell/nautilus-scripts/Make thumbnails now with Thumbwell"
  ./usr/share/thumbwell/thunar-uca.xml
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/thumbwell.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "the package lacks $path"
done
# The Nautilus scripts run from where the user links them; every other entry is data.
mapfile -t listed_modes < <(cut -d ' ' -f 1 <<<"$listing")
mapfile -t listed_paths <<<"$contents"
declare -A mode_of
for i in "${!listed_paths[@]}"; do mode_of[${listed_paths[i]}]=${listed_modes[i]}; done
for path in "${expected[@]}"; do
  case "$path" in
    ./usr/share/thumbwell/nautilus-scripts/*) want=-rwxr-xr-x ;;
    ./usr/share/{nemo,kservices5,kio,nautilus-python,thumbwell}/*) want=-rw-r--r-- ;;
    *) continue ;;
  esac
  [[ "${mode_of[$path]}" == "$want" ]] || fail "$path has mode ${mode_of[$path]}, not $want"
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
recommends=$(dpkg-deb -f "$deb" Recommends)
for package in qt6-translations-l10n qt6-wayland; do
  grep -qw "$package" <<<"$recommends" || fail "Recommends lacks $package"
done
# The Nautilus extension needs nautilus-python.
grep -qw python3-nautilus <<<"$(dpkg-deb -f "$deb" Suggests)" || fail "Suggests lacks python3-nautilus"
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
# The file managers' entries are the sources DesktopFilesTest.sh checks, each in its place.
sources=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../packaging/desktop" && pwd)
shipped=(
  "nemo/thumbwell.nemo_action|nemo/actions/thumbwell.nemo_action"
  "nemo/thumbwell-run.nemo_action|nemo/actions/thumbwell-run.nemo_action"
  "dolphin/plasma5.desktop|kservices5/ServiceMenus/thumbwell.desktop"
  "dolphin/plasma6.desktop|kio/servicemenus/thumbwell.desktop"
  "nautilus/thumbwell.py|nautilus-python/extensions/thumbwell.py"
  "nautilus-scripts/Make thumbnails with Thumbwell|thumbwell/nautilus-scripts/Make thumbnails with Thumbwell"
  "nautilus-scripts/Make thumbnails now with Thumbwell|thumbwell/nautilus-scripts/Make thumbnails now with Thumbwell"
  "thunar/thunar-uca.xml|thumbwell/thunar-uca.xml"
)
for pair in "${shipped[@]}"; do
  cmp -s "$sources/${pair%%|*}" "$scratch/root/usr/share/${pair#*|}" ||
    fail "/usr/share/${pair#*|} is not packaging/desktop/${pair%%|*}"
done
# The changelog's newest entry is this version's.
zcat "$scratch/root/usr/share/doc/thumbwell/changelog.gz" | head -1 | grep -qF "thumbwell ($version)" ||
  fail "the changelog's newest entry is not $version"
echo "ok: $(basename "$deb")"

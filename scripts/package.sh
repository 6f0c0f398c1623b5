#!/usr/bin/env bash
# Builds Thumbwell's Debian package, dist/thumbwell_<version>_<arch>.deb, from a build of its own
# (build-package/: release flags with Debian's hardening, no tests), and checks it with lintian:
# an error fails the script, warnings are shown. Installs what it needs first (scripts/deps.sh).
# Install the result with: sudo apt install ./dist/thumbwell_<version>_<arch>.deb
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/deps.sh"
# What the package holds gets the modes dpkg expects, whatever the caller's umask.
umask 022
build=$root/build-package
# Debian's own flags for packages: optimised, hardened (fortify, stack protector, relro, now, PIE).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
CFLAGS="$(dpkg-buildflags --get CFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTHUMBWELL_TESTS=OFF -DTHUMBWELL_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -rf "$build/deb"
(cd "$build" && cpack -G DEB -B "$build/deb")
deb=$(find "$build/deb" -maxdepth 1 -name 'thumbwell_*.deb' -print -quit)
[[ -n "$deb" ]] || { echo "cpack made no package" >&2; exit 1; }
mkdir -p "$root/dist"
cp "$deb" "$root/dist/"
deb=$root/dist/$(basename "$deb")
lintian --fail-on error "$deb"
echo "$deb"

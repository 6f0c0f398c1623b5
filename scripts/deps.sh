#!/usr/bin/env bash
# Installs the Debian packages that building and testing Thumbwell need, when any is missing.
# Usage: deps.sh [extra-package ...]
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libjpeg62-turbo-dev liblcms2-dev libssl-dev
  qt6-base-dev libgl-dev fonts-liberation2
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  desktop-file-utils appstream
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  dpkg-dev file lintian
  exfatprogs exfat-fuse
  libwebp-dev libavif-dev webp libavif-bin python3-pil parallel
  libheif-dev libheif1 libheif-examples libpng-dev libtiff-dev
  dbus xvfb at-spi2-core python3 python3-gi gir1.2-atspi-2.0
  qt6-wayland sway grim wtype wl-clipboard libxml2-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"

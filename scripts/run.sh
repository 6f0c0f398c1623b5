#!/usr/bin/env bash
# Builds Thumbwell and starts its window.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/build.sh"
exec "$root/build/src/window/thumbwell" "$@"

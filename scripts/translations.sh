#!/usr/bin/env bash
# Keeps the translations (translations/thumbwell_<language>.ts) in step with the texts in src/.
#
#   translations.sh update   refreshes every .ts file from the sources: a new or changed text comes
#                            in unfinished (with the translation of a similar old text filled in
#                            where lupdate finds one), a text gone from the sources is dropped.
#                            Then translate the unfinished ones (linguist, or by hand: fill the
#                            <translation> and remove its type="unfinished").
#   translations.sh check    changes nothing; fails, naming each, on a text not yet translated, on
#                            a translation whose text is gone from the sources, and on anything
#                            lupdate warns about (a tr() it cannot place in its class, say).
#
# The build compiles the .ts files into the program (src/window/CMakeLists.txt).
# LUPDATE names the Qt 6 lupdate to use; by default the one Qt's own paths give.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
lupdate=${LUPDATE:-$(qtpaths6 --query QT_HOST_BINS)/lupdate}
# No line numbers in the .ts files: every edit of a source would change them all.
options=(-locations none -no-ui-lines -silent)
shopt -s nullglob
translations=("$root"/translations/thumbwell_*.ts)
((${#translations[@]} > 0)) || { echo "no translations in $root/translations" >&2; exit 1; }

case "${1:-}" in
  update)
    "$lupdate" "${options[@]}" -no-obsolete "$root/src" -ts "${translations[@]}"
    ;;
  check)
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    copies=()
    for ts in "${translations[@]}"; do
      cp "$ts" "$scratch/"
      copies+=("$scratch/$(basename "$ts")")
    done
    # Kept, not dropped: a text gone from the sources shows as vanished in the copy.
    if ! "$lupdate" "${options[@]}" "$root/src" -ts "${copies[@]}" 2>"$scratch/warnings"; then
      cat "$scratch/warnings" >&2
      exit 1
    fi
    failed=0
    if [[ -s "$scratch/warnings" ]]; then
      echo "lupdate warns:" >&2
      cat "$scratch/warnings" >&2
      failed=1
    fi
    for copy in "${copies[@]}"; do
      # lupdate writes each message's context name, source and translation on lines of their own.
      if ! awk -v file="translations/$(basename "$copy")" '
          /<name>/ { gsub(/^ *<name>|<\/name>.*$/, ""); context = $0 }
          /<source>/ { source = $0; gsub(/^ *<source>|<\/source>.*$/, "", source) }
          /<translation[^>]*type="(unfinished|vanished|obsolete)"/ {
            match($0, /type="[a-z]+"/)
            state = substr($0, RSTART + 6, RLENGTH - 7)
            printf "%s: %s in %s: %s\n", file, state, context, source
            bad = 1
          }
          END { exit bad }' "$copy" >&2; then
        failed=1
      fi
    done
    exit "$failed"
    ;;
  *)
    echo "usage: $(basename "$0") update|check" >&2
    exit 2
    ;;
esac

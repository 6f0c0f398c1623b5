#!/usr/bin/env bash
# The file managers' right-click entries (packaging/desktop), each checked by its own format's
# checker where there is one, and by the parser of the file manager that reads it where that can
# run here: Dolphin's service menus with desktop-file-validate, Nemo's actions with GLib's key-file
# parser (Nemo's own), the Thunar snippet with xmllint, the Nautilus scripts and extension by
# running them, with a stand-in thumbwell first on PATH that writes down the arguments it gets.
# Every entry must hand each selected file to thumbwell as one argument, exactly as it is named.
#
# Usage: DesktopFilesTest.sh
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
desktop=$root/packaging/desktop
entry=$root/src/window/io.github.thumbwell.thumbwell.desktop
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; }

# The system's Python, the one nautilus-python embeds and python3-gi serves (a Python of the
# user's own first on PATH may have no gi).
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3
"$py" -c 'import gi; gi.require_version("GLib", "2.0"); from gi.repository import GLib' 2>/dev/null ||
  fail "$py cannot import GLib through gi (package python3-gi)"

# The stand-in: writes its arguments, each ended by a NUL, to $THUMBWELL_ARGS.
mkdir "$scratch/bin"
cat >"$scratch/bin/thumbwell" <<'EOF'
#!/bin/sh
printf '%s\0' "$@" >"$THUMBWELL_ARGS"
EOF
chmod +x "$scratch/bin/thumbwell"
export THUMBWELL_ARGS=$scratch/args

echo "== Dolphin service menus"
command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (package desktop-file-utils)"
for menu in "$desktop"/dolphin/*.desktop; do
  # desktop-file-validate knows KDE's Type=Service but holds MimeType and Actions to be keys of
  # applications only; KDE's service menus are defined by just these two keys (KIO's
  # KFileItemActions reads them). Those two reports are the only ones allowed.
  report=$(desktop-file-validate "$menu" 2>&1) || true
  left=$(grep -v -E "^$menu: error: key \"(MimeType|Actions)\" is present in group \"Desktop Entry\", but the type is \"Service\" while this key is only valid for type \"Application\"$" <<<"$report" || true)
  [[ -z "$left" ]] || fail "desktop-file-validate on $(basename "$menu"):"$'\n'"$left"
done

echo "== the entries' keys"
# Parsed with GLib's key-file parser, as Nemo reads its actions (KDE's KConfig reads these files
# alike). Each entry shows for the desktop entry's picture types and folders, and runs thumbwell on
# the files with the options of its kind.
"$py" - "$desktop" "$entry" <<'EOF'
import sys
from gi.repository import GLib

desktop, entry = sys.argv[1:]
failures = []

def keyfile(path):
    kf = GLib.KeyFile()
    kf.load_from_file(path, GLib.KeyFileFlags.NONE)
    return kf

def listed(kf, group, key):
    return [t for t in kf.get_string(group, key).split(";") if t]

def argv(exec_line):
    return GLib.shell_parse_argv(exec_line)[1]

def has(kf, group, key):
    return kf.has_group(group) and key in kf.get_keys(group)[0]

types = listed(keyfile(entry), "Desktop Entry", "MimeType") + ["inode/directory"]
plain, now = ["thumbwell", "%F"], ["thumbwell", "--run", "%F"]

# (file, group of the entry's own keys, key of its types, {action group: argv}, keys it must hold)
cases = [
    ("dolphin/plasma5.desktop", "Desktop Entry", "MimeType",
     {"Desktop Action makeThumbnails": plain, "Desktop Action makeThumbnailsNow": now},
     {"Type": "Service", "X-KDE-ServiceTypes": "KonqPopupMenu/Plugin",
      "Actions": "makeThumbnails;makeThumbnailsNow;"}),
    ("dolphin/plasma6.desktop", "Desktop Entry", "MimeType",
     {"Desktop Action makeThumbnails": plain, "Desktop Action makeThumbnailsNow": now},
     {"Type": "Service", "Actions": "makeThumbnails;makeThumbnailsNow;"}),
    ("nemo/thumbwell.nemo_action", "Nemo Action", "Mimetypes", {"Nemo Action": plain},
     {"Selection": "notnone", "Icon-Name": "thumbwell", "Dependencies": "thumbwell;",
      "EscapeSpaces": "true"}),
    ("nemo/thumbwell-run.nemo_action", "Nemo Action", "Mimetypes", {"Nemo Action": now},
     {"Selection": "notnone", "Icon-Name": "thumbwell", "Dependencies": "thumbwell;",
      "EscapeSpaces": "true"}),
]
for name, group, types_key, actions, keys in cases:
    kf = keyfile(f"{desktop}/{name}")
    if listed(kf, group, types_key) != types:
        failures.append(f"{name}: {types_key} is not the desktop entry's types and folders")
    for key, value in keys.items():
        if not has(kf, group, key) or kf.get_string(group, key) != value:
            failures.append(f"{name}: {key} is not {value}")
    for action, expected in actions.items():
        for key in ("Name", "Exec"):
            if not has(kf, action, key):
                failures.append(f"{name}: [{action}] has no {key}")
        if has(kf, action, "Exec") and argv(kf.get_string(action, "Exec")) != expected:
            failures.append(f"{name}: [{action}] runs {kf.get_string(action, 'Exec')!r}")
    # Nemo refuses an action without these, and shows none whose Quote= would garble a name.
    if group == "Nemo Action":
        for key in ("Name", "Exec", "Selection", types_key):
            if not has(kf, group, key):
                failures.append(f"{name}: no {key}")
        if has(kf, group, "Quote"):
            failures.append(f"{name}: Quote= is set")

if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

echo "== Nemo's %F"
# Nemo puts the paths into Exec and splits it with g_shell_parse_argv. Nemo 5.6 (Debian 12) writes
# a \ before each ' and " of a path, and before each space when EscapeSpaces is true, puts the
# path between the Quote= marks when set, and joins the paths with spaces (nemo-action.c); later
# Nemo escapes every shell character itself. A name with a backslash, a tab or a newline cannot
# pass through Nemo 5.6 at all, and is left out.
"$py" - "$desktop" <<'EOF'
import sys
from gi.repository import GLib

desktop = sys.argv[1]
paths = [
    "/photos/holiday photo.jpg",
    "/photos/Bob's \"best\" one.jpg",
    "/photos/  two  spaces  .png",
    "/photos/$HOME;*&|<>(x)`date`.webp",
    "/photos/ünïcödé földer",
    "/photos/-starts-with-dash.tiff",
]
failures = []

def has(kf, group, key):
    return kf.has_group(group) and key in kf.get_keys(group)[0]

for name in ("thumbwell.nemo_action", "thumbwell-run.nemo_action"):
    kf = GLib.KeyFile()
    kf.load_from_file(f"{desktop}/nemo/{name}", GLib.KeyFileFlags.NONE)
    group = "Nemo Action"
    escape_spaces = has(kf, group, "EscapeSpaces") and kf.get_boolean(group, "EscapeSpaces")
    quote = {"single": "'", "double": '"', "backtick": "`"}.get(
        kf.get_string(group, "Quote") if has(kf, group, "Quote") else "", "")

    def filled(path):
        path = path.replace("'", "\\'").replace('"', '\\"')
        if escape_spaces:
            path = path.replace(" ", "\\ ")
        return quote + path + quote

    exec_line = kf.get_string(group, "Exec")
    template = GLib.shell_parse_argv(exec_line)[1]
    got = GLib.shell_parse_argv(exec_line.replace("%F", " ".join(map(filled, paths))))[1]
    if got != template[:-1] + paths:
        failures.append(f"{name}: the paths reach thumbwell as {got[len(template) - 1:]!r}")
if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

echo "== Thunar snippet"
if command -v xmllint >/dev/null; then
  xmllint --noout "$desktop/thunar/thunar-uca.xml" || fail "xmllint finds thunar-uca.xml malformed"
else
  skip "xmllint is missing (package libxml2-utils): thunar-uca.xml is read by Python's parser only"
fi
# Thunar puts each path for %F through g_shell_quote and runs the command with /bin/sh -c
# (thunar-uca-model.c): done here so with the stand-in, every path must arrive as it is.
PATH=$scratch/bin:$PATH "$py" - "$desktop/thunar/thunar-uca.xml" <<'EOF'
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

from gi.repository import GLib

actions = ET.parse(sys.argv[1]).getroot()
failures = []
if actions.tag != "actions":
    failures.append(f"the root is <{actions.tag}>, not <actions>")
expected = {"Make thumbnails with Thumbwell": "thumbwell %F",
            "Make thumbnails now with Thumbwell": "thumbwell --run %F"}
found = {a.findtext("name"): a for a in actions.findall("action")}
if set(found) != set(expected):
    failures.append(f"the actions are {sorted(found)}, not {sorted(expected)}")
ids = [a.findtext("unique-id") for a in found.values()]
if len(set(ids)) != len(ids) or not all(ids):
    failures.append(f"the unique-ids {ids} are not distinct")
for name, action in found.items():
    if action.findtext("command") != expected.get(name):
        failures.append(f"{name}: runs {action.findtext('command')!r}")
    if action.findtext("icon") != "thumbwell" or action.findtext("patterns") != "*":
        failures.append(f"{name}: icon or patterns are not thumbwell and *")
    for kind in ("directories", "image-files"):
        if action.find(kind) is None:
            failures.append(f"{name}: no <{kind}/>")

paths = [b"/photos/holiday photo.jpg", b"/photos/it's \"quoted\" $HOME `id` *.jpg",
         b"/photos/new\nline.webp", b"/photos/back\\slash\ttab.tiff", b"/photos/caf\xe9.jpg"]
for name, action in found.items():
    command = action.findtext("command") or ""
    options = GLib.shell_parse_argv(command)[1][1:-1]
    line = command.replace("%F", " ".join(GLib.shell_quote(os.fsdecode(p)) for p in paths))
    record = os.environ["THUMBWELL_ARGS"]
    if os.path.exists(record):
        os.remove(record)
    subprocess.run(["/bin/sh", "-c", line], check=True)
    with open(record, "rb") as f:
        got = f.read().split(b"\0")[:-1]
    if got != [os.fsencode(o) for o in options] + paths:
        failures.append(f"{name}: thumbwell got {got!r}")
if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

echo "== Nautilus scripts"
# Each script run with the selection as Nautilus sets it (one path a line, the last line ended
# too): every path must arrive as one argument, byte for byte, after the script's options.
names=(
  "/photos/holiday photo.jpg"
  "/photos/  two  spaces  .png"
  "/photos/a folder that ends in a space "
  "/photos/it's \"quoted\" \$HOME \$(date) \`id\` *.jpg"
  $'/photos/back\\slash\ttab.webp'
  "/photos/-starts-with-dash.tiff"
  "/photos/ünïcödé földer"
  $'/photos/caf\xe9 latin-1.jpg'
)
scripts=(
  "Make thumbnails with Thumbwell|"
  "Make thumbnails now with Thumbwell|--run"
)
for row in "${scripts[@]}"; do
  script=$desktop/nautilus-scripts/${row%%|*}
  options=()
  [[ -n "${row#*|}" ]] && options=("${row#*|}")
  [[ -x "$script" ]] || fail "${script##*/} is not executable"
  bash -n "$script" || fail "bash -n ${script##*/}"
  rm -f "$THUMBWELL_ARGS"
  NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=$(printf '%s\n' "${names[@]}")$'\n' PATH=$scratch/bin:$PATH \
    "$script" || fail "${script##*/} failed"
  mapfile -d '' got <"$THUMBWELL_ARGS"
  expected=("${options[@]}" "${names[@]}")
  [[ ${#got[@]} -eq ${#expected[@]} ]] ||
    fail "${script##*/}: thumbwell got ${#got[@]} arguments, not ${#expected[@]}: $(printf '[%q] ' "${got[@]}")"
  for i in "${!expected[@]}"; do
    [[ "${got[i]}" == "${expected[i]}" ]] ||
      fail "${script##*/}: argument $i is $(printf %q "${got[i]}"), not $(printf %q "${expected[i]}")"
  done
  # Nothing selected (a remote folder's files, or none): no thumbwell, and a failure.
  rm -f "$THUMBWELL_ARGS"
  if NAUTILUS_SCRIPT_SELECTED_FILE_PATHS= PATH=$scratch/bin:$PATH "$script" 2>/dev/null; then
    fail "${script##*/} succeeded with nothing selected"
  fi
  [[ ! -e "$THUMBWELL_ARGS" ]] || fail "${script##*/} ran thumbwell with nothing selected"
done

echo "== Nautilus extension"
extension=$desktop/nautilus/thumbwell.py
PYTHONPYCACHEPREFIX="$scratch/pycache" "$py" -m py_compile "$extension" || fail "py_compile thumbwell.py"
# Its own part runs without Nautilus: the selection's URIs (as Nautilus gives them, percent-encoded,
# names that are no UTF-8 too) become thumbwell's arguments and thumbwell really starts with them.
PATH=$scratch/bin:$PATH "$py" - "$extension" "$scratch" <<'EOF'
import importlib.util
import logging
import os
import sys
import urllib.parse

from gi.repository import GLib

extension, scratch = sys.argv[1:]
sys.dont_write_bytecode = True
spec = importlib.util.spec_from_file_location("thumbwell_extension", extension)
tw = importlib.util.module_from_spec(spec)
spec.loader.exec_module(tw)

failures = []
stand_in = os.path.join(scratch, "bin", "thumbwell")


class FileInfo:
    """What the extension asks of a Nautilus file info."""

    def __init__(self, uri, mime_type, is_directory=False):
        self.uri, self.mime_type, self.directory = uri, mime_type, is_directory

    def get_uri(self):
        return self.uri

    def get_mime_type(self):
        return self.mime_type

    def is_directory(self):
        return self.directory


def local(path, mime_type="image/jpeg", is_directory=False):
    return FileInfo("file://" + urllib.parse.quote(path), mime_type, is_directory)


names = [
    b"/photos/holiday photo.jpg",
    b"/photos/it's \"quoted\" $HOME `id` *.jpg",
    b"/photos/per%cent #hash ?query.png",
    b"/photos/new\nline.webp",
    b"/photos/back\\slash\ttab.tiff",
    "/photos/ünïcödé földer".encode(),
    b"/photos/caf\xe9 latin-1.jpg",
]
selection = [local(n) for n in names[:-2]] + [local(names[-2], "inode/directory", True),
                                              local(names[-1])]

# A selection Thumbwell takes: both entries, thumbwell's path, the options, the names unchanged.
entries = tw.plan(selection)
expected = [(name, [os.fsencode(a) for a in (stand_in, *options, *names)])
            for name, _, _, options in tw.ENTRIES]
got = [(name, [os.fsencode(a) for a in argv]) for name, _, _, argv in entries]
if got != expected:
    failures.append(f"plan gives {got!r}")

# Selections that get no entries: (why, the selection, PATH).
for why, files, path in [
    ("a picture Thumbwell does not read", [local(b"/photos/a.jpg"), local(b"/b.gif", "image/gif")],
     None),
    ("a file that is no picture", [local(b"/notes.pdf", "application/pdf")], None),
    ("a file on no local disk", [FileInfo("sftp://host/photos/a.jpg", "image/jpeg")], None),
    ("nothing selected", [], None),
    ("no thumbwell on PATH", [local(b"/photos/a.jpg")], os.path.join(scratch, "empty")),
]:
    saved = os.environ["PATH"]
    if path is not None:
        os.environ["PATH"] = path
    try:
        if tw.plan(files):
            failures.append(f"plan offers entries for {why}")
    finally:
        os.environ["PATH"] = saved

# The start itself: the stand-in gets the arguments as they are, and a program that is not there
# is logged, not raised.
for name, argv in expected:
    os.environ["THUMBWELL_ARGS"] = os.path.join(scratch, "args")
    if os.path.exists(os.environ["THUMBWELL_ARGS"]):
        os.remove(os.environ["THUMBWELL_ARGS"])
    process = tw.launch([os.fsdecode(a) for a in argv])
    try:
        ran = process is not None and process.wait_check()
    except GLib.Error:
        ran = False
    if not ran:
        failures.append(f"{name}: the stand-in did not run")
        continue
    with open(os.environ["THUMBWELL_ARGS"], "rb") as f:
        recorded = f.read().split(b"\0")[:-1]
    if recorded != argv[1:]:
        failures.append(f"{name}: thumbwell got {recorded!r}")
logged = []
tw.log.addHandler(type("Kept", (logging.Handler,), {"emit": lambda self, r: logged.append(r)})())
tw.log.propagate = False
if tw.launch([os.path.join(scratch, "no-such-program"), "/photos/a.jpg"]) is not None:
    failures.append("launch of a missing program gave a process")
if [r.levelno for r in logged] != [logging.WARNING]:
    failures.append(f"launch of a missing program logged {[r.getMessage() for r in logged]!r}")

# The Nautilus part, where Nautilus is installed: its provider offers the same two entries.
if tw.Nautilus is None:
    print("SKIP: gi.repository.Nautilus is missing (packages python3-nautilus, gir1.2-nautilus-4.0):"
          " the menu provider itself is not tried")
else:
    items = tw.ThumbwellMenuProvider().get_file_items(selection)
    labels = [item.props.label for item in items]
    if labels != [label for _, label, _, _ in tw.ENTRIES]:
        failures.append(f"the provider offers {labels!r}")

if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

echo "ok: the file managers' entries"

#!/usr/bin/env bash
# The file managers' right-click entries (packaging/desktop), each checked by its own format's
# checker where there is one, and by the parser of the file manager that reads it where that can
# run here: Dolphin's service menus with desktop-file-validate, Nemo's actions with GLib's key-file
# parser (Nemo's own), the Thunar snippet with xmllint, the Nautilus scripts and extension by
# running them, with a stand-in thumbwell first on PATH that writes down the arguments it gets.
# Every entry must hand each selected file to thumbwell as one argument, exactly as it is named (its
# path, or a file: URI that reads back to it), after "--", and never any other file.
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

# The names the entries are tried with, made as files in $scratch/photos, and what thumbwell takes
# from its arguments, shared by the checks below (python -c "import selection" in $scratch).
mkdir "$scratch/photos"
cat >"$scratch/selection.py" <<'EOF'
"""The selection the entries are tried with, and what thumbwell makes of the arguments it gets."""
import os
import urllib.parse

PHOTOS = os.fsencode(os.path.join(os.path.dirname(os.path.abspath(__file__)), "photos"))

# (name in PHOTOS, a folder) of the selected files. A name split at a blank, a tab or a newline
# would give pieces relative to the folder a file manager runs in, PHOTOS here, where the pieces
# that follow are files of their own that are not selected.
SELECTED = [
    (b"holiday photo.jpg", False),
    (b"  two  spaces  .png", False),
    (b"a folder that ends in a space ", True),
    (b"Bob's \"best\" one.jpg", False),
    (b"it's.jpg", False),
    (b"$HOME;*&|<>(x)`date` $(id).webp", False),
    (b"back\\slash.jpg", False),
    (b"x\ty.jpg", False),
    (b"new\nline.jpg", False),
    (b"dash\t-v", False),
    (b"-starts-with-dash.tiff", False),
    (b"100%U %F %25 #hash ?query.png", False),
    ("\u00fcn\u00efc\u00f6d\u00e9 f\u00f6lder".encode(), True),
    (b"caf\xe9 latin-1.jpg", False),
]
NOT_SELECTED = [b"y.jpg", b"line.jpg", b"x", b"new", b"-v", b"holiday", b"photo.jpg"]


def make():
    for name, folder in SELECTED:
        (os.mkdir if folder else lambda p: open(p, "wb").close())(os.path.join(PHOTOS, name))
    for name in NOT_SELECTED:
        open(os.path.join(PHOTOS, name), "wb").close()


def paths():
    return [os.path.join(PHOTOS, name) for name, _ in SELECTED]


def taken(args, options, cwd=PHOTOS):
    """The files thumbwell takes from its arguments (bytes, after its own name) as its command
    line reads them, or a sentence on why it does not: first the options, then "--", then each
    argument a file: URI of a local absolute path, read back to its bytes, or a path, a relative
    one against the folder it runs in."""
    options = [os.fsencode(o) for o in options]
    if args[:len(options) + 1] != options + [b"--"]:
        return f"the arguments do not start with {options + [b'--']!r}: {args!r}"
    files = []
    for arg in args[len(options) + 1:]:
        if arg.startswith(b"file:"):
            if not arg.startswith(b"file:///"):
                return f"{arg!r} is a file: URI of no local absolute path"
            files.append(urllib.parse.unquote_to_bytes(arg[len(b"file://"):]))
        else:
            files.append(os.path.normpath(os.path.join(cwd, arg)))
    return files


def compare(what, files, expected):
    """Failures of a selection's files against the selected ones: each once, in order, no other."""
    if isinstance(files, str):
        return [f"{what}: {files}"]
    if files == expected:
        return []
    others = [f for f in files if f not in expected]
    lost = [f for f in expected if f not in files]
    return [f"{what}: thumbwell gets {files!r}"
            + (f"; files not selected: {others!r}" if others else "")
            + (f"; selected files lost: {lost!r}" if lost else "")]
EOF
PYTHONPATH=$scratch PYTHONDONTWRITEBYTECODE=1 "$py" -c 'import selection; selection.make()'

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
plain, now = ["thumbwell", "--", "%F"], ["thumbwell", "--run", "--", "%F"]
nemo_plain, nemo_now = ["thumbwell", "--", "%U"], ["thumbwell", "--run", "--", "%U"]

# (file, group of the entry's own keys, key of its types, {action group: argv}, keys it must hold)
cases = [
    ("dolphin/plasma5.desktop", "Desktop Entry", "MimeType",
     {"Desktop Action makeThumbnails": plain, "Desktop Action makeThumbnailsNow": now},
     {"Type": "Service", "X-KDE-ServiceTypes": "KonqPopupMenu/Plugin",
      "Actions": "makeThumbnails;makeThumbnailsNow;"}),
    ("dolphin/plasma6.desktop", "Desktop Entry", "MimeType",
     {"Desktop Action makeThumbnails": plain, "Desktop Action makeThumbnailsNow": now},
     {"Type": "Service", "Actions": "makeThumbnails;makeThumbnailsNow;"}),
    ("nemo/thumbwell.nemo_action", "Nemo Action", "Mimetypes", {"Nemo Action": nemo_plain},
     {"Selection": "notnone", "Icon-Name": "thumbwell", "Dependencies": "thumbwell;",
      "Quote": "double"}),
    ("nemo/thumbwell-run.nemo_action", "Nemo Action", "Mimetypes", {"Nemo Action": nemo_now},
     {"Selection": "notnone", "Icon-Name": "thumbwell", "Dependencies": "thumbwell;",
      "Quote": "double"}),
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
    # Nemo refuses an action without these.
    if group == "Nemo Action":
        for key in ("Name", "Exec", "Selection", types_key):
            if not has(kf, group, key):
                failures.append(f"{name}: no {key}")

if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

echo "== Nemo's %U"
# Nemo fills Exec and splits it with g_shell_parse_argv, with no shell (nemo-action.c,
# get_insertion_string and nemo_action_activate). For %U it writes each file's URI as it is, for %F
# each path with a \ before each ' and " (Nemo 5.6, Debian 12) and before each space when
# EscapeSpaces is true; each between the Quote= marks when set, joined by Separator= (a space
# unless set). Every selected file must reach thumbwell, alone and all together, and no other.
PYTHONPATH=$scratch PYTHONDONTWRITEBYTECODE=1 "$py" - "$desktop" <<'EOF'
import os
import sys

from gi.repository import Gio, GLib

import selection

desktop = sys.argv[1]
failures = []


def has(kf, group, key):
    return kf.has_group(group) and key in kf.get_keys(group)[0]


def filled(kf, exec_line, files):
    """The command line Nemo 5.6 runs for these files."""
    group = "Nemo Action"
    get = lambda key: kf.get_string(group, key) if has(kf, group, key) else None
    quote = {"single": "'", "double": '"', "backtick": "`"}.get(get("Quote"), "")
    separator = get("Separator") if get("Separator") is not None else " "
    escape_spaces = has(kf, group, "EscapeSpaces") and kf.get_boolean(group, "EscapeSpaces")

    def path(file):
        text = os.fsdecode(file).replace("'", "\\'").replace('"', '\\"')
        return text.replace(" ", "\\ ") if escape_spaces else text

    def uri(file):
        return Gio.File.new_for_path(os.fsdecode(file)).get_uri()

    token = exec_line.find("%")
    kind = exec_line[token:token + 2]
    if kind not in ("%U", "%F") or "%" in exec_line[token + 2:]:
        raise SystemExit(f"FAIL: the check knows one %U or %F in Exec, not {exec_line!r}")
    each = uri if kind == "%U" else path
    insertion = separator.join(quote + each(f) + quote for f in files)
    return exec_line[:token] + insertion + exec_line[token + 2:]


for name in ("thumbwell.nemo_action", "thumbwell-run.nemo_action"):
    kf = GLib.KeyFile()
    kf.load_from_file(f"{desktop}/nemo/{name}", GLib.KeyFileFlags.NONE)
    exec_line = kf.get_string("Nemo Action", "Exec")
    template = GLib.shell_parse_argv(exec_line)[1]
    options = [a for a in template[1:] if a not in ("--", "%U", "%F")]
    everything = selection.paths()
    for files in [everything] + [[f] for f in everything]:
        line = filled(kf, exec_line, files)
        try:
            argv = GLib.shell_parse_argv(line)[1]
        except GLib.Error as error:
            failures.append(f"{name}: Nemo starts nothing for {files!r}: {error.message}")
            continue
        if argv[0] != "thumbwell":
            failures.append(f"{name}: Nemo starts {argv[0]!r}")
            continue
        taken = selection.taken([os.fsencode(a) for a in argv[1:]], options)
        failures += selection.compare(f"{name} on {len(files)} files", taken, files)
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
# (thunar-uca-model.c): done here so with the stand-in, in the folder of the files, every selected
# file must arrive as it is, and no other.
PATH=$scratch/bin:$PATH PYTHONPATH=$scratch PYTHONDONTWRITEBYTECODE=1 \
  "$py" - "$desktop/thunar/thunar-uca.xml" <<'EOF'
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

from gi.repository import GLib

import selection

actions = ET.parse(sys.argv[1]).getroot()
failures = []
if actions.tag != "actions":
    failures.append(f"the root is <{actions.tag}>, not <actions>")
expected = {"Make thumbnails with Thumbwell": "thumbwell -- %F",
            "Make thumbnails now with Thumbwell": "thumbwell --run -- %F"}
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

paths = selection.paths()
for name, action in found.items():
    command = action.findtext("command") or ""
    options = [a for a in GLib.shell_parse_argv(command)[1][1:] if a not in ("--", "%F")]
    line = command.replace("%F", " ".join(GLib.shell_quote(os.fsdecode(p)) for p in paths))
    record = os.environ["THUMBWELL_ARGS"]
    if os.path.exists(record):
        os.remove(record)
    subprocess.run(["/bin/sh", "-c", line], check=True, cwd=selection.PHOTOS)
    with open(record, "rb") as f:
        got = f.read().split(b"\0")[:-1]
    failures += selection.compare(name, selection.taken(got, options), paths)
if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

echo "== Nautilus scripts"
# Each script run in the folder of the files, with the selection as Nautilus sets it: every URI in
# NAUTILUS_SCRIPT_SELECTED_URIS and every local path in NAUTILUS_SCRIPT_SELECTED_FILE_PATHS, one a
# line, each line ended. Every selected local file must reach thumbwell, after the script's
# options, and no other; a file on no local disk is left out, and with no local file selected the
# script fails without starting thumbwell.
for script in "$desktop"/nautilus-scripts/*; do
  [[ -x "$script" ]] || fail "${script##*/} is not executable"
  bash -n "$script" || fail "bash -n ${script##*/}"
done
PATH=$scratch/bin:$PATH PYTHONPATH=$scratch PYTHONDONTWRITEBYTECODE=1 \
  "$py" - "$desktop/nautilus-scripts" <<'EOF'
import os
import subprocess
import sys

from gi.repository import Gio

import selection

folder = sys.argv[1]
failures = []
remote = "sftp://host/photos/a.jpg"
# (script, its options)
scripts = [("Make thumbnails with Thumbwell", []),
           ("Make thumbnails now with Thumbwell", ["--run"])]
if sorted(os.listdir(folder)) != sorted(name for name, _ in scripts):
    failures.append(f"the scripts are {sorted(os.listdir(folder))}")


def run(script, files, others=()):
    """thumbwell's arguments from the script for this selection, or None if it did not start
    thumbwell; and whether the script succeeded."""
    uris = [Gio.File.new_for_path(os.fsdecode(f)).get_uri() for f in files] + list(others)
    env = dict(os.environb)
    env[b"NAUTILUS_SCRIPT_SELECTED_URIS"] = "".join(u + "\n" for u in uris).encode()
    env[b"NAUTILUS_SCRIPT_SELECTED_FILE_PATHS"] = b"".join(f + b"\n" for f in files)
    record = os.environ["THUMBWELL_ARGS"]
    if os.path.exists(record):
        os.remove(record)
    done = subprocess.run([os.path.join(folder, script)], env=env, cwd=selection.PHOTOS,
                          stderr=subprocess.DEVNULL)
    if not os.path.exists(record):
        return None, done.returncode == 0
    with open(record, "rb") as f:
        return f.read().split(b"\0")[:-1], done.returncode == 0


everything = selection.paths()
for script, options in scripts:
    for files, others in [(everything, [remote])] + [([f], []) for f in everything]:
        got, ok = run(script, files, others)
        what = f"{script} on {len(files)} files"
        if got is None or not ok:
            failures.append(f"{what}: thumbwell did not start, or the script failed")
            continue
        failures += selection.compare(what, selection.taken(got, options), files)
    for why, others in [("nothing selected", []), ("only a file on no local disk", [remote])]:
        got, ok = run(script, [], others)
        if ok or got is not None:
            failures.append(f"{script}: with {why} it succeeded or started thumbwell")
if failures:
    sys.exit("FAIL: " + "\n".join(failures))
EOF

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
loader_of = importlib.util.spec_from_file_location("thumbwell_extension", extension)
tw = importlib.util.module_from_spec(loader_of)
loader_of.loader.exec_module(tw)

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
runs = {"Thumbwell::MakeThumbnails": [], "Thumbwell::MakeThumbnailsNow": ["--run"]}
expected = [(name, [os.fsencode(a) for a in (stand_in, *runs[name], "--", *names)])
            for name in runs]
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

#!/usr/bin/env bash
# Thumbwell as a native Wayland client, under a headless sway of its own: a runtime folder of its
# own under /tmp (0700), its socket named there, and every process of the session ended when the
# script ends, however it ends.
#
#   1. The program itself, started with two photographs on QT_QPA_PLATFORM=wayland and WAYLAND_DEBUG:
#      it has to have made an xdg_toplevel titled Thumbwell, and the compositor has to know its
#      window as an xdg_shell one (no fallback to another platform, no Xwayland).
#   2. A screenshot of the compositor's output (grim): the window's pixels are not the background's,
#      and its list shows the two photographs as two lines of text.
#   3. A paste from the compositor's clipboard: wl-copy offers a third photograph as text/uri-list,
#      Ctrl+V comes through the compositor's seat (wtype's virtual keyboard), and the list shows a
#      third line.
#   4. WaylandTest (Qt Test, same platform, same compositor): the clipboard both ways, GO, the
#      thumbnails made.
#
# Not checked, for want of a pointer on a headless compositor: clicks and drag and drop (see
# WaylandTest.cpp). Exits 77, which CTest counts as skipped, when sway, its tools, Pillow or Qt's
# Wayland plugin are missing.
#
# Usage: wayland_session.sh THUMBWELL WAYLAND_TEST OUTPUT_FOLDER PYTHON
set -euo pipefail

if (($# != 4)); then
  echo "usage: $0 THUMBWELL WAYLAND_TEST OUTPUT_FOLDER PYTHON" >&2
  exit 2
fi
thumbwell=$1 suite=$2 out=$3 python=$4

skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in sway swaymsg grim wl-copy wl-paste wtype setpriv; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/deps.sh installs it)"
done
"$python" -c 'import PIL' 2>/dev/null || skip "$python has no Pillow (python3-pil)"
mkdir -p "$out"

# ---- The session and its end

session=$(mktemp -d /tmp/thumbwell-wayland.XXXXXXXX)
pids=()
compositor_id=""

# Processes of this session that are still alive: those whose command line names the session's
# folder (sway's config, the window's photographs) and those started with its runtime folders in
# their environment (swaybg, wtype, wl-copy, Qt Test). Zombies and this script are not counted.
session_processes() {
  local pid found=()
  for pid in $(pgrep -f -- "$session" || true); do
    if [[ $pid != "$$" ]]; then found+=("$pid"); fi
  done
  for pid in /proc/[0-9]*; do
    pid=${pid#/proc/}
    if [[ $pid != "$$" ]] && grep -qzs -- "^XDG_RUNTIME_DIR=$session/" "/proc/$pid/environ"; then
      found+=("$pid")
    fi
  done
  if ((${#found[@]})); then printf '%s\n' "${found[@]}" | sort -u; fi
  return 0
}

end_session() {
  local status=$? pid left=()
  trap - EXIT INT TERM
  # The whole way through, whatever fails on it.
  set +e
  # The window and the tools are told first, the compositor last.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -TERM "${pids[i]}" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  # What the compositor started (swaybg) ends with its connection; anything else of the session
  # still there is ended too, and is a failure.
  for _ in $(seq 50); do
    mapfile -t left < <(session_processes)
    ((${#left[@]} == 0)) && break
    sleep 0.1
  done
  if ((${#left[@]})); then
    echo "FAIL: processes of the session were left behind:" >&2
    ps -o pid,user,stat,args -p "$(IFS=,; echo "${left[*]}")" >&2
    kill -KILL "${left[@]}" 2>/dev/null
    status=1
  fi
  if [[ -n $compositor_id ]]; then
    # Zombies are not counted: a child of sway's (swaybg) that outlives it is left to init.
    mapfile -t left < <(ps -o pid=,stat= -u "$compositor_id" | awk '$2 !~ /^Z/ { print $1 }')
    if ((${#left[@]})); then
      echo "FAIL: processes of the compositor's user $compositor_id were left behind:" >&2
      ps -o pid,user,stat,args -p "$(IFS=,; echo "${left[*]}")" >&2
      kill -KILL "${left[@]}" 2>/dev/null
      status=1
    fi
    rmdir "/tmp/thumbwell-wayland-id.$compositor_id"
  fi
  if [[ $session == /tmp/thumbwell-wayland.* && -d $session ]]; then
    rm -rf -- "$session"
  fi
  exit "$status"
}
trap end_session EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# sway will not run as root: there the compositor runs as a user and group of its own, ids no
# account and no group has and no process runs as, claimed for this session (a folder named after
# the id, made by mkdir, which fails when another session holds it), so that no other program can
# reach its folder or stand in for its sockets. Its runtime folder is this session's, 0700, owned
# by that id (root's clients reach its socket all the same). Whoever runs it, it ends with this
# script, even one that is killed.
compositor=$session/compositor
clients=$session/clients
photos=$session/photos
chmod 0711 "$session"
mkdir -m 0700 "$compositor" "$clients" "$photos"
as_compositor=(setpriv --pdeathsig TERM --)
if ((EUID == 0)); then
  first=$((60000 + RANDOM % 5001))
  for ((n = 0; n <= 5000; n++)); do
    candidate=$((60000 + (first - 60000 + n) % 5001))
    getent passwd "$candidate" >/dev/null && continue
    getent group "$candidate" >/dev/null && continue
    pgrep -u "$candidate" >/dev/null && continue
    if mkdir -m 0700 "/tmp/thumbwell-wayland-id.$candidate" 2>/dev/null; then
      compositor_id=$candidate
      break
    fi
  done
  [[ -n $compositor_id ]] || fail "no free user id in 60000-65000 for the compositor"
  as_compositor=(setpriv "--reuid=$compositor_id" "--regid=$compositor_id" --clear-groups
    --pdeathsig TERM --)
fi
cat >"$compositor/config" <<'EOF'
output HEADLESS-1 resolution 1024x768 bg #204060 solid_color
# Windows float at the size they ask for, with the background around them.
for_window [title=".*"] floating enable
default_floating_border normal
EOF
chmod 0644 "$compositor/config"
if [[ -n $compositor_id ]]; then chown -R "$compositor_id:$compositor_id" "$compositor"; fi

# The sockets by the names they are given: the IPC socket by SWAYSOCK, which sway takes when
# nothing is there yet; the Wayland socket sway names itself, the first free wayland-N from
# wayland-1 on, which in a folder of its own is wayland-1.
socket=$compositor/wayland-1
ipc=$compositor/ipc.sock
env -i PATH="$PATH" HOME="$compositor" XDG_RUNTIME_DIR="$compositor" SWAYSOCK="$ipc" \
  WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
  "${as_compositor[@]}" sway -c "$compositor/config" >"$out/sway.log" 2>&1 &
sway_pid=$!
pids+=("$sway_pid")

started=""
for _ in $(seq 200); do
  [[ -S $socket && -S $ipc ]] && started=yes && break
  kill -0 "$sway_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $started ]]; then
  tail -n 20 "$out/sway.log"
  ls -la "$compositor" >&2 || true
  skip "the headless compositor did not start, or not on $socket and $ipc (its log: $out/sway.log)"
fi
echo "compositor: sway (pid $sway_pid) on $socket"

# Every client of the session: its own runtime folder, the compositor's socket by its path, its
# own settings; no X display to fall back to.
client=(env -u DISPLAY -u WAYLAND_SOCKET XDG_RUNTIME_DIR="$clients" WAYLAND_DISPLAY="$socket"
  SWAYSOCK="$ipc" QT_QPA_PLATFORM=wayland XDG_CONFIG_HOME="$session/config"
  setpriv --pdeathsig TERM --)

# A keyboard on the seat for the whole session, which a headless compositor has none of: wtype's
# virtual keyboard, held while it sleeps. The window that has the focus gets the keyboard's
# focus, and with it the clipboard's offers.
"${client[@]}" wtype -s 600000 &
pids+=($!)
inputs=""
for _ in $(seq 200); do
  inputs=$("${client[@]}" swaymsg -t get_inputs -r) || true
  [[ $inputs == *'"type": "keyboard"'* ]] && break
  sleep 0.1
done
[[ $inputs == *'"type": "keyboard"'* ]] || fail "the virtual keyboard never joined the seat"

"$python" - "$photos" <<'EOF'
import sys
from PIL import Image
folder = sys.argv[1]
for name, colour, size in (("a", (200, 40, 40), (640, 480)), ("b", (40, 160, 40), (480, 640)),
                           ("c", (40, 40, 200), (300, 200))):
    Image.new("RGB", size, colour).save(f"{folder}/{name}.jpg", quality=90)
EOF

# The screenshot's checks. `window` prints the window's content rectangle in the output, from the
# compositor's tree; `check` fails on a blank screenshot; `rows` prints how many lines of text the
# list shows.
analyse() {
  "$python" - "$@" <<'EOF'
import json, sys
from PIL import Image

mode = sys.argv[1]
if mode == "window":
    def views(node):
        yield node
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            yield from views(child)
    tree = json.load(open(sys.argv[2]))
    found = [v for v in views(tree) if v.get("name") == "Thumbwell" and v.get("pid")]
    if len(found) != 1:
        sys.exit(f"{len(found)} windows titled Thumbwell in the compositor's tree")
    view = found[0]
    if view.get("shell") != "xdg_shell":
        sys.exit(f"the window is a {view.get('shell')} one, not a native Wayland (xdg_shell) one")
    outer, inner = view["rect"], view["window_rect"]
    print(outer["x"] + inner["x"], outer["y"] + inner["y"], inner["width"], inner["height"],
          view.get("app_id"))
    sys.exit(0)

shot = Image.open(sys.argv[2]).convert("RGB")
x, y, w, h = map(int, sys.argv[3:7])
if w < 100 or h < 100:
    sys.exit(f"the window is only {w}x{h}")
px = shot.load()
content = shot.crop((x, y, x + w, y + h))
cp = content.load()
background = (0x20, 0x40, 0x60)
near = lambda p, q, d=3: all(abs(a - b) <= d for a, b in zip(p, q))

if mode == "check":
    outside = [px[i, j] for j in range(0, shot.height, 4) for i in range(0, shot.width, 4)
               if not (x - 40 <= i < x + w + 40 and y - 60 <= j < y + h + 40)]
    if not outside or sum(near(p, background) for p in outside) < 0.95 * len(outside):
        sys.exit("the output around the window is not the compositor's background")
    inside = [cp[i, j] for j in range(0, h, 2) for i in range(0, w, 2)]
    if sum(near(p, background) for p in inside) > 0.01 * len(inside):
        sys.exit("the window's area shows the background: nothing drawn there")
    if len(set(inside)) < 8:
        sys.exit(f"the window is all but blank: {len(set(inside))} colours")
    if sum(min(p) >= 250 for p in inside) < 0.2 * len(inside):
        sys.exit("no white list in the window")
    print(f"{len(set(inside))} colours in the window, the background around it")
    sys.exit(0)

# The list: the white box that takes most of the window's rows and the most of its columns,
# grown by the rows of a highlighted entry at its top or bottom (light and tinted, where the list's
# frame and the window around it are grey).
white = lambda p: min(p) >= 250
rows = [j for j in range(h) if sum(white(cp[i, j]) for i in range(0, w, 2)) > 0.2 * w]
if not rows:
    print(0)
    sys.exit(0)
top, bottom = rows[0], rows[-1]
columns = [i for i in range(w)
           if sum(white(cp[i, j]) for j in range(top, bottom + 1, 2)) > 0.15 * (bottom - top)]
if not columns:
    print(0)
    sys.exit(0)
left, right = columns[0], columns[-1]
def highlighted(j):
    middle = sorted(cp[i, j] for i in range(left, right + 1))[(right - left) // 2]
    return min(middle) >= 150 and max(middle) - min(middle) >= 12
while top > 0 and highlighted(top - 1):
    top -= 1
while bottom < h - 1 and highlighted(bottom + 1):
    bottom += 1
dark = [any(sum(cp[i, j]) < 384 for i in range(left, right + 1)) for j in range(top, bottom + 1)]
print(sum(1 for j in range(len(dark)) if dark[j] and (j == 0 or not dark[j - 1])))
EOF
}

# ---- 1. The program itself

"${client[@]}" env WAYLAND_DEBUG=1 "$thumbwell" "$photos/a.jpg" "$photos/b.jpg" \
  >"$out/thumbwell.log" 2>&1 &
thumbwell_pid=$!
pids+=("$thumbwell_pid")
window=""
for _ in $(seq 200); do
  "${client[@]}" swaymsg -t get_tree -r >"$session/tree.json" || true
  window=$(analyse window "$session/tree.json" 2>/dev/null) && break
  window=""
  kill -0 "$thumbwell_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z $window ]]; then
  grep -v '^\[' "$out/thumbwell.log" | tail -n 20
  if grep -q 'Could not find the Qt platform plugin "wayland"' "$out/thumbwell.log"; then
    skip "Qt's Wayland plugin is not installed (qt6-wayland)"
  fi
  analyse window "$session/tree.json" || true
  fail "no Thumbwell window on the compositor (the program's log: $out/thumbwell.log)"
fi
read -r wx wy ww wh app_id <<<"$window"
echo "window: ${ww}x${wh} at $wx,$wy, app_id $app_id"
grep -qE 'xdg_toplevel@[0-9]+\.set_title\("Thumbwell"\)' "$out/thumbwell.log" ||
  fail "the program made no xdg_toplevel titled Thumbwell: not a Wayland client"
grep -qE 'wl_compositor@[0-9]+\.create_surface' "$out/thumbwell.log" ||
  fail "the program made no wl_surface"

# ---- 2. The screenshot

lines=""
for _ in $(seq 100); do
  "${client[@]}" grim "$out/thumbwell-wayland.png" || fail "grim took no screenshot"
  lines=$(analyse rows "$out/thumbwell-wayland.png" "$wx" "$wy" "$ww" "$wh") || lines="?"
  [[ $lines == 2 ]] && break
  sleep 0.2
done
[[ $lines == 2 ]] ||
  fail "the list shows $lines lines of text, not the two photographs ($out/thumbwell-wayland.png)"
analyse check "$out/thumbwell-wayland.png" "$wx" "$wy" "$ww" "$wh" ||
  fail "the screenshot is blank where the window is ($out/thumbwell-wayland.png)"
echo "screenshot: $out/thumbwell-wayland.png"

# ---- 3. A paste of what another program copied

copied="file://$photos/c.jpg"
"${client[@]}" wl-copy --foreground --type text/uri-list "$copied" &
pids+=($!)
offered=""
for _ in $(seq 100); do
  offered=$("${client[@]}" wl-paste --no-newline --type text/uri-list 2>/dev/null) || true
  [[ $offered == "$copied" ]] && break
  sleep 0.1
done
[[ $offered == "$copied" ]] || fail "wl-copy's offer never reached the compositor's clipboard"
# A new virtual keyboard's first keys can come before its keymap has reached the window and be
# lost: a Ctrl+V whose paste never shows is pressed again.
for attempt in 1 2 3; do
  "${client[@]}" wtype -s 300 -M ctrl -s 100 v -s 100 -m ctrl
  for _ in $(seq 40); do
    "${client[@]}" grim "$out/thumbwell-wayland-pasted.png" || fail "grim took no screenshot"
    lines=$(analyse rows "$out/thumbwell-wayland-pasted.png" "$wx" "$wy" "$ww" "$wh") || lines="?"
    [[ $lines != 2 ]] && break 2
    sleep 0.25
  done
  echo "Ctrl+V #$attempt listed nothing yet"
done
[[ $lines == 3 ]] ||
  fail "after Ctrl+V the list shows $lines lines, not three ($out/thumbwell-wayland-pasted.png)"
grep -qE 'wl_data_offer@[0-9]+\.receive\("text/uri-list"' "$out/thumbwell.log" ||
  fail "the list grew, but not from the compositor's clipboard"
echo "pasted: $out/thumbwell-wayland-pasted.png"

kill -TERM "$thumbwell_pid"
wait "$thumbwell_pid" 2>/dev/null || true

# ---- 4. The Qt Test suite on the same compositor

"${client[@]}" "$suite"

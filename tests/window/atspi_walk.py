#!/usr/bin/python3
"""Walks Thumbwell's window as a screen reader sees it, through AT-SPI.

Runs inside a D-Bus session of its own (CTest starts it under dbus-run-session) and starts, each
with a time-out: an X server (Xvfb), the accessibility bus, and the window with Qt's AT-SPI bridge
switched on. First with an empty list: every focusable control must have a name and a role, and
the list's description must tell how to add photographs. Then with JPEG files named on the command
line: GO is pressed through AT-SPI's action interface, and the files must become thumbnails.

Usage: atspi_walk.py THUMBWELL_BINARY
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402
from gi.repository import Gio, GLib  # noqa: E402
from PIL import Image  # noqa: E402

START_TIMEOUT = 30  # seconds for a server, a bus or the window to come up
RUN_TIMEOUT = 90  # seconds for GO's run over the fixtures
POLL = 0.05
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
FIXTURE_SIZES = [(320, 240), (97, 301), (640, 480)]
THUMBNAIL_EDGE = 200  # the designed size, as a first start has it


class Failure(Exception):
    pass


def wait_for(what, timeout, probe):
    """Polls probe until it returns something true, or fails naming what was awaited. Events
    from the accessibility bus are delivered meanwhile."""
    deadline = time.monotonic() + timeout
    context = GLib.MainContext.default()
    while True:
        while context.iteration(False):
            pass
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(POLL)


def start_xvfb(processes):
    """Starts Xvfb on a free display, which it names on a pipe once it accepts clients."""
    if shutil.which("Xvfb") is None:
        raise Failure("Xvfb is not installed (Debian package xvfb)")
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(
        # -noreset: the server would otherwise reset as the first window's connection closes and
        # refuse the next window's for a moment.
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
         "-noreset"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    processes.append(xvfb)
    os.close(write_end)
    # The number ends with a line break; it may come in more than one piece.
    deadline = time.monotonic() + START_TIMEOUT
    named = b""
    while not named.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0, deadline - time.monotonic()))
        if not ready:
            raise Failure(f"Xvfb did not name its display within {START_TIMEOUT} s")
        piece = os.read(read_end, 64)
        if not piece:
            raise Failure(f"Xvfb ended (status {xvfb.poll()}) without naming a display")
        named += piece
    os.close(read_end)
    return ":" + named.decode().strip()


def session_bus_has(name):
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus",
                          "org.freedesktop.DBus", "NameHasOwner", GLib.Variant("(s)", (name,)),
                          GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, -1, None)
    return reply.unpack()[0]


def start_accessibility_bus(processes, env):
    if "DBUS_SESSION_BUS_ADDRESS" not in os.environ:
        raise Failure("no D-Bus session: run this under dbus-run-session")
    if not os.access(BUS_LAUNCHER, os.X_OK):
        raise Failure(f"{BUS_LAUNCHER} is missing (Debian package at-spi2-core)")
    processes.append(subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    wait_for("the accessibility bus (org.a11y.Bus)", START_TIMEOUT,
             lambda: session_bus_has("org.a11y.Bus"))


def start_window(binary, files, home, display, processes):
    env = dict(os.environ)
    env.update({
        "DISPLAY": display,
        "QT_QPA_PLATFORM": "xcb",
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "QT_ACCESSIBILITY": "1",
        "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_STATE_HOME": os.path.join(home, "state"),
        # The designed English texts, whatever the machine's language.
        "LC_ALL": "C.UTF-8",
        "LANGUAGE": "",
    })
    # Under AddressSanitizer: libxkbcommon-x11 hands strndup an unterminated name with its length,
    # which strict string checks read past; strndup itself stays within the length.
    if env.get("ASAN_OPTIONS"):
        env["ASAN_OPTIONS"] += ":strict_string_checks=0"
    window = subprocess.Popen([binary] + files, env=env)
    processes.append(window)
    return window


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def find_window_app(window):
    def probe():
        if window.poll() is not None:
            raise Failure(f"thumbwell ended with status {window.returncode} before it was seen")
        desktop = Atspi.get_desktop(0)
        desktop.clear_cache()
        for app in children(desktop):
            try:
                if app.get_process_id() == window.pid and app.get_child_count() > 0:
                    return app
            except GLib.Error:
                continue  # an application that went away while it was asked
        return None
    return wait_for("thumbwell's window on the accessibility bus", START_TIMEOUT, probe)


def walk(node):
    yield node
    for child in children(node):
        yield from walk(child)


def describe(node):
    return f"{node.get_role_name()} {node.get_name()!r}"


def find(app, role, name=None):
    for node in walk(app):
        if node.get_role() == role and (name is None or node.get_name() == name):
            return node
    return None


# The roles of the window's controls: each, focusable or not, has a name and a description.
CONTROL_ROLES = {Atspi.Role.PUSH_BUTTON, Atspi.Role.CHECK_BOX, Atspi.Role.TEXT, Atspi.Role.ENTRY,
                 Atspi.Role.SPIN_BUTTON, Atspi.Role.PROGRESS_BAR, Atspi.Role.LIST}


def check_names_and_roles(app):
    problems = []
    focusable = 0
    status = False
    for node in walk(app):
        states = node.get_state_set()
        if node.get_role() in CONTROL_ROLES and states.contains(Atspi.StateType.SHOWING):
            if not (node.get_name() or "").strip() or not node.get_description():
                problems.append(f"{describe(node)} lacks a name or a description")
        if node.get_role() == Atspi.Role.LABEL and node.get_name() == "Status":
            status = bool(node.get_description())
        if not (states.contains(Atspi.StateType.FOCUSABLE) and
                states.contains(Atspi.StateType.SHOWING)):
            continue
        focusable += 1
        if not (node.get_name() or "").strip():
            problems.append(f"a focusable {node.get_role_name()} has no name")
        if node.get_role() in (Atspi.Role.INVALID, Atspi.Role.UNKNOWN):
            problems.append(f"{describe(node)} has no role")
    if focusable < 8:
        problems.append(f"only {focusable} focusable controls were found")
    if not status:
        problems.append("no status line named Status, with a description")
    return problems


def press(node):
    for i in range(node.get_n_actions()):
        # Deprecated in newer libatspi for a name the one in Debian 12 lacks.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            name = node.get_action_name(i)
        if name.lower() == "press":
            node.do_action(i)
            return
    raise Failure(f"{describe(node)} offers no press action")


def is_thumbnail(path):
    try:
        with Image.open(path) as picture:
            return picture.size == (THUMBNAIL_EDGE, THUMBNAIL_EDGE)
    except OSError:
        return False  # being replaced at this moment


def empty_window(binary, home, display, processes):
    window = start_window(binary, [], home, display, processes)
    app = find_window_app(window)
    problems = check_names_and_roles(app)
    listing = find(app, Atspi.Role.LIST)
    if listing is None:
        problems.append("the list of photographs is not to be found")
    else:
        description = listing.get_description() or ""
        for way in ("Drop", "Ctrl+O", "Ctrl+Shift+O", "Ctrl+V"):
            if way not in description:
                problems.append(f"the empty list's description does not name {way}: "
                                f"{description!r}")
    for role, name in ((Atspi.Role.PUSH_BUTTON, "Background colour"),
                       (Atspi.Role.PUSH_BUTTON, "Border colour"),
                       (Atspi.Role.PROGRESS_BAR, "Progress")):
        if find(app, role, name) is None:
            problems.append(f"no {Atspi.role_get_name(role)} named {name!r}")
    bar = find(app, Atspi.Role.PROGRESS_BAR)
    if bar is not None:
        value = bar.get_value_iface()
        if value is None or (value.get_current_value(), value.get_maximum_value()) != (0, 100):
            problems.append("the progress bar's value does not read 0 of 100")
    window.terminate()
    window.wait(START_TIMEOUT)
    return problems


def run_by_go(binary, home, display, processes):
    photos = os.path.join(home, "photos")
    os.makedirs(photos)
    files = []
    for i, size in enumerate(FIXTURE_SIZES):
        path = os.path.join(photos, f"p{i}.jpg")
        Image.new("RGB", size, (40 * i, 120, 200)).save(path, "JPEG", quality=90)
        files.append(path)
    window = start_window(binary, files, home, display, processes)
    app = find_window_app(window)
    listing = wait_for("the list", START_TIMEOUT, lambda: find(app, Atspi.Role.LIST))

    def listed():
        listing.clear_cache()
        return listing.get_child_count() >= len(files)
    wait_for(f"{len(files)} entries in the list", START_TIMEOUT, listed)

    go = find(app, Atspi.Role.PUSH_BUTTON, "GO")
    if go is None:
        raise Failure("no push button named GO")
    # What a screen reader hears: the names that change as the run goes and ends.
    told = []

    def heard(event):
        if event.source is not None and event.source.get_process_id() == window.pid:
            # The library's cache takes the new name from the event itself.
            told.append(event.source.get_name() or "")
    listener = Atspi.EventListener.new(heard)
    listener.register("object:property-change:accessible-name")
    press(go)
    wait_for("GO's thumbnails", RUN_TIMEOUT, lambda: all(is_thumbnail(f) for f in files))
    problems = []
    for path in files:
        kept = path[:-len(".jpg")] + "_orig.jpg"
        if not os.path.exists(kept):
            problems.append(f"no original kept as {kept}")
    wait_for("the status line telling that the run is done", START_TIMEOUT,
             lambda: [name for name in told if name.startswith("Status: Done in")])
    listener.deregister("object:property-change:accessible-name")
    done = [name for name in told if name.startswith("Status: Done in")]
    if len(done) != 1:
        problems.append(f"the run's end was told {len(done)} times: {told}")
    elif not done[0].endswith(f"{len(files)} made, 0 skipped"):
        problems.append(f"the run's end was told as {done[0]!r}")
    window.terminate()
    window.wait(START_TIMEOUT)
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = sys.argv[1]
    processes = []
    home = tempfile.mkdtemp(prefix="thumbwell-atspi-")
    try:
        display = start_xvfb(processes)
        env = dict(os.environ, DISPLAY=display)
        start_accessibility_bus(processes, env)
        os.environ["DISPLAY"] = display
        Atspi.init()
        problems = empty_window(binary, os.path.join(home, "empty"), display, processes)
        problems += run_by_go(binary, os.path.join(home, "run"), display, processes)
    except Failure as failure:
        problems = [str(failure)]
    finally:
        for process in reversed(processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        shutil.rmtree(home, ignore_errors=True)
    for problem in problems:
        print("FAIL:", problem, file=sys.stderr)
    if not problems:
        print("The window read through AT-SPI: every focusable control named, GO pressed.")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

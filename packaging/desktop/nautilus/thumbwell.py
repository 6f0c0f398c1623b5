"""Thumbwell's entries in the right-click menu of Nautilus (GNOME Files), through nautilus-python.

Installed to /usr/share/nautilus-python/extensions/ (package python3-nautilus loads it). For a
selection of pictures of the types Thumbwell reads and of folders it offers "Make thumbnails with
Thumbwell" (thumbwell -- FILE...) and "Make thumbnails now with Thumbwell" (thumbwell --run --
FILE...).

Nautilus hands over each file as a URI; Gio turns it into the file's own name, bytes that need not
be UTF-8 (Python holds them as a str with surrogate escapes, and gives them back unchanged), and the
names reach thumbwell as separate arguments of a process started without a shell. Without
thumbwell on PATH, or for files that are not on a local disk, the extension offers nothing; a start
that fails is logged, never raised into Nautilus.

The part above the Nautilus class needs only Gio and GLib, so that it can be imported and tested
where Nautilus is not installed.
"""

import logging

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib, GObject  # noqa: E402

log = logging.getLogger("thumbwell")

# The picture types of Thumbwell's desktop entry (its MimeType key).
PICTURE_TYPES = frozenset({
    "image/jpeg", "image/png", "image/webp", "image/avif", "image/heic", "image/heif",
    "image/tiff",
})
FOLDER_TYPE = "inode/directory"

# (menu item's name, label, tip, thumbwell's options before the files)
ENTRIES = (
    ("Thumbwell::MakeThumbnails", "Make thumbnails with Thumbwell",
     "Open the selected pictures and folders in Thumbwell", ()),
    ("Thumbwell::MakeThumbnailsNow", "Make thumbnails now with Thumbwell",
     "Make thumbnails of the selected pictures and folders now, with the kept settings",
     ("--run",)),
)


def offered(mime_type, is_directory):
    """Whether a file of this type is one Thumbwell takes: a picture it reads, or a folder."""
    return is_directory or mime_type == FOLDER_TYPE or mime_type in PICTURE_TYPES


def local_paths(uris):
    """The local file names of the URIs, in their order; None if any is not on a local disk."""
    paths = []
    for uri in uris:
        path = Gio.File.new_for_uri(uri).get_path()
        if path is None:
            return None
        paths.append(path)
    return paths


def thumbwell_argv(paths, options=()):
    """thumbwell's command line for the files, or None when thumbwell is not on PATH. "--" ends
    its options, so that a name starting with "-" is a file's."""
    program = GLib.find_program_in_path("thumbwell")
    if program is None:
        return None
    return [program, *options, "--", *paths]


def plan(files):
    """The menu entries for a selection of Nautilus file infos (anything with get_uri,
    get_mime_type and is_directory): (name, label, tip, argv) each, or none at all."""
    if not files or not all(offered(f.get_mime_type(), f.is_directory()) for f in files):
        return []
    paths = local_paths(f.get_uri() for f in files)
    if not paths:
        return []
    entries = []
    for name, label, tip, options in ENTRIES:
        argv = thumbwell_argv(paths, options)
        if argv is None:
            return []
        entries.append((name, label, tip, argv))
    return entries


def launch(argv):
    """Starts thumbwell with these arguments, no shell between; the process, or None when it
    could not be started. GLib reaps it when it ends."""
    try:
        return Gio.Subprocess.new(argv, Gio.SubprocessFlags.NONE)
    except GLib.Error as error:
        log.warning("could not start %s: %s", argv[0], error.message)
        return None


try:
    # Nautilus 43 and later load extensions against API 4.0, earlier ones against 3.0.
    try:
        gi.require_version("Nautilus", "4.0")
    except ValueError:
        gi.require_version("Nautilus", "3.0")
    from gi.repository import Nautilus  # noqa: E402
except (ValueError, ImportError):
    Nautilus = None


if Nautilus is not None:
    class ThumbwellMenuProvider(GObject.GObject, Nautilus.MenuProvider):
        """The two entries for the selected files (none for a click on the background)."""

        def get_file_items(self, *args):
            # API 4.0 passes (files), API 3.0 (window, files).
            files = args[-1]
            items = []
            try:
                for name, label, tip, argv in plan(files):
                    item = Nautilus.MenuItem(name=name, label=label, tip=tip, icon="thumbwell")
                    item.connect("activate", self._activate, argv)
                    items.append(item)
            except Exception:  # a fault of ours must not cost Nautilus its menu
                log.exception("could not make Thumbwell's menu entries")
                return []
            return items

        def get_background_items(self, *args):
            return []

        @staticmethod
        def _activate(_item, argv):
            launch(argv)

#!/usr/bin/python3
"""thumbwell-cli's WebP and AVIF thumbnails, read back by decoders that share nothing with it:
Pillow for JPEG and WebP, avifdec (libavif's own tool, over dav1d) for AVIF. A tree of
photographs, fed through --files-from with -0 as find -print0 writes it, goes into a relative and
an absolute folder in each format; every thumbnail must be there once, 200 x 200, within a small
colour error of the JPEG thumbnail, with sRGB signalled and no metadata; the photographs must be
byte-identical afterwards.

Usage: formats_test.py THUMBWELL_BENCH
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

from PIL import Image, ImageDraw

BENCH = None

# A photograph seen through two lossy codecs at their default qualities: the mean error stays a few
# levels; a wrong colour space, matrix or orientation gives tens.
MAX_MEAN_ERROR = 4.0
MAX_BLOCK_ERROR = 24.0


def make_photo(path, size, orientation=1):
    """A picture with flat colour blocks, a gradient and thin lines, as a JPEG with an EXIF
    orientation."""
    w, h = size
    image = Image.new("RGB", size)
    pixels = image.load()
    for y in range(h):
        for x in range(w):
            pixels[x, y] = (x * 255 // w, y * 255 // h, 128)
    draw = ImageDraw.Draw(image)
    draw.rectangle([w // 8, h // 8, w // 2, h // 2], fill=(200, 30, 30))
    draw.rectangle([w // 2, h // 2, w - w // 8, h - h // 8], fill=(20, 160, 60))
    draw.ellipse([w // 3, h // 6, w // 3 + w // 5, h // 6 + h // 5], fill=(30, 40, 220))
    exif = Image.Exif()
    exif[0x0112] = orientation
    image.save(path, quality=92, exif=exif.tobytes())


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def decode(path):
    """The thumbnail as an RGB Pillow image, decoded independently of thumbwell."""
    if path.endswith(".avif"):
        png = path + ".png"
        subprocess.run(["avifdec", path, png], check=True, capture_output=True)
        image = Image.open(png).convert("RGB")
        os.unlink(png)
        return image
    image = Image.open(path)
    image.load()
    return image.convert("RGB")


def errors(a, b):
    """The mean absolute error over every channel, and the worst mean over 8 x 8 blocks."""
    pa, pb = a.load(), b.load()
    total = 0
    worst = 0.0
    for by in range(0, a.height, 8):
        for bx in range(0, a.width, 8):
            block = 0
            count = 0
            for y in range(by, min(by + 8, a.height)):
                for x in range(bx, min(bx + 8, a.width)):
                    block += sum(abs(c - d) for c, d in zip(pa[x, y], pb[x, y]))
                    count += 3
            total += block
            worst = max(worst, block / count)
    return total / (a.width * a.height * 3), worst


def webp_chunks(path):
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP", path
    chunks, at = [], 12
    while at + 8 <= len(data):
        name = data[at:at + 4].decode("latin-1")
        size = int.from_bytes(data[at + 4:at + 8], "little")
        chunks.append(name)
        at += 8 + size + (size & 1)
    return chunks


class Formats(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory()
        root = cls.dir.name
        cls.photos = []
        layout = [
            ("2024/trip one/IMG 001.jpg", (640, 480), 1),
            ("2024/trip one/IMG_002.JPG", (480, 640), 1),
            ("2024/trip two/IMG 001.jpg", (600, 400), 6),  # the same name as the first
            ("2025/portrait.jpeg", (300, 500), 8),
        ]
        for name, size, orientation in layout:
            path = os.path.join(root, "photos", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            make_photo(path, size, orientation)
            cls.photos.append(path)
        cls.before = {p: sha256(p) for p in cls.photos}
        # The list, as find -print0 writes it.
        cls.listing = subprocess.run(
            ["find", os.path.join(root, "photos"), "-type", "f", "-print0"],
            check=True, capture_output=True).stdout
        cls.reference = os.path.join(root, "jpeg")
        cls.run_bench(["--output", cls.reference])

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    @classmethod
    def run_bench(cls, args):
        run = subprocess.run([BENCH, "--files-from", "-", "-0"] + args, input=cls.listing,
                             capture_output=True)
        if run.returncode != 0:
            raise AssertionError(f"{args}: exit {run.returncode}: {run.stderr.decode()}")

    def reference_for(self, photo):
        """The JPEG thumbnail of photo in the absolute reference folder, numbered on a clash in
        the order of the list."""
        order = [p for p in self.listing.decode().split("\0") if p]
        leaf = os.path.basename(photo)
        stem, ext = os.path.splitext(leaf)
        clash = [p for p in order[:order.index(photo)] if os.path.basename(p) == leaf]
        name = leaf if not clash else f"{stem}[{len(clash)}]{ext}"
        return os.path.join(self.reference, name)

    def check_thumbnail(self, path, photo):
        image = decode(path)
        self.assertEqual(image.size, (200, 200), path)
        mean, worst = errors(image, decode(self.reference_for(photo)))
        self.assertLess(mean, MAX_MEAN_ERROR, path)
        self.assertLess(worst, MAX_BLOCK_ERROR, path)
        if path.endswith(".webp"):
            # Lossy VP8 alone: WebP is sRGB by definition, and no ICCP, EXIF or XMP chunk.
            self.assertEqual(webp_chunks(path), ["VP8 "], path)
        if path.endswith(".avif"):
            info = subprocess.run(["avifdec", "--info", path], check=True,
                                  capture_output=True, text=True).stdout
            for pattern in [r"Format\s*:\s*YUV444", r"Range\s*:\s*Full",
                            r"Color Primaries\s*:\s*1\b", r"Transfer Char\.\s*:\s*13\b",
                            r"Matrix Coeffs\.\s*:\s*6\b", r"ICC Profile\s*:\s*Absent",
                            r"XMP Metadata\s*:\s*Absent", r"(?i)EXIF Metadata\s*:\s*Absent"]:
                self.assertRegex(info, pattern, path)

    def test_relative_and_absolute_folders_in_each_format(self):
        root = self.dir.name
        for fmt in ["jpeg", "webp", "avif"]:
            ext = {"jpeg": None, "webp": ".webp", "avif": ".avif"}[fmt]
            with self.subTest(format=fmt, folder="relative"):
                self.run_bench(["--format", fmt, "--output", f"small-{fmt}"])
                for photo in self.photos:
                    leaf = os.path.basename(photo)
                    if ext:
                        leaf = os.path.splitext(leaf)[0] + ext
                    folder = os.path.join(os.path.dirname(photo), f"small-{fmt}")
                    self.check_thumbnail(os.path.join(folder, leaf), photo)
                folders = {os.path.join(os.path.dirname(p), f"small-{fmt}") for p in self.photos}
                made = sum(len(os.listdir(f)) for f in folders)
                self.assertEqual(made, len(self.photos))
            with self.subTest(format=fmt, folder="absolute"):
                out = os.path.join(root, f"all-{fmt}")
                self.run_bench(["--format", fmt, "--output", out])
                self.assertEqual(len(os.listdir(out)), len(self.photos))
                for photo in self.photos:
                    reference = os.path.basename(self.reference_for(photo))
                    name = reference if not ext else os.path.splitext(reference)[0] + ext
                    self.check_thumbnail(os.path.join(out, name), photo)
        for photo in self.photos:
            self.assertEqual(sha256(photo), self.before[photo], photo)


if __name__ == "__main__":
    BENCH = sys.argv.pop(1)
    unittest.main()

"""Pillow's best way to make padded square thumbnails, for the comparison in compare.py.

    python3 pillow_thumbnails.py SIZE PADDING OUTDIR FILE...

Each file is opened, asked for a reduced decode with draft() (libjpeg's scaled decoding, the same
shortcut thumbwell takes), turned upright by its EXIF orientation, fitted into the square less the
padding with thumbnail(), pasted in the middle of a white canvas and saved as a quality-90 JPEG in
OUTDIR under the same name. All files are done in this one process.
"""

import os
import sys

from PIL import Image, ImageOps


def main():
    size, padding, outdir = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    edge = size - 2 * padding
    for path in sys.argv[4:]:
        with Image.open(path) as im:
            im.draft("RGB", (edge, edge))
            upright = ImageOps.exif_transpose(im)
            upright.thumbnail((edge, edge))
            canvas = Image.new("RGB", (size, size), "white")
            canvas.paste(upright, ((size - upright.width) // 2, (size - upright.height) // 2))
        canvas.save(os.path.join(outdir, os.path.basename(path)), quality=90)


if __name__ == "__main__":
    main()

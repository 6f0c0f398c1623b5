#!/usr/bin/env python3
"""Makes a batch of baseline photographs of many sizes from the corpus, for compare.py --photos.

    bench/resized_set.py CORPUS_FOLDER OUT_FOLDER [--count N] [--smallest PX] [--largest PX]

The corpus's colour baseline pictures, resized with Pillow (Lanczos) so that their longer sides
run evenly from the smallest to the largest size, some turned upright, saved as baseline JPEGs of
quality 85 to 95, mostly 4:2:0 with some 4:2:2 and 4:4:4, as a folder of camera and phone
photographs of all ages would be. Seeded, so the same corpus and Pillow make the same files.
"""

import argparse
import glob
import os
import random

from PIL import Image


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("corpus")
    parser.add_argument("out")
    parser.add_argument("--count", type=int, default=24)
    parser.add_argument("--smallest", type=int, default=720)
    parser.add_argument("--largest", type=int, default=5120)
    args = parser.parse_args()
    sources = sorted(path for path in glob.glob(os.path.join(args.corpus, "*baseline*.jpg"))
                     if "gray" not in path)
    if not sources:
        raise SystemExit("no colour baseline pictures in " + args.corpus)
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(3)
    for i in range(args.count):
        longer = args.smallest + (args.largest - args.smallest) * i // max(1, args.count - 1)
        picture = Image.open(sources[i % len(sources)]).convert("RGB")
        if rng.random() < 0.3:
            picture = picture.rotate(90, expand=True)
        scale = longer / max(picture.size)
        size = (max(1, round(picture.width * scale)), max(1, round(picture.height * scale)))
        picture.resize(size, Image.LANCZOS).save(
            os.path.join(args.out, "p%02d.jpg" % i), quality=rng.choice([85, 90, 92, 95]),
            subsampling=rng.choice([2, 2, 2, 1, 0]))


if __name__ == "__main__":
    main()

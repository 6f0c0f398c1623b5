#!/usr/bin/env python3
"""Makes small seed files for the reader fuzz targets, each with its format's own tools: Pillow for
PNG, TIFF and WebP, heif-enc for HEIF and avifenc for AVIF (from a PNG made here). Usage:
seeds.py FOLDER; it fills FOLDER/<format>/. Nothing here is committed: the seeds are made anew."""
import os
import subprocess
import sys

from PIL import Image


def picture(mode, size=(37, 23)):
    image = Image.new("RGB", size)
    pixels = image.load()
    for y in range(size[1]):
        for x in range(size[0]):
            pixels[x, y] = (x * 7 % 256, y * 11 % 256, (x + y) * 5 % 256)
    if mode == "RGBA":
        image.putalpha(Image.linear_gradient("L").resize(size))
        return image
    return image.convert(mode)


def main():
    top = sys.argv[1]
    folders = {name: os.path.join(top, name) for name in ("png", "tiff", "webp", "heif", "avif")}
    for folder in folders.values():
        os.makedirs(folder, exist_ok=True)
    for mode in ("RGB", "RGBA", "L", "LA", "P", "1", "I;16"):
        image = picture("RGBA" if mode == "LA" else mode if mode != "I;16" else "L")
        if mode == "LA":
            image = image.convert("LA")
        if mode == "I;16":
            image = image.convert("I").point(lambda v: v * 256).convert("I;16")
        tag = mode.replace(";", "")
        image.save(os.path.join(folders["png"], f"{tag}.png"))
        image.save(os.path.join(folders["png"], f"{tag}-interlaced.png"), interlace=1)
        for compression in ("raw", "tiff_lzw", "tiff_deflate", "packbits"):
            try:
                image.save(os.path.join(folders["tiff"], f"{tag}-{compression}.tif"),
                           compression=compression)
            except (OSError, ValueError):
                pass
    picture("CMYK").save(os.path.join(folders["tiff"], "cmyk.tif"))
    for lossless in (False, True):
        for mode in ("RGB", "RGBA"):
            picture(mode).save(os.path.join(folders["webp"], f"{mode}-{int(lossless)}.webp"),
                               lossless=lossless, quality=50)
    frames = [picture("RGB"), picture("RGB").rotate(90, expand=False)]
    frames[0].save(os.path.join(folders["webp"], "animated.webp"), save_all=True,
                   append_images=frames[1:], duration=100, loop=0)
    source = os.path.join(top, "source.png")
    picture("RGB", (64, 48)).save(source)
    alpha = os.path.join(top, "alpha.png")
    picture("RGBA", (64, 48)).save(alpha)
    for name, src in (("rgb", source), ("alpha", alpha)):
        subprocess.run(["heif-enc", "-q", "30", "-o", os.path.join(folders["heif"], f"{name}.heic"),
                        src], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["avifenc", "--min", "30", "--max", "40", "-s", "10", src,
                        os.path.join(folders["avif"], f"{name}.avif")],
                       check=True, stdout=subprocess.DEVNULL)


if __name__ == "__main__":
    main()

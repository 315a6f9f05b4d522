"""Writes the pictures scripts/check-identical-png.sh encodes and decodes: icons, sprites,
drawings, screenshots and photo-like pictures of many sizes (odd ones included), as the
BMP forms the program reads (32-bit with and without alpha, 24-bit, palettes) and as PNGs
of every colour type, plus the real pictures given (converted to 24- and 32-bit BMP).
The same arguments always give the same files.

usage: identity_pictures.py FOLDER [REAL_PICTURE...]
"""

import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter


def rng(seed):
    return np.random.default_rng(seed)


def icon(size, seed):
    r = rng(seed)
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    for _ in range(4):
        x0, y0 = r.integers(0, size // 2, 2)
        x1, y1 = x0 + r.integers(size // 4, size // 2 + 1, 2)
        colour = tuple(int(c) for c in r.integers(0, 256, 3)) + (int(r.integers(128, 256)),)
        draw.ellipse([int(x0), int(y0), int(x1), int(y1)], fill=colour)
    # Soft edges: alpha between 0 and 255 as anti-aliased icons have.
    return image.filter(ImageFilter.GaussianBlur(max(1, size // 32)))


def sprite(width, height, seed):
    r = rng(seed)
    palette = r.integers(0, 256, (6, 4))
    palette[0] = 0  # transparent
    palette[1:, 3] = 255
    cells = r.integers(0, 6, (height // 4 + 1, width // 8 + 1))
    cells = np.concatenate([cells, cells[:, ::-1]], axis=1)  # mirrored, as sprites are
    pixels = palette[cells].repeat(4, axis=0).repeat(4, axis=1)[:height, :width]
    return Image.fromarray(pixels.astype(np.uint8), "RGBA")


def drawing(width, height, seed):
    r = rng(seed)
    image = Image.new("RGB", (width, height), tuple(int(c) for c in r.integers(200, 256, 3)))
    draw = ImageDraw.Draw(image)
    for _ in range(40):
        x0, x1 = sorted(int(v) for v in r.integers(0, width, 2))
        y0, y1 = sorted(int(v) for v in r.integers(0, height, 2))
        colour = tuple(int(c) for c in r.integers(0, 256, 3))
        kind = r.integers(0, 3)
        if kind == 0:
            draw.rectangle([x0, y0, x1, y1], fill=colour)
        elif kind == 1:
            draw.ellipse([x0, y0, x1, y1], outline=colour, width=3)
        else:
            draw.line([x0, y0, x1, y1], fill=colour, width=2)
    for y in range(10, height, 24):
        draw.text((10, y), "picnote " * (width // 60), fill=(0, 0, 0))
    return image


def screenshot(width, height, seed):
    r = rng(seed)
    image = Image.new("RGB", (width, height), (236, 236, 236))
    draw = ImageDraw.Draw(image)
    draw.rectangle([0, 0, width, 28], fill=(48, 52, 64))
    for x in range(0, width, 220):
        draw.rectangle([x + 4, 36, x + 210, height - 8], fill=(255, 255, 255), outline=(180, 180, 180))
        for y in range(44, height - 20, 16):
            words = "".join(chr(int(c)) for c in r.integers(97, 123, 20))
            draw.text((x + 10, y), words, fill=tuple(int(c) for c in r.integers(0, 90, 3)))
    # A photograph pasted in, as screens show them.
    image.paste(photo(width // 3, height // 3, seed + 1).convert("RGB"), (width // 2, height // 2))
    return image


def photo(width, height, seed, alpha=False):
    r = rng(seed)
    layers = []
    for channel in range(3):
        coarse = r.random((height // 64 + 2, width // 64 + 2))
        smooth = np.asarray(
            Image.fromarray((coarse * 255).astype(np.uint8)).resize((width, height), Image.BICUBIC),
            dtype=np.float64)
        grain = r.normal(0, 6 + 4 * channel, (height, width))
        layers.append(np.clip(smooth + grain, 0, 255))
    pixels = np.stack(layers, axis=2).astype(np.uint8)
    if not alpha:
        return Image.fromarray(pixels, "RGB")
    yy, xx = np.mgrid[0:height, 0:width]
    mask = np.clip(255 - np.hypot(xx - width / 2, yy - height / 2) / (0.5 * max(width, height)) * 300, 0, 255)
    return Image.fromarray(np.dstack([pixels, mask.astype(np.uint8)]), "RGBA")


def write_bmp32(image, path):
    """The program's own 32-bit BMP: BI_RGB, the fourth byte alpha, bottom-up."""
    rgba = np.asarray(image.convert("RGBA"))
    height, width = rgba.shape[:2]
    bgra = rgba[::-1, :, [2, 1, 0, 3]].tobytes()
    header = b"BM" + (54 + len(bgra)).to_bytes(4, "little") + bytes(4) + (54).to_bytes(4, "little")
    info = (40).to_bytes(4, "little") + width.to_bytes(4, "little", signed=True)
    info += height.to_bytes(4, "little", signed=True) + (1).to_bytes(2, "little") + (32).to_bytes(2, "little")
    info += bytes(4) + len(bgra).to_bytes(4, "little") + bytes(16)
    with open(path, "wb") as out:
        out.write(header + info + bgra)


def write_forms(image, folder, stem):
    """Every form the image is written in: BMPs for the new-picture path, PNGs to decode."""
    write_bmp32(image, os.path.join(folder, stem + "-32.bmp"))
    image.convert("RGB").save(os.path.join(folder, stem + "-24.bmp"))
    image.convert("RGBA").save(os.path.join(folder, stem + "-rgba.png"))
    if image.width * image.height <= 1 << 20:
        image.convert("P", palette=Image.ADAPTIVE, colors=200).save(os.path.join(folder, stem + "-8.bmp"))
        image.convert("P", palette=Image.ADAPTIVE, colors=16).save(os.path.join(folder, stem + "-p.png"))
        image.convert("L").save(os.path.join(folder, stem + "-l.png"))
        image.convert("LA").save(os.path.join(folder, stem + "-la.png"))
        image.convert("1").save(os.path.join(folder, stem + "-1.bmp"))
        image.convert("1").save(os.path.join(folder, stem + "-1.png"))
        image.convert("RGB").save(os.path.join(folder, stem + "-rgb.png"), compress_level=1)
        gray16 = (np.asarray(image.convert("L"), dtype=np.uint16) * 257).astype(np.uint16)
        Image.fromarray(gray16, "I;16").save(os.path.join(folder, stem + "-l16.png"))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    pictures = []
    for size in (16, 32, 48, 64, 256):
        pictures.append(("icon-%d" % size, icon(size, size)))
    for width, height in ((24, 24), (32, 48), (128, 96), (320, 200)):
        pictures.append(("sprite-%dx%d" % (width, height), sprite(width, height, width)))
    for width, height in ((640, 480), (1280, 720), (2480, 3508)):
        pictures.append(("drawing-%dx%d" % (width, height), drawing(width, height, width)))
    for width, height in ((1366, 768), (1920, 1080), (2560, 1600)):
        pictures.append(("screen-%dx%d" % (width, height), screenshot(width, height, width)))
    for width, height in ((300, 200), (1024, 768), (2048, 1536), (3000, 2000), (4000, 3000)):
        pictures.append(("photo-%dx%d" % (width, height), photo(width, height, width)))
    pictures.append(("photo-alpha-1500x1000", photo(1500, 1000, 7, alpha=True)))
    for width, height in ((1, 1), (1, 5000), (5000, 1), (7, 3), (2049, 3), (3, 2049), (16385, 64)):
        pictures.append(("odd-%dx%d" % (width, height), photo(width, height, width + height, alpha=True)))
    for stem, image in pictures:
        write_forms(image, folder, stem)
    for real in sys.argv[2:]:
        stem = "real-" + os.path.splitext(os.path.basename(real))[0]
        with Image.open(real) as image:
            image.load()
            image.convert("RGB").save(os.path.join(folder, stem + "-24.bmp"))
            if image.mode in ("RGBA", "LA", "P"):
                write_bmp32(image, os.path.join(folder, stem + "-32.bmp"))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the new-image command on BMP files of every size and kind against Pillow's read of
the same file, in one run: icons to an 8192 x 8192 photograph, 24-bit bottom-up and
top-down, 32-bit without masks and with an alpha mask, 8-bit and 1-bit palettes, 8-bit
runs. Each file is cut from a picture of mate-backgrounds and written as STEM-24.bmp, the
name picnote_bench takes for --real. Each time is the best of --rounds rounds, ours and
Pillow's taken in turn in each round, so that both see the same load; run it under
`taskset -c` to confine both to some cores.

usage: new_image_kinds.py --build BUILD_DIR --work WORK_DIR [--rounds 3]

Pillow's column is its open and load (what bench/compare.py times for "new"); it maps an
uncompressed 8-bit palette file rather than decoding it, so "Pillow RGBA" adds the
convert("RGBA") that picture needs too.
"""

import argparse
import json
import os
import struct
import subprocess
import tempfile
import time

from PIL import Image

BACKGROUNDS = "/usr/share/backgrounds/mate"


def sized(image, width, height):
    return image.resize((width, height), Image.Resampling.BILINEAR)


def bmp(path, header, table, data):
    offset = 14 + len(header) + len(table)
    with open(path, "wb") as file:
        file.write(b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + header +
                   table + data)


def info_header(width, height, bits, compression, data_bytes, colours=0, size=40):
    return struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, data_bytes,
                       3780, 3780, colours, 0)


def write_top_down(path, image):
    width, height = image.size
    raw = image.tobytes("raw", "BGR")
    row = width * 3
    padding = b"\0" * ((4 - row % 4) % 4)
    data = b"".join(raw[y * row:(y + 1) * row] + padding for y in range(height))
    bmp(path, info_header(width, -height, 24, 0, len(data)), b"", data)


def write_32_bit(path, image, alpha_mask):
    width, height = image.size
    raw = image.convert("RGBA").tobytes("raw", "BGRA")
    row = width * 4
    data = b"".join(raw[(height - 1 - y) * row:(height - y) * row] for y in range(height))
    if alpha_mask:
        header = info_header(width, height, 32, 3, len(data), size=108)
        header += struct.pack("<IIII", 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b"sRGB" + b"\0" * 48
    else:
        header = info_header(width, height, 32, 0, len(data))
    bmp(path, header, b"", data)


def write_rle8(path, image):
    indexed = image.quantize(256)
    width, height = indexed.size
    palette = (indexed.getpalette()[:768] + [0] * 768)[:768]
    pixels = indexed.tobytes()
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = pixels[y * width:(y + 1) * width]
        x = 0
        while x < width:
            run = 1
            while x + run < width and run < 255 and row[x + run] == row[x]:
                run += 1
            data += bytes((run, row[x]))
            x += run
        data += b"\0\0"
    data += b"\0\1"
    table = b"".join(bytes((palette[3 * i + 2], palette[3 * i + 1], palette[3 * i], 0))
                     for i in range(256))
    bmp(path, info_header(width, height, 8, 1, len(data), 256), table, bytes(data))


def write_pictures(work):
    photo = Image.open(os.path.join(BACKGROUNDS, "nature/Garden.jpg")).convert("RGB")
    elephants = Image.open(os.path.join(BACKGROUNDS, "abstract/Elephants_5640x3172.jpg"))
    render = Image.open(os.path.join(BACKGROUNDS, "abstract/Silk.png")).convert("RGB")
    kinds = {}

    def path(stem):
        return os.path.join(work, stem + "-24.bmp")

    def plain(stem, image):
        image.save(path(stem), format="BMP")
        kinds[stem] = image.size

    for width, height in ((16, 16), (48, 48), (256, 256), (1024, 768), (4000, 3000)):
        plain(f"kind-24-{width}", sized(photo, width, height))
    plain("kind-24-5640", elephants.convert("RGB"))
    plain("kind-24-8192", sized(photo, 8192, 8192))
    plain("kind-24-render-4096", sized(render, 4096, 2304))
    for width, height in ((48, 48), (4000, 3000)):
        picture = sized(photo, width, height)
        write_top_down(path(f"kind-24-topdown-{width}"), picture)
        write_32_bit(path(f"kind-32-{width}"), picture, False)
        write_32_bit(path(f"kind-32-alphamask-{width}"), picture, True)
        plain(f"kind-8-palette-{width}", picture.quantize(256))
        for stem in (f"kind-24-topdown-{width}", f"kind-32-{width}", f"kind-32-alphamask-{width}"):
            kinds[stem] = picture.size
    plain("kind-1-palette-4000", sized(render, 4000, 3000).convert("1"))
    for width, height in ((1024, 768), (4000, 3000)):
        write_rle8(path(f"kind-8-rle-{width}"), sized(render, width, height))
        kinds[f"kind-8-rle-{width}"] = (width, height)
    return kinds


def pillow_read(name):
    image = Image.open(name)
    image.load()
    return image


def best_pillow(work, seconds=0.2):
    best = float("inf")
    end = time.perf_counter() + seconds
    runs = 0
    while runs < 3 or time.perf_counter() < end:
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
        runs += 1
    return best


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)
    kinds = write_pictures(options.work)
    ours, pillow, pillow_rgba = {}, {}, {}
    for _ in range(options.rounds):
        with tempfile.NamedTemporaryFile(suffix=".json") as out:
            subprocess.run([os.path.join(options.build, "bench", "picnote_bench"),
                            f"--pictures={options.work}", "--sizes=", "--real=" + ",".join(kinds),
                            "--benchmark_filter=^new/", "--benchmark_min_time=0.2",
                            f"--benchmark_out={out.name}", "--benchmark_out_format=json"],
                           check=True, stdout=subprocess.DEVNULL)
            with open(out.name) as file:
                for entry in json.load(file)["benchmarks"]:
                    stem = entry["run_name"].split("/")[1]
                    ours[stem] = min(ours.get(stem, float("inf")), entry["real_time"] / 1e3)
        for stem in kinds:
            name = os.path.join(options.work, stem + "-24.bmp")
            pillow[stem] = min(pillow.get(stem, float("inf")),
                               best_pillow(lambda: pillow_read(name)))
            pillow_rgba[stem] = min(pillow_rgba.get(stem, float("inf")),
                                    best_pillow(lambda: pillow_read(name).convert("RGBA")))
    print(f"{os.sched_getaffinity(0).__len__()} processors")
    print(f"{'picture':<28}{'size':>12}{'ours ms':>10}{'Pillow ms':>11}{'Pillow RGBA':>13}"
          f"{'ratio':>8}{'RGBA ratio':>12}")
    for stem, (width, height) in kinds.items():
        print(f"{stem:<28}{f'{width}x{height}':>12}{ours[stem] * 1e3:10.3f}"
              f"{pillow[stem] * 1e3:11.3f}{pillow_rgba[stem] * 1e3:13.3f}"
              f"{ours[stem] / pillow[stem]:8.3f}{ours[stem] / pillow_rgba[stem]:12.3f}")


if __name__ == "__main__":
    main()

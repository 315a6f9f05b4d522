#!/usr/bin/env python3
"""Times picnote's PNG encode and decode against Pillow's on sets of real pictures of every
size and kind, in one run, and prints for each set its totals, medians and worst pictures.

  picture_sets.py --build BUILD_DIR --work WORK_DIR [--sets icons-tango,...] [--count 120]
                  [--seed 19] [--repeats 3] [--min-seconds 0.05]

Sets: Debian's icon themes (tango-icon-theme, gnome-icon-theme), the tiles, flags and units
of freeciv-data, the sprites of pingus-data, screenshots taken here under Xvfb (xterm with
text, xclock, picnote's own window with its picture, and the whole screen, at five screen
sizes), the wallpapers of mate-backgrounds and two large flat drawings (8192 x 8192 and
16384 x 16384) written by Pillow. --count pictures of a set are picked by a random
generator of the fixed --seed, so that a run can be repeated.

Each picture's PNG is wrapped in a data file and loaded by LoadDataFile; then, in memory,
our encoder writes the picture and our decoder reads that PNG back ("own") and the
original file ("foreign"), beside Pillow encoding the same RGBA pixels into memory and
decoding both files from memory (Image.open + load, as compare.py times Pillow). Every
time is the best of at least --repeats runs and of as many as fill --min-seconds, for
both sides alike. The data file's save and load (lock, temporary file, sync, rename) are
shown beside them as absolute times.
"""

import argparse
import io
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageDraw

# The large flat drawings are far past Pillow's guard against decompression bombs.
Image.MAX_IMAGE_PIXELS = None

PACKAGE_SETS = {
    "icons-tango": "tango-icon-theme",
    "icons-gnome": "gnome-icon-theme",
    "freeciv": "freeciv-data",
    "pingus": "pingus-data",
}
ALL_SETS = ("icons-tango", "icons-gnome", "freeciv", "pingus", "screenshots", "wallpapers",
            "large-flat")
WALLPAPERS = "/usr/share/backgrounds/mate"
SCREEN_SIZES = ((800, 600), (1024, 768), (1366, 768), (1920, 1080), (2560, 1440))

# Targets, ours / Pillow: (job, limit on the set's total, limit on any one picture).
TIME_TARGETS = (("encode", 0.5, 1.0), ("decode own", 0.5, 1.0), ("decode foreign", None, 1.0))
BYTES_TOTAL_LIMIT = 1.00
BYTES_EACH_RATIO, BYTES_EACH_SLACK = 1.02, 16  # whichever allows more


def best_time(work, repeats, min_seconds):
    best, total, runs = float("inf"), 0.0, 0
    while runs < repeats or (total < min_seconds and runs < 10000):
        start = time.perf_counter()
        work()
        took = time.perf_counter() - start
        best, total, runs = min(best, took), total + took, runs + 1
    return best


def decode(data):
    image = Image.open(io.BytesIO(data))
    image.load()
    return image


def encode(picture):
    out = io.BytesIO()
    picture.save(out, format="PNG")
    return out.getvalue()


def package_pngs(package):
    listing = subprocess.run(["dpkg", "-L", package], capture_output=True, text=True, check=True)
    return sorted(name for name in listing.stdout.split()
                  if name.lower().endswith(".png") and os.path.isfile(name))


def pick(names, count, seed, set_name):
    chooser = random.Random(f"{seed}-{set_name}")
    return sorted(chooser.sample(names, min(count, len(names))))


# ---- pictures made here ----

def wait_for(predicate, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return False


def window_of(display, *search):
    result = subprocess.run(["xdotool", "search", "--onlyvisible"] + list(search),
                            capture_output=True, text=True, env=dict(os.environ, DISPLAY=display))
    ids = result.stdout.split()
    return ids[0] if ids else None


def take_screenshots(folder, build, readme):
    """Screenshots under Xvfb at each screen size: xterm with text, xclock, picnote's
    window after its new-picture command, and the whole screen."""
    os.makedirs(folder, exist_ok=True)
    shots = []
    picnote = os.path.abspath(os.path.join(build, "app", "picnote"))
    for width, height in SCREEN_SIZES:
        names = [os.path.join(folder, f"{what}-{width}x{height}.png")
                 for what in ("xterm", "xclock", "picnote", "screen")]
        if all(os.path.exists(name) for name in names):
            shots += names
            continue
        read, write = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                   f"{width}x{height}x24", "-nolisten", "tcp"],
                                  pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        display = ":" + os.read(read, 16).decode().strip()
        os.close(read)
        env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
        env.pop("WAYLAND_DISPLAY", None)
        wait_for(lambda: subprocess.run(["xdotool", "getdisplaygeometry"], env=env,
                                        capture_output=True).returncode == 0, 20)
        clients = []
        with tempfile.TemporaryDirectory() as workdir:
            shutil.copy(os.path.join(os.path.dirname(readme), "app", "bug.bmp"), workdir)
            try:
                clients.append(subprocess.Popen(
                    ["xterm", "-geometry", "96x40+0+0", "-e", "sh", "-c",
                     f"cat '{readme}'; ls -l /usr/bin | head -40; exec sleep 600"], env=env))
                clients.append(subprocess.Popen(
                    ["xclock", "-geometry", f"260x260+{width - 280}+20", "-update", "1"], env=env))
                clients.append(subprocess.Popen([picnote], cwd=workdir, env=env,
                                                stderr=subprocess.DEVNULL))
                windows = {}
                for what, search in (("xterm", ["--class", "xterm"]),
                                     ("xclock", ["--class", "xclock"]),
                                     ("picnote", ["--class", "picnote"])):
                    wait_for(lambda: window_of(display, *search) is not None, 20)
                    windows[what] = window_of(display, *search)
                if windows["picnote"]:
                    # The window starts with the focus on the new-picture button.
                    subprocess.run(["xdotool", "windowfocus", "--sync", windows["picnote"],
                                    "key", "Return"], env=env, check=False)
                time.sleep(1.5)
                for name, what in zip(names, ("xterm", "xclock", "picnote", "screen")):
                    window = "root" if what == "screen" else windows.get(what)
                    if window is None:
                        continue
                    subprocess.run(["import", "-display", display, "-window", window, name],
                                   check=True, env=env)
                    # Pillow's own PNG of the shot, RGBA, stands for a screenshot tool's.
                    Image.open(name).convert("RGBA").save(name)
                    shots.append(name)
            finally:
                for client in clients:
                    client.kill()
                    client.wait()
                server.kill()
                server.wait()
    return shots


def make_large_flat(folder):
    """Flat drawings that another program wrote: all transparent at 16384 x 16384, and
    8192 x 8192 of a few filled shapes on a plain ground."""
    os.makedirs(folder, exist_ok=True)
    made = []
    empty = os.path.join(folder, "transparent-16384.png")
    if not os.path.exists(empty):
        Image.new("RGBA", (16384, 16384), (0, 0, 0, 0)).save(empty)
    made.append(empty)
    shapes = os.path.join(folder, "shapes-8192.png")
    if not os.path.exists(shapes):
        picture = Image.new("RGBA", (8192, 8192), (240, 240, 232, 255))
        draw = ImageDraw.Draw(picture)
        chooser = random.Random(8192)
        for _ in range(60):
            x, y = chooser.randrange(8192), chooser.randrange(8192)
            size = chooser.randrange(200, 2000)
            colour = tuple(chooser.randrange(256) for _ in range(3)) + (255,)
            (draw.ellipse if chooser.random() < 0.5 else draw.rectangle)(
                (x, y, x + size, y + size), fill=colour)
        picture.save(shapes)
    made.append(shapes)
    empty8 = os.path.join(folder, "transparent-8192.png")
    if not os.path.exists(empty8):
        Image.new("RGBA", (8192, 8192), (0, 0, 0, 0)).save(empty8)
    made.append(empty8)
    return made


def wallpapers(folder):
    """mate-backgrounds' pictures as PNG files: its PNGs as they are, its JPEGs written by
    Pillow as RGB PNGs."""
    os.makedirs(folder, exist_ok=True)
    found = []
    for root, _, files in sorted(os.walk(WALLPAPERS)):
        for name in sorted(files):
            base, extension = os.path.splitext(name)
            source = os.path.join(root, name)
            if extension.lower() == ".png":
                found.append(source)
            elif extension.lower() in (".jpg", ".jpeg"):
                converted = os.path.join(folder, base + ".png")
                if not os.path.exists(converted):
                    Image.open(source).convert("RGB").save(converted)
                found.append(converted)
    return found


# ---- timing ----

def run_set(options, set_name, sources):
    folder = os.path.join(options.work, "sets", set_name)
    os.makedirs(folder, exist_ok=True)
    listing = os.path.join(folder, "list.txt")
    with open(listing, "w") as file:
        file.write("".join(source + "\n" for source in sources))
    print(f"Timing {set_name}: {len(sources)} pictures ...", flush=True)
    output = subprocess.run(
        [os.path.join(options.build, "bench", "picnote_bench_sets"), listing, folder,
         f"--repeats={options.repeats}", f"--min-seconds={options.min_seconds}"] +
        options.ours.split(),
        capture_output=True, text=True, check=True).stdout
    cache_name = os.path.join(folder, "pillow.json")
    cache = {}
    if options.reuse_pillow and os.path.exists(cache_name):
        with open(cache_name) as file:
            cache = json.load(file)
    rows = []
    for line in output.splitlines():
        row = json.loads(line)
        row["source"] = sources[row["index"]]
        row["name"] = os.path.basename(row["source"])
        if "error" in row:
            rows.append(row)
            continue
        stem = os.path.join(folder, str(row["index"]))
        with open(stem + ".bgra", "rb") as file:
            pixels = Image.frombytes("RGBA", (row["width"], row["height"]), file.read(), "raw",
                                     "BGRA")
        with open(stem + "-ours.png", "rb") as file:
            ours = file.read()
        with open(row["source"], "rb") as file:
            foreign = file.read()
        row["pillow_reads_ours"] = decode(ours).convert("RGBA").tobytes() == pixels.tobytes()
        earlier = cache.get(row["source"])
        if earlier and options.reuse_pillow:
            row.update(earlier)
        else:
            row["pillow_bytes"] = len(encode(pixels))
            row["pillow_encode"] = best_time(lambda: encode(pixels), options.repeats,
                                             options.min_seconds)
            row["pillow_decode_foreign"] = best_time(lambda: decode(foreign), options.repeats,
                                                     options.min_seconds)
        # Pillow's decode of our PNG changes with our PNG.
        row["pillow_decode_own"] = best_time(lambda: decode(ours), options.repeats,
                                             options.min_seconds)
        cache[row["source"]] = {key: row[key] for key in
                                ("pillow_bytes", "pillow_encode", "pillow_decode_foreign")}
        os.remove(stem + ".bgra")
        rows.append(row)
    with open(cache_name, "w") as file:
        json.dump(cache, file)
    return rows


# ---- report ----

JOBS = (("encode", "encode", "pillow_encode"), ("decode own", "decode_own", "pillow_decode_own"),
        ("decode foreign", "decode_foreign", "pillow_decode_foreign"))


def bytes_over(row):
    """How far a picture's bytes are over what the target allows (above 1: over)."""
    allowed = max(row["pillow_bytes"] * BYTES_EACH_RATIO, row["pillow_bytes"] + BYTES_EACH_SLACK)
    return row["png_bytes"] / allowed


def label(row):
    return f"{row['name']} {row['width']}x{row['height']}"


def report(set_name, rows, verdicts):
    good = [row for row in rows if "error" not in row]
    print()
    print(f"== {set_name}: {len(good)} pictures" +
          (f" ({len(rows) - len(good)} not read)" if len(rows) > len(good) else ""))
    if not good:
        return
    pixels = sorted(row["width"] * row["height"] for row in good)
    print(f"   pixels: {pixels[0]} to {pixels[-1]}, median {statistics.median(pixels):.0f}")
    for row in good:
        if not row["exact"] or not row["pillow_reads_ours"] or row["failed"]:
            verdicts.append((float("inf"), f"FAIL {set_name} {label(row)}: "
                             f"exact {row['exact']}, Pillow reads ours "
                             f"{row['pillow_reads_ours']}, failed {row['failed']}"))
    lines = []
    ours_total = sum(row["png_bytes"] for row in good)
    pillow_total = sum(row["pillow_bytes"] for row in good)
    lines.append(("bytes", f"{ours_total}", f"{pillow_total}", f"{ours_total / pillow_total:.3f}",
                  f"{statistics.median(row['png_bytes'] / row['pillow_bytes'] for row in good):.3f}",
                  f"{statistics.median(row['png_bytes'] for row in good):.0f}",
                  f"{statistics.median(row['pillow_bytes'] for row in good):.0f}"))
    for job, ours_key, pillow_key in JOBS:
        ours = sum(row[ours_key] for row in good)
        theirs = sum(row[pillow_key] for row in good)
        lines.append((job + " ms", f"{ours * 1e3:.2f}", f"{theirs * 1e3:.2f}", f"{ours / theirs:.3f}",
                      f"{statistics.median(row[ours_key] / row[pillow_key] for row in good):.3f}",
                      f"{statistics.median(row[ours_key] for row in good) * 1e3:.3f}",
                      f"{statistics.median(row[pillow_key] for row in good) * 1e3:.3f}"))
    for job, key in (("data file save ms", "save"), ("data file load ms", "load")):
        lines.append((job, f"{sum(row[key] for row in good) * 1e3:.2f}", "-", "-", "-",
                      f"{statistics.median(row[key] for row in good) * 1e3:.3f}", "-"))
    print_columns(("", "ours total", "Pillow total", "ratio", "median ratio", "ours median",
                   "Pillow median"), lines)

    # The three worst pictures of each target.
    worst_lines = []
    ranked = sorted(good, key=bytes_over, reverse=True)[:3]
    for row in ranked:
        worst_lines.append(("bytes", label(row), f"{row['png_bytes']} B",
                            f"{row['pillow_bytes']} B",
                            f"{row['png_bytes'] / row['pillow_bytes']:.3f}"))
    total_ratio = ours_total / pillow_total
    verdicts.append((total_ratio / BYTES_TOTAL_LIMIT,
                     f"{set_name} bytes total {total_ratio:.3f} (target <= {BYTES_TOTAL_LIMIT:.2f})"))
    verdicts.append((bytes_over(ranked[0]),
                     f"{set_name} bytes worst {label(ranked[0])}: {ranked[0]['png_bytes']} vs "
                     f"{ranked[0]['pillow_bytes']} B (target <= 2 % or 16 B over)"))
    for job, ours_key, pillow_key in JOBS:
        ranked = sorted(good, key=lambda row: row[ours_key] / row[pillow_key], reverse=True)[:3]
        for row in ranked:
            worst_lines.append((job, label(row), f"{row[ours_key] * 1e3:.3f} ms",
                                f"{row[pillow_key] * 1e3:.3f} ms",
                                f"{row[ours_key] / row[pillow_key]:.3f}"))
        target = next(target for target in TIME_TARGETS if target[0] == job)
        _, total_limit, each_limit = target
        if total_limit is not None:
            ratio = sum(row[ours_key] for row in good) / sum(row[pillow_key] for row in good)
            verdicts.append((ratio / total_limit, f"{set_name} {job} total {ratio:.3f} "
                                                  f"(target <= {total_limit:.2f})"))
        worst = ranked[0]
        ratio = worst[ours_key] / worst[pillow_key]
        verdicts.append((ratio / each_limit, f"{set_name} {job} worst {label(worst)}: {ratio:.3f} "
                                             f"(target <= {each_limit:.2f})"))
    print_columns(("worst", "picture", "ours", "Pillow", "ratio"), worst_lines)


def print_columns(header, lines):
    widths = [max([len(header[i])] + [len(line[i]) for line in lines]) for i in range(len(header))]
    print("   " + "  ".join(h.ljust(w) for h, w in zip(header, widths)))
    print("   " + "  ".join("-" * w for w in widths))
    for line in lines:
        print("   " + "  ".join(cell.ljust(w) for cell, w in zip(line, widths)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sets", default=",".join(ALL_SETS))
    parser.add_argument("--count", type=int, default=120)
    parser.add_argument("--seed", type=int, default=19)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--min-seconds", type=float, default=0.05)
    parser.add_argument("--json", help="also write every picture's figures to this file")
    parser.add_argument("--reuse-pillow", action="store_true",
                        help="take Pillow's encode and foreign decode from an earlier run, "
                             "to tune our side quickly")
    parser.add_argument("--ours", default="", help="more arguments for picnote_bench_sets")
    options = parser.parse_args()
    readme = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "README.md"))

    verdicts = []
    everything = {}
    print(f"{os.cpu_count()} processors (may run on {len(os.sched_getaffinity(0))}); load "
          f"average at the start {os.getloadavg()[0]:.1f}", flush=True)
    for set_name in [name for name in options.sets.split(",") if name]:
        if set_name in PACKAGE_SETS:
            sources = pick(package_pngs(PACKAGE_SETS[set_name]), options.count, options.seed,
                           set_name)
        elif set_name == "screenshots":
            sources = take_screenshots(os.path.join(options.work, "screenshots"), options.build,
                                       readme)
        elif set_name == "wallpapers":
            sources = wallpapers(os.path.join(options.work, "wallpapers"))
        elif set_name == "large-flat":
            sources = make_large_flat(os.path.join(options.work, "large-flat"))
        else:
            sys.exit(f"unknown set {set_name}")
        rows = run_set(options, set_name, sources)
        everything[set_name] = rows
        report(set_name, rows, verdicts)
    if options.json:
        with open(options.json, "w") as file:
            json.dump(everything, file, indent=1)

    print()
    for over, text in sorted(verdicts, key=lambda verdict: verdict[0]):
        print(" ", "pass" if over <= 1 else "FAIL", text)
    failed = sum(1 for over, _ in verdicts if over > 1)
    worst = max(verdicts, default=(0, "no targets measured"))
    print(f"worst: {worst[1]}; {len(verdicts) - failed} of {len(verdicts)} targets pass")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Times the work behind picnote's commands against Pillow and ImageMagick on the same
pictures, in one run, and prints a table of times, bytes, peak memory and ratios.

The last line printed is a one-line summary of the worst ratio against its target.

  compare.py --build BUILD_DIR --work WORK_DIR [--sizes 1024,4096] [--repeats 3]
             [--real /usr/share/backgrounds/mate | --real none]

BUILD_DIR holds bench/picnote_bench, bench/picnote_bench_make and bench/picnote_bench_job.
Every time is the best of --repeats runs (the usual estimate of a job's cost on a busy
machine). Our times come from Google Benchmark, Pillow's from this process, ImageMagick's
from one `convert` process per run (so they include its start-up, some 10 to 30 ms).
"""

import argparse
import io
import json
import os
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image, ImageChops

KINDS = ("photo", "drawing")
NOTE_BLOCK_BYTES = 4 + 16 + 4  # both length fields and the text block of the note
TARGET_SIZE = 4096
# The memory driver's jobs and the table rows whose work they run once, in a new process.
COLD_JOBS = {"new": "new 32-bit", "save": "save", "load": "load ours", "display": "display"}
MIB = 1024 * 1024

# Real pictures: the camera photographs of Debian's mate-backgrounds; every other picture
# there is artwork (renders, flat drawings). The two smaller copies of Elephants are left
# out: the largest one stands for them.
REAL_PHOTOS = {"Elephants_5640x3172", "TwoWings", "LadyBird", "YellowFlower", "Garden", "Aqua",
               "Storm", "RainDrops", "Dune", "Blinds", "Wood", "FreshFlower", "GreenMeadow"}
REAL_SKIPPED = {"Elephants", "Elephants_3840x2160"}
# Targets on real pictures: (job, kind) -> time ratio limit; bytes must not exceed Pillow's.
REAL_TIME_TARGETS = {("save", "photo"): 0.10, ("save", "artwork"): 1 / 3,
                     ("load ours", "photo"): 0.3, ("load ours", "artwork"): 0.3,
                     ("load pillow's", "photo"): 1.0, ("load pillow's", "artwork"): 1.0}
REAL_BYTES_LIMIT = 1.00

# Targets on the 4096 x 4096 pictures: job -> (time ratio limit, bytes ratio limit).
TIME_TARGETS = {
    "save photo": (0.10, 1.05),
    "save drawing": (1 / 3, 1.05),
    "load ours": (0.8, None),
    "load pillow's": (0.8, None),
    "new 32-bit": (0.5, None),
    "new 32-bit masks": (0.5, None),
    "new 24-bit": (0.5, None),
    "display": (0.5, None),
}


def best_time(work, repeats):
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        best = min(best, time.perf_counter() - start)
    return best


def open_load(name):
    """A picture opened and decoded by Pillow."""
    image = Image.open(name)
    image.load()
    return image


def run_timed(command):
    """Runs a command; returns (seconds, stdout)."""
    start = time.perf_counter()
    result = subprocess.run(command, capture_output=True)
    seconds = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} failed: {result.stderr.decode(errors='replace')}")
    return seconds, result.stdout.decode()


def run_peak(command):
    """Runs a command under /usr/bin/time; returns (peak resident KiB, stdout).

    A child started straight from this process would report this process's size as its
    own peak (Linux keeps the larger peak across exec), hence the separate process."""
    with tempfile.NamedTemporaryFile("r") as report:
        _, stdout = run_timed(["/usr/bin/time", "-f", "%M", "-o", report.name] + command)
        return int(report.read().split()[-1]), stdout


def png_block(data_file):
    """The picture block of a data file."""
    with open(data_file, "rb") as file:
        content = file.read()
    (text_length,) = struct.unpack_from("<i", content, 0)
    (picture_length,) = struct.unpack_from("<i", content, 4 + text_length)
    start = 8 + text_length
    return content[start:start + picture_length]


def write_data_file(data_file, png_bytes):
    """A data file holding the benchmark's note and the given PNG."""
    text_block = b"\xff\xfe" + "テントウ虫\r\n".encode("utf-16-le")
    with open(data_file, "wb") as file:
        file.write(struct.pack("<i", len(text_block)) + text_block)
        file.write(struct.pack("<i", len(png_bytes)) + png_bytes)


def imported_rgba(image):
    """The picture the new-image command makes of an RGB image: pure black becomes
    transparent, every other pixel opaque."""
    rgb = image.convert("RGB")
    red, green, blue = rgb.split()
    alpha = ImageChops.lighter(ImageChops.lighter(red, green), blue).point(
        lambda value: 0 if value == 0 else 255)
    rgba = rgb.copy()
    rgba.putalpha(alpha)
    return rgba


class Comparison:
    def __init__(self, options):
        self.build = options.build
        self.work = options.work
        self.sizes = [int(size) for size in options.sizes.split(",") if size]
        self.repeats = options.repeats
        self.convert = options.convert
        self.ours = {}  # (job, stem) -> seconds
        self.ours_bytes = {}  # stem -> PNG bytes
        self.pillow = {}
        self.pillow_bytes = {}
        self.magick = {}
        self.magick_bytes = {}
        self.memory = {}  # (job, stem) -> dict of ours / pillow / magick MiB
        self.cold = {}  # (job, stem) -> seconds of one run in a fresh process
        self.pillow_cold = {}
        self.real = []  # (stem, kind, width, height) of the real pictures
        self.real_folder = None if options.real == "none" else options.real
        self.real_memory = {}  # (job, stem) -> dict of ours / picture / png MiB
        self.notes = [f"{os.cpu_count()} processors; load average at the start "
                      f"{os.getloadavg()[0]:.1f} (other work on the machine skews every column)"]

    def path(self, stem, suffix):
        return os.path.join(self.work, stem + suffix)

    def stems(self):
        return [f"{kind}-{size}" for size in self.sizes for kind in KINDS]

    def binary(self, name):
        return os.path.join(self.build, "bench", name)

    # ---- inputs ----

    def make_pictures(self):
        if not self.sizes:
            return
        print("Making the test pictures ...", flush=True)
        subprocess.run([self.binary("picnote_bench_make"), self.work] + [str(s) for s in self.sizes],
                       check=True)
        for stem in self.stems():
            image = Image.open(self.path(stem, "-32a.bmp"))
            image.load()
            with open(self.path(stem, ".rgba"), "rb") as file:
                expected = file.read()
            if image.mode != "RGBA" or image.tobytes() != expected:
                raise RuntimeError(f"Pillow does not read {stem}-32a.bmp with its alpha")
            ours = Image.open(io.BytesIO(png_block(self.path(stem, ".dat"))))
            ours.load()
            exact = ours.convert("RGBA").tobytes() == expected
            self.notes.append(f"{stem}: our PNG ({ours.mode}) decodes to the imported pixels "
                              f"{'exactly' if exact else 'WITH DIFFERENCES'}")
            with open(self.path(stem, "-ours.png"), "wb") as file:
                file.write(png_block(self.path(stem, ".dat")))

    # ---- Pillow ----

    def time_pillow_png(self, stem, picture):
        """Pillow's PNG save of the picture (its time and bytes, and a data file holding
        it), then its decode of our PNG and of its own."""
        out = self.path(stem, "-pillow.png")
        self.pillow[("save", stem)] = best_time(lambda: picture.save(out, format="PNG"),
                                               self.repeats)
        self.pillow_bytes[stem] = os.path.getsize(out)
        with open(out, "rb") as file:
            write_data_file(self.path(stem, "-pillow.dat"), file.read())
        self.pillow[("load ours", stem)] = best_time(
            lambda: open_load(self.path(stem, "-ours.png")), self.repeats)
        self.pillow[("load pillow's", stem)] = best_time(lambda: open_load(out), self.repeats)

    def time_pillow(self):
        print("Timing Pillow ...", flush=True)
        white = Image.new("RGBA", (200, 200), (255, 255, 255, 255))
        for stem in self.stems():
            self.pillow[("new 32-bit", stem)] = best_time(
                lambda: open_load(self.path(stem, "-32a.bmp")), self.repeats)
            self.pillow[("new 32-bit masks", stem)] = self.pillow[("new 32-bit", stem)]
            self.pillow[("new 24-bit", stem)] = best_time(
                lambda: open_load(self.path(stem, "-24.bmp")), self.repeats)

            picture = open_load(self.path(stem, "-32a.bmp"))
            self.time_pillow_png(stem, picture)

            def display():
                return Image.alpha_composite(
                    white, picture.resize((200, 200), Image.Resampling.BOX))

            self.pillow[("display", stem)] = best_time(display, self.repeats)
            display().save(self.path(stem, "-pillow-display.png"))

    # ---- ours ----

    def time_ours(self):
        print("Timing picnote (Google Benchmark) ...", flush=True)
        out = os.path.join(self.work, "picnote-bench.json")
        subprocess.run([self.binary("picnote_bench"), f"--pictures={self.work}",
                        "--sizes=" + ",".join(str(s) for s in self.sizes),
                        "--real=" + ",".join(stem for stem, _, _, _ in self.real),
                        f"--benchmark_repetitions={self.repeats}",
                        f"--benchmark_out={out}", "--benchmark_out_format=json"], check=True)
        with open(out) as file:
            report = json.load(file)
        names = {"bmp32": "new 32-bit", "bmp32a": "new 32-bit masks", "bmp24": "new 24-bit",
                 "ours": "load ours", "pillow": "load pillow's"}
        for entry in report["benchmarks"]:
            if entry.get("run_type") != "iteration" or entry.get("error_occurred"):
                if entry.get("error_occurred"):
                    self.notes.append(f"{entry['name']}: {entry.get('error_message')}")
                continue
            # Options such as min_time:0.300 and real_time are appended to the name.
            parts = [part for part in entry["run_name"].split("/")
                     if ":" not in part and part != "real_time"]
            job = parts[0] if len(parts) == 2 else names[parts[2]]
            stem = parts[1]
            seconds = entry["real_time"] * {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1}[
                entry["time_unit"]]
            key = (job, stem)
            self.ours[key] = min(self.ours.get(key, float("inf")), seconds)
            if job == "save":
                self.ours_bytes[stem] = int(entry["png_bytes"])

    # ---- ImageMagick ----

    def time_magick(self):
        if not self.convert:
            self.notes.append("ImageMagick's convert not found: its column is empty")
            return
        print("Timing ImageMagick ...", flush=True)
        for stem in self.stems():
            jobs = {
                "new 32-bit": [self.path(stem, "-32a.bmp"), "null:"],
                "new 24-bit": [self.path(stem, "-24.bmp"), "null:"],
                "save": [self.path(stem, "-32a.bmp"), self.path(stem, "-magick.png")],
                "load ours": [self.path(stem, "-ours.png"), "null:"],
                "load pillow's": [self.path(stem, "-pillow.png"), "null:"],
                "display": [self.path(stem, "-ours.png"), "-filter", "Box", "-resize", "200x200!",
                            "-background", "white", "-flatten",
                            self.path(stem, "-magick-display.png")],
            }
            for job, arguments in jobs.items():
                self.magick[(job, stem)] = min(
                    run_timed([self.convert] + arguments)[0] for _ in range(self.repeats))
            self.magick[("new 32-bit masks", stem)] = self.magick[("new 32-bit", stem)]
            self.magick_bytes[stem] = os.path.getsize(self.path(stem, "-magick.png"))

    # ---- memory ----

    def measure_memory(self):
        print("Measuring peak memory (one process per job) ...", flush=True)
        python_base = run_peak([sys.executable, "-c", "import PIL.Image"])[0]
        for stem in self.stems():
            bmp = repr(self.path(stem, "-32a.bmp"))
            png = repr(self.path(stem, "-ours.png"))
            # Our arguments; Pillow's set-up and timed work; ImageMagick's arguments.
            jobs = {
                "new": ([self.path(stem, "-32.bmp")],
                        "", f"i = Image.open({bmp}); i.load()",
                        [self.path(stem, "-32a.bmp"), "null:"]),
                "save": ([self.path(stem, "-32.bmp"), self.path(stem, "-memory.dat")],
                         f"i = Image.open({bmp}); i.load()",
                         f"i.save({self.path(stem, '-memory.png')!r}, format='PNG')",
                         [self.path(stem, "-32a.bmp"), self.path(stem, "-memory.png")]),
                "load": ([self.path(stem, ".dat")],
                         "", f"i = Image.open({png}); i.load()",
                         [self.path(stem, "-ours.png"), "null:"]),
                "display": ([self.path(stem, ".dat"), self.path(stem, "-display.bgrx")],
                            f"i = Image.open({png}); i.load()",
                            "Image.alpha_composite(Image.new('RGBA', (200, 200), 'white'), "
                            "i.resize((200, 200), Image.Resampling.BOX))",
                            [self.path(stem, "-ours.png"), "-filter", "Box", "-resize",
                             "200x200!", "-background", "white", "-flatten", "null:"]),
            }
            for job, (our_arguments, pillow_setup, pillow_work, magick_arguments) in jobs.items():
                our_process_kib, output = run_peak(
                    [self.binary("picnote_bench_job"), job] + our_arguments)
                result = json.loads(output)
                self.cold[(COLD_JOBS[job], stem)] = result["seconds"]
                if not result["peak_reset"]:
                    self.notes.append(f"memory {job} {stem}: the peak could not be reset; "
                                      "the process peak is shown")
                    result["work_kib"] = our_process_kib - result["base_kib"]
                row = {"ours": result["work_kib"] / 1024,
                       "picture": result["picture_bytes"] / MIB,
                       "png": max(result["png_bytes"], 0) / MIB}
                pillow_kib, pillow_output = run_peak([sys.executable, "-c", "\n".join([
                    "import time", "from PIL import Image", pillow_setup,
                    "start = time.perf_counter()", pillow_work,
                    "print(time.perf_counter() - start)"])])
                row["pillow"] = (pillow_kib - python_base) / 1024
                self.pillow_cold[(COLD_JOBS[job], stem)] = float(pillow_output.split()[-1])
                if self.convert:
                    row["magick"] = run_peak([self.convert] + magick_arguments)[0] / 1024
                self.memory[(job, stem)] = row
            self.check_display(stem)

    def check_display(self, stem):
        with open(self.path(stem, "-display.bgrx"), "rb") as file:
            ours = file.read()
        theirs = Image.open(self.path(stem, "-pillow-display.png")).convert("RGB").tobytes()
        if len(ours) != 200 * 200 * 4:
            self.notes.append(f"{stem}: our display surface is not 200 x 200")
            return
        differences = [abs(ours[4 * i + 2 - c] - theirs[3 * i + c])
                       for i in range(200 * 200) for c in range(3)]
        self.notes.append(
            f"{stem}: display vs Pillow's resize(BOX) over white: mean |difference| "
            f"{sum(differences) / len(differences):.2f}, max {max(differences)} (of 255)")


    # ---- real pictures ----

    def make_real_pictures(self):
        """Converts each real picture into the 24-bit BMP that the new-image command reads
        and saves our data file from it."""
        if not self.real_folder:
            return
        if not os.path.isdir(self.real_folder):
            self.notes.append(f"{self.real_folder} not found: no real pictures")
            return
        print("Converting the real pictures ...", flush=True)
        for root, _, files in sorted(os.walk(self.real_folder)):
            for name in sorted(files):
                base, extension = os.path.splitext(name)
                if extension.lower() not in (".jpg", ".jpeg", ".png") or base in REAL_SKIPPED:
                    continue
                stem = "real-" + base
                image = Image.open(os.path.join(root, name)).convert("RGB")
                image.save(self.path(stem, "-24.bmp"), format="BMP")
                subprocess.run([self.binary("picnote_bench_job"), "save",
                                self.path(stem, "-24.bmp"), self.path(stem, ".dat")],
                               check=True, capture_output=True)
                ours = png_block(self.path(stem, ".dat"))
                with open(self.path(stem, "-ours.png"), "wb") as file:
                    file.write(ours)
                decoded = Image.open(io.BytesIO(ours))
                decoded.load()
                if decoded.convert("RGBA").tobytes() != imported_rgba(image).tobytes():
                    self.notes.append(f"{stem}: our PNG does NOT decode to the imported pixels")
                kind = "photo" if base in REAL_PHOTOS else "artwork"
                self.real.append((stem, kind, image.width, image.height))

    def time_pillow_real(self):
        if not self.real:
            return
        print("Timing Pillow on the real pictures ...", flush=True)
        white = Image.new("RGBA", (200, 200), (255, 255, 255, 255))
        for stem, _, _, _ in self.real:
            bmp = self.path(stem, "-24.bmp")
            self.pillow[("new 24-bit", stem)] = best_time(lambda: open_load(bmp), self.repeats)
            picture = imported_rgba(open_load(bmp))
            self.time_pillow_png(stem, picture)
            self.pillow[("display", stem)] = best_time(
                lambda: Image.alpha_composite(
                    white, picture.resize((200, 200), Image.Resampling.BOX)), self.repeats)

    def measure_memory_real(self):
        if not self.real:
            return
        print("Measuring peak memory on the real pictures ...", flush=True)
        for stem, _, _, _ in self.real:
            jobs = {"save": [self.path(stem, "-24.bmp"), self.path(stem, "-memory.dat")],
                    "load": [self.path(stem, ".dat")]}
            for job, arguments in jobs.items():
                our_process_kib, output = run_peak([self.binary("picnote_bench_job"), job] +
                                                   arguments)
                result = json.loads(output)
                if not result["peak_reset"]:
                    result["work_kib"] = our_process_kib - result["base_kib"]
                png_bytes = (result["png_bytes"] if job == "save"
                             else len(png_block(self.path(stem, ".dat"))))
                self.real_memory[(job, stem)] = {"ours": result["work_kib"] / 1024,
                                                 "picture": result["picture_bytes"] / MIB,
                                                 "png": max(png_bytes, 0) / MIB}

    def real_lines_and_verdicts(self):
        header = ("picture", "kind", "Mpx", "new t", "save ms", "Pillow ms", "save t",
                  "bytes", "Pillow bytes", "save b", "load ours t", "load Pillow's t",
                  "display t", "save MiB", "load MiB")
        lines, verdicts = [], []

        def ratio(job, stem):
            ours = self.ours.get((job, stem))
            pillow = self.pillow.get((job, stem))
            return ours / pillow if ours is not None and pillow else None

        for stem, kind, width, height in self.real:
            name = stem[len("real-"):]
            our_bytes = self.ours_bytes.get(stem)
            pillow_bytes = self.pillow_bytes.get(stem)
            bytes_ratio = our_bytes / pillow_bytes if our_bytes and pillow_bytes else None
            memory = {}
            for job in ("save", "load"):
                row = self.real_memory.get((job, stem))
                if row is None:
                    memory[job] = "-"
                    continue
                limit = row["picture"] + row["png"] + 32
                memory[job] = f"{row['ours']:.0f}/{limit:.0f}"
                verdicts.append((row["ours"] / limit,
                                 f"peak memory {job} {name}: {row['ours']:.0f} MiB "
                                 f"(target <= {limit:.0f})"))
            lines.append((name, kind, f"{width * height / 1e6:.1f}",
                          fmt_ratio(ratio("new 24-bit", stem)), fmt_ms(self.ours.get(("save", stem))),
                          fmt_ms(self.pillow.get(("save", stem))), fmt_ratio(ratio("save", stem)),
                          fmt_int(our_bytes), fmt_int(pillow_bytes), fmt_ratio(bytes_ratio),
                          fmt_ratio(ratio("load ours", stem)),
                          fmt_ratio(ratio("load pillow's", stem)),
                          fmt_ratio(ratio("display", stem)), memory["save"], memory["load"]))
            for (job, target_kind), limit in REAL_TIME_TARGETS.items():
                if target_kind != kind:
                    continue
                time_ratio = ratio(job, stem)
                if time_ratio is None:
                    verdicts.append((float("inf"), f"{job} {name}: not measured"))
                    continue
                over = time_ratio / limit
                text = f"{job} {name} ({kind}): time {time_ratio:.3f} (target <= {limit:.2f})"
                if job == "save":
                    over = max(over, (bytes_ratio or 99) / REAL_BYTES_LIMIT)
                    text += (f", bytes {bytes_ratio:.3f} (target <= {REAL_BYTES_LIMIT:.2f})"
                             if bytes_ratio else ", bytes not measured")
                verdicts.append((over, text))
        return header, lines, verdicts

    # ---- table ----

    def rows(self):
        for stem in self.stems():
            kind, size = stem.split("-")
            for job in ("new 32-bit", "new 32-bit masks", "new 24-bit", "save", "load ours",
                        "load pillow's", "display"):
                if (job, stem) not in self.pillow:
                    continue
                yield job, kind, int(size), stem

    def print_table(self):
        header = ("job", "size", "kind", "ours ms", "Pillow ms", "IM ms", "our bytes",
                  "Pillow bytes", "t ratio", "b ratio", "target", "result", "ours cold",
                  "Pillow cold", "cold ratio")
        lines = []
        verdicts = []  # (how far over its limit, text)
        for job, kind, size, stem in self.rows():
            ours = self.ours.get((job, stem))
            pillow = self.pillow[(job, stem)]
            magick = self.magick.get((job, stem))
            time_ratio = ours / pillow if ours is not None else None
            our_bytes = pillow_bytes = bytes_ratio = None
            if job == "save":
                our_bytes = self.ours_bytes.get(stem)
                pillow_bytes = self.pillow_bytes[stem]
                bytes_ratio = our_bytes / pillow_bytes if our_bytes else None
            target_key = f"save {kind}" if job == "save" else job
            target, result = "-", ""
            if size == TARGET_SIZE and target_key in TIME_TARGETS:
                time_limit, bytes_limit = TIME_TARGETS[target_key]
                target = f"t<={time_limit:.2f}" + (f" b<={bytes_limit:.2f}" if bytes_limit else "")
                if time_ratio is None:
                    result = "n/a"
                    verdicts.append((float("inf"), f"{job} {stem}: not measured"))
                else:
                    passed = time_ratio <= time_limit and (
                        bytes_limit is None or (bytes_ratio or 99) <= bytes_limit)
                    result = "pass" if passed else "FAIL"
                    over = max(time_ratio / time_limit,
                               (bytes_ratio or 99) / bytes_limit if bytes_limit else 0)
                    verdicts.append((over, f"{job} {stem}: ours/Pillow time {time_ratio:.3f} "
                                           f"(target <= {time_limit:.2f})" +
                                     (f", bytes {bytes_ratio:.3f}" if bytes_ratio else "") +
                                     (" pass" if passed else " FAIL")))
            our_cold = self.cold.get((job, stem))
            pillow_cold = self.pillow_cold.get((job, stem))
            lines.append((job, str(size), kind, fmt_ms(ours), fmt_ms(pillow), fmt_ms(magick),
                          fmt_int(our_bytes), fmt_int(pillow_bytes), fmt_ratio(time_ratio),
                          fmt_ratio(bytes_ratio), target, result, fmt_ms(our_cold),
                          fmt_ms(pillow_cold),
                          fmt_ratio(our_cold / pillow_cold if our_cold and pillow_cold else None)))
        for (job, stem), row in self.memory.items():
            kind, size = stem.split("-")
            target, result = "-", ""
            if job == "save" and int(size) == TARGET_SIZE:
                limit = row["picture"] + row["png"] + 32
                target = f"<={limit:.0f} MiB"
                passed = row["ours"] <= limit
                result = "pass" if passed else "FAIL"
                verdicts.append((row["ours"] / limit,
                                 f"peak memory save {stem}: {row['ours']:.0f} MiB "
                                 f"(target <= {limit:.0f})" + (" pass" if passed else " FAIL")))
            lines.append((f"peak MiB {job}", size, kind, f"{row['ours']:.0f}",
                          f"{row['pillow']:.0f}",
                          f"{row['magick']:.0f}" if "magick" in row else "-", "", "",
                          fmt_ratio(row["ours"] / row["pillow"] if row["pillow"] > 0 else None),
                          "", target, result, "", "", ""))

        print_columns(header, lines)
        if self.real:
            real_header, real_lines, real_verdicts = self.real_lines_and_verdicts()
            print()
            print("Real pictures (ratios ours / Pillow; memory: our peak / picture + PNG + 32 MiB):")
            print_columns(real_header, real_lines)
            verdicts += [(over, ("pass " if over <= 1 else "FAIL ") + text)
                         for over, text in real_verdicts]
        print()
        print("Times: best of", self.repeats, "runs in one process (targets judge these); 'cold' is")
        print("one run in a new process, as the first command of a session is. t ratio: ours /")
        print("Pillow, best times; cold ratio: the same for the cold runs. Pillow's save is timed on")
        print("a loaded picture; its 'new' reads the 32-bit file with an alpha mask (RGBA) and the")
        print("24-bit file as RGB. Peak memory: ours is the command's work (held picture included),")
        print("Pillow's its process less the interpreter, ImageMagick's its whole process.")
        for note in self.notes:
            print("note:", note)
        failed = [text for over, text in verdicts if over > 1]
        worst = max(verdicts, default=(0, "no targets measured"))
        print()
        # Worst last.
        for _, text in sorted(verdicts, key=lambda verdict: verdict[0]):
            print(" ", text)
        standing = (f", {worst[0]:.1f}x its limit" if worst[0] > 1 else
                    f", {worst[0]:.2f} of its limit") if verdicts else ""
        print(f"worst: {worst[1]}{standing}; {len(verdicts) - len(failed)} of {len(verdicts)} "
              "targets pass")


def print_columns(header, lines):
    widths = [max([len(header[i])] + [len(line[i]) for line in lines]) for i in range(len(header))]
    print()
    print("  ".join(h.ljust(w) for h, w in zip(header, widths)))
    print("  ".join("-" * w for w in widths))
    for line in lines:
        print("  ".join(cell.ljust(w) for cell, w in zip(line, widths)))


def fmt_ms(seconds):
    return "-" if seconds is None else f"{seconds * 1000:.1f}"


def fmt_int(value):
    return "-" if value is None else str(value)


def fmt_ratio(value):
    return "-" if value is None else f"{value:.3f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--sizes", default="1024,4096")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--convert", default="/usr/bin/convert" if os.path.exists(
        "/usr/bin/convert") else None)
    parser.add_argument("--skip-make", action="store_true", help="reuse the pictures in --work")
    parser.add_argument("--real", default="/usr/share/backgrounds/mate",
                        help="folder of real pictures (mate-backgrounds), or none")
    options = parser.parse_args()
    os.makedirs(options.work, exist_ok=True)

    comparison = Comparison(options)
    if not options.skip_make:
        comparison.make_pictures()
    else:
        comparison.notes.append("pictures reused from an earlier run")
        for stem in comparison.stems():
            with open(comparison.path(stem, "-ours.png"), "wb") as file:
                file.write(png_block(comparison.path(stem, ".dat")))
    comparison.make_real_pictures()
    comparison.time_pillow()
    comparison.time_pillow_real()
    comparison.time_ours()
    comparison.time_magick()
    comparison.measure_memory()
    comparison.measure_memory_real()
    comparison.print_table()


if __name__ == "__main__":
    main()

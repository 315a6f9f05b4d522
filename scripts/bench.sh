#!/usr/bin/env bash
# Benchmarks the work behind each command and compares it with Pillow and ImageMagick on
# the same deterministic pictures (1024 x 1024 and 4096 x 4096, photo-like and
# drawing-like), and with Pillow on the real photographs and artwork of Debian's
# mate-backgrounds, each converted here into the 24-bit BMP the new-image command reads.
# Prints a table of times, bytes, peak memory and ratios, one line per real picture, then
# every target's verdict, worst last; the last line sums up the worst ratio. Then
# bench/picture_sets.py times the PNG encode and decode in memory against Pillow's on sets
# of pictures of every size and kind (Debian's icon themes, freeciv's tiles and flags,
# pingus' sprites, screenshots taken here under Xvfb, the wallpapers, large flat
# drawings), each set's pictures picked by a fixed seed, with its totals, medians and
# worst pictures.
#
# Environment: PICNOTE_BENCH_BUILD (build folder, default build-bench), PICNOTE_BENCH_WORK
# (pictures and outputs, default <build>/pictures), PICNOTE_BENCH_SIZES (default
# 1024,4096; empty for none), PICNOTE_BENCH_REPEATS (runs per time, best kept; default
# 3), PICNOTE_BENCH_REAL (folder of real pictures, default /usr/share/backgrounds/mate;
# none to leave them out), PICNOTE_BENCH_PARTS (commands, sets or both, the default),
# PICNOTE_BENCH_SETS (the picture sets, default all), PICNOTE_BENCH_SET_COUNT (pictures
# of a set, default 120), PICNOTE_BENCH_SEED (default 19).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# What only the comparison needs. Debian's own python3 is used, since python3-pil is
# installed for it (another python3 may come first on PATH).
packages=(python3 python3-pil imagemagick time mate-backgrounds tango-icon-theme gnome-icon-theme
          freeciv-data pingus-data xvfb xterm x11-apps xdotool)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

build=${PICNOTE_BENCH_BUILD:-build-bench}
work=${PICNOTE_BENCH_WORK:-$build/pictures}
cmake -S . -B "$build" -G Ninja -DPICNOTE_BENCH=ON -DPICNOTE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target picnote_bench picnote_bench_make picnote_bench_job picnote_bench_png \
  picnote_bench_sets picnote

parts=${PICNOTE_BENCH_PARTS:-commands,sets}
if [[ ,$parts, == *,commands,* ]]; then
  # ImageMagick's own convert, not whatever else of that name is first on PATH.
  /usr/bin/python3 bench/compare.py --build "$build" --work "$work" \
    --sizes "${PICNOTE_BENCH_SIZES-1024,4096}" --repeats "${PICNOTE_BENCH_REPEATS:-3}" \
    --real "${PICNOTE_BENCH_REAL:-/usr/share/backgrounds/mate}" \
    --convert /usr/bin/convert
fi
if [[ ,$parts, == *,sets,* ]]; then
  /usr/bin/python3 bench/picture_sets.py --build "$build" --work "$work" \
    --sets "${PICNOTE_BENCH_SETS:-icons-tango,icons-gnome,freeciv,pingus,screenshots,wallpapers,large-flat}" \
    --count "${PICNOTE_BENCH_SET_COUNT:-120}" --seed "${PICNOTE_BENCH_SEED:-19}" \
    --repeats "${PICNOTE_BENCH_REPEATS:-3}" --json "$work/picture-sets.json"
fi

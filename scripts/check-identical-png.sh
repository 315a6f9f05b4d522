#!/usr/bin/env bash
# Shows that a change of code left every file the codecs write, and every picture they
# read, as it was. Run it once on the code before the change with --record, then after:
#
#   bash scripts/check-identical-png.sh --record hashes.txt   # before
#   bash scripts/check-identical-png.sh hashes.txt            # after: lists what differs
#
# It builds the benchmarks (into PICNOTE_IDENTICAL_BUILD, default build-identical; set it
# to a build made elsewhere to use that one) and makes the pictures once (into
# PICNOTE_IDENTICAL_WORK, default <build>/identical): icons, sprites, drawings, screens and
# photo-like pictures of many sizes in every BMP and PNG form (bench/identity_pictures.py),
# the real photographs and artwork of Debian's mate-backgrounds when installed, and the
# fuzz seed files. Every BMP goes through the new-picture command's import and the PNG
# save under several encoder settings (picnote_bench_png); every file through the
# picture block decoders and both savers (picnote_bench_codec_hashes). One line per
# file and setting, so that a difference names both.
set -euo pipefail
cd "$(dirname "$0")/.."

record=0
if [ "${1:-}" = --record ]; then
  record=1
  shift
fi
[ $# -eq 1 ] || { echo "usage: $0 [--record] HASHES" >&2; exit 2; }
hashes=$(realpath -m "$1")

# The pictures are drawn by numpy, for Debian's own python3 (another python3 may come
# first on PATH).
if ! dpkg-query -W -f='${Status}' python3-numpy 2>/dev/null | grep -q 'install ok installed'; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends python3-numpy
fi

build=${PICNOTE_IDENTICAL_BUILD:-build-identical}
work=${PICNOTE_IDENTICAL_WORK:-$build/identical}
if [ -z "${PICNOTE_IDENTICAL_BUILD:-}" ]; then
  cmake -S . -B "$build" -G Ninja -DPICNOTE_BENCH=ON -DPICNOTE_TESTS=OFF \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target picnote_bench_png picnote_bench_codec_hashes
fi
build=$(realpath "$build")

if [ ! -f "$work/.made" ]; then
  mkdir -p "$work"
  real=()
  [ -d /usr/share/backgrounds/mate ] &&
    mapfile -t real < <(find /usr/share/backgrounds/mate -type f \( -name '*.png' -o -name '*.jpg' \) | sort)
  /usr/bin/python3 bench/identity_pictures.py "$work" "${real[@]}"
  for real_png in "${real[@]}"; do
    [[ "$real_png" == *.png ]] && cp "$real_png" "$work/real-$(basename "$real_png")"
  done
  touch "$work/.made"
fi

# Quoted names in sorted order, so that both runs list the same lines.
mapfile -t bmps < <(find "$work" -name '*.bmp' | sort)
mapfile -t others < <(find "$work" -name '*.png' | sort; find tests/corpus -type f | sort)

settings=("" "--threads=1" "--threads=3" "--fresh=131072" "--part=65536"
          "--photo=libdeflate:7:entropy" "--artwork=zlib:9:paeth" "--photo=zlib:6:adaptive")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
{
  for setting in "${settings[@]}"; do
    mkdir -p "$out/png"
    # shellcheck disable=SC2086  # an empty setting is no argument
    "$build/bench/picnote_bench_png" --repeats=1 --out="$out/png" $setting "${bmps[@]}" >/dev/null
    for bmp in "${bmps[@]}"; do
      stem=$(basename "$bmp" .bmp)
      echo "import+png ${setting:-default} $stem $(sha256sum <"$out/png/$stem.png" | cut -c1-64)"
    done
    rm -rf "$out/png"
  done
  "$build/bench/picnote_bench_codec_hashes" "${bmps[@]}" "${others[@]}" |
    sed -e "s|^$work/||" -e 's|^|block |'
} >"$out/now.txt"

if [ "$record" = 1 ]; then
  cp "$out/now.txt" "$hashes"
  echo "recorded $(wc -l <"$hashes") lines in $hashes"
else
  # A line of the record missing now is a changed or lost answer; a line only now is a
  # file added since the record, with nothing to compare it with.
  diff "$hashes" "$out/now.txt" >"$out/diff.txt" || true
  changed=$(grep -c '^<' "$out/diff.txt" || true)
  added=$(grep -c '^>' "$out/diff.txt" || true)
  if [ "$changed" -gt 0 ]; then
    cat "$out/diff.txt"
    echo "DIFFERENT: $changed of $(wc -l <"$hashes") lines" >&2
    exit 1
  fi
  note=""
  [ "$added" -gt 0 ] && note=" ($added new, not in the record)"
  echo "identical: $(wc -l <"$hashes") lines$note"
fi

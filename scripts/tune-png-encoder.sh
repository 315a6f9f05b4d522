#!/usr/bin/env bash
# Measures PNG encoder settings against the defaults, as docs/encoder-tuning.md does:
#
#   bash scripts/tune-png-encoder.sh "--fresh=131072" "--mem-level=8" ...
#
# Each argument is one setting of build-identical/bench/picnote_bench_png (several flags in
# one argument, separated by spaces, go together). Every picture of the identity check's
# set whose name matches PICNOTE_TUNE_PICTURES (a find -name pattern, default real-*-24.bmp:
# the mate-backgrounds pictures, made by scripts/check-identical-png.sh) is saved with
# the defaults and with each setting, the best of PICNOTE_TUNE_REPEATS runs (default 3);
# one line per setting gives the bytes and the time against the defaults, summed over the
# pictures, and the pictures whose bytes change the most. Times are wall-clock on this
# machine as loaded: compare settings measured in one run.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${PICNOTE_IDENTICAL_BUILD:-build-identical}
work=${PICNOTE_IDENTICAL_WORK:-$build/identical}
pattern=${PICNOTE_TUNE_PICTURES:-real-*-24.bmp}
repeats=${PICNOTE_TUNE_REPEATS:-3}
[ -x "$build/bench/picnote_bench_png" ] || {
  echo "no $build/bench/picnote_bench_png: run scripts/check-identical-png.sh first" >&2
  exit 2
}
mapfile -t pictures < <(find "$work" -name "$pattern" | sort)
[ ${#pictures[@]} -gt 0 ] || { echo "no pictures $pattern in $work" >&2; exit 2; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {
  # shellcheck disable=SC2086  # a setting of several flags splits into them
  "$build/bench/picnote_bench_png" --repeats="$repeats" $1 "${pictures[@]}" 2>/dev/null
}
run "" >"$out/default"
echo "${#pictures[@]} pictures ($pattern), $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
printf '%-40s %10s %10s  %s\n' setting bytes time "largest changes in bytes"
for setting in "$@"; do
  run "$setting" >"$out/setting"
  paste "$out/default" "$out/setting" | awk -v name="$setting" '
    function size(x) { return x < 0 ? -x : x }
    { b0 += $2; t0 += $3; b1 += $5; t1 += $6
      stem = $1; sub(/.*\/real-/, "", stem); sub(/\.bmp$/, "", stem)
      names[++n] = stem; change[n] = ($5 - $2) / $2 * 100 }
    END {
      line = ""
      for (k = 0; k < 3 && k < n; ++k) {
        best = 0
        for (i = 1; i <= n; ++i) if (!(i in used) && (best == 0 || size(change[i]) > size(change[best]))) best = i
        used[best] = 1
        line = line sprintf("%s %+.2f%%  ", names[best], change[best])
      }
      printf "%-40s %+9.2f%% %+9.1f%%  %s\n", name, (b1 - b0) / b0 * 100, (t1 - t0) / t0 * 100, line
    }'
done

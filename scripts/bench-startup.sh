#!/usr/bin/env bash
# Start-up time of picnote against a bare Qt window: from starting the program to its
# window being mapped, under a virtual X server with openbox as the window manager,
# interleaved runs of each, medians compared. The target is a ratio of at most 1.2.
#
# Environment: PICNOTE_BENCH_BUILD (build folder, default build-bench),
# PICNOTE_STARTUP_RUNS (runs of each program, default 41).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${PICNOTE_BENCH_BUILD:-build-bench}
cmake -S . -B "$build" -G Ninja -DPICNOTE_BENCH=ON -DPICNOTE_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" --target picnote picnote_bare_window picnote_plain_controls_window \
  picnote_startup_times

scratch=$(mktemp -d)
pids=()
cleanup() {
  # The window manager first, then the server it runs on.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$scratch"
}
trap cleanup EXIT

# A display of its own (Xvfb picks a free number) and openbox without the user's settings.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$scratch/display" &
pids+=($!)
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$scratch/display")"
HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache" \
  openbox --sm-disable &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done

# Qt's own caches and settings, not the user's.
export HOME="$scratch" XDG_CONFIG_HOME="$scratch/config" XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=xcb
cd "$scratch"
times=$OLDPWD/$build/bench/picnote_startup_times
"$times" "$OLDPWD/$build/app/picnote" "$OLDPWD/$build/bench/picnote_bare_window" \
  "${PICNOTE_STARTUP_RUNS:-41}"
echo "target: a ratio of at most 1.20"
# For reference, not a target: the same controls made the plain Qt way, against the bare
# window, shows what the controls' text costs by itself.
echo "for reference: a window of the same controls made the plain Qt way"
"$times" "$OLDPWD/$build/bench/picnote_plain_controls_window" \
  "$OLDPWD/$build/bench/picnote_bare_window" "${PICNOTE_STARTUP_RUNS:-41}"

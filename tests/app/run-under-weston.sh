#!/usr/bin/env bash
# Runs a command as a client of a Weston compositor of its own on the headless backend
# (no screen, no input devices), with Qt told to use its Wayland platform. The
# compositor draws with its CPU renderer and has its debug protocol on, so weston-debug
# can read its scene graph and weston-screenshooter can take what it shows.
# Exits with the command's status.
set -euo pipefail

runtime=$(mktemp -d)  # private (0700), as Wayland wants its runtime folder
socket=picnote-test
weston_pid=
stop() {
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null
  rm -rf "$runtime"
}
trap stop EXIT

# Windows appear and close without animations, so what is shown is what was drawn.
cat >"$runtime/weston.ini" <<'INI'
[shell]
animation=none
close-animation=none
startup-animation=none
focus-animation=none
INI
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket="$socket" \
  --width=1024 --height=768 --idle-time=0 --config="$runtime/weston.ini" --debug \
  --use-pixman >"$runtime/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/$socket" ] && break
  kill -0 "$weston_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -S "$runtime/$socket" ]; then
  echo "weston did not start:" >&2
  cat "$runtime/weston.log" >&2
  exit 1
fi

status=0
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$socket" QT_QPA_PLATFORM=wayland "$@" || status=$?
exit "$status"

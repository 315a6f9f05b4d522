#!/usr/bin/env bash
# Builds picnote and runs every test. With --sanitize, builds into build-asan with
# AddressSanitizer and UndefinedBehaviorSanitizer instead; with --tsan, into build-tsan
# with ThreadSanitizer, running the suites that do not open a window (Qt's own threads
# are not built for it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build
options=()
selection=()
case "${1:-}" in
  --sanitize)
    build=build-asan
    options+=(-DPICNOTE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
    ;;
  --tsan)
    build=build-tsan
    options+=(-DPICNOTE_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo)
    selection+=(-LE window)
    ;;
  *)
    options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
    ;;
esac
[ -n "${CI:-}" ] && options+=(-DPICNOTE_WERROR=ON)

cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "${selection[@]}"

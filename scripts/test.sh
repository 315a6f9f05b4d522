#!/usr/bin/env bash
# Builds picnote and runs every test. With --sanitize, builds into build-asan with
# AddressSanitizer and UndefinedBehaviorSanitizer instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build
options=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  options+=(-DPICNOTE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
else
  options+=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
fi
[ -n "${CI:-}" ] && options+=(-DPICNOTE_WERROR=ON)

cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"

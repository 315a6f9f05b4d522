#!/usr/bin/env bash
# Builds picnote and starts it in a working directory that holds the sample bug.bmp.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target picnote
workdir="${PICNOTE_WORKDIR:-$HOME/picnote}"
mkdir -p "$workdir"
[ -e "$workdir/bug.bmp" ] || cp app/bug.bmp "$workdir/bug.bmp"
cd "$workdir"
exec "$OLDPWD/build/app/picnote"

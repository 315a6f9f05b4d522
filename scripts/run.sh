#!/usr/bin/env bash
# Builds picnote and starts it as the desktop menu does: installed into build/stage and run
# through picnote-start, in ~/picnote (or $PICNOTE_WORKDIR), which receives the sample
# bug.bmp on the first start.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target picnote
cmake --install build --prefix "$PWD/build/stage" >/dev/null
exec build/stage/bin/picnote-start

#!/usr/bin/env bash
# Builds the Debian package of picnote: a release build in build-package (or
# $PICNOTE_PACKAGE_BUILD), packed by CPack's DEB generator. Prints the package's path
# as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=${PICNOTE_PACKAGE_BUILD:-build-package}
options=(-DCMAKE_BUILD_TYPE=Release -DPICNOTE_TESTS=OFF)
[ -n "${CI:-}" ] && options+=(-DPICNOTE_WERROR=ON)
cmake -S . -B "$build" -G Ninja "${options[@]}"
cmake --build "$build" --target picnote
rm -f "$build"/picnote_*.deb
(cd "$build" && cpack -G DEB)
ls "$PWD/$build"/picnote_*.deb

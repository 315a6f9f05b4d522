#!/usr/bin/env bash
# Builds the Debian package and checks it as installed: its desktop entry and AppStream
# metainfo validated, then the package unpacked into a temporary folder and the
# end-to-end tests (X11 through the menu launcher, Wayland) run against the unpacked
# program and sample instead of the build. Needs the tests built in build/ (or
# $PICNOTE_TEST_BUILD) first, as scripts/test.sh leaves them.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=${PICNOTE_TEST_BUILD:-build}
[ -x "$tests/tests/app/EndToEndTest" ] || { echo "no tests built in $tests: run scripts/test.sh first" >&2; exit 1; }

bash scripts/package.sh
package=$(ls "${PICNOTE_PACKAGE_BUILD:-build-package}"/picnote_*.deb)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
dpkg-deb -f "$package" Package Version Depends

desktop-file-validate "$unpacked/usr/share/applications/picnote.desktop"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
# The tree as a software centre sees it: metainfo, desktop entry and icon found together.
appstreamcli validate-tree --no-net "$unpacked"

PICNOTE_PREFIX="$unpacked/usr" ctest --test-dir "$tests" --output-on-failure \
  -R '^(EndToEndTest|WaylandTest)$'

#!/usr/bin/env bash
# Builds the Debian packages twice and checks them: the two builds (in two folders, one
# after the other) byte for byte the same, lintian with no error or warning, the
# program's hardening, one version in the package, the program and its metainfo, the
# desktop entry and AppStream metainfo valid, then the package unpacked into a temporary
# folder and the end-to-end tests (X11 through the menu launcher, Wayland) run against
# the unpacked program and sample instead of the build. Needs the tests built in build/
# (or $PICNOTE_TEST_BUILD) first, as scripts/test.sh leaves them.
set -euo pipefail
cd "$(dirname "$0")/.."

tests=${PICNOTE_TEST_BUILD:-build}
[ -x "$tests/tests/app/EndToEndTest" ] || { echo "no tests built in $tests: run scripts/test.sh first" >&2; exit 1; }

first=${PICNOTE_PACKAGE_BUILD:-build-package}
again=$first-again
bash scripts/package.sh
PICNOTE_PACKAGE_BUILD=$again bash scripts/package.sh

echo "== The two builds"
for deb in "$first"/*.deb; do
  other="$again/$(basename "$deb")"
  if ! cmp "$deb" "$other"; then
    # Where they differ, in brief: the files and their sums.
    diff <(dpkg-deb -c "$deb") <(dpkg-deb -c "$other") || true
    diff <(dpkg-deb -I "$deb" md5sums) <(dpkg-deb -I "$other" md5sums) || true
    exit 1
  fi
  echo "$(basename "$deb"): the same"
done
rm -rf "$again"

echo "== lintian"
lintian --pedantic --info --fail-on error,warning "$first"/picnote_*.changes

echo "== hardening-check"
package=$(ls "$first"/picnote_*.deb)
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$package" "$unpacked"
dpkg-deb -f "$package" Package Version Depends Recommends
# Control-flow protection is not asked for: Debian 12's start files carry no CET marking,
# so no program linked there has it.
hardening-check --nocfprotection "$unpacked/usr/bin/picnote"

echo "== One version"
# The package's version comes from debian/changelog, the program's from CMakeLists.txt:
# a release must raise both.
version=$(dpkg-deb -f "$package" Version)
printed=$("$unpacked/usr/bin/picnote" --version)
[ "$printed" = "picnote $version" ] || { echo "the package is $version, the program says: $printed" >&2; exit 1; }
grep -q "<release version=\"$version\"" "$unpacked"/usr/share/metainfo/*.metainfo.xml ||
  { echo "the metainfo has no release $version" >&2; exit 1; }
echo "$printed"

echo "== The desktop entry and the metainfo"
desktop-file-validate "$unpacked/usr/share/applications/picnote.desktop"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml
# The tree as a software centre sees it: metainfo, desktop entry and icon found together.
appstreamcli validate-tree --no-net "$unpacked"

echo "== The unpacked program"
PICNOTE_PREFIX="$unpacked/usr" ctest --test-dir "$tests" --output-on-failure \
  -R '^(EndToEndTest|WaylandTest)$'

#!/usr/bin/env bash
# Builds picnote's Debian source package and, from it, the packages picnote and
# picnote-dbgsym (its debug symbols), as Debian builds them: dpkg-buildpackage with
# debian/rules, the suite that needs no display run on the way. The build works on a
# copy of the tree in build-package (or $PICNOTE_PACKAGE_BUILD), since it leaves its files
# in the tree it builds and its packages beside it. Prints the path of the picnote
# package as the last line.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

out=${PICNOTE_PACKAGE_BUILD:-build-package}
rm -rf "$out"
mkdir -p "$out/picnote"
# The files git knows, committed or not, and new ones it does not ignore, all with the
# time of the copy: dpkg-deb sets every time after the changelog's date to that date, and
# a file from an older checkout would keep its own.
git ls-files -z --cached --others --exclude-standard |
  tar --create --null --files-from=- --ignore-failed-read --file=- |
  tar --extract --touch --directory="$out/picnote" --file=-
# CI holds the package's build to warnings as errors, like every other build of it.
[ -n "${CI:-}" ] && export PICNOTE_WERROR=ON
(cd "$out/picnote" && dpkg-buildpackage --unsigned-source --unsigned-changes --jobs-try=auto)
ls "$PWD/$out"/picnote_*.deb

#!/usr/bin/env bash
# Fails when the design documents no longer name every piece they describe: each header
# of the PNG codec and of deflate/ in docs/png.md (as `dir/Name.h` or `dir/Name.*`), and
# each fuzzer that a CMakeLists.txt adds in docs/fuzzing.md (as `NAME`). A file added,
# moved or renamed without its line in the docs fails here rather than going stale.
set -euo pipefail
cd "$(dirname "$0")/.."

failed=0
while IFS= read -r header; do
  glob="${header%.h}.*"
  if ! grep -qF -e "\`$header\`" -e "\`$glob\`" docs/png.md; then
    echo "docs/png.md does not name $header (as \`$header\` or \`$glob\`)"
    failed=1
  fi
done < <(git ls-files 'png/*.h' 'deflate/*.h')

while IFS= read -r name; do
  if ! grep -qF "\`$name\`" docs/fuzzing.md; then
    echo "docs/fuzzing.md does not name the fuzzer $name (as \`$name\`)"
    failed=1
  fi
done < <(git ls-files '*CMakeLists.txt' | xargs sed -n 's/^[[:space:]]*picnote_add_fuzzer(\([A-Za-z0-9_]*\).*/\1/p')
exit "$failed"

#!/usr/bin/env bash
# Fails when code includes a header of a layer above its own, includes by a relative path,
# or includes Qt outside the window's code. The layers, lowest first:
#   system → framework → framework/widgets, imaging → datafile → app
# (framework/widgets and imaging are side by side: neither may include the other).
set -euo pipefail
cd "$(dirname "$0")/.."

allowed_for() {
  case "$1" in
    system) echo "system" ;;
    framework) echo "system framework" ;;
    framework/widgets) echo "system framework framework/widgets" ;;
    imaging) echo "system framework imaging" ;;
    datafile) echo "system framework imaging datafile" ;;
    app) echo "system framework framework/widgets imaging datafile app" ;;
  esac
}

failed=0
while IFS= read -r file; do
  layer=$(dirname "$file")
  allowed=$(allowed_for "$layer")
  [ -n "$allowed" ] || continue
  # A fuzz entry point sits beside its parser but is a test tool, built apart from it.
  [[ "$file" == *Fuzzer.cpp ]] && allowed="$allowed tools/fuzz"
  while IFS=: read -r line text; do
    if [[ "$text" =~ \#include\ \"([^\"]+)\" ]]; then
      included=${BASH_REMATCH[1]}
      case "$included" in
        ui_*.h) [ "$layer" = app ] && continue ;;
      esac
      target=$(dirname "$included")
      if [[ "$included" == *..* || "$target" == . ]]; then
        echo "$file:$line: include by a relative path: $included"
        failed=1
      elif [[ " $allowed " != *" $target "* ]]; then
        echo "$file:$line: $layer may not include $included (a layer above it or beside it)"
        failed=1
      fi
    elif [[ "$text" =~ \#include\ \<Q ]] && [ "$layer" != app ] && [ "$layer" != framework/widgets ]; then
      echo "$file:$line: Qt is for the window's code only (app/, framework/widgets/): $text"
      failed=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files 'system/*' 'framework/*' 'imaging/*' 'datafile/*' 'app/*' | grep -E '\.(h|cpp)$')
exit "$failed"

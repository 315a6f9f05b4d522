#!/usr/bin/env bash
# Fails when code includes a header of a layer above its own, includes by a relative path,
# includes Qt outside the window's code, or sits in a folder that is not a layer here. The
# layers, lowest first:
#   system → deflate → png → png/encode, png/decode → imaging
#   system → bmp → framework → framework/widgets, imaging → datafile → app
# (side by side, the PNG and BMP codecs may not include each other, nor png/encode and
# png/decode, nor framework/widgets and imaging; png/ holds what both directions of the
# PNG codec use, deflate/ the compressors and inflaters below it). tests/, bench/ and
# tools/ are the tools around the layers and may include any of them.
set -euo pipefail
cd "$(dirname "$0")/.."

allowed_for() {
  case "$1" in
    system) echo "system" ;;
    deflate) echo "system deflate" ;;
    png) echo "system deflate png" ;;
    png/encode) echo "system deflate png png/encode" ;;
    png/decode) echo "system deflate png png/decode" ;;
    bmp) echo "system bmp" ;;
    framework) echo "system bmp framework" ;;
    framework/widgets) echo "system bmp framework framework/widgets" ;;
    imaging) echo "system png png/encode png/decode bmp framework imaging" ;;
    datafile) echo "system framework imaging datafile" ;;
    app) echo "system framework framework/widgets imaging datafile app" ;;
    app/art) echo "" ;;  # the drawing tool of the program's art: Qt only
    *) return 1 ;;
  esac
}

failed=0
while IFS= read -r file; do
  layer=$(dirname "$file")
  case "$layer" in
    tests | tests/* | bench | bench/* | tools | tools/*) continue ;;
  esac
  if ! allowed=$(allowed_for "$layer"); then
    echo "$file: $layer is not a layer scripts/check-layers.sh knows: add it there"
    failed=1
    continue
  fi
  # A fuzz entry point sits beside its parser, in its layer: what the fuzzers share lies
  # below them (system/InputBudget.h). The encoder's fuzzer reads back what it wrote.
  [[ "$file" == png/encode/*Fuzzer.cpp ]] && allowed="$allowed png/decode"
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
    elif [[ "$text" =~ \#include\ \<Q ]] && [[ "$layer" != app* ]] &&
      [ "$layer" != framework/widgets ]; then
      echo "$file:$line: Qt is for the window's code only (app/, framework/widgets/): $text"
      failed=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" || true)
done < <(git ls-files '*.h' '*.cpp')
exit "$failed"

#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one for FUZZ_SECONDS (default 30)
# from its corpus in tests/corpus, with the options every fuzzer carries
# (tools/fuzz/FuzzDefaults.cpp: a memory budget for each input, an allocation
# limit, a 10 s timeout). Each runs twice: in build-fuzz with AddressSanitizer and
# UndefinedBehaviorSanitizer, and in build-fuzz-memory without them, where memory is
# taken and faulted in as in a release build, so that the budget sees what the program
# really spends. Fails when any fuzzer reports a crash, a leak, a timeout or an input over
# budget; the input is kept in BUILD/fuzz-run/NAME/.
#
# For the sanitized fuzzers libpng is built from Debian's source with the fuzzers'
# coverage and AddressSanitizer, so that the PNG fuzzer sees inside it; without a deb-src
# entry one is added. When the source cannot be had, the system's libpng is used (and
# said so).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build-fuzz
seconds=${FUZZ_SECONDS:-30}
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# Prints the install prefix of an instrumented libpng, or nothing.
instrumented_libpng() {
  local root=$PWD/$build/libpng
  local prefix=$root/prefix
  if [ -f "$prefix/lib/libpng16.a" ]; then
    echo "$prefix"
    return
  fi
  rm -rf "$root" && mkdir -p "$root/download"
  if ! (cd "$root/download" && apt-get source --download-only libpng1.6) >&2; then
    echo "fuzz: no deb-src entry for libpng1.6; adding one for bookworm" >&2
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/picnote-deb-src.sources >/dev/null
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2 || true
    if ! (cd "$root/download" && apt-get source --download-only libpng1.6) >&2; then
      echo "fuzz: libpng's source cannot be fetched; the PNG fuzzer uses the system libpng" >&2
      return
    fi
  fi
  dpkg-source -x "$root"/download/libpng1.6_*.dsc "$root/src" >&2
  CC=clang cmake -S "$root/src" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link,address" -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" >&2
  cmake --build "$root/build" >&2
  cmake --install "$root/build" >&2
  echo "$prefix"
}

common=(-G Ninja -DPICNOTE_FUZZ=ON -DPICNOTE_TESTS=OFF -DPICNOTE_WERROR=ON
  -DCMAKE_BUILD_TYPE=RelWithDebInfo)
sanitized=()
libpng=$(instrumented_libpng)
if [ -n "$libpng" ]; then
  sanitized+=(-DPNG_LIBRARY="$libpng/lib/libpng16.a" -DPNG_PNG_INCLUDE_DIR="$libpng/include")
fi
CC=clang CXX=clang++ cmake -S . -B "$build" "${common[@]}" "${sanitized[@]}"
cmake --build "$build" --target fuzzers
CC=clang CXX=clang++ cmake -S . -B "$build-memory" "${common[@]}" -DPICNOTE_FUZZ_SANITIZE=OFF
cmake --build "$build-memory" --target fuzzers

export UBSAN_OPTIONS=print_stacktrace=1
failed=()
for folder in "$build" "$build-memory"; do
  for list in "$folder"/fuzzers/*.txt; do
    name=$(basename "$list" .txt)
    { read -r binary; read -r corpus; } <"$list"
    run=$folder/fuzz-run/$name
    mkdir -p "$run/corpus"
    echo "fuzz: $name in $folder for ${seconds}s"
    # New inputs go to the run's own folder; the committed corpus is only read.
    if "$binary" -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$run/" \
      "$run/corpus" "$corpus" >"$run/log" 2>&1; then
      grep -E '^#[0-9]+.*DONE' "$run/log" || true
    else
      tail -n 60 "$run/log"
      failed+=("$name in $folder")
    fi
  done
done
if [ ${#failed[@]} -gt 0 ]; then
  printf 'fuzz: failed: %s\n' "${failed[@]}"
  echo "fuzz: logs and inputs in BUILD/fuzz-run/NAME/"
  exit 1
fi
echo "fuzz: every fuzzer ran clean"

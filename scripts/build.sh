#!/usr/bin/env bash
# Configures and builds the trees: build/win32 (the product for 32-bit
# Windows with every test program, run under 32-bit Wine), build/native (the
# Windows-free modules under the sanitizers), build/tsan (the link engine and
# its tests over the sync seam, under ThreadSanitizer), build/fuzz (the same modules
# with the fuzz targets, built by clang; see scripts/fuzz.sh) and, only where
# this machine cannot execute 32-bit processes, build/win64 (the same sources
# and tests for 64-bit Wine; see scripts/wine-env.sh).
# With --win-only just the Windows tree the tests and the demo run.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/wine-env.sh
jobs=$(nproc)
configure() {  # folder, cmake arguments...
    local dir=$1; shift
    [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
if [ "$TAVI_WINTREE" = win64 ]; then
    echo "== this machine cannot execute 32-bit processes: the Windows tests run build/win64 under 64-bit Wine"
    configure build/win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
    cmake --build build/win64 -j "$jobs"
    [ "${1:-}" = "--win-only" ] && exit 0
fi
configure build/win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
cmake --build build/win32 -j "$jobs"
if [ "${1:-}" != "--win-only" ]; then
    configure build/native -DCMAKE_BUILD_TYPE=Debug
    cmake --build build/native -j "$jobs"
    configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DTAVI_TSAN=ON
    cmake --build build/tsan -j "$jobs"
    scripts/fuzz.sh --build-only
fi

#!/usr/bin/env bash
# Configures and builds the three trees: build/win32 (the product),
# build/win64 (tests under Wine) and build/native (sanitizers).
# With --win64-only just the tree that the Wine tests use.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
configure() {  # folder, cmake arguments...
    local dir=$1; shift
    [ -f "$dir/build.ninja" ] || cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
}
configure build/win64 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
cmake --build build/win64 -j "$jobs"
if [ "${1:-}" != "--win64-only" ]; then
    configure build/win32 -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DTAVI_TESTS=OFF
    cmake --build build/win32 -j "$jobs"
    configure build/native -DCMAKE_BUILD_TYPE=Debug
    cmake --build build/native -j "$jobs"
fi

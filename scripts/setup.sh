#!/usr/bin/env bash
# Installs what building and testing tavi needs on a Debian 12 machine:
# the mingw-w64 cross compilers (posix threads) for i686, the product, and
# for x86_64, used where the kernel cannot execute 32-bit processes (see
# scripts/wine-env.sh); Wine with its 32-bit half (the i386 architecture is
# added once, then wine32:i386 beside wine64); Xvfb, CMake/Ninja, GoogleTest
# sources, clang for the fuzz targets and ThreadSanitizer, and Debian's
# pytest and numpy.
# Does nothing when everything is already there.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

PKGS=(cmake ninja-build g++ googletest clang libclang-rt-14-dev
      g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
      g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
      wine wine64 wine32:i386 xvfb xauth x11-utils imagemagick
      python3 python3-pytest python3-numpy python3-scipy fonts-dejavu-core xfonts-base)
need=()
for p in "${PKGS[@]}"; do have_pkg "$p" || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"

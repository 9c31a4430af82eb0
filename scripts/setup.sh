#!/usr/bin/env bash
# Installs what building and testing tavi needs on a Debian 12 machine:
# the i686 and x86_64 mingw-w64 cross compilers (posix threads), 64-bit Wine,
# Xvfb, CMake/Ninja, GoogleTest sources and Debian's pytest and numpy.
# Does nothing when everything is already there.
# Neither the i386 architecture nor wine32 is installed: the kernels this
# runs on cannot execute 32-bit processes, so the Windows tests run the
# 64-bit build of the same sources under 64-bit Wine, and the 32-bit
# product is only built and its exports checked.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

PKGS=(cmake ninja-build g++ googletest
      g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-i686-dev binutils-mingw-w64-i686
      g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
      wine64 xvfb xauth x11-utils imagemagick
      python3 python3-pytest python3-numpy fonts-dejavu-core xfonts-base)
for p in "${PKGS[@]}"; do have_pkg "$p" || need+=("$p"); done
[ ${#need[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need[@]}"

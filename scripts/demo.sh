#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, and runs the
# example host program against the simulated controller network.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --win64-only
source scripts/wine-env.sh
xvfb_start
wine_prefix_init
trap '"$TAVI_WINESERVER" -k 2>/dev/null || true; xvfb_stop' EXIT
"$TAVI_WINE" build/win64/bin/tavi_example.exe

#!/usr/bin/env bash
# The main job: installs what is missing, builds the library, starts the
# slave simulator on the demo network with its serial line behind a Wine COM
# port, runs the example host program against it and stops the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh --win-only
source scripts/wine-env.sh
COM=${TAVI_DEMO_COM:-5}
work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
    wineserver_end
    xvfb_stop
    rm -rf "$work"
}
trap cleanup EXIT
xvfb_start
wine_prefix_init

mkdir -p "$WINEPREFIX/dosdevices"
/usr/bin/python3 -m sim --config examples/config --pty-link "$WINEPREFIX/dosdevices/com$COM" \
    --control "$work/control.sock" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
    grep -q '^SIM READY ' "$work/sim.out" 2>/dev/null && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then cat "$work/sim.err" >&2; echo "the simulator did not start" >&2; exit 1; fi
    sleep 0.1
done
grep -q '^SIM READY ' "$work/sim.out" || { echo "the simulator did not get ready" >&2; exit 1; }
echo "simulator ready on COM$COM"

config="Z:$(pwd | tr / '\\')\\examples\\config\\"
"$TAVI_WINE" "build/$TAVI_WINTREE/bin/tavi_example.exe" "$config" "$COM"

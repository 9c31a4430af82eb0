#!/usr/bin/env bash
# The link benchmark: synchronous GetVarN round trips per second through
# tavi.dll from 1 and from 8 host threads, an array of 10,000 floats written
# and read, and two raw references of the same round trip on the COM port
# (a plain program on a handle opened for overlapped I/O, and on one opened
# for blocking calls), all against the slave simulator on a Wine COM port.
# Prints each figure, its share of both references and the load average.
# Then the GetVarN figures over the simulator's virtual CAN bus and over the
# Ethernet link (UDP data port). Not a test: it asserts nothing.
# Options (see link_bench.py): --count N, --com N, --rounds N (repeat the
# figures N times in turn and print their medians and spread), --no-can,
# --no-eth, --no-serial.
# build/win32/bin/serprobe.exe (serprobe.cpp) times the ways of reading an
# answer on the same port and single system calls, to see where time goes.
set -euo pipefail
cd "$(dirname "$0")/../.."
scripts/build.sh --win-only >/dev/null
source scripts/wine-env.sh
xvfb_start
trap 'wineserver_end; xvfb_stop' EXIT
wine_prefix_init   # and one server for all the runs
/usr/bin/python3 bench/link/link_bench.py "$@"

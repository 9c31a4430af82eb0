#!/usr/bin/python3
"""Synchronous reads per second through the link engine on a Wine COM port
whose device is the slave simulator's pty. Runs the test host program
build/win32/bin/linkprobe.exe or its win64 twin (scripts/build.sh first; a persistent
wineserver makes the start-up cost small) with 1 and with 8 host threads.
Prints one line per run:
    link_rate: 1234 reads/s (10000 reads, 8 threads, line rs232)
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)
from sim.client import SimClient  # noqa: E402
from scripts import wine_env  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=10000)
    ap.add_argument("--com", type=int, default=29)
    ap.add_argument("--line", choices=("rs232", "rs485"), default="rs232")
    args = ap.parse_args()

    prefix = str(wine_env.PREFIX)
    link = os.path.join(prefix, "dosdevices", "com%d" % args.com)
    work = tempfile.mkdtemp(prefix="link-rate-")
    proc = subprocess.Popen(["/usr/bin/python3", "-m", "sim", "--config", os.path.join(ROOT, "examples/config"),
                             "--pty-link", link, "--line", args.line, "--log-limit", "1000",
                             "--control", os.path.join(work, "control.sock")],
                            cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        ready = json.loads(proc.stdout.readline().split(" ", 2)[2])
        span = 64
        with SimClient(ready["control"]) as sim:
            for slave in range(3):
                for k in range(span):
                    sim.set_mem(slave, 0x9000 + 2 * k, slave * 4096 + k, width=4)
        env = dict(os.environ)
        env["TAVI_MSGBOX_LOG"] = "Z:" + os.path.join(work, "boxes.log").replace("/", "\\")
        for threads in (1, 8):
            steps = [str(args.com)] + (["rs485"] if args.line == "rs485" else [])
            steps += ["open", "burst", str(threads), str(args.count), "0x9000", str(span), "close"]
            out = subprocess.run([os.path.join(ROOT, "scripts/wine-run"),
                                  str(wine_env.BIN / "linkprobe.exe")] + steps,
                                 env=env, capture_output=True, text=True, timeout=600).stdout
            m = re.search(r"burst (\d+) failed (\d+) wrong (\d+) ms (\d+)", out)
            if not m or m.group(2) != "0" or m.group(3) != "0":
                raise SystemExit("burst failed: " + out)
            ms = max(int(m.group(4)), 1)
            print("link_rate: %.0f reads/s (%d reads, %d threads, line %s)"
                  % (args.count * 1000.0 / ms, args.count, threads, args.line))
    finally:
        proc.terminate()
        proc.wait(5)


if __name__ == "__main__":
    main()

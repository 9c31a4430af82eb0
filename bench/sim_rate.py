#!/usr/bin/python3
"""Requests per second that the slave simulator serves on a pty.

Starts `python3 -m sim` on a configuration folder (default: the simulator's
test fixture), then does request/answer round trips on its pty from this
process: one 32-bit read at a time, waiting for each answer, as the
library does for synchronous requests.  Prints one line:

    sim_rate: 12345 requests/s (20000 round trips in 1.62 s, line rs232)
"""

import argparse
import json
import os
import select
import subprocess
import sys
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIXTURE = os.path.join(ROOT, "sim", "tests", "fixtures", "config")


def read_answer(fd, buf):
    while True:
        if len(buf) >= 2 and len(buf) >= buf[1] + 1:
            n = buf[1] + 1
            return bytes(buf[:n]), buf[n:]
        r, _, _ = select.select([fd], [], [], 5.0)
        if not r:
            raise TimeoutError("no answer from the simulator")
        buf += os.read(fd, 4096)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--config", default=FIXTURE)
    ap.add_argument("--count", type=int, default=20000)
    ap.add_argument("--line", choices=("rs232", "rs485"), default="rs232")
    args = ap.parse_args()

    proc = subprocess.Popen([sys.executable, "-m", "sim", "--config", args.config,
                             "--pty", "--line", args.line, "--log-limit", "1000"],
                            cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        ready = json.loads(proc.stdout.readline().split(" ", 2)[2])
        fd = os.open(ready["pty"], os.O_RDWR | os.O_NOCTTY)
        tty.setraw(fd)
        request = bytes.fromhex("AA 07 00 00 00 01 00 B2")
        buf = bytearray()
        for _ in range(100):                       # warm up
            os.write(fd, request)
            _, buf = read_answer(fd, buf)
        t0 = time.perf_counter()
        for _ in range(args.count):
            os.write(fd, request)
            answer, buf = read_answer(fd, buf)
        elapsed = time.perf_counter() - t0
        if answer[0] != 0xAA or answer[1] != 7:
            raise SystemExit("unexpected answer %s" % answer.hex())
        os.close(fd)
    finally:
        proc.terminate()
        proc.wait(5)
    print("sim_rate: %.0f requests/s (%d round trips in %.2f s, line %s)"
          % (args.count / elapsed, args.count, elapsed, args.line))


if __name__ == "__main__":
    main()

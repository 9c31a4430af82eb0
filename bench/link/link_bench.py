#!/usr/bin/python3
"""Driver of bench/link/run.sh (see there). Options: --count N round trips
per run (default 5000), --com N the Wine COM port number (default 28),
--rounds N: measure the two raw references and the two GetVarN figures N
times in turn (default 1) and print the median of each beside its spread,
which on a busy machine says more than any single run. Then the same GetVarN
figures over the simulator's virtual CAN bus (--no-can leaves them out) and
over the Ethernet link to its UDP data port (--no-eth; --no-serial leaves
out the COM port figures).
The raw references: the same request frame written and its answer read by a
plain program, on a handle opened for overlapped I/O (each write and read
waited for at once) and on one opened without it (blocking calls). Every
figure is printed with the load average of the minute before it."""
import argparse
import json
import os
import select
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, ROOT)
from sim.client import SimClient  # noqa: E402
from scripts import wine_env  # noqa: E402

BIN = str(wine_env.BIN)
WINE_RUN = os.path.join(ROOT, "scripts/wine-run")
CONFIG = "Z:" + os.path.join(ROOT, "examples/config").replace("/", "\\") + "\\"


class Host:
    def __init__(self, com, env=None):
        self.proc = subprocess.Popen([WINE_RUN, os.path.join(BIN, "accesshost.exe"), CONFIG, str(com)],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1,
                                     env=dict(os.environ, **(env or {})))
        assert self.read(60) == "READY"

    def read(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        if not ready:
            raise RuntimeError("the host did not answer")
        return self.proc.stdout.readline().rstrip("\n")

    def __call__(self, command, timeout=600):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.read(timeout)

    def close(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.close()
        self.proc.wait(60)


def rate(line):
    done, failed, ms = map(int, line.split()[:3])
    return done, failed, done * 1000.0 / max(ms, 1)


def load():
    return os.getloadavg()[0]


RAW = ("overlapped", "blocking")


def share(value, raw):
    return "%3.0f%% of overlapped, %3.0f%% of blocking" % (100 * value / raw["overlapped"],
                                                          100 * value / raw["blocking"])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--com", type=int, default=28)
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--no-can", action="store_true")
    ap.add_argument("--no-eth", action="store_true")
    ap.add_argument("--no-serial", action="store_true")
    args = ap.parse_args()
    if not args.no_serial:
        serial_bench(args)
    if not args.no_can:
        can_bench(args)
    if not args.no_eth:
        eth_bench(args)


def can_bench(args):
    """GetVarN round trips over the virtual CAN bus: each frame goes as CAN
    messages of 8 bytes through canlib32.dll (our stand-in) and the bus hub
    of the simulator, which cuts the answer into messages again."""
    medium_bench(args, "CAN", ["--can", "0"], lambda ready: "can",
                 lambda ready: {"TAVI_CANBUS_PORT": str(ready["canbus"])})


def eth_bench(args):
    """GetVarN round trips over the Ethernet link: UDP data port 5000 of the
    simulator (opened through its service port 30718) on a loopback address
    of its own."""
    medium_bench(args, "Ethernet UDP", ["--bind", "auto", "--udp", "5000", "--service", "30718"],
                 lambda ready: "eth:%s:5000" % ready["address"], lambda ready: {})


def medium_bench(args, label, sim_args, com_of, env_of):
    """The GetVarN figures (1 and 8 threads) of the host on one of the
    simulator's other media."""
    work = tempfile.mkdtemp(prefix="link-bench-")
    sim = subprocess.Popen(["/usr/bin/python3", "-m", "sim", "--config", os.path.join(ROOT, "examples/config"),
                            *sim_args, "--log-limit", "1000", "--control", os.path.join(work, "control.sock")],
                           cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        line = sim.stdout.readline()
        assert line.startswith("SIM READY "), line
        ready = json.loads(line[len("SIM READY "):])
        with SimClient(ready["control"]) as client:
            client.set(0, "speed", 1.5)
            host = Host(com_of(ready), env_of(ready))
            try:
                assert host("setcom 500 50 3") == "0"
                assert host("open") == "0"
                host("get speed 0")   # warm up
                series = {1: [], 8: []}
                for _ in range(args.rounds):
                    for threads in (1, 8):
                        done, failed, r = rate(host("rate speed 0 %d %d" % (threads, args.count)))
                        series[threads].append(r)
                        print("%s GetVarN %d thread%s: %8.0f round trips/s (%d, %d failed)  load %.1f"
                              % (label, threads, " " if threads == 1 else "s", r, done, failed, load()))
                if args.rounds > 1:
                    print("%s median of %d rounds: 1 thread %.0f, 8 threads %.0f"
                          % (label, args.rounds, statistics.median(series[1]), statistics.median(series[8])))
            finally:
                host.close()
    finally:
        sim.terminate()
        sim.wait(10)


def serial_bench(args):
    prefix = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build/wine/prefix"))
    os.makedirs(os.path.join(prefix, "dosdevices"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="link-bench-")
    sim = subprocess.Popen(["/usr/bin/python3", "-m", "sim", "--config", os.path.join(ROOT, "examples/config"),
                            "--pty-link", os.path.join(prefix, "dosdevices", "com%d" % args.com),
                            "--log-limit", "1000", "--control", os.path.join(work, "control.sock")],
                           cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        line = sim.stdout.readline()
        assert line.startswith("SIM READY "), line
        with SimClient(json.loads(line[len("SIM READY "):])["control"]) as client:
            client.set(0, "speed", 1.5)

            host = None
            series = {k: [] for k in RAW + (1, 8)}
            loads = {k: [] for k in RAW + (1, 8)}   # the load average at each figure
            try:
                for _ in range(args.rounds):
                    # The raw references use the same port (the host closes it meanwhile: a COM
                    # port has one owner).
                    if host:
                        assert host("close") == "0"
                    raw = {}
                    for way in RAW:
                        out = subprocess.run([WINE_RUN, os.path.join(BIN, "rawcom.exe"), str(args.com),
                                              str(args.count), "0", "0x102", way], capture_output=True, text=True,
                                             timeout=600)
                        done, failed, raw[way] = rate(out.stdout)
                        series[way].append(raw[way])
                        loads[way].append(load())
                        print("raw %-10s   : %8.0f round trips/s (%d, %d failed)  load %.1f"
                              % (way, raw[way], done, failed, loads[way][-1]))
                    if not host:
                        host = Host(args.com)
                        assert host("setcom 500 50 3") == "0"
                    assert host("open") == "0"
                    host("get speed 0")   # warm up
                    for threads in (1, 8):
                        done, failed, r = rate(host("rate speed 0 %d %d" % (threads, args.count)))
                        series[threads].append(r)
                        loads[threads].append(load())
                        print("GetVarN %d thread%s: %8.0f round trips/s (%d, %d failed)  %s  load %.1f"
                              % (threads, " " if threads == 1 else "s", r, done, failed, share(r, raw),
                                 loads[threads][-1]))
                if args.rounds > 1:
                    med = {k: statistics.median(v) for k, v in series.items()}
                    print("medians of %d rounds (spread, load average at each figure):" % args.rounds)
                    for way in RAW:
                        print("  raw %-10s   : %8.0f (%.0f-%.0f)  load %s"
                              % (way, med[way], min(series[way]), max(series[way]),
                                 " ".join("%.1f" % x for x in loads[way])))
                    for threads in (1, 8):
                        print("  GetVarN %d thread%s: %8.0f (%.0f-%.0f)  %s  load %s"
                              % (threads, " " if threads == 1 else "s", med[threads], min(series[threads]),
                                 max(series[threads]), share(med[threads], med),
                                 " ".join("%.1f" % x for x in loads[threads])))
                    ratios = [a / b for a, b in zip(series[1], series["overlapped"])]
                    print("  1 thread / raw overlapped per round: %s" % " ".join("%.0f%%" % (100 * x) for x in ratios))

                n = 10000
                t = time.monotonic()
                w = host("ramp N table %d 0 0 0.5" % n)
                tw = time.monotonic() - t
                t = time.monotonic()
                r = host("geta N table %d 0" % n).split()
                tr = time.monotonic() - t
                ok = r[0] == "0" and [float(x) for x in r[1:]] == [i * 0.5 for i in range(n)]
                print("array of %d floats: write %.3f s (result %s), read %.3f s (result %s, %s)"
                      % (n, tw, w, tr, r[0], "data checked" if ok else "DATA DIFFERS"))
                print("  %.0f and %.0f floats/s" % (n / tw, n / tr))
            finally:
                if host:
                    host.close()
    finally:
        sim.terminate()
        sim.wait(10)


if __name__ == "__main__":
    main()

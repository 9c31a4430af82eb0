"""The simulator on a Wine COM port and the linkhost program driven one
command line at a time: shared by the keep-alive and recovery tests."""
import json
import os
import select
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from sim.client import SimClient  # noqa: E402

HOST = ROOT / "build/win64/bin/linkhost.exe"
WINE_RUN = ROOT / "scripts/wine-run"
PREFIX = Path(os.environ.get("WINEPREFIX", ROOT / "build/wine/prefix"))
CONFIG = "Z:" + str(ROOT / "examples/config").replace("/", "\\") + "\\"

# Demo network: slaves 1 and 2 (board kind 1) have the copy flag.
COPY_FLAG_SLAVES = {1, 2}
KEEPALIVE = 24


class Host:
    """linkhost.exe: one command line in, one result line out."""

    def __init__(self, tmp, com):
        env = dict(os.environ)
        env["TAVI_MSGBOX_LOG"] = "Z:" + str(tmp / "boxes.log").replace("/", "\\")
        self.boxes = tmp / "boxes.log"
        self.proc = subprocess.Popen([str(WINE_RUN), str(HOST), CONFIG, str(com)], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        assert self.read(60) == "READY"

    def read(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        assert ready, "the host did not answer in time"
        line = self.proc.stdout.readline()
        assert line, "the host ended"
        return line.rstrip("\n")

    def __call__(self, command, timeout=60):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.read(timeout)

    def close(self):
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


def start_sim(tmp, com):
    """(process, client) of a simulator on the Wine COM port com."""
    if not HOST.exists():
        raise AssertionError(f"{HOST} is not built (scripts/build.sh)")
    (PREFIX / "dosdevices").mkdir(parents=True, exist_ok=True)
    proc = subprocess.Popen(
        ["/usr/bin/python3", "-m", "sim", "--config", str(ROOT / "examples/config"),
         "--pty-link", str(PREFIX / "dosdevices" / f"com{com}"), "--control", str(tmp / "control.sock")],
        cwd=ROOT, stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("SIM READY "):
        proc.terminate()
        raise AssertionError(line)
    return proc, SimClient(json.loads(line[len("SIM READY "):])["control"])


def requests(sim, since=0, code=None):
    """[(entry, frame bytes)] of the requests the slaves received."""
    out = []
    for e, b in sim.frames(direction="rx", since=since):
        if e.get("kind") != "request":
            continue
        if code is not None and (len(b) < 4 or b[3] != code):
            continue
        out.append((e, b))
    return out


def word16(frame):
    return frame[4] | frame[5] << 8

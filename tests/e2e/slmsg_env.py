"""What the slave-message and parameter-file tests share: a writable copy of
the demo configuration with a few more messages, the simulator on a Wine COM
port, and the host program slmsghost.exe driven one command line at a time."""
import json
import os
import select
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from sim.client import SimClient  # noqa: E402

HOST = ROOT / "build/win64/bin/slmsghost.exe"
WINE_RUN = ROOT / "scripts/wine-run"
PREFIX = Path(os.environ.get("WINEPREFIX", ROOT / "build/wine/prefix"))

# Messages 6.. of slave 0 added to the demo's: file names a slave must not
# reach, a list that does not exist, and (10) a message box with a beep but
# no composed caption.
EXTRA_DRIVE_MESSAGES = """\
0 00010000 00000006 "..\\evil"
0 00010000 00000007 "C:\\evil"
0 00020000 00000008 "..\\evil"
0 00010000 00000009 "missing"
0 00000601 0000000a "check the brake"
"""


def wine_path(path):
    return "Z:" + str(path).replace("/", "\\")


def make_config(tmp):
    """A copy of the demo configuration that tests may change."""
    config = tmp / "config"
    shutil.copytree(ROOT / "examples/config", config)
    with open(config / "drive/user_.msg", "a", newline="\r\n") as f:
        f.write(EXTRA_DRIVE_MESSAGES)
    return config


class Host:
    """The host program: one command line in, one result line out."""

    def __init__(self, config, com, tmp):
        if not HOST.exists():
            raise AssertionError(f"{HOST} is not built (scripts/build.sh)")
        env = dict(os.environ)
        self.box_log = tmp / "boxes.log"
        env["TAVI_MSGBOX_LOG"] = wine_path(self.box_log)
        self.proc = subprocess.Popen([str(WINE_RUN), str(HOST), wine_path(config) + "\\", str(com)],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1, errors="replace")
        assert self.read(60) == "READY"

    def read(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        assert ready, "the host did not answer in time"
        line = self.proc.stdout.readline()
        assert line, "the host ended"
        return line.rstrip("\n")

    def __call__(self, command, timeout=30):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.read(timeout)

    def wait_message(self, timeout_ms):
        """waitOnMsgP: None when nothing came, else (code, colour, lost, words, text)."""
        line = self(f"wait {timeout_ms}", timeout_ms / 1000 + 30)
        if line == "noexport":
            return "noexport"
        head, text = line.split("|", 1)
        numbers = [int(x) for x in head.split()]
        if numbers[0] != 0:
            return None
        code, colour, lost = numbers[1:4]
        words = numbers[4:]
        return code, colour, lost, words[1:1 + words[0]], text

    def close(self):
        if self.proc.poll() is not None:
            return
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()


class Simulator:
    """The simulator on Wine's COM port `com`, reading `config`."""

    def __init__(self, config, com, tmp):
        (PREFIX / "dosdevices").mkdir(parents=True, exist_ok=True)
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", "-m", "sim", "--config", str(config),
             "--pty-link", str(PREFIX / "dosdevices" / f"com{com}"),
             "--control", str(tmp / "control.sock")],
            cwd=ROOT, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        assert line.startswith("SIM READY "), line
        self.client = SimClient(json.loads(line[len("SIM READY "):])["control"])

    def close(self):
        try:
            self.client.close()
        finally:
            self.proc.terminate()
            self.proc.wait(10)


def wait_until(condition, timeout=10.0, step=0.05):
    """Polls condition() until it is true; returns its last value."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)

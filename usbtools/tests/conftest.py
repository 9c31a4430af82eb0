"""Runs the USB programs of the Windows test build (scripts/wine_env.py) under Wine over a simulated device set.

Each run goes through usbrun.exe, which starts the program with the command
line given (its first word is the program name the program sees) and reports
the full 32-bit exit code.  The simulated Pelvaro.dll reads the device list
named by PELVARO_DEVICES and appends every call to "<list>.log"; message boxes
go to the file named by USBTOOLS_MSGBOX_LOG.
"""
import os
import re
import sys
import subprocess
from concurrent.futures import ThreadPoolExecutor
from dataclasses import dataclass, field
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from scripts import wine_env as chosen  # noqa: E402

BIN = chosen.BIN
WINE = chosen.WINE
WINESERVER = chosen.WINESERVER
REG_KEY = r"HKLM\SOFTWARE\Vostrel GmbH\USB"

# The devices most cases run over: an unaccepted type first, so the device
# search has to pass it over.
STANDARD_DEVICES = [
    "device type=20 version=1 serial=5 switches=1",            # 0 not a switch the program takes
    "device type=8 version=31 serial=4711 switches=1",         # 1 one-channel switch
    "device type=48 version=2 serial=43981 switches=16",       # 2 16-channel switch
    "device type=40 version=1 serial=100 switches=3",          # 3 traffic light
]


def win_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wine_env():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(chosen.PREFIX))
    env["WINEARCH"] = chosen.WINEARCH
    env.setdefault("WINEDEBUG", "-all")
    env["WINEDLLOVERRIDES"] = "mscoree,mshtml="
    return env


@pytest.fixture(scope="session")
def wine():
    """The build's Wine prefix with a persistent wineserver (about 0.05 s per
    program start instead of seconds): the one scripts/test.sh keeps for its
    run, or one of our own when pytest runs alone."""
    for exe in ("Dravelctl.exe", "Quellguard.exe", "Pelvaro.dll", "usbrun.exe"):
        assert (BIN / exe).exists(), f"{exe} missing: run scripts/build.sh first"
    env = wine_env()
    ours = env.get("TAVI_WINESERVER_KEPT") != env["WINEPREFIX"]
    subprocess.run(["bash", "-c", f"source '{ROOT}/scripts/wine-env.sh' && wine_prefix_init"],
                   env=env, check=True, timeout=300)
    yield dict(env, TAVI_WINESERVER_KEPT=env["WINEPREFIX"])
    if ours:
        subprocess.run([WINESERVER, "-k"], env=env)


@dataclass
class Run:
    stdout: str
    stderr: str
    code: object                      # int, or "timeout"
    log: list = field(default_factory=list)   # (ms, call) of the device library
    boxes: list = field(default_factory=list)  # (caption, text, style)

    @property
    def calls(self):
        return [c for _, c in self.log]

    def effects(self):
        """The calls that change something on a device."""
        return [c for c in self.calls
                if re.match(r"(SetSwitch|SetMultiSwitch|ResetDevice|Quellguard)\(", c)]

    def times(self, prefix):
        return [t for t, c in self.log if c.startswith(prefix)]


class Usb:
    def __init__(self, env, folder):
        self.env = env
        self.folder = folder
        self.devices = folder / "devices.txt"
        self.write_devices(STANDARD_DEVICES)

    def write_devices(self, lines):
        self.devices.write_text("\n".join(lines) + "\n")
        for ext in (".state", ".log"):
            Path(str(self.devices) + ext).unlink(missing_ok=True)

    def states(self):
        """Saved switch words by device index (only after a change)."""
        path = Path(str(self.devices) + ".state")
        if not path.exists():
            return {}
        return {int(i): int(w) for i, w in (line.split() for line in path.read_text().split("\n") if line)}

    def run(self, command_line, program=None, limit_ms=20000):
        name = command_line.split()[0]
        program = program or ("Quellguard.exe" if name == "Quellguard" else "Dravelctl.exe")
        log = Path(str(self.devices) + ".log")
        log.unlink(missing_ok=True)
        boxes = self.folder / "msgbox.log"
        boxes.unlink(missing_ok=True)
        exit_file = self.folder / "exit.txt"
        exit_file.unlink(missing_ok=True)
        env = dict(self.env, PELVARO_DEVICES=win_path(self.devices), USBTOOLS_MSGBOX_LOG=win_path(boxes))
        p = subprocess.run([WINE, str(BIN / "usbrun.exe"), win_path(exit_file), str(limit_ms),
                            win_path(BIN / program), command_line],
                           env=env, capture_output=True, timeout=limit_ms / 1000 + 30)
        assert p.returncode == 0, p.stderr.decode(errors="replace")
        text = exit_file.read_text().strip()
        code = int(text) if text != "timeout" else text
        entries = []
        if log.exists():
            for line in log.read_text().splitlines():
                ms, call = line.split(" ", 1)
                entries.append((int(ms), call))
        box_lines = []
        if boxes.exists():
            box_lines = [tuple(line.split("\t")) for line in boxes.read_text().splitlines()]
        out, err = (s.decode(errors="replace").replace("\r\n", "\n") for s in (p.stdout, p.stderr))
        run = Run(out, err, code, entries, box_lines)
        check_library_use(run)
        return run


def check_library_use(run):
    """Every object made is destroyed, and every opening of the devices is
    closed before that, whatever path the program ended on."""
    calls = run.calls
    assert calls.count("CPelvaro()") == calls.count("~CPelvaro()"), calls
    if "OpenVostrel()" in " ".join(calls):
        assert calls[-2:] == ["CloseVostrel()", "~CPelvaro()"], calls


@pytest.fixture
def usb(wine, tmp_path):
    return Usb(wine, tmp_path)


def run_table(env, folder, cases):
    """Runs (device list, command line) cases side by side, each over its own
    device files, and returns their runs in order. The device library and
    its files are per folder, so the runs cannot meet."""
    def one(index, devices, command):
        usb = Usb(env, folder / str(index))
        usb.write_devices(devices)
        return usb.run(command)

    for index in range(len(cases)):
        (folder / str(index)).mkdir()
    with ThreadPoolExecutor(max_workers=8) as pool:
        futures = [pool.submit(one, i, d, c) for i, (d, c) in enumerate(cases)]
        return [f.result() for f in futures]


class Registry:
    """The exchange values in the prefix's registry, read and written with
    Wine's reg.exe."""

    def __init__(self, env):
        self.env = env

    def _reg(self, *args):
        return subprocess.run([WINE, "reg", *args], env=self.env, capture_output=True, text=True, timeout=60)

    def clear(self):
        self._reg("delete", REG_KEY, "/f")

    def set_dword(self, name, value):
        assert self._reg("add", REG_KEY, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f").returncode == 0

    def set_string(self, name, value):
        assert self._reg("add", REG_KEY, "/v", name, "/t", "REG_SZ", "/d", value, "/f").returncode == 0

    def values(self):
        """The DWORD values of the key by name."""
        p = self._reg("query", REG_KEY)
        return {m.group(1): int(m.group(2), 16)
                for m in re.finditer(r"^\s+(\S+)\s+REG_DWORD\s+0x([0-9a-fA-F]+)", p.stdout, re.M)}


@pytest.fixture
def registry(wine):
    reg = Registry(wine)
    reg.clear()
    yield reg
    reg.clear()

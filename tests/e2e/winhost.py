"""What the end-to-end tests share: a Windows test program run under Wine
that takes one command line and answers with one result line, and the slave
simulator on a Wine COM port or on the virtual CAN bus (com "can"). Plain
classes and functions: each test module makes its own fixtures from them."""
import json
import os
import select
import struct
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from sim.client import SimClient  # noqa: E402
from scripts import wine_env  # noqa: E402

BIN = wine_env.BIN
WINE_RUN = ROOT / "scripts/wine-run"
PREFIX = wine_env.PREFIX
DEMO_CONFIG = ROOT / "examples/config"


def wine_path(path):
    """The Windows name of a Linux path (Wine maps / to drive Z:)."""
    return "Z:" + str(path).replace("/", "\\")


def config_path(folder):
    """A configuration folder as the library takes it: Windows name, ending in \\."""
    return wine_path(folder) + "\\"


def program(name):
    """The built test program name.exe; fails the test when it is not built."""
    exe = BIN / f"{name}.exe"
    if not exe.exists():
        raise AssertionError(f"{exe} is not built (scripts/build.sh)")
    return exe


def com_device(com):
    """The Linux path behind Wine's COMcom."""
    (PREFIX / "dosdevices").mkdir(parents=True, exist_ok=True)
    return PREFIX / "dosdevices" / f"com{com}"


SAV_DIR = Path(os.environ.get("TAVI_SAV_DIR", ROOT / "build/wine/sav"))


def ecat_settings(adapter="\\Device\\NPF_{TAVI-SIM-0}"):
    """Writes the settings file (comtavi.sav of the library's settings
    folder) that selects EtherCAT on our stand-in capture library's first
    adapter, communication on; returns the file's bytes before (or None)."""
    record = bytearray(608)
    # comPort, baud index, medium 4, answer time-out, message polling, message
    # text, local sending, communication on, retries
    struct.pack_into("<9i", record, 0, 1, 8, 4, 200, 0, 0, 1, 1, 2)
    struct.pack_into("<i", record, 60, 20)                          # retry pause
    struct.pack_into("<4i", record, 68, 0x120, 0x160, 7, 2)         # CAN bases, bit rate, flags
    record[108:108 + len(adapter)] = adapter.encode()
    return install_settings(record)


def install_settings(record):
    """Writes the 608 bytes as the library's settings file; returns the
    file's bytes before (or None) for restore_settings."""
    path = SAV_DIR / "comtavi.sav"
    before = path.read_bytes() if path.exists() else None
    SAV_DIR.mkdir(parents=True, exist_ok=True)
    path.write_bytes(bytes(record))
    return before


def restore_settings(before):
    path = SAV_DIR / "comtavi.sav"
    if before is None:
        path.unlink(missing_ok=True)
    else:
        path.write_bytes(before)


class Host:
    """A host program: one command line in, one result line out.

    It is started as `name.exe <config> <com> [extra...]` with its message
    boxes logged to tmp/boxes.log, and must say READY first. With com "can"
    its port commands use the CAN bus whose hub listens on UDP port canbus;
    with com "ecat" EtherCAT through our stand-in capture library to the
    slave chain on UDP port ecat (the settings file that names the adapter
    is written for it, and put back when it ends). env: more environment
    variables."""

    answer_timeout = 30

    def __init__(self, name, config, com, tmp, *extra, errors=None, canbus=None, env=None, exe=None, ecat=None):
        exe = exe or program(name)
        env = dict(os.environ, **(env or {}))
        if canbus is not None:
            env["TAVI_CANBUS_PORT"] = str(canbus)
        self.settings_before = False
        if ecat is not None:
            env["TAVI_ECAT_PORT"] = str(ecat)
            env["TAVI_DLLOVERRIDES"] = "wpcap=n"
            self.settings_before = ecat_settings()
        self.box_log = tmp / "boxes.log"
        env["TAVI_MSGBOX_LOG"] = wine_path(self.box_log)
        self.proc = subprocess.Popen([str(WINE_RUN), str(exe), config_path(config), str(com), *extra],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1, errors=errors)
        try:
            assert self.read(60) == "READY"
        except BaseException:
            self.close()
            raise

    def read(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        assert ready, "the host did not answer in time"
        line = self.proc.stdout.readline()
        assert line, "the host ended"
        return line.rstrip("\n")

    def __call__(self, command, timeout=None):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        return self.read(self.answer_timeout if timeout is None else timeout)

    def open_port(self, setcom="200 20 2"):
        """setComPar with "TIMEOUT PAUSE RETRIES", then openPort: both must succeed."""
        assert self(f"setcom {setcom}") == "0"
        assert self("open") == "0"
        return self

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Asks the program to quit; kills it when it does not end in time."""
        if self.proc.poll() is not None:
            self._restore()
            return
        try:
            self.proc.stdin.write("quit\n")
            self.proc.stdin.close()
            self.proc.wait(30)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            self._restore()

    def _restore(self):
        if self.settings_before is not False:
            restore_settings(self.settings_before)
            self.settings_before = False


# The simulator's Ethernet ports: TCP 10001, UDP data ports 5000, 5001 and
# 10001 and the service port 30718, on a loopback address of its own.
ETH_PORTS = ["--bind", "auto", "--tcp", "10001", "--udp", "5000,5001,10001", "--service", "30718"]


def eth_com(sim, port):
    """The host's port argument for the Ethernet link to the simulator's
    data port (10001: TCP, else UDP)."""
    return f"eth:{sim.address}:{port}"


class Simulator:
    """The slave simulator reading `config`, its link on Wine's COMcom (or,
    with com "can", the hub of a virtual CAN bus: its UDP port in `canbus`;
    with com "eth", its Ethernet ports on `address`) and its control socket
    in tmp; `client` talks to the control socket."""

    def __init__(self, config, com, tmp, *extra):
        link = {"can": ["--can", "0"], "ecat": ["--ecat", "0"], "eth": ETH_PORTS}.get(com) or \
            ["--pty-link", str(com_device(com))]
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", "-m", "sim", "--config", str(config), *link,
             *extra, "--control", str(tmp / "control.sock")],
            cwd=ROOT, stdout=subprocess.PIPE, text=True)
        try:
            line = self.proc.stdout.readline()
            assert line.startswith("SIM READY "), line
            self.ready = json.loads(line[len("SIM READY "):])
            self.client = SimClient(self.ready["control"])
            self.canbus = self.ready.get("canbus")
            self.ecat = self.ready.get("ecat")
            self.address = self.ready.get("address")
        except BaseException:
            self.proc.terminate()
            self.proc.wait(10)
            raise

    def close(self):
        try:
            self.client.close()
        finally:
            self.proc.terminate()
            self.proc.wait(10)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def wait_until(condition, timeout=30.0, step=0.05):
    """Polls condition() until it is true or timeout seconds have passed;
    returns its last value. The default limit is generous on purpose: only a
    fault, never a loaded machine, should run it out."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def read_bmp(path):
    """(width, height, pixel(x, y) -> (r, g, b)) of a 24- or 32-bit BMP file."""
    data = Path(path).read_bytes()
    assert data[:2] == b"BM"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    assert bits in (24, 32), bits
    step = bits // 8
    stride = (width * step + 3) & ~3
    top_down = height < 0
    height = abs(height)

    def pixel(x, y):
        row = y if top_down else height - 1 - y
        i = offset + row * stride + x * step
        b, g, r = data[i], data[i + 1], data[i + 2]
        return r, g, b
    return width, height, pixel

"""The serial link end to end: the link engine on a Wine COM port whose
device is a pty served by the slave simulator. The simulator's frame log
shows what went over the line, byte for byte."""
import json
import os
import re
import subprocess
import sys
import tempfile
from collections import Counter
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT))
from sim.client import SimClient  # noqa: E402

PROBE = ROOT / "build/win64/bin/linkprobe.exe"
PORT_PROBE = ROOT / "build/win64/bin/portprobe.exe"
WINE_RUN = ROOT / "scripts/wine-run"
PREFIX = Path(os.environ.get("WINEPREFIX", ROOT / "build/wine/prefix"))
COM = 23   # a port number no other test uses


def frame(*body):
    """A frame with its checksum, written out independently of both peers."""
    b = bytes(body)
    return b + bytes([sum(b) & 0xFF])


def wire32(v):
    """A 32-bit value on the wire: high word first, each word low byte first."""
    return [(v >> 16) & 0xFF, (v >> 24) & 0xFF, v & 0xFF, (v >> 8) & 0xFF]


@pytest.fixture
def sim(tmp_path, request):
    line = getattr(request, "param", "rs232")
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is not built (scripts/build.sh)")
    (PREFIX / "dosdevices").mkdir(parents=True, exist_ok=True)
    link = PREFIX / "dosdevices" / f"com{COM}"
    proc = subprocess.Popen(
        ["/usr/bin/python3", "-m", "sim", "--config", str(ROOT / "examples/config"),
         "--pty-link", str(link), "--line", line, "--control", str(tmp_path / "control.sock")],
        cwd=ROOT, stdout=subprocess.PIPE, text=True)
    try:
        line = proc.stdout.readline()
        assert line.startswith("SIM READY "), line
        ready = json.loads(line[len("SIM READY "):])
        with SimClient(ready["control"]) as client:
            yield client
    finally:
        proc.terminate()
        proc.wait(10)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def run(tmp_path, command, timeout):
    env = dict(os.environ)
    env["TAVI_MSGBOX_LOG"] = windows_path(tmp_path / "boxes.log")
    out = subprocess.run([str(WINE_RUN), *map(str, command)], env=env,
                         capture_output=True, text=True, timeout=timeout)
    assert out.returncode == 0, out.stdout + out.stderr
    return out.stdout.splitlines()


def probe(tmp_path, *steps, timeout=60):
    return run(tmp_path, [PROBE, COM, *steps], timeout)


def boxes(tmp_path):
    log = tmp_path / "boxes.log"
    return log.read_text(errors="replace") if log.exists() else ""


@pytest.mark.parametrize("sim", ["rs232", "rs485"], indirect=True)
def test_open_read_write_close_reopen(sim, tmp_path):
    line = sim.info()["rs485"] and "rs485"
    sim.set_mem(0, 0x9000, 0x11223344, width=4)
    sim.clear_log()
    lines = probe(tmp_path, *([line] if line else []), "open", "read", 0, 0x9000, "write", 0, 0x9000, 0xCAFEF00D,
                  "read", 0, 0x9000, "close", "open", "read", 0, 0x9000, "close")
    assert lines == [
        "open 0 1",
        "read 0 0x9000 returned 0 word 0 result 0 value 0x11223344",
        "write 0 0x9000 returned 0 word 0 result 0",
        "read 0 0x9000 returned 0 word 0 result 0 value 0xcafef00d",
        "close 1",
        "open 0 1",
        "read 0 0x9000 returned 0 word 0 result 0 value 0xcafef00d",
        "close 1",
    ]
    assert sim.get_mem(0, 0x9000, width=4) == 0xCAFEF00D

    read = frame(0xAA, 7, 0, 0, 0x00, 0x90, 0x00)
    write = frame(0xAA, 11, 0, 1, 0x00, 0x90, 0x00, *wire32(0xCAFEF00D))
    wire = [(e["dir"], bytes.fromhex(e["hex"].replace(" ", ""))) for e in sim.log()
            if e["dir"] in ("rx", "tx")]
    assert wire == [
        ("rx", read), ("tx", frame(0xAA, 7, 0, *wire32(0x11223344))),
        ("rx", write), ("tx", frame(0xAA, 4, 0, 0)),
        ("rx", read), ("tx", frame(0xAA, 7, 0, *wire32(0xCAFEF00D))),
        ("rx", read), ("tx", frame(0xAA, 7, 0, *wire32(0xCAFEF00D))),
    ]
    # On the half-duplex line no request went out while an answer was due.
    assert not [e for e in sim.log() if e.get("kind") == "violation"]


def test_burst_of_synchronous_reads_from_eight_threads(sim, tmp_path):
    span, count = 64, 10000
    for slave in range(3):
        for k in range(span):
            sim.set_mem(slave, 0x9000 + 2 * k, slave * 4096 + k, width=4)
    sim.clear_log()
    lines = probe(tmp_path, "open", "burst", 8, count, 0x9000, span, "close", timeout=120)
    m = re.fullmatch(r"burst (\d+) failed (\d+) wrong (\d+) ms \d+", lines[1])
    assert m and m.groups() == (str(count), "0", "0"), lines

    # Every request went out once and was answered once: none lost, none doubled.
    requests, answers = Counter(), 0
    for e in sim.log():
        if e["dir"] == "rx" and e.get("kind") == "request":
            b = bytes.fromhex(e["hex"].replace(" ", ""))
            assert b[3] == 0, e
            requests[(b[2], int.from_bytes(b[4:7], "big"))] += 1
        elif e["dir"] == "tx":
            answers += 1
    expected = Counter()
    for n in range(count):
        expected[(n % 3, 0x9000 + 2 * ((n // 3) % span))] += 1
    assert requests == expected
    assert answers == count


def test_exports_open_and_close_the_port(sim, tmp_path):
    folder = windows_path(ROOT / "examples/config") + "\\"
    lines = run(tmp_path, [PORT_PROBE, folder, COM, "setcom", "close", "open", "open", "close"], 60)
    assert lines == ["setcom 0", "close 0", "open 0", "open 0", "close 0"]
    assert "error com port" not in boxes(tmp_path)


def test_exports_report_a_missing_port(tmp_path):
    # No simulator: the port has no device behind it.
    missing = COM + 1
    assert not (PREFIX / "dosdevices" / f"com{missing}").exists()
    folder = windows_path(ROOT / "examples/config") + "\\"
    lines = run(tmp_path, [PORT_PROBE, folder, missing, "setcom", "open", "close"], 60)
    assert lines == ["setcom 2", "open 2", "close 0"]
    assert boxes(tmp_path) == ""

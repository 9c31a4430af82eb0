"""The serial link end to end: the link engine on a Wine COM port whose
device is a pty served by the slave simulator (and, where marked, on the
simulator's virtual CAN bus). The simulator's frame log shows what went over
the line, byte for byte."""
import json
import os
import re
import subprocess
import threading
import time
from collections import Counter
from contextlib import contextmanager

import pytest

from winhost import BIN, PREFIX, ROOT, WINE_RUN, com_device, wait_until, wine_path
from sim.client import SimClient

PROBE = BIN / "linkprobe.exe"
PORT_PROBE = BIN / "portprobe.exe"
COM = 23   # a port number no other test uses


def frame(*body):
    """A frame with its checksum, written out independently of both peers."""
    b = bytes(body)
    return b + bytes([sum(b) & 0xFF])


def wire32(v):
    """A 32-bit value on the wire: high word first, each word low byte first."""
    return [(v >> 16) & 0xFF, (v >> 24) & 0xFF, v & 0xFF, (v >> 8) & 0xFF]


def start_sim(control, line="rs232"):
    """The simulator on a pty that COM<COM> of the Wine prefix links to, or
    with line "can" on a virtual CAN bus, with "ecat" on the EtherCAT chain."""
    if not PROBE.exists():
        pytest.fail(f"{PROBE} is not built (scripts/build.sh)")
    where = {"can": ["--can", "0"], "ecat": ["--ecat", "0"]}.get(line) or \
        ["--pty-link", str(com_device(COM)), "--line", line]
    proc = subprocess.Popen(
        ["/usr/bin/python3", "-m", "sim", "--config", str(ROOT / "examples/config"),
         *where, "--control", str(control)],
        cwd=ROOT, stdout=subprocess.PIPE, text=True)
    ready = proc.stdout.readline()
    if not ready.startswith("SIM READY "):
        proc.terminate()
        proc.wait(10)
        pytest.fail("simulator did not start: " + ready)
    return proc, json.loads(ready[len("SIM READY "):])


def stop_sim(proc):
    proc.terminate()
    proc.wait(10)


@pytest.fixture
def sim(tmp_path, request):
    proc, ready = start_sim(tmp_path / "control.sock", getattr(request, "param", "rs232"))
    try:
        with SimClient(ready["control"]) as client:
            client.canbus = ready.get("canbus")
            client.ecat = ready.get("ecat")
            yield client
    finally:
        stop_sim(proc)


@contextmanager
def killed_after(proc, seconds):
    """Kills proc unless the block ends within seconds, so that a probe that
    hangs fails the test instead of blocking its reads for ever."""
    timer = threading.Timer(seconds, proc.kill)
    timer.start()
    try:
        yield
    finally:
        timer.cancel()


def run(tmp_path, command, timeout, canbus=None, ecat=None):
    env = dict(os.environ)
    if canbus is not None:
        env["TAVI_CANBUS_PORT"] = str(canbus)
    if ecat is not None:
        env["TAVI_ECAT_PORT"] = str(ecat)
        env["TAVI_DLLOVERRIDES"] = "wpcap=n"
    env["TAVI_MSGBOX_LOG"] = wine_path(tmp_path / "boxes.log")
    out = subprocess.run([str(WINE_RUN), *map(str, command)], env=env,
                         capture_output=True, text=True, timeout=timeout)
    assert out.returncode == 0, out.stdout + out.stderr
    return out.stdout.splitlines()


def probe(tmp_path, *steps, timeout=60, sim=None):
    """linkprobe on COM<COM>, or on the CAN bus or EtherCAT chain of sim when
    it runs one."""
    canbus, ecat = getattr(sim, "canbus", None), getattr(sim, "ecat", None)
    line = "can" if canbus is not None else "ecat" if ecat is not None else COM
    return run(tmp_path, [PROBE, line, *steps], timeout, canbus, ecat)


def boxes(tmp_path):
    log = tmp_path / "boxes.log"
    return log.read_text(errors="replace") if log.exists() else ""


@pytest.mark.parametrize("sim", ["rs232", "rs485", "can"], indirect=True)
def test_open_read_write_close_reopen(sim, tmp_path):
    line = sim.info()["rs485"] and "rs485"
    sim.set_mem(0, 0x9000, 0x11223344, width=4)
    sim.clear_log()
    lines = probe(tmp_path, *([line] if line else []), "open", "read", 0, 0x9000, "write", 0, 0x9000, 0xCAFEF00D,
                  "read", 0, 0x9000, "close", "open", "read", 0, 0x9000, "close", sim=sim)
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


@pytest.mark.parametrize("sim", ["rs232", "can", "ecat"], indirect=True)
def test_burst_of_synchronous_reads_from_eight_threads(sim, tmp_path):
    span, count = 64, 10000
    for slave in range(3):
        for k in range(span):
            sim.set_mem(slave, 0x9000 + 2 * k, slave * 4096 + k, width=4)
    sim.clear_log()
    # A long answer time-out: a loaded machine that stalls the simulator for
    # half a second must not turn the burst into a recovery with retries (and,
    # without sequence numbers, late answers that no one can tell apart).
    lines = probe(tmp_path, "timeout", 5000, "open", "burst", 8, count, 0x9000, span, "close", timeout=120, sim=sim)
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


def test_closing_the_port_ends_requests_in_flight_with_an_error(sim, tmp_path):
    """Eight reads wait on a slave that keeps silent (the answer time-out is
    a minute): closing the port ends every one of them with an error at
    once, sends nothing more, and the port opens again for the next read."""
    threads = 8
    sim.set_mem(0, 0x9000, 0x2468, width=4)
    sim.fault("no_answer", slave=0, code=0)
    sim.clear_log()
    env = dict(os.environ)
    env["TAVI_MSGBOX_LOG"] = wine_path(tmp_path / "boxes.log")
    proc = subprocess.Popen(
        [str(WINE_RUN), str(PROBE), str(COM), "timeout", "60000", "open", "inflight", str(threads), "0", "0x9000",
         "pause", "close", "join", "open", "read", "0", "0x9000", "close"],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        with killed_after(proc, 60):
            assert proc.stdout.readline().strip() == "open 0 1"
            assert proc.stdout.readline().strip() == f"inflight {threads}"
            assert proc.stdout.readline().strip() == "pause"

        def requests():
            return [e for e in sim.log() if e["dir"] == "rx" and e.get("kind") == "request"]
        wait_until(lambda: len(requests()) >= threads)
        assert len(requests()) == threads
        sim.clear_faults()       # the waiting reads stay unanswered; the next one is answered
        sim.clear_log()
        out, _ = proc.communicate("\n", timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)
    lines = out.splitlines()
    assert lines[0] == "close 1", out
    m = re.fullmatch(r"join((?: -?\d+/-?\d+)+) ms (-?\d+) (-?\d+)", lines[1])
    assert m, out
    ends = [tuple(map(int, r.split("/"))) for r in m.group(1).split()]
    assert len(ends) == threads
    assert all(returned != 0 or word != 0 for returned, word in ends), ends   # an error, never success
    first, last = int(m.group(2)), int(m.group(3))
    # All ended by the close, none before it: well inside the minute of the
    # answer time-out, however loaded the machine.
    assert 0 <= first and last < 30000, (first, last)
    assert lines[2:] == ["open 0 1", "read 0 0x9000 returned 0 word 0 result 0 value 0x00002468", "close 1"]
    # After the close only the new read went out: the closed requests were not sent again.
    wire = [(e["dir"], bytes.fromhex(e["hex"].replace(" ", ""))) for e in sim.log() if e["dir"] in ("rx", "tx")]
    assert wire == [("rx", frame(0xAA, 7, 0, 0, 0x00, 0x90, 0x00)), ("tx", frame(0xAA, 7, 0, *wire32(0x2468)))]


def test_exports_open_and_close_the_port(sim, tmp_path):
    folder = wine_path(ROOT / "examples/config") + "\\"
    lines = run(tmp_path, [PORT_PROBE, folder, COM, "setcom", "close", "open", "open", "close"], 60)
    assert lines == ["setcom 0", "close 0", "open 0", "open 0", "close 0"]
    assert "error com port" not in boxes(tmp_path)


def test_unloading_stops_the_reader_of_a_controller_that_is_not_the_default(sim, tmp_path):
    # The host forgets deleteRVX: unloading the library deletes the default
    # controller and stops the threads of every other one, so no thread runs
    # the library's code once it is unmapped (the probe lives on after it).
    folder = wine_path(ROOT / "examples/config") + "\\"
    lines = run(tmp_path, [PORT_PROBE, folder, COM, "setcom", "open", "another", "unload"], 60)
    assert lines == ["setcom 0", "open 0", "another ok", "unloaded"]


def test_exports_report_a_missing_port(tmp_path):
    # No simulator: the port has no device behind it.
    missing = COM + 1
    assert not (PREFIX / "dosdevices" / f"com{missing}").exists()
    folder = wine_path(ROOT / "examples/config") + "\\"
    lines = run(tmp_path, [PORT_PROBE, folder, missing, "setcom", "open", "close"], 60)
    assert lines == ["setcom 2", "open 2", "close 0"]
    assert boxes(tmp_path) == ""


def test_vanished_usb_port_is_opened_again_when_it_returns(tmp_path):
    """The pty goes away under an open port (an adapter pulled out) and a new
    one takes its name: the port marked as USB is reopened and the next
    request reaches the new simulator."""
    first, ready = start_sim(tmp_path / "first.sock")
    env = dict(os.environ)
    env["TAVI_MSGBOX_LOG"] = wine_path(tmp_path / "boxes.log")
    probe_proc = subprocess.Popen(
        [str(WINE_RUN), str(PROBE), str(COM), "usb", "open", "read", "0", "0x9000", "pause",
         "read", "0", "0x9000", "close"],
        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    second = None
    try:
        with SimClient(ready["control"]) as client:
            client.set_mem(0, 0x9000, 7, width=4)
        with killed_after(probe_proc, 60):
            assert probe_proc.stdout.readline().strip() == "open 0 1"
            assert probe_proc.stdout.readline().strip().endswith("word 0 result 0 value 0x00000007")
            assert probe_proc.stdout.readline().strip() == "pause"
        stop_sim(first)
        # The port is gone for a while, so that reopening fails meanwhile,
        # and back a while before the next read, so that it is likely
        # reopened by then. Neither can be seen from here; the sleeps only
        # shape the case: a read that comes before the reopening fails its
        # first tries and still gets its answer, so a slow machine cannot
        # fail the test through them.
        time.sleep(0.5)
        second, ready = start_sim(tmp_path / "second.sock")
        with SimClient(ready["control"]) as client:
            client.set_mem(0, 0x9000, 9, width=4)
        time.sleep(0.5)
        out, _ = probe_proc.communicate("\n", timeout=60)
        assert out.splitlines() == ["read 0 0x9000 returned 0 word 0 result 0 value 0x00000009", "close 1"], out
    finally:
        if probe_proc.poll() is None:
            probe_proc.kill()
            probe_proc.wait(10)
        stop_sim(first)
        if second:
            stop_sim(second)


def test_sequence_numbers_are_sent_and_matched(sim, tmp_path):
    sim.set_mem(1, 0x9000, 0x55, width=4)
    sim.clear_log()
    lines = probe(tmp_path, "seq", "open", "read", 1, 0x9000, "read", 1, 0x9000, "close")
    assert lines[1:3] == ["read 1 0x9000 returned 0 word 0 result 0 value 0x00000055"] * 2
    starts = [(e["dir"], int(e["hex"][:2], 16)) for e in sim.log() if e["dir"] in ("rx", "tx")]
    assert starts == [("rx", 0x81), ("tx", 0x81), ("rx", 0x82), ("tx", 0x82)]


def test_answers_that_come_short_late_in_pieces_or_behind_a_false_start(sim, tmp_path):
    """The reader asks the port for whole frames: for an answer of the size
    the last ones had when nothing is held, for the rest of a frame when part
    of it is. Answers that break that guess still arrive whole and in time."""
    sim.set_mem(0, 0x9000, 0x01020304, width=4)
    read = dict(slave=0, code=0, address=0x9000)
    sim.fault("split", parts=3, gap_ms=5, nth=2, **read)   # in pieces: reads end part-way
    sim.fault("error", error=5, nth=3, **read)             # 5 bytes where 8 are guessed
    sim.fault("delay", ms=30, nth=4, **read)               # nothing within the guessed read's wait
    env = dict(os.environ)
    env["TAVI_MSGBOX_LOG"] = wine_path(tmp_path / "boxes.log")
    steps = ["open", "read", "0", "0x9000", "read", "0", "0x9000", "read", "0", "0x9000", "read", "0", "0x9000",
             "pause", "read", "0", "0x9000", "close"]
    proc = subprocess.Popen([str(WINE_RUN), str(PROBE), str(COM), *steps], env=env, stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, text=True)
    try:
        with killed_after(proc, 60):
            lines = [proc.stdout.readline().strip() for _ in range(6)]
        # A start byte with a length that promises 121 more bytes, then the
        # line carries only the next answer and goes quiet.
        sim.inject("AA 7A")
        out, _ = proc.communicate("\n", timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait(10)
    lines += out.splitlines()
    ok = "read 0 0x9000 returned 0 word 0 result 0 value 0x01020304"
    assert lines[0] == "open 0 1"
    assert lines[1:3] == [ok, ok]
    assert re.fullmatch(r"read 0 0x9000 returned 0 word 0 result [1-9]\d* value 0x00000000", lines[3]), lines
    assert lines[4:] == [ok, "pause", ok, "close 1"]
    requests = [e for e in sim.log() if e["dir"] == "rx" and e.get("kind") == "request"]
    assert len(requests) == 5   # no request was tried again

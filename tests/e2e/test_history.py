"""The history logger end to end: a controller made by the exports talks to
the slave simulator over a Wine COM port while its traffic is logged; the
history file is read back record by record and compared with the
simulator's frame log."""
import os
import shutil
import struct
import subprocess
import time
from pathlib import Path

import pytest

from winhost import BIN, DEMO_CONFIG, ROOT, WINE_RUN, Simulator, program, wine_path

PROBE = BIN / "hisprobe.exe"
VIEWER = BIN / "viewerdouble.exe"
SAV_DIR = Path(os.environ.get("TAVI_SAV_DIR", ROOT / "build/wine/sav"))
COM = 27   # a port number no other test uses

TAG = b"--- RVX history AA$S@1122-))(("
ANSWER, LINK_ERROR, UNMATCHED = 0x100, 0x2100, 0x100 + 512


def frame(*body):
    b = bytes(body)
    return b + bytes([sum(b) & 0xFF])


@pytest.fixture
def sim(tmp_path, request):
    program("hisprobe")
    with Simulator(DEMO_CONFIG, COM, tmp_path, "--line", getattr(request, "param", "rs232")) as s:
        yield s.client


# The link's own upkeep frames: keep-alive and recovery words (code 24),
# restart counters (code 3 to rstpipe), re-synchronisation frames (a read of
# address 0 without answer), the message-repeat and state-request writes
# (code 1 to pr_repeat, lst_en) and state-list requests (code 17).
RSTPIPE, PR_REPEAT_LST_EN = {0x36, 0x2E}, {0x35, 0x33, 0x2C, 0x28}


def traffic(records):
    """The records of the test's own requests: the link's upkeep frames and
    their answers left out."""
    upkeep = set()
    out = []
    for r in records:
        kind = r["kind"]
        if kind < ANSWER:
            if kind == 24 or (kind == 3 and r["address"] in RSTPIPE) or (kind == 0 and r["address"] == 0):
                continue   # no answer: takes no ring entry (its id is the next request's)
            if (kind == 1 and r["address"] in PR_REPEAT_LST_EN) or kind == 17:
                upkeep.add(r["id"])
                continue
        elif kind == ANSWER + 2050:
            continue   # a state frame: what the slaves report when asked for their states
        elif kind != LINK_ERROR and r["id"] in upkeep:
            continue
        out.append(r)
    return out


def probe(tmp_path, *steps, config=ROOT / "examples/config", timeout=90):
    env = dict(os.environ)
    env["TAVI_MSGBOX_LOG"] = wine_path(tmp_path / "boxes.log")
    out = subprocess.run([str(WINE_RUN), str(PROBE), wine_path(config) + "\\", str(COM),
                          *map(str, steps)], env=env, capture_output=True, text=True, timeout=timeout)
    assert out.returncode == 0, out.stdout + out.stderr
    return out.stdout.splitlines()


def boxes(tmp_path):
    log = tmp_path / "boxes.log"
    return log.read_text(errors="replace") if log.exists() else ""


def read_history(path):
    """(count in the header, records as dicts), checked against the layout."""
    data = path.read_bytes()
    assert data[4:34] == TAG
    assert (len(data) - 34) % 36 == 0
    records = []
    for off in range(34, len(data), 36):
        mode, tag, rid, kind, address, v1, v2, slave, time, date = struct.unpack_from(
            "<IIhHIIIIII", data, off)
        records.append(dict(mode=mode, tag=tag, id=rid, kind=kind, address=address, v1=v1, v2=v2,
                            slave=slave, time=time, date=date))
    return struct.unpack_from("<i", data)[0], records


def wire(sim):
    return [(e["dir"], bytes.fromhex(e["hex"].replace(" ", ""))) for e in sim.log()
            if e["dir"] in ("rx", "tx")]


@pytest.mark.parametrize("sim", ["rs232", "rs485"], indirect=True)
def test_traffic_is_logged_record_by_record(sim, tmp_path):
    log = tmp_path / "traffic.log"
    sim.set_mem(0, 0x9000, 0x11223344, width=4)
    sim.clear_log()
    setcom = "setcom485" if sim.info()["rs485"] else "setcom"
    lines = probe(tmp_path, "nullhandle", setcom, "open", "sleep", 300, "start", wine_path(log), 5000, 100, 0,
                  "read", 0, 0x9000, "write", 1, 0x9004, 0xCAFEF00D, "post", 2, 0x9008, 0x55667788,
                  "read", 1, 0x9004, "close", "stop")
    assert lines == ["nullhandle -1 -1 -1 -1", "setcom 0", "open 0", "start 0", "read 0 0",
                     "write 0 0", "post 0", "read 0 0", "close 0", "stop 0"]
    assert sim.get_mem(2, 0x9008, width=4) == 0x55667788

    count, records = read_history(log)
    assert count == len(records)
    records = traffic(records)
    got = [(r["kind"], r["slave"], r["address"], r["v1"]) for r in records]
    assert got == [
        (0, 0, 0x9000, 0),                 # read request
        (ANSWER + 0, 0, 0, 0x11223344),    # its answer with the value read
        (1, 1, 0x9004, 0xCAFEF00D),        # write with answer
        (ANSWER + 1, 1, 0, 0),             # its answer: the slave's error code 0
        (3, 2, 0x9008, 0x55667788),        # write without answer: no answer record
        (0, 1, 0x9004, 0),
        (ANSWER + 0, 1, 0, 0xCAFEF00D),
    ], got
    # A request and its answer carry the same id (slave * 256 + ring position).
    for req, ans in ((records[0], records[1]), (records[2], records[3]), (records[5], records[6])):
        assert req["id"] == ans["id"] and req["id"] >> 8 == req["slave"]
        assert ans["tag"] == req["tag"]
    assert records[0]["mode"] == 2 and records[2]["mode"] == 3 and records[4]["mode"] == 0
    # Every record is stamped with a plausible local time.
    for r in records:
        assert 1 <= r["date"] & 0xF <= 12 and (r["date"] >> 16) >= 2020
        assert (r["time"] & 0xFF) < 60 and ((r["time"] >> 8) & 0xFF) < 60
    # The requests are the frames the simulator received, in order.
    # (the opening's frames went before the logger started; keep-alive frames left out)
    rx = [b for d, b in wire(sim) if d == "rx" and b[3] != 24]
    rx = rx[next(i for i, b in enumerate(rx) if b[3] == 0 and b[4:7] == b"\0\x90\0"):]
    assert [(b[2] & 0x1F, b[3], int.from_bytes(b[4:7], "big")) for b in rx] == \
        [(r["slave"], r["kind"], r["address"]) for r in records if r["kind"] < ANSWER]


@pytest.mark.parametrize("sim", ["rs232", "rs485"], indirect=True)
def test_a_missing_answer_is_logged_as_a_link_error(sim, tmp_path):
    log = tmp_path / "errors.log"
    # Only the test's own read: the link's upkeep frames are answered.
    sim.fault("no_answer", slave=1, code=0, address=0x9000, nth=1)
    setcom = "setcom485" if sim.info()["rs485"] else "setcom"
    lines = probe(tmp_path, setcom, "open", "sleep", 300, "start", wine_path(log), 5000, 100, 0,
                  "read", 1, 0x9000, "close", "stop")
    assert lines[3] == "read 0 0"   # the second try was answered
    _, records = read_history(log)
    records = traffic(records)
    got = [(r["kind"], r["slave"]) for r in records]
    # On the half-duplex line the error names the slave the line waited for.
    error_slave = 1 if sim.info()["rs485"] else 0
    assert got == [(0, 1), (LINK_ERROR, error_slave), (0, 1), (ANSWER, 1)], got
    assert records[1]["v1"] == 4 and records[1]["id"] == -1


def test_a_request_that_ends_without_its_answer_is_marked(sim, tmp_path):
    # The slave never answers the write: its only try times out, and its
    # request record's mode (3) becomes 1. The link's own writes to the slave
    # are answered: were they not, the link would recover again and again,
    # and the write could meet a recovery pause (refused with 156).
    log = tmp_path / "unanswered.log"
    sim.fault("no_answer", slave=1, code=1, address=0x9004)
    lines = probe(tmp_path, "setcom1", "open", "sleep", 300, "start", wine_path(log), 5000, 100, 0,
                  "write", 1, 0x9004, 0x1234, "close", "stop")
    assert lines[3] == "write 0 4"
    _, records = read_history(log)
    records = traffic(records)
    got = [(r["kind"], r["slave"], r["mode"]) for r in records]
    assert got == [(1, 1, 1), (LINK_ERROR, 0, 0)], got


def test_an_answer_with_another_start_byte_leaves_its_request_unanswered(sim, tmp_path):
    # The answer comes with the next sequence start byte: the engine takes it
    # for a late answer and ignores it; the request times out and is tried
    # again. The answer matches no request record, so nothing is marked late;
    # the request that ended without its answer is marked 1.
    log = tmp_path / "late.log"
    sim.fault("wrong_start", slave=0, code=0, address=0x9000, nth=1)
    lines = probe(tmp_path, "setcom", "open", "sleep", 300, "start", wine_path(log), 5000, 100, 0,
                  "read", 0, 0x9000, "close", "stop")
    assert lines[3] == "read 0 0"   # the second try was answered
    _, records = read_history(log)
    records = traffic(records)
    got = [(r["kind"], r["mode"]) for r in records]
    assert got == [(0, 1), (UNMATCHED, 0), (LINK_ERROR, 0), (0, 2), (ANSWER, 0)], got


def test_continuous_mode_stops_writing_at_the_maximum(sim, tmp_path):
    log = tmp_path / "continuous.log"
    lines = probe(tmp_path, "setcom", "open", "sleep", 300, "watch", "start", wine_path(log), 1000, 5, 1,
                  "burst", 4, 700, 0x9000, "close", "progress", "stop")
    assert lines[2:5] == ["watch 1", "start 0", "burst 700 failed 0"]
    # The status window saw the file grow in blocks of at least 10 (5 is
    # raised to 10): at most 100 appends, then the last message says 1000
    # records, file closed.
    count, written, final = map(int, lines[6].split()[1:])
    assert 1 < count <= 101 and (written, final) == (1000, 1), lines
    count, records = read_history(log)
    # 1400 records were made; the file took exactly its maximum, count 0.
    assert count == 0 and len(records) == 1000
    assert {r["kind"] for r in traffic(records)} == {0, ANSWER}


def test_a_stopped_logger_starts_again_on_a_new_file(sim, tmp_path):
    log = tmp_path / "again.log"
    lines = probe(tmp_path, "setcom", "open",
                  "start", wine_path(log), 5000, 100, 0, "start", wine_path(log), 5000, 100, 0,
                  "read", 0, 0x9000, "stop", "stop", "save",
                  "start", wine_path(log), 5000, 100, 0, "read", 1, 0x9000, "read", 2, 0x9000, "stop",
                  "close")
    assert lines[2:] == ["start 0", "start 1", "read 0 0", "stop 0", "stop 0", "save -4",
                         "start 0", "read 0 0", "read 0 0", "stop 0", "close 0"]
    count, records = read_history(log)
    assert count == len(records)
    assert [(r["kind"], r["slave"]) for r in traffic(records)] == [(0, 1), (ANSWER, 1), (0, 2), (ANSWER, 2)]


def test_a_long_run_has_exactly_the_simulators_frames(sim, tmp_path):
    log = tmp_path / "long.log"
    count = 10000
    sim.clear_log()
    lines = probe(tmp_path, "setcom", "open", "sleep", 300, "start", wine_path(log), 50000, 100, 0,
                  "burst", 8, count, 0x9000, "stop", "close", timeout=180)
    assert lines[2:4] == ["start 0", f"burst {count} failed 0"]
    n, records = read_history(log)
    assert n == len(records)
    # The keep-alive frames of the run are in the log and on the wire alike.
    records = traffic(records)
    assert len(records) == 2 * count
    requests = [r for r in records if r["kind"] < ANSWER]
    answers = [r for r in records if r["kind"] >= ANSWER]
    frames = [(d, b) for d, b in wire(sim) if not (d == "rx" and len(b) > 3 and b[3] == 24)]
    # What the opening sent settled before the logger started.
    first = next(i for i, (d, b) in enumerate(frames) if d == "rx" and b[3] == 0 and b[4:7] >= b"\0\x90\0")
    frames = frames[first:]
    rx = [b for d, b in frames if d == "rx"]
    tx = [b for d, b in frames if d == "tx"]
    assert len(rx) == len(requests) == count and len(tx) == len(answers) == count
    assert [(r["slave"], r["kind"], r["address"]) for r in requests] == \
        [(b[2] & 0x1F, b[3], int.from_bytes(b[4:7], "big")) for b in rx]
    # Every answer found its request (no unmatched kind) and names its slave.
    assert {r["kind"] for r in answers} == {ANSWER}
    assert [r["slave"] for r in answers] == [b[2] & 0x1F for b in tx]
    values = [b[4] << 24 | b[3] << 16 | b[6] << 8 | b[5] for b in tx]
    assert [r["v1"] for r in answers] == values


def wait_for_lines(path, count, seconds=15):
    deadline = time.monotonic() + seconds
    lines = []
    while time.monotonic() < deadline:
        lines = path.read_text().splitlines() if path.exists() else []
        if len(lines) >= count:
            break
        time.sleep(0.1)
    return lines


def test_the_viewer_is_started_by_its_full_path_or_reported_missing(sim, tmp_path):
    # The test prefix sets "HXP_PATH" to its settings folder: the viewer lies there.
    folder = SAV_DIR
    viewer = folder / "chronvue.exe"
    assert not viewer.exists()
    name = f"hisview-{os.getpid()}.log"
    lines = probe(tmp_path, "view")
    assert lines == ["view 0"]
    assert f"Fail to run '{wine_path(folder)}\\chronvue.exe'".replace("\\", "\\\\") in boxes(tmp_path)

    if not VIEWER.exists():
        pytest.fail(f"{VIEWER} is not built (scripts/build.sh)")
    shutil.copy(VIEWER, viewer)
    try:
        # The second view once the viewer runs and can take thread messages
        # (it writes its first two lines after its message queue exists).
        lines = probe(tmp_path, "start", name, 5000, 100, 0, "view", "waitfile", wine_path(folder / "viewer.txt"),
                      2, "view", "save", "stop")
        assert lines == ["start 0", "view 1", "waitfile 1", "view 0", "save 0", "stop 0"]
        report = wait_for_lines(folder / "viewer.txt", 5)
    finally:
        for leftover in (viewer, folder / "viewer.txt", folder / name):
            for _ in range(50):   # the viewer may still be ending
                try:
                    leftover.unlink(missing_ok=True)
                    break
                except OSError:
                    time.sleep(0.1)
    config = wine_path(ROOT / "examples/config") + "\\"
    assert report[0] == f'"{wine_path(folder)}\\chronvue.exe" *{config}* *system.rvx* *{name}*'
    assert report[1].rstrip("\\").lower() == wine_path(folder).lower()
    # Told of the second start (with a thread id), then of the save and the stop.
    assert report[2].startswith("3025 ") and report[2] != "3025 0 0"
    assert report[3:5] == ["3025 0 0", "3025 0 0"]

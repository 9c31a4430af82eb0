"""Host messages, event slots and host callbacks through the exports: a host
program (msghost.exe) loads tavi.dll under Wine and runs one command per line
against the slave simulator on a Wine COM port. The configuration is a single
slave whose firmware defines pu_ack, so process updates are acknowledged."""
import time

import pytest

from winhost import ROOT, Host as WinHost, Simulator

COM = 30
FIXTURE = ROOT / "tests/e2e/fixtures/msgs"

# A process update with mask 5: value 0 = 0x11223344, value 2 = 0x55667788.
UPDATE = bytes.fromhex("330D0500002211443366558877A9")


class Host(WinHost):
    """msghost.exe on the one-slave configuration; pcu_byte, when given, is
    the start byte of the PCU frames it is to take."""

    def __init__(self, tmp, pcu_byte=None):
        extra = [] if pcu_byte is None else [hex(pcu_byte)]
        super().__init__("msghost", FIXTURE, COM, tmp, *extra)

    def until(self, command, predicate, timeout=5.0):
        """Repeats command until predicate(answer) holds; returns the answer."""
        end = time.monotonic() + timeout
        while True:
            answer = self(command)
            if predicate(answer) or time.monotonic() > end:
                return answer
            time.sleep(0.02)


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with Simulator(FIXTURE, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def host(sim, tmp_path_factory):
    with Host(tmp_path_factory.mktemp("host")) as h:
        yield h.open_port()


def pulog(host):
    """What the process-update callback saw: frames, the last frame, and the
    results and durations of its own GetVarN and waitOnMsgP calls."""
    frames, last, getvar, getvar_ms, wait, wait_ms = host("pulog").split()
    return int(frames), last, int(getvar), int(getvar_ms), int(wait), int(wait_ms)


# ---- the message ring ------------------------------------------------------

def test_wait_on_an_empty_ring(host):
    result, ms = host("wait 0").split()[:2]
    assert (result, int(ms) < 1000) == ("-2", True)      # no wait at all
    result, ms = host("wait 100").split()[:2]
    assert result == "5"
    assert 90 <= int(ms) < 2000


def test_release_wakes_a_waiting_thread(host):
    assert host("bgwait 20000") == "started"
    assert host("bgjoin 200") == "running"
    assert host("release") == "1"
    result, ms = host("bgjoin 5000").split()
    assert result == "-2"           # woken, and nothing came
    assert int(ms) < 5000


def test_delete_releases_a_thread_blocked_without_time_limit(sim, tmp_path):
    h = Host(tmp_path)              # no medium: only the ring matters here
    try:
        assert h("bgwait -1") == "started"
        assert h("bgjoin 200") == "running"
        assert int(h("delete")) < 5000
        assert h("bgjoin 5000").split()[0] == "-2"
        # The handle is gone: no controller any more.
        assert h("wait 0").split()[0] == "-1"
        assert h("release") == "0"
    finally:
        h.close()
    assert h.proc.returncode == 0


# ---- event slots -----------------------------------------------------------

def test_event_slots(host):
    assert host("evcode 9") == "0"
    assert host("insev 7") == "0"
    assert host("getev 7") == "same"
    assert host("evstate 7") == "clear"
    assert host("lastev 7") == "0" + " 0" * 9 + " ||"
    assert host("closeev 7") == "0"
    assert host("getev 7") == "null"
    # Slots outside 0..199.
    for slot in (200, -1):
        assert host(f"insev {slot}") == "-2"
        assert host(f"getev {slot}") == "-2"
        assert host(f"closeev {slot}") == "-2"
        assert host(f"lastev {slot}").split()[0] == "-2"


# ---- process updates and the callbacks ---------------------------------------

def test_process_update_reaches_the_callback_and_is_acknowledged(host, sim):
    sim.set(0, "pu_ack", 0)
    assert host("pucb 1") == "1"
    before = pulog(host)[0]
    sim.inject(UPDATE)
    frames, last = host.until("pulog", lambda a: int(a.split()[0]) > before).split()[:2]
    frames = int(frames)
    assert frames == before + 1
    assert last == UPDATE.hex().upper()
    # The slave is told that the host has its update.
    end = time.monotonic() + 5
    while sim.get(0, "pu_ack") != 1 and time.monotonic() < end:
        time.sleep(0.02)
    assert sim.get(0, "pu_ack") == 1
    # The simulator's own process updates arrive the same way.
    sent = sim.call("process_update", mask=5, values=[0x11223344, 0x55667788])
    answer = host.until("pulog", lambda a: int(a.split()[0]) > frames)
    assert answer.split()[1] == sent["hex"].replace(" ", "").upper()
    assert host("pucb 0") == "1"


def test_calls_that_would_wait_inside_a_callback_return_at_once_and_the_link_goes_on(host, sim):
    sim.set(0, "count", 321)
    assert host("pucb 2") == "1"
    before = pulog(host)[0]
    sim.inject(UPDATE)
    host.until("pulog", lambda a: int(a.split()[0]) > before)
    frames, _, getvar, getvar_ms, wait, wait_ms = pulog(host)
    assert (frames, getvar, wait) == (before + 1, 159, -2)
    # At once: not after the answer time-out, nor after the wait's 3 s.
    assert getvar_ms < 1000 and wait_ms < 1000
    # The reader was not blocked: the host's own calls and later updates work.
    assert host("get count 0") == "0 321"
    sim.inject(UPDATE)
    assert int(host.until("pulog", lambda a: int(a.split()[0]) > frames).split()[0]) == frames + 1
    assert host("pucb 0") == "1"


# ---- the PCU variant ---------------------------------------------------------

def test_pcu_frames_are_taken_without_checksum(host, sim, tmp_path):
    """A PCU frame (start byte 0x7E, L bytes in all, no checksum) followed at
    once by a process update. Its payload hides a sound process update with
    mask 0: read as anything but L bytes of PCU frame, either that hidden
    update reaches the callback, or the real one loses its first byte."""
    hidden = bytes.fromhex("330500000038")
    pcu_frame = bytes([0x7E, 10, 0x01]) + hidden + bytes([0x02])
    assert host("close") == "0"
    pcu = Host(tmp_path, pcu_byte=0x7E)
    try:
        pcu.open_port()
        assert pcu("pucb 1") == "1"
        sim.inject(pcu_frame + UPDATE)
        answer = pcu.until("pulog", lambda a: a.split()[1] == UPDATE.hex().upper())
        assert answer.split()[:2] == ["1", UPDATE.hex().upper()]
        sim.set(0, "count", 5)
        assert pcu("get count 0") == "0 5"
    finally:
        pcu.close()
        assert host("open") == "0"

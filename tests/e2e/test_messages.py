"""Host messages, event slots and host callbacks through the exports: a host
program (msghost.exe) loads tavi.dll under Wine and runs one command per line
against the slave simulator on a Wine COM port. The configuration is a single
slave whose firmware defines pu_ack, so process updates are acknowledged."""
import pytest

from winhost import ROOT, Host as WinHost, Simulator, wait_until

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

    def until(self, command, predicate):
        """Repeats command until predicate(answer) holds; returns the last answer."""
        answers = []
        wait_until(lambda: answers.append(self(command)) or predicate(answers[-1]), step=0.02)
        return answers[-1]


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
    # No wait at all: a wait on the empty ring would end with 5, not -2 (the
    # time is only a guard against one that ended some other way).
    result, ms = host("wait 0").split()[:2]
    assert (result, int(ms) < 10000) == ("-2", True)
    # The wait lasts its time-out: not less, and not a time-out read in
    # other units (the bound leaves a loaded machine ample room).
    result, ms = host("wait 100").split()[:2]
    assert result == "5"
    assert 90 <= int(ms) < 10000


def test_release_wakes_a_waiting_thread(host):
    # The waiter would time out after two minutes: far from the 30 s a woken
    # waiter is allowed to end in. It has not returned by itself before the
    # release (a loaded machine only makes that wait last longer).
    assert host("bgwait 120000") == "started"
    assert host("bgjoin 200") == "running"
    assert host("release") == "1"
    result, ms = host("bgjoin 30000", 60).split()
    assert result == "-2"           # woken, and nothing came
    assert int(ms) < 30000


def test_delete_releases_a_thread_blocked_without_time_limit(sim, tmp_path):
    h = Host(tmp_path)              # no medium: only the ring matters here
    try:
        assert h("bgwait -1") == "started"
        assert h("bgjoin 200") == "running"
        assert int(h("delete", 60)) < 30000
        assert h("bgjoin 30000", 60).split()[0] == "-2"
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
    assert wait_until(lambda: sim.get(0, "pu_ack") == 1, step=0.02)
    # The simulator's own process updates arrive the same way.
    sent = sim.call("process_update", mask=5, values=[0x11223344, 0x55667788])
    answer = host.until("pulog", lambda a: int(a.split()[0]) > frames)
    assert answer.split()[1] == sent["hex"].replace(" ", "").upper()
    assert host("pucb 0") == "1"


def test_calls_that_would_wait_inside_a_callback_return_at_once_and_the_link_goes_on(host, sim):
    sim.set(0, "count", 321)
    # A GetVarN that waited would wait out two tries of 5 s (the reader that
    # could end it is busy in the callback), a waitOnMsgP its 3 s.
    assert host("setcom 5000 20 2") == "0"
    try:
        assert host("pucb 2") == "1"
        before = pulog(host)[0]
        sim.inject(UPDATE)
        host.until("pulog", lambda a: int(a.split()[0]) > before)
        frames, _, getvar, getvar_ms, wait, wait_ms = pulog(host)
    finally:
        assert host("setcom 200 20 2") == "0"
    assert (frames, getvar, wait) == (before + 1, 159, -2)
    # At once: well before the wait's 3 s (and the results are not those of
    # a wait, which would end in a time-out).
    assert getvar_ms < 2500 and wait_ms < 2500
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

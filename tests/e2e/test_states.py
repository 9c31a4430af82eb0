"""The slaves' states through the exports: a host program (statehost.exe)
loads tavi.dll under Wine and runs one command per line against the slave
simulator on a Wine COM port. The simulator reports state bits with state
frames and state-list answers; getStateN must read what they said.

Network (tests/e2e/fixtures/states): slave 0 "press" (protocol level 16,
two state groups, lst_en: it reports its states with an 'F' frame when
lst_en is set to -1) and slave 3 "latch" (protocol level 16, three groups,
no lst_en: it is asked with the state-list request)."""
import struct

import pytest

from winhost import ROOT, Host as WinHost, Simulator, wait_until, wine_path

COM = 31
FIXTURE = ROOT / "tests/e2e/fixtures/states"

# State numbers of the fixture's named states.
PRESS = {"RUN": 0, "FAULT": 1, "BRAKE": 2, "READY": 3, "HIGH": 17}
LATCH = {"OPEN": 0, "DOOR": 33}


class Host(WinHost):
    """statehost.exe on the two-slave state network."""

    def __init__(self, tmp):
        super().__init__("statehost", FIXTURE, COM, tmp)

    def state(self, slave, name):
        result, value = self(f"state {slave} {name}").split()
        assert result == "0", f"getStateN {slave} {name}: {result}"
        return int(value)


def until(probe, expected):
    """Polls probe() until it gives expected (the states arrive on the reader
    thread after the simulator sent them); returns the last value."""
    seen = []
    wait_until(lambda: seen.append(probe()) or seen[-1] == expected)
    return seen[-1]


def requests(sim, since, code):
    """(slave, frame bytes) of the requests with a message code the simulator
    received after log sequence number since."""
    out = []
    for e in sim.call("log", since=since)["entries"]:
        if e.get("dir") == "rx" and e.get("kind") == "request" and e.get("code") == code:
            out.append((e["slave"], bytes.fromhex(e["hex"])))
    return out


def last_seq(sim):
    return sim.call("log", since=0, limit=1)["last"]


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with Simulator(FIXTURE, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def opened(sim, tmp_path_factory):
    """The host with its port opened, and what the slaves held and were sent
    around the opening."""
    # States the slaves hold before the link opens: nothing is reported yet.
    sim.call("state", slave=0, name="FAULT", value=1, report=False)
    sim.call("state", slave=0, name="HIGH", value=1, report=False)
    sim.call("state", slave=3, name="DOOR", value=1, report=False)
    tmp = tmp_path_factory.mktemp("host")
    with Host(tmp) as h:
        before = last_seq(sim)
        h.open_port()      # applying the settings (setcom) opens the port
        h.tmp = tmp
        h.opened_at = before
        yield h


@pytest.fixture
def host(opened, sim):
    sim.clear_faults()
    yield opened
    sim.clear_faults()


def set_state(sim, slave, name, value):
    sim.call("state", slave=slave, name=name, value=value, report=False)


# ---- after the link opens ----------------------------------------------------

def test_opening_asks_every_slave_for_its_states(host, sim):
    # press defines lst_en: it is set to -1 and the slave answers with an 'F'
    # frame of all its groups; latch is asked with the state-list request.
    assert until(lambda: host.state(0, "HIGH"), 1) == 1
    assert host.state(0, "FAULT") == 1
    assert host.state(0, "RUN") == 0
    assert until(lambda: host.state(3, "DOOR"), 1) == 1
    assert host.state(3, "OPEN") == 0

    writes = [f for s, f in requests(sim, host.opened_at, 1) if s == 0 and f[4:7] == b"\x00\x00\x33"]
    assert writes and writes[0][7:11] == b"\xff\xff\xff\xff"            # lst_en := -1
    lists = [(s, f) for s, f in requests(sim, host.opened_at, 17) if f[4:6] == b"\x00\x10"]
    assert [s for s, _ in lists] == [3]                               # the state-list request
    # press (level 16) acknowledges the 'F' frame it sent with 0x1001.
    acks = [(s, f) for s, f in requests(sim, host.opened_at, 17) if f[4:6] == b"\x01\x10"]
    assert acks and all(s == 0 for s, _ in acks)


# ---- unsolicited state frames ------------------------------------------------

@pytest.mark.parametrize("kind,slave,name,number", [
    ("F", 0, "READY", 3),
    ("G", 0, "HIGH", 17),     # group 1
    ("E", 3, "OPEN", 0),
    ("D", 3, "DOOR", 33),     # first byte 0x23: slave 3, group 2
])
def test_each_state_frame_kind_sets_the_bits(host, sim, kind, slave, name, number):
    for value in (1, 0):
        set_state(sim, slave, name, value)
        sim.call("send_states", slave=slave, kind=kind, groups=[number // 16])
        assert until(lambda: host.state(slave, name), value) == value, (kind, value)


def test_a_state_frame_with_a_slave_above_31_stops_there(host, sim):
    set_state(sim, 0, "RUN", 0)
    sim.call("send_states", slave=0, kind="E", groups=[0])
    assert until(lambda: host.state(0, "RUN"), 0) == 0
    # 'E': (slave 40 ...) first, then (slave 0, group 0, bits 1): nothing is taken.
    body = [0x45, 10, 40, 0, 1, 0, 0, 0, 1, 0]
    sim.call("inject", hex=bytes(body + [sum(body) & 0xFF]).hex())
    set_state(sim, 0, "BRAKE", 1)
    sim.call("send_states", slave=0, kind="F", groups=[0])   # a later frame still counts
    assert until(lambda: host.state(0, "BRAKE"), 1) == 1
    assert host.state(0, "RUN") == 0


def test_a_g_frame_is_acknowledged_with_its_tag(host, sim):
    since = last_seq(sim)
    sim.call("send_states", slave=0, kind="G", groups=[0], tag=0x85)
    acks = wait_until(lambda: [f for s, f in requests(sim, since, 17) if s == 0])
    assert acks, "no acknowledgement"
    assert acks[0][4:6] == bytes([0x05, 0x80])   # 0x8005
    # latch's 'E' and 'D' frames ask for no acknowledgement. press's 'F'
    # frame after the 'D' frame does: the reader handles the frames in the
    # order they came and sends each acknowledgement while it handles its
    # frame, so once the 'F' frame's is logged, one for 'D' would be too.
    since = last_seq(sim)
    sim.call("send_states", slave=3, kind="D", groups=[0])
    sim.call("send_states", slave=0, kind="F", groups=[0])
    assert wait_until(lambda: [f for s, f in requests(sim, since, 17) if s == 0]), "no acknowledgement"
    assert [f[4:6] for s, f in requests(sim, since, 17)] == [bytes([0x01, 0x10])]


# ---- setStateN, state lists --------------------------------------------------

def test_set_state_then_get_state(host, sim):
    for value in (1, 0):
        assert host(f"setstate 0 READY {value}") == "0"
        assert until(lambda: host.state(0, "READY"), value) == value
        assert sim.call("states", slave=0)["bits"].get("3", 0) == value
    assert host("setstate 3 DOOR 1") == "0"
    assert until(lambda: host.state(3, "DOOR"), 1) == 1


def test_state_list_answers_and_their_errors(host, sim):
    set_state(sim, 0, "HIGH", 1)
    set_state(sim, 3, "OPEN", 1)
    assert host("setcom 200 20 2") == "0"        # applying settings asks for the states again
    assert until(lambda: host.state(3, "OPEN"), 1) == 1
    assert until(lambda: host.state(0, "HIGH"), 1) == 1   # press answers its lst_en write
    # An error answer to the state list clears the slave's states.
    sim.fault("error", slave=3, code=17, error=5)
    assert host("setcom 200 20 2") == "0"
    assert until(lambda: host.state(3, "OPEN"), 0) == 0
    assert host.state(3, "DOOR") == 0
    assert host.state(0, "HIGH") == 1             # other slaves keep theirs
    sim.clear_faults()
    assert host("setcom 200 20 2") == "0"
    assert until(lambda: host.state(3, "OPEN"), 1) == 1


def test_a_silent_slave_is_asked_for_its_states_once_it_answers_again(host, sim):
    set_state(sim, 3, "OPEN", 0)
    sim.call("send_states", slave=3, kind="E", groups=[0])
    assert until(lambda: host.state(3, "OPEN"), 0) == 0
    rule = sim.fault("no_answer", slave=3)
    assert host("setstate 3 DOOR 1") != "0"      # its failure is stored
    # The recovery from that time-out may still run (it asks the slaves for
    # their states, and its pause refuses requests with 156): a request that
    # is served shows that it is over.
    assert wait_until(lambda: host("setstate 0 READY 1") == "0")
    since = last_seq(sim)
    assert host("setcom 200 20 2") == "0"        # asks the slaves for their states
    # The silent slave was not asked (an unanswered request would make the
    # line recover, and the recovery ask it again); the other slave is served
    # (once a recovery that its probe's time-out may start is over). Frames
    # leave in the order they are queued, so once this request is answered
    # the log holds whatever the setcom asked for.
    assert wait_until(lambda: host("setstate 0 READY 1") == "0")
    assert not [f for s, f in requests(sim, since, 17) if s == 3]
    # Once a probe read finds it again, its states are asked for.
    set_state(sim, 3, "OPEN", 1)
    sim.clear_faults(rule)

    # Frames that let the link poll. Their results are not judged: a probe
    # the silent slave left unanswered times out once the line is quiet for
    # an answer time-out, and the recovery of the whole line then ends the
    # request in flight with an error.
    polls = []

    def asked_again():
        if host.state(3, "OPEN") == 1:
            return True
        polls.append(host("setstate 0 READY 0"))
        return False
    assert wait_until(asked_again, step=0.2), polls


# ---- history -----------------------------------------------------------------

def test_state_changes_are_recorded_in_the_history(host, sim, tmp_path):
    path = tmp_path / "states.log"
    set_state(sim, 0, "RUN", 0)
    sim.call("send_states", slave=0, kind="F", groups=[0])
    assert until(lambda: host.state(0, "RUN"), 0) == 0
    assert host(f"hisstart {wine_path(path)}") == "0"
    set_state(sim, 0, "RUN", 1)
    sim.call("send_states", slave=0, kind="F", groups=[0])
    assert until(lambda: host.state(0, "RUN"), 1) == 1
    assert host("hissave") == "0"
    data = path.read_bytes()
    count = struct.unpack_from("<I", data, 0)[0]
    records = [struct.unpack_from("<iiHHIIIiII", data, 34 + 36 * i) for i in range(count)]
    changes = [(r[7], r[4], r[5], r[8], r[9]) for r in records if r[3] == 258]
    # slave, state number, new bit; time word 0, date word -1
    assert changes == [(0, 0, 1, 0, 0xFFFFFFFF)]


# ---- the host's state callback -----------------------------------------------

def collect_events(host, count, marker):
    """The callback's calls (code, parameter) once count have come, with any
    extra ones. marker is a request the slave answers after the state frame
    that was sent to it: the reader calls the callback while it handles that
    frame, so when the marker is answered every call the frame made is in."""
    events = []

    def enough():
        events.extend(parse_events(host("events")))
        return len(events) >= count
    wait_until(enough)
    assert host(marker) == "0"
    return events + parse_events(host("events"))


def parse_events(line):
    fields = line.split()
    assert int(fields[0]) == len(fields) - 1
    return [tuple(int(x) for x in f.split(":")) for f in fields[1:]]


def test_the_state_callback_gets_the_watched_edges(host, sim):
    # press: RUN (type 0x21, value word 10) watches both edges, FAULT (0x22,
    # 11) rising edges, BRAKE (0x23, 12) falling edges, READY nothing.
    for name in ("RUN", "FAULT", "BRAKE", "READY"):
        set_state(sim, 0, name, 0)
    sim.call("send_states", slave=0, kind="F", groups=[0])
    for name in ("RUN", "FAULT", "BRAKE", "READY"):
        assert until(lambda: host.state(0, name), 0) == 0
    assert host("callback") == "1"
    host("events")

    for name in ("RUN", "FAULT", "BRAKE", "READY"):
        set_state(sim, 0, name, 1)
    sim.call("send_states", slave=0, kind="F", groups=[0])
    # The markers set READY, which nothing watches, to the value it has.
    assert collect_events(host, 2, "setstate 0 READY 1") == [(0x21, 10), (0x22, 11)]

    for name in ("RUN", "FAULT", "BRAKE", "READY"):
        set_state(sim, 0, name, 0)
    sim.call("send_states", slave=0, kind="G", groups=[0])
    assert collect_events(host, 2, "setstate 0 READY 0") == [(0x21, 10), (0x23, 12)]

    # The same bits again change nothing and report nothing.
    sim.call("send_states", slave=0, kind="F", groups=[0])
    assert collect_events(host, 0, "setstate 0 READY 0") == []

"""Link recovery on an RS232 line against the simulator: after a missing, a
corrupted or a mismatched answer the library re-synchronises the line, waits,
tells every slave its restart counter and the slaves with the copy flag the
word 1000; synchronous reads and writes of several threads meanwhile each end
once, with the right value or an error result."""

import pytest

from linkhost_session import KEEPALIVE, Host, last_seq, start_sim, word16

COM = 33
RSTPIPE = {0: 0x36, 1: 0x2E, 2: 0x2E}   # rstpipe of drive and axis
WRITE32 = 3                             # code of a write without answer


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with start_sim(tmp_path_factory.mktemp("sim"), COM) as s:
        yield s.client


@pytest.fixture(scope="module")
def host(sim, tmp_path_factory):
    with Host(tmp_path_factory.mktemp("host"), COM) as h:
        # Answer time-out 150 ms, retry pause 30 ms, 4 tries.
        yield h.open_port("150 30 4")


@pytest.fixture(autouse=True)
def clean(sim):
    sim.clear_faults()
    yield
    sim.clear_faults()


def recovery_frames(sim, since):
    """The recovery frames in the order the slaves got them: ("S", slave) a
    re-synchronisation frame, ("R", slave, value) a restart counter, ("W",
    slave) the word 1000."""
    out = []
    for e, b in sim.frames(direction="rx", since=since):
        if len(b) < 4:
            continue
        slave = b[2] & 0x1F
        if len(b) == 8 and b[1] == 7 and b[3] == 0 and b[4:7] == b"\0\0\0" and sum(b[:7]) & 0xFF != b[7]:
            out.append(("S", slave))
        elif b[3] == WRITE32 and len(b) == 12 and int.from_bytes(b[4:7], "big") == RSTPIPE.get(slave):
            value = (b[7] | b[8] << 8) << 16 | (b[9] | b[10] << 8)
            out.append(("R", slave, value))
        elif b[3] == KEEPALIVE and len(b) == 7 and word16(b) == 1000:
            out.append(("W", slave))
    return out


@pytest.mark.parametrize("action", ["no_answer", "bad_checksum", "wrong_start"])
def test_one_link_error_runs_the_recovery_sequence(sim, host, action):
    since = last_seq(sim)
    sim.fault(action, slave=0, code=0, nth=1)
    reply = host("get count 0").split()
    assert reply[0] == "0", reply          # the synchronous read tries again and succeeds
    frames = recovery_frames(sim, since)
    assert frames[0] == ("S", 0), frames
    counter = frames[1][2]
    # Restart counter to every slave from the last to the first, word 1000
    # to the slaves with the copy flag after their counter.
    assert frames[1:] == [("R", 2, counter), ("W", 2), ("R", 1, counter), ("W", 1), ("R", 0, counter)]
    assert sim.get(0, "rstpipe") == counter
    assert sim.get(2, "rstpipe") == counter


def test_restart_counter_grows_by_one_per_recovery(sim, host):
    counters = []
    for _ in range(2):
        since = last_seq(sim)
        sim.fault("no_answer", slave=1, code=0, nth=1)
        assert host("get pos 1").split()[0] == "0"
        counters.append([f for f in recovery_frames(sim, since) if f[0] == "R"][0][2])
    assert counters[1] == counters[0] + 1


def test_threads_reading_and_writing_through_faults_get_each_answer_once(sim, host):
    # Lost, corrupted, mismatched and late answers spread over the run.
    for i, action in enumerate(["no_answer", "bad_checksum", "wrong_start", "no_answer",
                                "bad_checksum", "wrong_start", "no_answer"]):
        sim.fault(action, nth=40 + 60 * i)
    sim.fault("delay", ms=400, nth=500)
    since = last_seq(sim)
    ok, read_errors, write_errors, wrong, _ms = map(int, host("stress 6 80", timeout=300).split())
    fired = sum(r["fired"] for r in sim.call("faults")["faults"])
    assert wrong == 0, "a read returned a value nobody wrote"
    assert ok + read_errors == 6 * 80
    assert ok >= 6 * 80 - 40, (ok, read_errors, write_errors)
    assert fired >= 7
    # Every recovery told the slaves its restart counter.
    counters = [f[2] for f in recovery_frames(sim, since) if f[0] == "R" and f[1] == 0]
    # (faults that hit requests a recovery already failed add no recovery)
    assert len(counters) >= 3
    assert counters == list(range(counters[0], counters[0] + len(counters)))
    # The link works normally afterwards.
    assert host("get count 0").split()[0] == "0"

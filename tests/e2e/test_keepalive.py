"""Keep-alive frames of an open link, seen in the simulator's frame log: the
word 1 five times a second to the slaves with the copy flag, the word 0 once
when the link closes, nothing afterwards."""
import time

import pytest

from linkhost_session import COPY_FLAG_SLAVES, KEEPALIVE, Host, last_seq, requests, start_sim, word16
from winhost import wait_until

COM = 32


@pytest.fixture(scope="module")
def sim(tmp_path_factory):
    with start_sim(tmp_path_factory.mktemp("sim"), COM) as s:
        yield s.client


@pytest.fixture
def host(sim, tmp_path):
    with Host(tmp_path, COM) as h:
        assert h("setcom 200 20 2") == "0"
        yield h


def keepalive_words(sim, since):
    """{slave: [(time, word)]} of the keep-alive frames received since."""
    out = {}
    for e, b in requests(sim, since, KEEPALIVE):
        assert len(b) == 7, b.hex()   # word only, no data
        out.setdefault(b[2] & 0x1F, []).append((e["t"], word16(b)))
    return out


def after_closes(sim, since, closes):
    """The keep-alive words since, once every slave with the copy flag has
    the word 0 of each of the closes logged, and a while more.

    A round that ran on after a close would come within a period (200 ms).
    Nothing later can mark its absence: the port is closed, and the
    simulator, which keeps the other end of its pty open, does not see it
    close. So this stays a sleep, of five periods: a loaded machine can only
    make it miss such a round, never fail a sound library."""
    def zeros_logged():
        words = keepalive_words(sim, since)
        return all([w for _, w in words.get(s, [])].count(0) >= closes for s in COPY_FLAG_SLAVES)
    assert wait_until(zeros_logged), keepalive_words(sim, since)
    time.sleep(1.0)
    return keepalive_words(sim, since)


def test_rounds_reach_copy_flag_slaves_five_times_a_second_and_end_with_zero(sim, host):
    since = last_seq(sim)
    start = time.monotonic()
    assert host("open") == "0"
    assert host("sleep 4000") == "0"
    assert host("close") == "0"
    window = time.monotonic() - start   # holds the link's open time, however loaded the machine
    words = after_closes(sim, since, 1)
    assert set(words) == COPY_FLAG_SLAVES
    for slave, seen in words.items():
        ones = [t for t, w in seen if w == 1]
        assert [w for _, w in seen].count(0) == 1, (slave, seen)
        assert seen[-1][1] == 0, "the word 0 comes last"
        assert all(w in (0, 1) for _, w in seen)
        # 200 ms rounds, counted rather than timed by the simulator's clock:
        # no more than one per period of the open time, and at least 12 in
        # the 4 s the host slept. A loaded machine only makes rounds later,
        # and 12 stays clear of a wrong period (1 or 2 a second give 5 or 9).
        assert 12 <= len(ones) <= window / 0.2 + 2, (slave, len(ones), window)


@pytest.mark.parametrize("hold_ms", [0, 30, 210, 450])
def test_close_while_rounds_run_sends_zero_once_and_stops(sim, host, hold_ms):
    since = last_seq(sim)
    for _ in range(2):
        assert host("open") == "0"
        assert host(f"sleep {hold_ms}") == "0"
        assert host("close") == "0"
    words = after_closes(sim, since, 2)
    for slave in COPY_FLAG_SLAVES:
        assert [w for _, w in words[slave]].count(0) == 2, words[slave]   # one per close
        # Judged by order, not by when the simulator logged it: the word 0
        # of the last close may be logged after the close returned.
        assert words[slave][-1][1] == 0, ("no keep-alive after the close", words[slave])
    assert not (set(words) - COPY_FLAG_SLAVES)


def test_deleting_an_open_controller_stops_its_keepalive(sim, host):
    since = last_seq(sim)
    assert host("open") == "0"
    assert host("sleep 300") == "0"
    assert host("delete") == "0"
    words = after_closes(sim, since, 1)
    for slave in COPY_FLAG_SLAVES:
        assert [w for _, w in words[slave]].count(0) == 1, words[slave]
        assert words[slave][-1][1] == 0, ("no keep-alive after the delete", words[slave])

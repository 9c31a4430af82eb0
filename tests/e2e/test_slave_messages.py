"""Slave messages from the simulator to the host's message ring: expansion of
the text with the frame's words or with values read from the slave, the
duplicate check of message ids, and a gap that makes the library ask the
slave to repeat. Runs the host program slmsghost.exe under Wine against the
simulator on COM 34; the ring is read with waitOnMsgP."""
import struct

import pytest

from slmsg_env import session
from winhost import wait_until

COM = 34


def bits(x):
    """The 32-bit word of a float, as a signed int (how the host prints it)."""
    return struct.unpack("<i", struct.pack("<f", x))[0]


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    with session(tmp_path_factory.mktemp("msg"), COM) as (config, sim, host):
        if host.wait_message(0) == "noexport":
            pytest.skip("the library has no waitOnMsgP")
        yield sim, host


@pytest.fixture(autouse=True)
def empty_ring(env):
    sim, host = env
    while host.wait_message(0) is not None:
        pass
    yield


def messages(host, first_wait_ms=5000):
    """Every message that arrives until the ring stays empty for 500 ms."""
    out = []
    m = host.wait_message(first_wait_ms)
    while m is not None:
        out.append(m)
        m = host.wait_message(500)
    return out


def test_frame_words_expand_the_text(env):
    sim, host = env
    sim.set(0, "speed", 1.5)
    sim.set(0, "table[0]", 0.25)
    sim.call("message", slave=0, number=2, with_params=True)
    [(code, colour, lost, words, text)] = messages(host)
    assert code == 2
    assert words == [bits(1.5), bits(0.25)]
    # Caption: the frame-words marker, the time (flag 0x1000) and the slave.
    assert text.startswith("\x10") and text.endswith(" 0:speed 1.500000 rpm, table0 0.25")


def test_parameters_are_read_when_the_frame_has_none(env):
    sim, host = env
    sim.set(0, "speed", -2.5)
    sim.set(0, "table[0]", 4.0)
    since = sim.call("clear_log")["last"]
    sim.message(0, 2)
    [(code, colour, lost, words, text)] = messages(host)
    assert code == 2
    assert text.startswith("\x13") and text.endswith(" 0:speed -2.500000 rpm, table0 4")
    # The host gets the values read, not the bytes of the last answer.
    assert words == [bits(-2.5), bits(4.0)]
    # One read per parameter, the last parameter first.
    reads = [e for e in sim.log(since=since) if e.get("kind") == "request" and e.get("code") == 0]
    assert [int(e["hex"].replace(" ", "")[8:14], 16) for e in reads][:2] == [0x200, 0x102]


def test_same_id_twice_is_delivered_once(env):
    sim, host = env
    since = sim.call("clear_log")["last"]
    sim.message(0, 1, msg_id=77)
    sim.message(0, 1, msg_id=77)
    got = messages(host)
    assert [(m[0], m[4]) for m in got] == [(1, " 0:drive started")]
    # Protocol level 16: each frame is acknowledged by its id.
    acks = [e for e in sim.log(since=since) if "message 77 acknowledged" in str(e.get("note", ""))]
    assert len(acks) == 2


def test_gap_asks_for_a_repeat_without_duplicates(env):
    sim, host = env
    sim.set(1, "pos", 2.5)
    sim.message(1, 1)                                  # id n: delivered
    assert [m[4] for m in messages(host)] == [" 1:axis homed"]
    sim.message(1, 1, port="nowhere")                  # id n + 1: lost on the way
    since = sim.call("clear_log")["last"]
    sim.call("message", slave=1, number=2, with_params=True)   # id n + 2: a gap
    got = messages(host)
    # The repeat brings n again (dropped), then n + 1 and n + 2, once each.
    assert [m[4] for m in got] == [" 1:axis homed", "\x101:axis pos 2.5"]
    repeats = [e for e in sim.log(since=since)
               if e.get("kind") == "request" and e.get("code") == 1 and int(e["hex"].replace(" ", "")[8:14], 16) == 0x2C]
    assert len(repeats) == 1


def test_box_and_beep_leave_the_reader_going(env):
    sim, host = env
    sim.message(0, 10)
    sim.message(0, 1)                                  # the reader did not stop at the box
    got = messages(host)
    # Without the compose flag the entry still carries its own text.
    assert [(m[0], m[4]) for m in got] == [(10, "check the brake"), (1, " 0:drive started")]
    assert wait_until(lambda: host.box_log.exists() and "check the brake" in host.box_log.read_text())
    lines = host.box_log.read_text().splitlines()
    assert any(line.startswith("Message from slave 0, \tcheck the brake\t") for line in lines)
    assert any(line.startswith("(beep)") for line in lines)


def test_a_slave_error_on_a_parameter_read_replaces_the_text(env):
    sim, host = env
    sim.message(0, 2, words=[bits(1.0), bits(2.0)])
    [(_, normal_colour, _, _, _)] = messages(host)
    sim.fault("error", slave=0, code=0, address=0x102, error=1)   # the read of speed
    try:
        sim.message(0, 2)
        [(code, colour, lost, words, text)] = messages(host)
    finally:
        sim.clear_faults()
    assert code == 2
    assert text.startswith("\x13") and text.endswith(" 0:Error 401")
    assert colour != normal_colour                     # the colour of the library's reports

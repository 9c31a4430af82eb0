"""A slave reached through the line of the slave before it: while that slave
is in boot mode and defines "linkrs232", its boot loader relays nothing, so
requests to the next slave are refused with 502 before anything is sent.
The demo network runs on a copy of its configuration whose axis slaves (1
and 2) define "linkrs232"; the drive (slave 0) does not."""
import shutil

import pytest

from winhost import DEMO_CONFIG, Host, Simulator, wait_until

COM = 57   # a port number no other test uses
POS_READ = bytes([0x00, 0x01, 0x00])   # the 24-bit address of slave 2's "pos"
VARIABLE = {0: "count", 1: "pos"}      # a variable of each booted slave


@pytest.fixture(scope="module")
def config(tmp_path_factory):
    folder = tmp_path_factory.mktemp("linked") / "config"
    shutil.copytree(DEMO_CONFIG, folder)
    with open(folder / "axis" / "axis.vrs", "a") as f:
        f.write("linkrs232 0000003a 00 00000001\n")
    return folder


@pytest.fixture(scope="module")
def sim(config, tmp_path_factory):
    with Simulator(config, COM, tmp_path_factory.mktemp("sim")) as s:
        yield s.client


@pytest.fixture(scope="module")
def host(config, sim, tmp_path_factory):
    with Host("accesshost", config, COM, tmp_path_factory.mktemp("host")) as h:
        yield h.open_port("200 20 2")


def pos_reads_of_slave_2(sim, since):
    return [b for e, b in sim.frames(direction="rx", since=since)
            if len(b) >= 7 and b[2] & 0x1F == 2 and b[3] == 0 and b[4:7] == POS_READ]


@pytest.mark.parametrize("booted,refused", [
    (1, True),     # slave 1 defines linkrs232: slave 2 sits behind it
    (0, False),    # the drive does not: slave 1 is reached as usual
])
def test_slave_behind_a_booted_link_is_refused_without_traffic(host, sim, booted, refused):
    target = booted + 1
    probe = VARIABLE[booted]
    sim.set(target, "pos", 7)
    sim.boot(booted, True)
    try:
        # An answer with the boot-mode status tells the library.
        assert host(f"get {probe} {booted}").split()[0] == "261"
        since = len(sim.log())
        answer = host(f"get pos {target}")
        if refused:
            assert answer.split()[0] == "502"
            assert pos_reads_of_slave_2(sim, since) == []
        else:
            assert answer == "0 7"
    finally:
        sim.boot(booted, False)
    # Normal mode again: the next answer clears the flag. The slave behind
    # keeps the refusal as its stored error until the probe that the next
    # request queues has reached it.
    assert host(f"get {probe} {booted}").split()[0] == "0"
    assert wait_until(lambda: host(f"get pos {target}") == "0 7")

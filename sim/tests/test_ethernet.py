"""The Ethernet side of the simulator: the service port on a loopback
address of its own, data ports served only after "udpinit", and the rules
that change the acknowledgements."""
import socket
import struct

import pytest

from sim.server import Simulator
from sim.tests.helpers import FIXTURE, NetRun, h

READ_COUNT = h("AA 07 00 00 00 01 04 B6")      # slave 0, read 0x000104


def command(cmd, port, arg=0):
    return bytes([cmd, 0, 1, 0xF4]) + struct.pack("<HH", port, arg)


class Net(NetRun):
    """A simulator with UDP data ports 5000 and 5001 and the service port
    30718 on an address of its own."""

    def __init__(self, tmp_path):
        sim = Simulator(FIXTURE)
        self.ready = sim.open_network("auto", None, [5000, 5001, 10001], 30718)
        self.address = self.ready["address"]
        super().__init__(sim, tmp_path)

    def ask(self, cmd, port, arg=0, pc=None):
        pc = pc or self.pc
        pc.sendto(command(cmd, port, arg), (self.address, 30718))
        ack = pc.recvfrom(100)[0]
        assert len(ack) == 25 and ack[:2] == h("AA 55")
        return struct.unpack_from("<HHHHH", ack, 2)   # command, result, first, count, port


@pytest.fixture
def net(tmp_path):
    n = Net(tmp_path)
    yield n
    n.close()


def test_parallel_simulators_each_get_port_30718(tmp_path):
    first = Simulator(FIXTURE)
    second = Simulator(FIXTURE)
    try:
        a = first.open_network("auto", 10001, [5000], 30718)
        b = second.open_network("auto", 10001, [5000], 30718)
        assert a["address"] != b["address"]
        assert a["address"].startswith("127.0.0.") and a["address"] != "127.0.0.1"
        assert (a["service"], a["tcp"], a["udp"]) == (30718, 10001, 5000)
        assert (b["service"], b["tcp"], b["udp"]) == (30718, 10001, 5000)
    finally:
        first.close()
        second.close()


def test_data_port_serves_only_after_udpinit(net):
    net.pc.sendto(READ_COUNT, (net.address, 5000))
    with pytest.raises(socket.timeout):
        net.pc.settimeout(0.3)
        net.pc.recvfrom(100)
    net.pc.settimeout(2)
    assert [e["kind"] for e in net.client.log() if e["port"] == "udp"] == ["unlinked"]
    assert net.ask(2, 5000) == (2, 0, 5000, 4, 5000)          # first 5000, 3 ports + 1
    net.pc.sendto(READ_COUNT, (net.address, 5000))
    assert net.pc.recvfrom(100)[0][:4] == h("AA 07 00 00")
    # Port 10001 needs no udpinit.
    other = net.socket()
    other.sendto(READ_COUNT, (net.address, 10001))
    assert other.recvfrom(100)[0][:4] == h("AA 07 00 00")
    other.close()


def test_one_pc_per_port(net):
    other = net.socket()
    try:
        assert net.ask(2, 5000)[1] == 0
        assert net.ask(2, 5000)[1] == 1                # already connected
        assert net.ask(2, 5000, pc=other)[1] == 3      # busy
        assert net.ask(3, 5000, 0, pc=other)[1] == 4   # denied
        assert net.ask(3, 5000, 1, pc=other)[1] == 6   # forced
        assert net.ask(3, 5000)[1] == 5                # already disconnected
        assert net.ask(2, 5002)[1] == 2                # out of range
    finally:
        other.close()


def test_rules_change_the_acknowledgements(net):
    net.client.call("service", action="no_ack", command=2, times=1)
    net.pc.sendto(command(2, 5000), (net.address, 30718))
    with pytest.raises(socket.timeout):
        net.pc.settimeout(0.3)
        net.pc.recvfrom(100)
    net.pc.settimeout(2)
    net.client.call("service", action="result", result=3, command=2, times=1)
    assert net.ask(2, 5001)[1] == 3
    net.client.call("service", action="echo", echo_command=3, echo_port=5000, times=1)
    assert net.ask(2, 5001)[:2] == (3, 0)          # a refusal opened nothing
    assert net.ask(2, 5001)[:2] == (2, 1)
    reply = net.client.call("service", action="delay", ms=300, times=1)
    assert [r["action"] for r in reply["rules"]] == ["no_ack", "result", "echo", "delay"]
    assert net.ask(3, 5001)[1] == 6
    log = [e for e in net.client.log() if e["port"] == "service"]
    assert [e["dir"] for e in log].count("rx") == 5
    assert net.client.call("service", clear=True)["rules"] == []

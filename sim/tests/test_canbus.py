"""The virtual CAN bus hub: nodes speak its 24-byte records over UDP, as
canlib32.dll does (written here from the record layout, not from the DLL)."""

import socket
import struct

import pytest

from sim.tests.helpers import Running, h

RECORD = struct.Struct("<BBHIIi8s")
READ_COUNT = h("AA 07 00 00 00 01 00 B2")          # read 0x000100 of slave 0
ANSWER = h("AA 07 00 34 12 78 56 C5")              # count = 0x12345678


class Node:
    def __init__(self, port):
        self.hub = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(2.0)

    def send(self, rtype, ident=0, flags=0, value=0, data=b""):
        self.sock.sendto(RECORD.pack(ord(rtype), len(data), 0, ident, flags, value, data.ljust(8, b"\0")), self.hub)

    def recv(self):
        rtype, dlc, _, ident, flags, value, data = RECORD.unpack(self.sock.recv(64))
        return chr(rtype), ident, flags, value, data[:dlc]

    def join(self, bitrate=-1):
        self.send("O")
        assert self.recv()[0::3] == ("o", 0)
        self.send("B")
        assert self.recv()[0::3] == ("b", 0)
        self.send("R", value=bitrate)

    def nothing(self):
        self.sock.settimeout(0.2)
        try:
            self.sock.recv(64)
        except socket.timeout:
            return True
        finally:
            self.sock.settimeout(2.0)
        return False

    def close(self):
        self.sock.close()


@pytest.fixture
def bus():
    r = Running(can=True)
    r.client.set(0, "count", 0x12345678)
    nodes = []

    def node(bitrate=-1):
        n = Node(r.can_port)
        n.join(bitrate)
        nodes.append(n)
        return n
    r.node = node
    yield r
    for n in nodes:
        n.close()
    r.close()


def test_slaves_answer_in_messages_on_the_receive_base(bus):
    a = bus.node()
    a.send("M", 0x120, 2, 0, READ_COUNT)          # one message: the whole request
    assert a.recv() == ("M", 0x160, 2, 0, ANSWER)
    # A 64-bit read of slave 1: its 12-byte answer comes as 8 and 4 bytes
    # on receive base + 1.
    body = bytes([0xAA, 7, 1, 14, 0, 1, 0])
    a.send("M", 0x121, 2, 0, body + bytes([sum(body) & 0xFF]))
    first, second = a.recv(), a.recv()
    assert (first[1], len(first[4]), second[1], len(second[4])) == (0x161, 8, 0x161, 4)
    answer = first[4] + second[4]
    assert answer[:3] == bytes([0xAA, 11, 1]) and answer[-1] == sum(answer[:-1]) & 0xFF


def test_messages_go_to_every_other_node_at_the_same_bit_rate(bus):
    a, b, c = bus.node(), bus.node(), bus.node(bitrate=-2)
    a.send("M", 0x300, 2, 0, b"\x01\x02")
    assert b.recv() == ("M", 0x300, 2, 0, b"\x01\x02")
    assert a.nothing() and c.nothing()
    # A request split over two messages reaches the slaves whole; the node
    # on another bit rate hears neither it nor the answer.
    a.send("M", 0x120, 2, 0, READ_COUNT[:3])
    a.send("M", 0x120, 2, 0, READ_COUNT[3:])
    assert b.recv()[4] == READ_COUNT[:3] and b.recv()[4] == READ_COUNT[3:]
    assert b"".join(a.recv()[4] for _ in range(1)) == ANSWER
    assert c.nothing()


def test_faults_reach_the_nodes(bus):
    a = bus.node()
    bus.client.call("can_fault", what="counters", tx=3, rx=4)
    assert a.recv()[:4] == ("E", 3, 0, 4)
    bus.client.call("can_fault", what="read_error", status=-12)
    assert a.recv()[0::3] == ("X", -12)
    bus.client.call("can_fault", what="error_frame")
    assert a.recv()[:3] == ("M", 0x160, 0x22)
    bus.client.call("can_fault", what="overrun", kind="sw")
    a.send("M", 0x120, 2, 0, READ_COUNT)
    assert a.recv()[2] == 0x402
    # Refusals: the next open, then the next bus-on.
    bus.client.call("can_fault", what="refuse_open")
    n = Node(bus.can_port)
    n.send("O")
    assert n.recv()[0::3] == ("o", -5)
    bus.client.call("can_fault", what="refuse_bus_on")
    n.send("O")
    assert n.recv()[0::3] == ("o", 0)
    n.send("B")
    assert n.recv()[0::3] == ("b", -13)
    n.close()

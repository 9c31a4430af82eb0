"""The simulated network devices of the explorer: descriptions on
discovery from each device's own address, port statuses echoing the query,
boot and normal mode through the variables, "udpinit" opening a socket that
carries controller frames for the PC that asked, "udpclose" freeing a
socket, and a stopped device answering nothing."""
import socket
import struct

import pytest

from sim.server import Simulator
from sim.tests.helpers import FIXTURE, NetRun, h

READ_COUNT = h("AA 07 00 00 00 01 04 B6")      # slave 0, read 0x000104

SPECS = [{"kind": "controller", "firmware": "drive", "sockets": 2, "slave": 0,
          "peers": {"1": ["127.0.0.9", 5000, 2]}},
         {"kind": "server", "name": "LTX-SRV"}]


class Net(NetRun):
    def __init__(self, tmp_path):
        sim = Simulator(FIXTURE)
        self.ready = sim.open_net_devices(SPECS)
        super().__init__(sim, tmp_path)

    def answers(self, data, to, count):
        self.pc.sendto(data, (to, 30718))
        return sorted((self.pc.recvfrom(512) for _ in range(count)), key=lambda a: a[1])


@pytest.fixture
def net(tmp_path):
    n = Net(tmp_path)
    yield n
    n.close()


def test_discovery_status_and_modes(net):
    network = net.ready["network"]
    ctl, server = net.ready["devices"]
    got = net.answers(b"\x00\x00\x00\xf6", network, 2)
    assert [a[1] for a in got] == [(ctl, 30718), (server, 30718)]
    desc = got[0][0]
    assert len(desc) == 82 + 16 and desc[3] == 0xE5 and desc[12] == 3
    assert desc[34:39] == b"drive"
    assert struct.unpack_from("<IHH", desc, 90) == (0x0900007F, 5000, 2)
    assert len(got[1][0]) == 30 and got[1][0][3] == 0xF5 and got[1][0][16:24] == b"LTX-SRV\0"
    # Port status: the query's indexes and tag come back.
    status, = net.answers(bytes([4, 0, 1, 0xF4]) + struct.pack("<HHI", 1, 7, 0x1234), ctl, 1)
    assert status[0][3] == 0xE6
    assert struct.unpack_from("<HHIH", status[0], 4) == (1, 7, 0x1234, 10003)
    # sw_reset (0x3b in the fixture's drive) sets boot mode, comreboot clears it.
    word = struct.unpack("<I", socket.inet_aton(ctl))[0]
    net.pc.sendto(bytes([5, 0, 1, 0xF4]) + struct.pack("<III", word, 0x3B, 1), (network, 30718))
    desc = net.answers(b"\x00\x00\x00\xf4", network, 2)[0][0]
    assert struct.unpack_from("<H", desc, 13)[0] & 1
    net.pc.sendto(bytes([5, 0, 1, 0xF4]) + struct.pack("<III", word, 0x32, 1), (network, 30718))
    # udpclose (with the flag: another peer holds it) frees socket 1 (port 10003).
    net.pc.sendto(bytes([3, 0, 1, 0xF4]) + struct.pack("<HH", 10003, 1), (ctl, 30718))
    ack = net.pc.recvfrom(100)[0]
    assert struct.unpack_from("<HHHHHH", ack) == (0x55AA, 3, 6, 10002, 3, 10003)
    # The device's own socket and the network's are read in either order.
    for _ in range(100):
        desc = net.answers(b"\x00\x00\x00\xf4", network, 2)[0][0]
        if struct.unpack_from("<I", desc, 90)[0] == 0:
            break
    assert not struct.unpack_from("<H", desc, 13)[0] & 1
    assert struct.unpack_from("<I", desc, 90)[0] == 0
    rx = [e for e in net.client.log() if e.get("port") == "net" and e["dir"] == "rx"]
    assert [e["to"] for e in rx if e["hex"] == "03 00 01 F4 13 27 01 00"] == [ctl]


def test_stopped_device_is_silent(net):
    network = net.ready["network"]
    ctl, server = net.ready["devices"]
    net.client.call("net", action="stop", address=ctl)
    got = net.answers(b"\x00\x00\x00\xf6", network, 1)
    assert [a[1][0] for a in got] == [server]
    with pytest.raises(socket.timeout):
        net.pc.settimeout(0.5)
        net.pc.recvfrom(512)
    net.client.call("net", action="start", address=ctl)
    assert len(net.answers(b"\x00\x00\x00\xf4", network, 2)) == 2


def test_udpinit_opens_a_socket_for_the_pc_that_asked(net):
    ctl = net.ready["devices"][0]
    other = net.socket()

    def ask(command, port, flag=0, pc=None):
        pc = pc or net.pc
        pc.sendto(bytes([command, 0, 1, 0xF4]) + struct.pack("<HH", port, flag), (ctl, 30718))
        ack, source = pc.recvfrom(100)
        assert source == (ctl, 30718) and len(ack) == 25 and ack[:2] == h("AA 55")
        return struct.unpack_from("<HHHHH", ack, 2)    # command, result, first, number + 1, port

    def socket0():
        desc = net.answers(b"\x00\x00\x00\xf4", net.ready["network"], 2)[0][0]
        return struct.unpack_from("<IHH", desc, 82)

    pc_port = net.pc.getsockname()[1]
    assert ask(2, 10002) == (2, 0, 10002, 3, 10002)
    assert socket0() == (0x0100007F, pc_port, 2)           # connected to this PC over UDP
    assert ask(2, 10002)[1] == 1                             # the same PC again
    assert ask(2, 10002, pc=other)[1] == 3                   # held by another
    assert ask(2, 10003)[1] == 3                             # held by 127.0.0.9
    assert ask(2, 10004)[1] == 2                             # not one of its two ports
    # Frames on the opened socket reach the slaves, from its PC only.
    net.pc.sendto(READ_COUNT, (ctl, 10002))
    answer, source = net.pc.recvfrom(100)
    assert source == (ctl, 10002) and answer[:4] == h("AA 07 00 00")
    other.settimeout(0.5)
    other.sendto(READ_COUNT, (ctl, 10002))
    with pytest.raises(socket.timeout):
        other.recvfrom(100)
    # Closing: denied to another without the flag, done for its PC, then none.
    assert ask(3, 10002, pc=other)[1] == 4
    assert ask(3, 10002)[1] == 6
    assert ask(3, 10002)[1] == 5
    assert socket0() == (0, 0, 0)
    info = net.client.call("net")["devices"][0]
    assert info["data_ports"] == [] and list(info["peers"]) == ["1"]
    other.close()

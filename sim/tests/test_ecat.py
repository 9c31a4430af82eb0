"""The EtherCAT slave chain: raw frames over UDP as the stand-in wpcap.dll
carries them, built here from the datagram layout."""

import socket
import struct
import time

import pytest

from sim.tests.helpers import Running, h

READ_COUNT = h("AA 07 00 00 00 01 00 B2")          # read 0x000100 of slave 0
ANSWER = h("AA 07 00 34 12 78 56 C5")              # count = 0x12345678
MASTER = bytes([0x00, 0x22, 0x44, 0x66, 0x88, 0x20])
APRD, APWR, FPRD, FPWR, BWR, FRMW = 1, 2, 4, 5, 8, 14


def datagram(command, adp, ado, data, more, index=0):
    word = len(data) | (0x8000 if more else 0)
    return struct.pack("<BBHHHH", command, index, adp & 0xFFFF, ado, word, 0) + data + b"\0\0"


def frame(*datagrams, source=MASTER):
    """datagrams: (command, adp, ado, data) tuples."""
    body = b"".join(datagram(c, a, o, d, i + 1 < len(datagrams))
                    for i, (c, a, o, d) in enumerate(datagrams))
    return b"\xff" * 6 + source + b"\x88\xa4" + struct.pack("<H", len(body) | 0x1000) + body


def answers(raw):
    """[(adp, data, working counter)] of a returned frame."""
    out, at = [], 16
    while True:
        _, _, adp, _, word, _ = struct.unpack_from("<BBHHHH", raw, at)
        length = word & 0x7FF
        data = raw[at + 10:at + 10 + length]
        out.append((adp, data, struct.unpack_from("<H", raw, at + 10 + length)[0]))
        at += 12 + length
        if not word & 0x8000:
            return out


class Master:
    def __init__(self, port):
        self.chain = ("127.0.0.1", port)
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(2.0)

    def exchange(self, *datagrams):
        sent = frame(*datagrams)
        self.sock.sendto(sent, self.chain)
        raw = self.sock.recv(65536)
        assert len(raw) == len(sent) and raw[6] == 0x02
        return answers(raw)

    def read(self, slave, ado, length):
        return self.exchange((FPRD, 0x20 + slave, ado, b"\0" * length))[0]

    def out_pointer(self, slave, want, timeout=5.0):
        end = time.time() + timeout
        while time.time() < end:
            pointer = struct.unpack("<H", self.read(slave, 0x17E0, 2)[1])[0]
            if pointer == want:
                return pointer
            time.sleep(0.01)
        return pointer

    def close(self):
        self.sock.close()


@pytest.fixture
def chain():
    r = Running(ecat=True)
    r.client.set(0, "count", 0x12345678)
    m = Master(r.ecat_port)
    # Station addresses 0x20 + position, then the stream sync managers.
    got = m.exchange(*[(APWR, -p, 0x0010, bytes([0x20 + p, 0])) for p in range(4)])
    assert [wkc for _, _, wkc in got] == [1, 1, 1, 0]
    sm = h("E0 17 02 00 20 00 01 00 F0 17 02 00 24 00 01 00")
    assert m.exchange((BWR, 0, 0x0830, sm))[0][2] == 3
    yield m
    m.close()
    r.close()


def test_datagrams_walk_the_chain_in_bus_order(chain):
    # Position reads count up to the slave; station reads find it; a
    # broadcast write reaches all three; FRMW: the addressed slave reads,
    # the others take its value.
    got = chain.exchange((APRD, -2, 0x0010, b"\0\0"), (FPRD, 0x21, 0x1700, b"\0" * 26),
                         (BWR, 0, 0x0910, h("01 02 03 04 05 06 07 08")),
                         (FPWR, 0x20, 0x0910, h("11 12 13 14 15 16 17 18")),
                         (FRMW, 0x20, 0x0910, b"\0" * 8), (FPRD, 0x22, 0x0910, b"\0" * 8))
    assert got[0] == (1, b"\x22\0", 1)                  # address counted up on the way
    name, status, wkc = got[1][1][:12], got[1][1][24:26], got[1][2]
    assert (name.rstrip(b"\0"), status, wkc) == (b"axis", b"\0\0", 1)
    assert [g[2] for g in got[2:5]] == [3, 1, 3]
    assert got[5][1] == h("11 12 13 14 15 16 17 18")
    assert chain.read(3, 0x0010, 2)[2] == 0            # no fourth slave


def test_controller_frames_through_the_rings(chain):
    # A request in two writes: nothing is answered until the frame is whole.
    chain.exchange((FPWR, 0x20, 0x1C00, READ_COUNT[:5]), (FPWR, 0x20, 0x17F0, h("05 1C")))
    assert chain.out_pointer(0, 8, timeout=0.3) == 0
    chain.exchange((FPWR, 0x20, 0x1C05, READ_COUNT[5:]), (FPWR, 0x20, 0x17F0, h("08 1C")))
    assert chain.out_pointer(0, 8) == 8
    assert chain.read(0, 0x1800, 8)[1] == ANSWER
    # Clearing the sync managers starts both rings again.
    chain.exchange((BWR, 0, 0x0830, b"\0" * 16))
    assert chain.read(0, 0x17E0, 2)[1] == b"\0\0"
    sm = h("E0 17 02 00 20 00 01 00 F0 17 02 00 24 00 01 00")
    chain.exchange((BWR, 0, 0x0830, sm))
    # A 64-bit read first (12-byte answer), then 8-byte reads: the in-ring
    # pointer comes round to 0x1C00 and an answer runs across the out-ring's
    # end, published only once whole.
    body = bytes([0xAA, 7, 0, 14, 0, 1, 0])
    requests = [body + bytes([sum(body) & 0xFF])] + [READ_COUNT] * 127
    at = out = 0
    for request in requests:
        chain.exchange((FPWR, 0x20, 0x1C00 + at, request),
                       (FPWR, 0x20, 0x17F0, struct.pack("<H", 0x1C00 + (at + 8) % 1024)))
        at = (at + 8) % 1024
        out = (out + (12 if request is not READ_COUNT else 8)) % 1024
        assert chain.out_pointer(0, out) == out
    assert (at, out) == (0, 4)
    assert chain.read(0, 0x1BFC, 4)[1] + chain.read(0, 0x1800, 4)[1] == ANSWER


def test_eeprom_and_frames_to_ignore(chain):
    # Write a word, then read 8 bytes from it.
    chain.exchange((FPWR, 0x21, 0x0504, h("10 00")), (FPWR, 0x21, 0x0508, h("CD AB")),
                   (FPWR, 0x21, 0x0502, h("01 02")))
    chain.exchange((FPWR, 0x21, 0x0504, h("10 00")), (FPWR, 0x21, 0x0502, h("00 01")))
    assert chain.read(1, 0x0508, 8)[1] == h("CD AB 00 00 00 00 00 00")
    # Its own answers (source 02:...) and other ether types get no answer.
    chain.sock.sendto(frame((FPRD, 0x20, 0x0010, b"\0\0"), source=b"\x02" + MASTER[1:]), chain.chain)
    chain.sock.sendto(b"\xff" * 12 + b"\x08\x00" + b"\0" * 46, chain.chain)
    chain.sock.sendto(b"\x01", chain.chain)
    assert chain.read(0, 0x0010, 2) == (0x20, b"\x20\0", 1)

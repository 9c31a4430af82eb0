"""The virtual CAN bus: a hub on a UDP port of 127.0.0.1 that the library's
stand-in canlib32.dll joins (environment variable TAVI_CANBUS_PORT), with the
simulated slaves as one node of their own.

Every node but the slaves is a UDP peer that exchanges 24-byte records with
the hub (little-endian): type, dlc, two zero bytes, id (uint32), flags
(uint32), value (int32), eight data bytes.  Node to hub: 'O' open (answered
'o' with a status in value), 'B' bus on (answered 'b'), 'F' bus off, 'R' bit
rate (value), 'M' message, 'C' close.  Hub to node: 'M' message, 'E' error
counters (id transmit, value receive, flags overruns), 'X' the node's next
read fails with the status in value.

The hub forwards each message to every other node that is on the bus at the
sender's bit rate: a node on another bit rate hears nothing and is heard by
nobody.  The slaves take the messages on the transmit base plus their number
(one frame stream per identifier) and answer on the receive base plus their
number, each frame cut into messages of at most 8 bytes.
"""

import struct

from . import frames as fr

RECORD = struct.Struct("<BBHIIi8s")
FLAG_STD = 0x2
FLAG_ERROR_FRAME = 0x20
FLAG_HW_OVERRUN = 0x200
FLAG_SW_OVERRUN = 0x400
STATUS_REFUSED = -5
STATUS_BUSON_REFUSED = -13
STATUS_READ_FAILED = -12


class Node:
    def __init__(self, address):
        self.address = address
        self.bus_on = False
        self.bitrate = None


class CanPort:
    """The slaves' side of the bus, as a port of the simulator."""

    def __init__(self, sim, sock, tx_base=0x120, rx_base=0x160, bitrate=-1):
        self.sim = sim
        self.sock = sock
        self.fileobj = sock
        self.name = self.kind = "can"
        self.rs485 = False
        self.closed = False
        self.tx_base = tx_base
        self.rx_base = rx_base
        self.bitrate = bitrate
        self.flags = FLAG_STD
        self.nodes = {}                 # address -> Node
        self.readers = {}               # slave -> FrameReader
        self.refuse = {"open": [], "bus_on": []}   # statuses for the next calls
        self.next_flags = 0             # ORed into the next message the slaves send
        self.reader = None

    # ---- records ---------------------------------------------------------
    def _send(self, address, rtype, ident=0, flags=0, value=0, data=b""):
        record = RECORD.pack(ord(rtype), len(data), 0, ident & 0xFFFFFFFF, flags & 0xFFFFFFFF,
                             value, bytes(data).ljust(8, b"\0"))
        try:
            self.sock.sendto(record, address)
        except OSError as exc:
            self.sim.note(self, "can send failed: %s" % exc)

    def receive(self):
        while True:
            try:
                data, address = self.sock.recvfrom(256)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            if len(data) != RECORD.size:
                self.sim.note(self, "can: record of %d bytes ignored" % len(data))
                continue
            rtype, dlc, _, ident, flags, value, payload = RECORD.unpack(data)
            self._record(address, chr(rtype), ident, flags, value, payload[:min(dlc, 8)])

    def _record(self, address, rtype, ident, flags, value, data):
        node = self.nodes.get(address)
        if rtype == "O":
            status = self.refuse["open"].pop(0) if self.refuse["open"] else 0
            if status == 0:
                self.nodes[address] = Node(address)
            self.sim.note(self, "can: node %s:%d opens (%d)" % (address[0], address[1], status))
            self._send(address, "o", value=status)
        elif node is None:
            return                      # not opened (or closed): ignored
        elif rtype == "B":
            status = self.refuse["bus_on"].pop(0) if self.refuse["bus_on"] else 0
            node.bus_on = status == 0
            self._send(address, "b", value=status)
        elif rtype == "F":
            node.bus_on = False
        elif rtype == "R":
            node.bitrate = value
        elif rtype == "C":
            del self.nodes[address]
            self.sim.note(self, "can: node %s:%d closes" % address)
        elif rtype == "M" and node.bus_on:
            self._forward(node, ident, flags, data)

    def _forward(self, sender, ident, flags, data):
        for other in self.nodes.values():
            if other is not sender and other.bus_on and other.bitrate == sender.bitrate:
                self._send(other.address, "M", ident, flags, 0, data)
        if sender.bitrate != self.bitrate:
            return
        slave = ident - self.tx_base
        if not 0 <= slave < 32 or not data:
            return
        reader = self.readers.setdefault(slave, fr.FrameReader(self.sim.stale_after))
        self.sim.on_can_data(self, reader, bytes(data))

    # ---- the slaves' messages ----------------------------------------------
    def listeners(self):
        return [n for n in self.nodes.values() if n.bus_on and n.bitrate == self.bitrate]

    def write(self, data, peer=None):
        """A frame of the slaves: cut into messages on rx base + its slave."""
        if self.closed or len(data) < 3:
            return
        ident = self.rx_base + (data[2] & 0x1F)
        targets = self.listeners()
        for at in range(0, len(data), 8):
            flags = self.flags | self.next_flags
            self.next_flags = 0
            for node in targets:
                self._send(node.address, "M", ident, flags, 0, data[at:at + 8])

    def flush(self):
        pass

    # ---- faults --------------------------------------------------------------
    def inject(self, what, **kw):
        """Faults towards every node on the bus (any bit rate)."""
        nodes = [n for n in self.nodes.values() if n.bus_on]
        if what == "error_frame":
            for n in nodes:
                self._send(n.address, "M", self.rx_base, self.flags | FLAG_ERROR_FRAME)
        elif what == "counters":
            for n in nodes:
                self._send(n.address, "E", int(kw.get("tx", 0)), int(kw.get("overruns", 0)),
                           int(kw.get("rx", 0)))
        elif what == "read_error":
            for n in nodes:
                self._send(n.address, "X", value=int(kw.get("status", STATUS_READ_FAILED)))
        elif what == "overrun":
            self.next_flags |= FLAG_HW_OVERRUN if kw.get("kind", "hw") == "hw" else FLAG_SW_OVERRUN
        else:
            raise ValueError("unknown CAN fault %r" % what)
        return len(nodes)

    def state(self):
        return {"port": self.sock.getsockname()[1], "bitrate": self.bitrate,
                "tx_base": self.tx_base, "rx_base": self.rx_base,
                "nodes": [{"address": "%s:%d" % n.address, "bus_on": n.bus_on, "bitrate": n.bitrate}
                          for n in self.nodes.values()]}

    def close(self):
        self.closed = True
        self.sock.close()

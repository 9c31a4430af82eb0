"""The simulated EtherCAT slave chain on a UDP port of 127.0.0.1, for the
library's stand-in wpcap.dll (environment variable TAVI_ECAT_PORT): each
datagram is one raw Ethernet frame as the master sends it, and goes back to
its sender after it has passed every slave of the chain.  Or, on a network
interface of a test's own network namespace (one end of a veth pair), the
raw Ethernet frames themselves (RawEcatPort).

Each slave of the chain is an EtherCAT slave controller with 8 KiB of plain
register memory; the datagrams of a frame are walked in bus order:
position-addressed commands act where the address has counted up to 0 (each
slave adds 1 on the way), station-addressed ones where the address equals
the station register 0x0010, broadcasts everywhere; each action adds 1 to
the working counter.  Chain position n carries controller slave n.

The controller frames run through two 1024-byte rings per slave: the master
writes the in-ring at 0x1C00 and publishes its write position at 0x17F0 (as
0x1C00 + offset); the slave writes whole answer frames into the out-ring at
0x1800 and only then publishes its write position at 0x17E0.  Writing the
sync managers at 0x0830 resets both rings.  The information block at 0x1700
holds the slave's name, its second name (12 bytes each) and a status word
(0x4000 while it runs its boot loader).  The EEPROM answers through
0x0502..0x050F.
"""

import socket
import struct

from . import frames as fr

ETHER_TYPE = 0x88A4
ANSWER_SOURCE = bytes([0x02, 0x22, 0x44, 0x66, 0x88, 0x20])

APRD, APWR, APRW, FPRD, FPWR, FPRW, BRD, BWR, BRW = 1, 2, 3, 4, 5, 6, 7, 8, 9
FRMW = 14

MEMORY = 0x2000
STATION = 0x0010
SYNC_MANAGERS = 0x0830
INFO = 0x1700
OUT_POINTER = 0x17E0
IN_POINTER = 0x17F0
OUT_RING = 0x1800
IN_RING = 0x1C00
RING = 1024
EEPROM_CONTROL = 0x0502
EEPROM_ADDRESS = 0x0504
EEPROM_DATA = 0x0508
BOOT_STATUS = 0x4000


class Device:
    """One slave controller of the chain."""

    def __init__(self, position):
        self.position = position
        self.mem = bytearray(MEMORY)
        self.eeprom = bytearray(2048)
        self.in_read = 0            # in-ring bytes consumed so far
        self.out_write = 0          # out-ring write position (published)
        self.reader = None

    def reset_rings(self):
        self.in_read = 0
        self.out_write = 0
        self.mem[OUT_POINTER:OUT_POINTER + 2] = b"\0\0"

    def read(self, ado, length):
        if ado + length > MEMORY:
            return None
        return bytes(self.mem[ado:ado + length])

    def write(self, ado, data):
        """Writes registers; returns the in-ring bytes a new in-pointer
        released, or None."""
        if ado + len(data) > MEMORY:
            return None
        self.mem[ado:ado + len(data)] = data
        end = ado + len(data)
        if ado < SYNC_MANAGERS + 16 and end > SYNC_MANAGERS:
            self.reset_rings()
        if ado <= EEPROM_CONTROL + 1 and end > EEPROM_CONTROL:
            self._eeprom_command()
        if ado <= IN_POINTER and end >= IN_POINTER + 2:
            pointer = struct.unpack_from("<H", self.mem, IN_POINTER)[0]
            target = (pointer - IN_RING) % RING
            fresh = (target - self.in_read) % RING
            data = bytes(self.mem[IN_RING + (self.in_read + i) % RING] for i in range(fresh))
            self.in_read = target
            return data
        return None

    def _eeprom_command(self):
        command = self.mem[EEPROM_CONTROL + 1]
        word = struct.unpack_from("<H", self.mem, EEPROM_ADDRESS)[0]
        at = (word * 2) % len(self.eeprom)
        if command == 1:            # read 8 bytes
            self.mem[EEPROM_DATA:EEPROM_DATA + 8] = bytes(
                self.eeprom[(at + i) % len(self.eeprom)] for i in range(8))
        elif command == 2:          # write one word
            self.eeprom[at:at + 2] = self.mem[EEPROM_DATA:EEPROM_DATA + 2]
        self.mem[EEPROM_CONTROL + 1] = 0

    def publish(self, data):
        """A whole answer frame into the out-ring, then the new position;
        False when it has no room (the frame is dropped whole)."""
        if len(data) >= RING:
            return False
        for i, b in enumerate(data):
            self.mem[OUT_RING + (self.out_write + i) % RING] = b
        self.out_write = (self.out_write + len(data)) % RING
        struct.pack_into("<H", self.mem, OUT_POINTER, self.out_write)
        return True


def walk(devices, frame):
    """Passes a frame through the chain; returns the frame to send back and
    the in-ring bytes released per position, or None for no EtherCAT frame."""
    if len(frame) < 16 or struct.unpack_from(">H", frame, 12)[0] != ETHER_TYPE:
        return None
    if frame[6] == ANSWER_SOURCE[0]:
        return None                 # one of our own answers
    out = bytearray(frame)
    total = struct.unpack_from("<H", out, 14)[0] & 0x7FF
    end = min(len(out), 16 + total)
    released = []
    at = 16
    while at + 12 <= end:
        command, ado = out[at], struct.unpack_from("<H", out, at + 4)[0]
        word = struct.unpack_from("<H", out, at + 6)[0]
        length = word & 0x7FF
        data_at = at + 10
        if data_at + length + 2 > end:
            break
        adp = struct.unpack_from("<H", out, at + 2)[0]
        wkc = struct.unpack_from("<H", out, data_at + length)[0]
        for dev in devices:
            act = None
            if command in (APRD, APWR):
                if adp == 0:
                    act = "r" if command == APRD else "w"
                adp = (adp + 1) & 0xFFFF
            elif command in (FPRD, FPWR):
                if adp == struct.unpack_from("<H", dev.mem, STATION)[0]:
                    act = "r" if command == FPRD else "w"
            elif command in (BWR, BRD):
                act = "w" if command == BWR else "r"
            elif command == FRMW:
                act = "r" if adp == struct.unpack_from("<H", dev.mem, STATION)[0] else "w"
            if act == "r":
                got = dev.read(ado, length)
                if got is not None:
                    if command == BRD:
                        for i, b in enumerate(got):
                            out[data_at + i] |= b
                    else:
                        out[data_at:data_at + length] = got
                    wkc += 1
            elif act == "w":
                if ado + length <= MEMORY:
                    stream = dev.write(ado, bytes(out[data_at:data_at + length]))
                    wkc += 1
                    if stream:
                        released.append((dev, stream))
        if command in (APRD, APWR):
            struct.pack_into("<H", out, at + 2, adp)
        struct.pack_into("<H", out, data_at + length, wkc & 0xFFFF)
        at = data_at + length + 2
        if not word & 0x8000:
            break
    out[6:12] = ANSWER_SOURCE
    return bytes(out), released


class EcatPort:
    """The slaves' side of the chain, as a port of the simulator."""

    def __init__(self, sim, sock, count):
        self.sim = sim
        self.sock = sock
        self.fileobj = sock
        self.name = self.kind = "ecat"
        self.rs485 = False
        self.closed = False
        self.reader = None
        self.devices = [Device(p) for p in range(count)]
        self.refresh_info()

    def refresh_info(self):
        """The information blocks from the simulator's slaves."""
        for dev in self.devices:
            slave = self.sim.slaves.get(dev.position)
            name = second = b""
            status = 0
            if slave is not None:
                name = slave.cfg.name.encode("latin-1", "replace")[:12]
                second = (getattr(slave.cfg, "second", "") or "").encode("latin-1", "replace")[:12]
                status = BOOT_STATUS if slave.boot else 0
            block = name.ljust(12, b"\0") + second.ljust(12, b"\0") + struct.pack("<H", status)
            dev.mem[INFO:INFO + len(block)] = block

    def receive(self):
        while True:
            try:
                data, address = self.sock.recvfrom(65536)
            except (BlockingIOError, InterruptedError):
                return
            except OSError:
                return
            if not self.taken(data, address):
                continue
            self.refresh_info()
            result = walk(self.devices, data)
            if result is None:
                self.sim.note(self, "ecat: frame of %d bytes ignored" % len(data))
                continue
            answer, released = result
            for dev, stream in released:
                if dev.reader is None:
                    dev.reader = fr.FrameReader(self.sim.stale_after)
                self.sim.on_can_data(self, dev.reader, stream)
            try:
                self.send_back(answer, address)
            except OSError as exc:
                self.sim.note(self, "ecat send failed: %s" % exc)

    def taken(self, data, address):
        """Whether a received frame is one for the slaves."""
        return True

    def send_back(self, answer, address):
        self.sock.sendto(answer, address)

    def write(self, data, peer=None):
        """An answer frame of a slave: into its out-ring, whole."""
        if self.closed or len(data) < 3:
            return
        position = data[2] & 0x1F
        if position >= len(self.devices) or not self.devices[position].publish(bytes(data)):
            self.sim.note(self, "ecat: answer of slave %d dropped" % position)

    def flush(self):
        pass

    def state(self):
        return {"port": self.sock.getsockname()[1], "slaves": len(self.devices)}

    def close(self):
        self.closed = True
        self.sock.close()


class RawEcatPort(EcatPort):
    """The chain behind a network interface: it takes the master's EtherCAT
    frames off the wire and sends each back with the slaves' source address.
    Its own transmissions, and frames the slaves sent, are not taken."""

    def __init__(self, sim, interface, count):
        sock = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(ETHER_TYPE))
        sock.bind((interface, ETHER_TYPE))
        sock.setblocking(False)
        self.interface = interface
        super().__init__(sim, sock, count)

    def taken(self, data, address):
        return address[2] != socket.PACKET_OUTGOING and data[6:12] != ANSWER_SOURCE

    def send_back(self, answer, address):
        self.sock.send(answer)

    def state(self):
        return {"interface": self.interface, "slaves": len(self.devices)}

"""Simulated devices on the Ethernet service port 30718, for the network
explorer: controllers (descriptions of kind 0xE5 with their sockets) and
device servers (0xF5), each on a loopback address of its own, and a
"network" address of their own where what a PC broadcasts arrives (a test
points the explorer's broadcasts there instead of 255.255.255.255).

What they do:
- discovery (00 00 00 F6 refresh, 00 00 00 F4 search) on the network
  address: every running device answers with its description, sent from
  its own address and port 30718;
- port status query (command 4) to a device: a port status (0xE6) echoing
  the port index, device index and tag;
- "udpinit" (command 2) to a controller: a free socket of its range is
  opened for the PC that asked (its UDP data port on the device's address
  then carries controller frames to the simulated slaves) and reported as
  connected to that PC; the acknowledgement (0x55AA) says 0 (ok), 1 (the
  same PC again), 2 (not one of its ports) or 3 (another peer holds it);
- "udpclose" (command 3) to a device: the socket on that port loses its peer
  (from another peer only with the flag), acknowledged 6, 5 (none) or 4
  (denied);
- set variable (command 5) on the network address, for the device of that
  address word: "sw_reset" 1 puts a controller into boot mode (flags bit 0)
  with its boot counter running (bit 1 clear), "stopcnt" 1 in boot mode
  stops the counter (bit 1 set), "comreboot" 1 returns to normal mode (the
  variable's address from the configuration of the controller's slave id);
- test (1) and new IP (6) are logged only.
Every datagram received is logged (port "net", with the address it came to
in "to"). A stopped device answers nothing, so that a PC's table ages it
out. Fault-free unless a test stops a device."""
import os
import selectors
import socket
import struct

from . import frames as fr
from .server import UdpPort

SERVICE_PORT = 30718
HEADER = bytes([0x00, 0x01, 0xF4])


def _word(address):
    """The address word of a dotted address: the first number in the low byte."""
    return struct.unpack("<I", socket.inet_aton(address))[0]


class NetDevice:
    """One device: kind "controller" or "server" (fields from its spec)."""

    def __init__(self, address, spec):
        self.address = address
        self.kind = spec.get("kind", "controller")
        self.firmware = spec.get("firmware", "axis")
        self.name = spec.get("name", "LTX-SRV")
        self.sockets = int(spec.get("sockets", 2))
        self.base_port = int(spec.get("base_port", 10002))
        self.flags = int(spec.get("flags", 4))
        self.slave = int(spec.get("slave", 0))
        self.mac = bytes(spec.get("mac", [0x00, 0x11, 0x22, 0x12, 0x34, 0x56]))
        # socket index -> (peer address, peer port, flags)
        self.peers = {int(k): tuple(v) for k, v in spec.get("peers", {}).items()}
        self.running = True
        self.sock = None
        self.data_ports = {}    # socket index -> DataPort opened by "udpinit"

    def description(self):
        if self.kind == "server":
            b = bytearray(30)
            b[3] = 0xF5
            name = self.name.encode()[:10]  # bytes 16 to 25: up to the hardware address
            b[16:16 + len(name)] = name
            b[26:30] = self.mac[2:6]
            return bytes(b)
        b = bytearray(82 + 8 * self.sockets)
        b[3] = 0xE5
        b[4:10] = self.mac
        struct.pack_into("<HBHHBB", b, 10, self.base_port, self.sockets + 1, self.flags, 3, self.slave, 1)
        for offset, text in ((34, self.firmware), (50, "boot"), (66, "fpga")):
            data = text.encode()[:16]
            b[offset:offset + len(data)] = data
        for i in range(self.sockets):
            peer = self.peers.get(i)
            if peer:
                struct.pack_into("<IHH", b, 82 + 8 * i, _word(peer[0]), peer[1], peer[2])
        return bytes(b)

    def port_status(self, port_index, device_index, tag):
        b = bytearray(25)
        b[3] = 0xE6
        struct.pack_into("<HHIHHHHHBBB", b, 4, port_index, device_index, tag, self.base_port + port_index,
                         1024, 2048, 20, 8, 0, 1, self.slave)
        return bytes(b)


class DataPort(UdpPort):
    """A controller's socket that "udpinit" opened: controller frames from
    the PC it serves go to the simulated slaves."""

    def __init__(self, sim, sock, device, index):
        super().__init__(sim, sock, "net:%s:%d" % (device.address, sock.getsockname()[1]))
        self.device = device
        self.index = index

    def serves(self, peer):
        holder = self.device.peers.get(self.index)
        return holder is not None and (holder[0], holder[1]) == tuple(peer)


class NetDevices:
    """The devices and the network address, on the simulator's selector."""

    def __init__(self, sim, specs):
        self.sim = sim
        self.specs = specs
        self.devices = []
        self.network = None
        self.sock = None

    def open(self, address):
        """Binds the network address and one address per device: address
        "auto" takes the first free block of 127.0.N.x addresses (N from a
        per-process start) so that parallel runs do not meet."""
        if address != "auto":
            blocks = [address]
        else:

            start = os.getpid() % 200
            blocks = ["127.%d.%d.1" % (100 + (start + i) % 100, (start * 7 + i) % 250 + 1) for i in range(50)]
        last = None
        for first in blocks:
            try:
                self._bind(first)
                return self.network
            except OSError as exc:
                last = exc
                self.close()
        raise last

    def _bind(self, first):
        parts = first.split(".")
        base = int(parts[3])
        self.network = first
        self.sock = self._socket(first)
        self.sim.sel.register(self.sock, selectors.EVENT_READ, ("net", None))
        for i, spec in enumerate(self.specs):
            address = ".".join(parts[:3] + [str(base + 1 + i)])
            device = NetDevice(address, spec)
            device.sock = self._socket(address)
            self.devices.append(device)
            self.sim.sel.register(device.sock, selectors.EVENT_READ, ("net", device))

    @staticmethod
    def _socket(address, port=SERVICE_PORT):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind((address, port))
        except OSError:
            s.close()
            raise
        s.setblocking(False)
        return s

    def close(self):
        for d in self.devices:
            for index in list(d.data_ports):
                self._close_data(d, index)
        for s in [self.sock] + [d.sock for d in self.devices]:
            if s is None:
                continue
            try:
                self.sim.sel.unregister(s)
            except (KeyError, ValueError):
                pass
            s.close()
        self.sock = None
        self.devices = []

    def find(self, address=None, word=None):
        for d in self.devices:
            if d.address == address or (word is not None and _word(d.address) == word):
                return d
        return None

    def info(self):
        return [{"address": d.address, "kind": d.kind, "running": d.running, "flags": d.flags,
                 "peers": {str(k): list(v) for k, v in d.peers.items()},
                 "data_ports": sorted(p.number for p in d.data_ports.values())} for d in self.devices]

    # ---- datagrams in
    def receive(self, device):
        s = self.sock if device is None else device.sock
        while True:
            try:
                data, peer = s.recvfrom(2048)
            except (BlockingIOError, OSError):
                return
            self.sim._log({"dir": "rx", "port": "net", "to": self.network if device is None else device.address,
                           "hex": fr.hexstr(data)})
            if device is None:
                self._broadcast(data, peer)
            elif device.running:
                self._unicast(device, data, peer)

    def _send(self, device, data, peer):
        self.sim._log({"dir": "tx", "port": "net", "from": device.address, "hex": fr.hexstr(data)})
        try:
            device.sock.sendto(data, peer)
        except OSError:
            pass

    def _broadcast(self, data, peer):
        if data in (b"\x00\x00\x00\xf6", b"\x00\x00\x00\xf4"):
            for d in self.devices:
                if d.running:
                    self._send(d, d.description(), peer)
            return
        if len(data) == 16 and data[0] == 5 and data[1:4] == HEADER:
            word, address_word, value = struct.unpack_from("<III", data, 4)
            d = self.find(word=word)
            if d is None or not d.running or d.kind != "controller":
                return
            slave = self.sim.cfg.slaves.get(d.slave)
            names = [v.name for v in slave.variables.values() if v.address == address_word] if slave else []
            if value != 1:
                return
            if "sw_reset" in names:
                d.flags = (d.flags | 1) & ~2
            elif "stopcnt" in names and d.flags & 1:
                d.flags |= 2
            elif "comreboot" in names:
                d.flags &= ~3

    def _unicast(self, device, data, peer):
        if len(data) == 12 and data[0] == 4 and data[1:4] == HEADER:
            port_index, device_index, tag = struct.unpack_from("<HHI", data, 4)
            self._send(device, device.port_status(port_index, device_index, tag), peer)
        elif len(data) == 8 and data[0] in (2, 3) and data[1:4] == HEADER and device.kind == "controller":
            command = data[0]
            port, flag = struct.unpack_from("<HH", data, 4)
            index = port - device.base_port
            holder = device.peers.get(index)
            mine = holder is not None and (holder[0], holder[1]) == tuple(peer)
            if not 0 <= index < device.sockets:
                result = 2
            elif command == 2:
                if holder is None:
                    result = 0 if self._open_data(device, index, port, peer) else 3
                else:
                    result = 1 if mine else 3
            elif holder is None:
                result = 5
            elif mine or flag:
                result = 6
                device.peers.pop(index, None)
                self._close_data(device, index)
            else:
                result = 4
            self._send(device, self._acknowledge(device, command, result, port, peer), peer)

    def _open_data(self, device, index, port, peer):
        try:
            s = self._socket(device.address, port)
        except OSError as exc:
            self.sim._log({"dir": "note", "port": "net", "note": "data port %s:%d: %s" % (device.address, port, exc)})
            return False
        data = DataPort(self.sim, s, device, index)
        device.data_ports[index] = data
        device.peers[index] = (peer[0], peer[1], 2)     # the PC, over UDP
        self.sim._add_port(data)
        return True

    def _close_data(self, device, index):
        data = device.data_ports.pop(index, None)
        if data is not None:
            self.sim.drop_port(data)

    @staticmethod
    def _acknowledge(device, command, result, port, peer):
        """0x55AA: command, result, first port, number of ports plus one, the
        controller's port, the PC, and the peer its socket serves (UDP)."""
        holder = device.peers.get(port - device.base_port) or (peer[0], peer[1], 2)
        ack = struct.pack("<HHHHHH", 0x55AA, command, result, device.base_port, device.sockets + 1, port)
        ack += socket.inet_aton(peer[0]) + struct.pack("<H", peer[1])
        ack += socket.inet_aton(holder[0]) + struct.pack("<H", holder[1]) + bytes([holder[2] & 0xFF])
        return ack

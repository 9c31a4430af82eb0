"""The simulator's event loop: transports, answer scheduling, frame log and
the control channel.

Everything runs on one thread (selectors plus a timer list), so the slave
models need no locks.  Answers travel through lanes: on an RS485 line one
lane per line (answers leave strictly in request order and a request that
arrives while an answer is still due is a logged violation); on full-duplex
transports one lane per (connection, slave), so a slave answers in order
while other slaves are not held up.
"""

import collections
import errno
import heapq
import json
import os
import selectors
import signal
import socket
import struct
import time
import tty

from . import canbus
from . import ecat
from . import config as cfgmod
from . import faults as fmod
from . import frames as fr
from .control import execute
from .model import Slave
from .protocol import Protocol

MAX_OUTBUF = 1 << 20


class Port:
    """One byte-stream endpoint: the pty line or one TCP connection."""

    def __init__(self, sim, name, kind, rs485=False):
        self.sim = sim
        self.name = name
        self.kind = kind
        self.rs485 = rs485
        self.reader = fr.FrameReader(sim.stale_after)
        self.outbuf = bytearray()
        self.closed = False

    def write(self, data, peer=None):
        if self.closed:
            return
        if self.outbuf:
            self._queue(data)
            return
        try:
            n = self._send(data)
        except BlockingIOError:
            n = 0
        except OSError:
            self.sim.drop_port(self)
            return
        if n < len(data):
            self._queue(data[n:])

    def _queue(self, data):
        if len(self.outbuf) + len(data) > MAX_OUTBUF:
            self.sim.note(self, "output overflow: %d bytes dropped" % len(data))
            return
        if not self.outbuf:
            self.sim.want_write(self, True)
        self.outbuf += data

    def flush(self):
        try:
            n = self._send(bytes(self.outbuf))
        except BlockingIOError:
            return
        except OSError:
            self.sim.drop_port(self)
            return
        del self.outbuf[:n]
        if not self.outbuf:
            self.sim.want_write(self, False)


class PtyPort(Port):
    def __init__(self, sim, rs485, link=None):
        super().__init__(sim, "pty", "pty", rs485)
        self.master, self.slave_fd = os.openpty()
        tty.setraw(self.slave_fd)
        os.set_blocking(self.master, False)
        self.path = os.ttyname(self.slave_fd)
        self.link = None
        self.old_target = None
        if link:
            if os.path.islink(link):
                self.old_target = os.readlink(link)
                os.unlink(link)
            elif os.path.exists(link):
                raise FileExistsError("%s exists and is not a symbolic link" % link)
            os.symlink(self.path, link)
            self.link = link
        self.fileobj = self.master

    def recv(self):
        try:
            return os.read(self.master, 65536)
        except BlockingIOError:
            return None
        except OSError as exc:
            if exc.errno == errno.EIO:      # no reader on the other side
                return None
            raise

    def _send(self, data):
        return os.write(self.master, data)

    def close(self):
        self.closed = True
        if self.link and os.path.islink(self.link):
            os.unlink(self.link)
            if self.old_target is not None:
                os.symlink(self.old_target, self.link)   # put the caller's link back
        for fd in (self.master, self.slave_fd):
            try:
                os.close(fd)
            except OSError:
                pass


class TcpPort(Port):
    def __init__(self, sim, sock, peer, index):
        super().__init__(sim, "tcp:%d" % index, "tcp")
        self.sock = sock
        self.peer = peer
        sock.setblocking(False)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.fileobj = sock

    def recv(self):
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return None
        except OSError:
            return b""
        return data

    def _send(self, data):
        return self.sock.send(data)

    def close(self):
        self.closed = True
        self.sock.close()


class UdpPort(Port):
    """Datagrams; each one carries whole frames; answers go to the sender.
    While the simulator has a service port, a data port other than 10001
    serves only the PC that opened it with "udpinit" (see ServicePort)."""

    def __init__(self, sim, sock, name="udp"):
        super().__init__(sim, name, "udp")
        self.sock = sock
        self.fileobj = sock
        self.last_peer = None
        self.number = sock.getsockname()[1]

    def write(self, data, peer=None):
        peer = peer or self.last_peer
        if peer is None:
            return
        try:
            self.sock.sendto(data, peer)
        except OSError as exc:
            self.sim.note(self, "udp send failed: %s" % exc)

    def serves(self, peer):
        service = self.sim.service
        if service is None or self.number == DIRECT_PORT:
            return True
        return service.links.get(self.number) == tuple(peer)

    def close(self):
        self.closed = True
        self.sock.close()


DIRECT_PORT = 10001


class ServicePort(UdpPort):
    """The controller's Ethernet service port: acknowledges "udpinit" and
    "udpclose" for its UDP data ports and logs every other service command.
    Frames: header {command, 0, 1, 0xF4}; little-endian numbers; IPv4
    addresses with the first number in the low byte.

    The controller's ports are the simulator's UDP data ports: the first is
    the lowest, their number is reported plus one (the last port is
    first + number - 2).  One PC at a time is served on each port: "udpinit"
    from another gives result 3 (busy); "udpclose" from another is denied
    (4) unless its flag is set.  Rules set through the control channel
    (command "service") change the answers: no acknowledgement, another
    result, a delay, or another command and port echoed (an acknowledgement
    that belongs to an earlier request)."""

    HEADER = b"\x00\x01\xF4"

    def __init__(self, sim, sock):
        super().__init__(sim, sock, "service")
        self.kind = "service"
        self.links = {}                 # data port -> (pc address, pc port)
        self.rules = []
        self.next_rule = 1

    def add_rule(self, fields):
        rule = dict(fields)
        rule["id"] = self.next_rule
        rule.setdefault("seen", 0)
        rule.setdefault("fired", 0)
        self.next_rule += 1
        self.rules.append(rule)
        return rule["id"]

    def _fire(self, command):
        fired = []
        for rule in self.rules:
            if rule.get("command") not in (None, command):
                continue
            rule["seen"] += 1
            nth = rule.get("nth")
            times = rule.get("times", 1 if nth else None)
            if nth is not None and rule["seen"] < nth:
                continue
            if times is not None and rule["fired"] >= times:
                continue
            rule["fired"] += 1
            fired.append(rule)
        return fired

    def handle(self, data, peer):
        self.sim._log({"dir": "rx", "port": self.name, "hex": fr.hexstr(data),
                       "kind": "service"})
        if len(data) != 8 or data[1:4] != self.HEADER or data[0] not in (2, 3):
            return
        command = data[0]
        port = int.from_bytes(data[4:6], "little")
        flag = int.from_bytes(data[6:8], "little")
        ports = sorted(p.number for p in self.sim.udp_ports)
        first = ports[0] if ports else 0
        key = tuple(peer)
        holder = self.links.get(port)
        if port not in ports:
            result = 2                   # port out of range
        elif command == 2:
            if holder is None:
                result = 0
                self.links[port] = key
            else:
                result = 1 if holder == key else 3
        elif holder is None:
            result = 5
        elif holder == key or flag:
            result = 6
            del self.links[port]
        else:
            result = 4
        delay = 0.0
        echo_command, echo_port = command, port
        for rule in self._fire(command):
            action = rule.get("action")
            if action == "no_ack":
                self.sim.note(self, "acknowledgement left out", kind="service")
                return
            if action == "result":
                result = int(rule.get("result", 3))
                if command == 2 and result > 1 and holder is None:
                    self.links.pop(port, None)      # refused: nothing opened
            elif action == "delay":
                delay = max(delay, float(rule.get("ms", 500)) / 1000.0)
            elif action == "echo":
                echo_command = int(rule.get("echo_command", command))
                echo_port = int(rule.get("echo_port", port))
        served = self.links.get(port)
        ack = struct.pack("<HHHHHH", 0x55AA, echo_command, result, first, len(ports) + 1, echo_port)
        ack += socket.inet_aton(peer[0]) + struct.pack("<H", peer[1])
        peer_addr, peer_port = served if served else key
        ack += socket.inet_aton(peer_addr) + struct.pack("<H", peer_port) + bytes([0x02])
        lane = self.sim.lanes.setdefault((self.name, None), collections.deque())
        lane.append((time.time() + delay, ack, self, peer, "service"))
        self.sim.pump((self.name, None))


class Simulator:
    def __init__(self, folder, config_file="system.rvx", markers=cfgmod.DEFAULT_MARKERS,
                 rs485=False, log_limit=200000, stale_after=0.5, init=None):
        self.cfg = cfgmod.load(folder, config_file, markers)
        self.slaves = {n: Slave(c) for n, c in self.cfg.slaves.items()}
        self.protocol = Protocol(self.slaves, rs485)
        self.rs485 = rs485
        self.stale_after = stale_after
        self.faults = fmod.Faults()
        self.log = collections.deque(maxlen=log_limit)
        self.log_seq = 0
        self.log_dropped = 0
        self.sel = selectors.DefaultSelector()
        self.ports = {}
        self.pty = None
        self.tcp_listener = None
        self.udp = None
        self.udp_data_port = None
        self.udp_ports = []
        self.service = None
        self.net = None
        self.address = "127.0.0.1"
        self.can = None
        self.ecat = None
        self.control = None
        self.control_path = None
        self.tcp_count = 0
        self.lanes = {}                 # key -> deque of (time, bytes, port, peer, kind)
        self.busy_lanes = set()
        self.timers = []                # heap of (time, seq, key)
        self.timer_seq = 0
        self.running = False
        self.wake_r, self.wake_w = socket.socketpair()
        self.wake_r.setblocking(False)
        self.wake_w.setblocking(False)
        self.sel.register(self.wake_r, selectors.EVENT_READ, ("wake", None))
        if init:
            self.apply_init(init)

    # ---- set-up ------------------------------------------------------------
    def apply_init(self, init):
        for slave_no, values in init.items():
            slave = self.slaves.get(int(slave_no))
            if slave is None:
                raise ValueError("initial values for slave %s, which the "
                                 "configuration does not name" % slave_no)
            for name, value in values.items():
                try:
                    slave.set_value(name, value)
                except KeyError as exc:
                    raise ValueError("initial value: %s" % exc.args[0]) from None

    def open_pty(self, link=None):
        self.pty = PtyPort(self, self.rs485, link)
        self._add_port(self.pty)
        return self.pty.path

    def open_tcp(self, port=0):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind((self.address, port))
            s.listen(8)
        except OSError:
            s.close()
            raise
        s.setblocking(False)
        self.tcp_listener = s
        self.sel.register(s, selectors.EVENT_READ, ("accept", None))
        return s.getsockname()[1]

    def open_udp(self, port=0):
        """A UDP data port (more than one may be opened: the first is "udp",
        the others "udp:PORT")."""
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind((self.address, port))
        except OSError:
            s.close()
            raise
        s.setblocking(False)
        number = s.getsockname()[1]
        udp = UdpPort(self, s, "udp" if self.udp is None else "udp:%d" % number)
        if self.udp is None:
            self.udp = udp
            self.udp_data_port = number
        self.udp_ports.append(udp)
        self._add_port(udp)
        return number

    def open_service(self, port=30718):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind((self.address, port))
        except OSError:
            s.close()
            raise
        s.setblocking(False)
        self.service = ServicePort(self, s)
        self._add_port(self.service)
        return s.getsockname()[1]

    def open_network(self, address, tcp=None, udp=(), service=None):
        """The Ethernet ports on one address: the TCP data port, the UDP
        data ports and the service port. address "auto" takes the first
        127.0.0.N (N from a per-process start) on which every port binds, so
        that simulators of parallel runs never share a fixed port. Returns
        the address and the port numbers."""
        if address != "auto":
            candidates = [address]
        else:
            start = 2 + os.getpid() % 240
            candidates = ["127.0.0.%d" % (2 + (start - 2 + i) % 250) for i in range(250)]
        last = None
        for candidate in candidates:
            self.address = candidate
            opened = {}
            try:
                if tcp is not None:
                    opened["tcp"] = self.open_tcp(tcp)
                ports = [self.open_udp(p) for p in udp]
                if ports:
                    opened["udp"] = ports[0]
                    opened["udp_ports"] = ports
                if service is not None:
                    opened["service"] = self.open_service(service)
                opened["address"] = candidate
                return opened
            except OSError as exc:
                last = exc
                self._close_network()
        raise last

    def _close_network(self):
        for port in list(self.udp_ports) + ([self.service] if self.service else []):
            self.drop_port(port)
        self.udp_ports = []
        self.udp = self.service = None
        self.udp_data_port = None
        if self.tcp_listener is not None:
            try:
                self.sel.unregister(self.tcp_listener)
            except (KeyError, ValueError):
                pass
            self.tcp_listener.close()
            self.tcp_listener = None

    @staticmethod
    def _bus_socket(port):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 21)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 1 << 21)
        s.bind(("127.0.0.1", port))
        s.setblocking(False)
        return s

    def open_can(self, port=0, tx_base=0x120, rx_base=0x160, bitrate=-1):
        """The virtual CAN bus hub (see canbus.py) on a UDP port of 127.0.0.1."""
        s = self._bus_socket(port)
        self.can = canbus.CanPort(self, s, tx_base, rx_base, bitrate)
        self._add_port(self.can)
        return s.getsockname()[1]

    def open_ecat(self, port=0):
        """The EtherCAT slave chain (see ecat.py) on a UDP port of 127.0.0.1:
        one device per slave number up to the highest configured."""
        s = self._bus_socket(port)
        self.ecat = ecat.EcatPort(self, s, max(self.slaves, default=0) + 1)
        self._add_port(self.ecat)
        return s.getsockname()[1]

    def open_ecat_raw(self, interface):
        """The EtherCAT slave chain (see ecat.py) on a network interface."""
        self.ecat = ecat.RawEcatPort(self, interface, max(self.slaves, default=0) + 1)
        self._add_port(self.ecat)
        return interface

    def open_control(self, where):
        """where: a filesystem path (Unix socket) or 'tcp:PORT'."""
        if where.startswith("tcp:"):
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            s.bind(("127.0.0.1", int(where[4:])))
            address = "tcp:127.0.0.1:%d" % s.getsockname()[1]
        else:
            if os.path.exists(where):
                os.unlink(where)
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(where)
            self.control_path = where
            address = "unix:" + where
        s.listen(8)
        s.setblocking(False)
        self.control = s
        self.sel.register(s, selectors.EVENT_READ, ("control-accept", None))
        return address

    def _add_port(self, port):
        self.ports[port.name] = port
        self.sel.register(port.fileobj, selectors.EVENT_READ, ("port", port))

    def want_write(self, port, on):
        if port.closed:
            return
        events = selectors.EVENT_READ | (selectors.EVENT_WRITE if on else 0)
        self.sel.modify(port.fileobj, events, ("port", port))

    def drop_port(self, port):
        if port.closed:
            return
        self.note(port, "connection closed")
        try:
            self.sel.unregister(port.fileobj)
        except (KeyError, ValueError):
            pass
        port.close()
        self.ports.pop(port.name, None)
        for key in [k for k in self.lanes if k[0] == port.name]:
            del self.lanes[key]

    # ---- log ---------------------------------------------------------------
    def _log(self, entry):
        self.log_seq += 1
        entry["seq"] = self.log_seq
        entry["t"] = time.time()
        if len(self.log) == self.log.maxlen:
            self.log_dropped += 1
        self.log.append(entry)

    def note(self, port, text, **extra):
        entry = {"dir": "note", "port": port.name if port else None, "note": text}
        entry.update(extra)
        self._log(entry)

    # ---- frames in ---------------------------------------------------------
    def on_data(self, port, data, peer=None):
        now = time.time()
        if port.kind == "udp" and not port.serves(peer):
            self._log({"dir": "rx", "port": port.name, "hex": fr.hexstr(data),
                       "kind": "unlinked", "note": "no udpinit from %s:%d" % tuple(peer)})
            return
        if port.kind == "udp":
            reader = fr.FrameReader(None)
            port.last_peer = peer
        else:
            reader = port.reader
        touched = []
        for kind, chunk in reader.feed(data, now):
            if kind == "frame":
                touched.append(self.on_frame(port, chunk, peer))
            else:
                self._log({"dir": "rx", "port": port.name, "hex": fr.hexstr(chunk),
                           "kind": kind})
        if port.kind == "udp" and reader.buf:
            self._log({"dir": "rx", "port": port.name, "hex": fr.hexstr(reader.buf),
                       "kind": "truncated"})
        for key in touched:
            if key is not None:
                self.pump(key)

    def on_can_data(self, port, reader, data):
        """Bytes of one CAN identifier: its own frame stream."""
        now = time.time()
        touched = []
        for kind, chunk in reader.feed(data, now):
            if kind == "frame":
                touched.append(self.on_frame(port, chunk, None))
            else:
                self._log({"dir": "rx", "port": port.name, "hex": fr.hexstr(chunk), "kind": kind})
        for key in touched:
            if key is not None:
                self.pump(key)

    def on_frame(self, port, frame, peer):
        rs485 = port.rs485
        lane_key = (port.name, None) if rs485 else (port.name, frame[2] & 0x1F)
        if rs485 and self.lanes.get(lane_key):
            self.note(port, "violation: request while the line is busy",
                      kind="violation", hex=fr.hexstr(frame))
        out = self.protocol.handle(frame, rs485)
        fired = self.faults.fire(frame) if out.slave in self.slaves else []
        entry = {"dir": "rx", "port": port.name, "hex": fr.hexstr(frame),
                 "kind": "request", "slave": out.slave, "code": out.code}
        if out.note:
            entry["note"] = out.note
        if fired:
            entry["faults"] = [r.action for r in fired]
        self._log(entry)
        if out.note == "bad checksum":
            return None
        answer = out.answer
        if fired:
            status = self.slaves[out.slave].status()
            plan = fmod.apply(fired, frame, answer, status)
            pieces = plan.pieces()
            base = pieces[-1][0] if pieces else plan.delay
        else:
            pieces = [(0.0, answer)] if answer is not None else []
            base = 0.0
        if not pieces and not out.after:
            return None
        now = time.time()
        lane = self.lanes.setdefault(lane_key, collections.deque())
        start = now
        if lane:
            start = max(now, lane[-1][0])
        for offset, data in pieces:
            lane.append((start + offset, data, port, peer, "answer"))
        for data in out.after:
            lane.append((start + base, data, port, peer, "unsolicited"))
        return lane_key

    # ---- frames out ---------------------------------------------------------
    def pump(self, key):
        lane = self.lanes.get(key)
        now = time.time()
        while lane:
            when, data, port, peer, kind = lane[0]
            if when > now:
                self.timer_seq += 1
                heapq.heappush(self.timers, (when, self.timer_seq, key))
                return
            lane.popleft()
            self._log({"dir": "tx", "port": port.name, "hex": fr.hexstr(data),
                       "kind": kind})
            port.write(data, peer)

    def send_unsolicited(self, data, where=None):
        """Writes a frame now to the chosen ports (default: all)."""
        targets = []
        for port in list(self.ports.values()):
            if port.kind == "service":
                continue
            if port.kind == "udp" and port.last_peer is None:
                continue                    # nobody to send a datagram to yet
            if where in (None, "all") or port.name == where or port.kind == where:
                targets.append(port)
        for port in targets:
            self._log({"dir": "tx", "port": port.name, "hex": fr.hexstr(data),
                       "kind": "unsolicited"})
            port.write(data)
        return [p.name for p in targets]

    # ---- loop --------------------------------------------------------------
    def stop(self):
        self.running = False
        try:
            self.wake_w.send(b"x")
        except OSError:
            pass

    def install_signals(self):
        def handler(signum, frame):
            self.running = False
        signal.signal(signal.SIGTERM, handler)
        signal.signal(signal.SIGINT, handler)
        signal.set_wakeup_fd(self.wake_w.fileno())

    def run(self):
        self.running = True
        try:
            while self.running:
                timeout = None
                if self.timers:
                    timeout = max(0.0, self.timers[0][0] - time.time())
                for key, mask in self.sel.select(timeout):
                    what, port = key.data
                    if what == "port":
                        if mask & selectors.EVENT_WRITE:
                            port.flush()
                        if mask & selectors.EVENT_READ and not port.closed:
                            self._read_port(port)
                    elif what == "accept":
                        self._accept_tcp()
                    elif what == "net":
                        self.net.receive(port)
                    elif what == "control-accept":
                        self._accept_control()
                    elif what == "control":
                        self._read_control(port)
                    elif what == "wake":
                        try:
                            self.wake_r.recv(4096)
                        except BlockingIOError:
                            pass
                now = time.time()
                while self.timers and self.timers[0][0] <= now:
                    _, _, lane_key = heapq.heappop(self.timers)
                    self.pump(lane_key)
        finally:
            self.close()

    def _read_port(self, port):
        if port.kind in ("can", "ecat"):
            port.receive()
            return
        if port.kind in ("udp", "service"):
            while True:
                try:
                    data, peer = port.sock.recvfrom(65536)
                except BlockingIOError:
                    return
                except OSError:
                    return
                if port.kind == "service":
                    port.handle(data, peer)
                else:
                    self.on_data(port, data, peer)
        data = port.recv()
        if data is None:
            return
        if data == b"":
            self.drop_port(port)
            return
        self.on_data(port, data)

    def _accept_tcp(self):
        try:
            sock, peer = self.tcp_listener.accept()
        except BlockingIOError:
            return
        self.tcp_count += 1
        port = TcpPort(self, sock, peer, self.tcp_count)
        self._add_port(port)
        self.note(port, "connected from %s:%d" % peer)

    def open_net_devices(self, specs, address="auto"):
        """Simulated devices on the service port 30718 (netdevices.py): the
        network address where broadcasts arrive, and the devices' addresses."""
        from .netdevices import NetDevices
        self.net = NetDevices(self, specs)
        self.net.open(address)
        return {"network": self.net.network, "devices": [d.address for d in self.net.devices]}

    def close(self):
        if self.net is not None:
            self.net.close()
        for port in list(self.ports.values()):
            try:
                self.sel.unregister(port.fileobj)
            except (KeyError, ValueError):
                pass
            port.close()
        self.ports.clear()
        for s in (self.tcp_listener, self.control):
            if s is not None:
                s.close()
        if self.control_path and os.path.exists(self.control_path):
            os.unlink(self.control_path)
        self.control_path = None

    # ---- control channel -----------------------------------------------------
    def _accept_control(self):
        try:
            sock, _ = self.control.accept()
        except BlockingIOError:
            return
        sock.setblocking(False)
        conn = _ControlConn(sock)
        self.sel.register(sock, selectors.EVENT_READ, ("control", conn))

    def _read_control(self, conn):
        try:
            data = conn.sock.recv(65536)
        except BlockingIOError:
            return
        except OSError:
            data = b""
        if not data:
            self.sel.unregister(conn.sock)
            conn.sock.close()
            return
        conn.buf += data
        while b"\n" in conn.buf:
            line, _, rest = bytes(conn.buf).partition(b"\n")
            conn.buf = bytearray(rest)
            if not line.strip():
                continue
            try:
                request = json.loads(line)
                reply = execute(self, request)
                reply["ok"] = True
            except Exception as exc:       # every failure goes back to the client
                reply = {"ok": False, "error": "%s: %s" % (type(exc).__name__, exc)}
            conn.sock.setblocking(True)
            try:
                conn.sock.sendall(json.dumps(reply).encode() + b"\n")
            except OSError:
                pass
            conn.sock.setblocking(False)


class _ControlConn:
    def __init__(self, sock):
        self.sock = sock
        self.buf = bytearray()

import os
import select
import socket
import tempfile
import threading
import time
import tty

from sim.client import SimClient
from sim.server import Simulator

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "config")


def h(text):
    return bytes.fromhex(text)


def read_frames(fd, count, timeout=2.0):
    """Reads `count` whole frames from a byte stream (fd or socket)."""
    buf = b""
    frames = []
    end = time.monotonic() + timeout
    while len(frames) < count:
        while len(buf) >= 2 and len(buf) >= buf[1] + 1:
            n = buf[1] + 1
            frames.append(buf[:n])
            buf = buf[n:]
            if len(frames) == count:
                return frames
        left = end - time.monotonic()
        if left <= 0:
            raise TimeoutError("got %d of %d frames, rest %s" % (len(frames), count, buf.hex()))
        r, _, _ = select.select([fd], [], [], left)
        if r:
            buf += os.read(fd, 4096) if isinstance(fd, int) else fd.recv(4096)
    return frames


def read_all(fd, quiet=0.15, timeout=2.0):
    """Everything that arrives until the line stays quiet for `quiet` seconds."""
    buf = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        r, _, _ = select.select([fd], [], [], quiet)
        if not r:
            break
        data = os.read(fd, 4096) if isinstance(fd, int) else fd.recv(4096)
        if not data:
            break
        buf += data
    return buf


class NetRun:
    """A simulator whose network the caller opened, run on a thread, with
    its control channel in tmp_path, a client and a PC's UDP socket."""

    def __init__(self, sim, tmp_path):
        self.sim = sim
        self.control = sim.open_control(str(tmp_path / "c.sock"))
        self.thread = threading.Thread(target=sim.run, daemon=True)
        self.thread.start()
        self.client = SimClient(self.control)
        self.pc = self.socket()

    @staticmethod
    def socket():
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        u.settimeout(2)
        u.bind(("127.0.0.1", 0))
        return u

    def close(self):
        self.pc.close()
        self.client.close()
        self.sim.stop()
        self.thread.join(5)


class Running:
    """A simulator on a background thread with a pty, TCP and UDP ports (and
    with can=True a virtual CAN bus hub on can_port, with ecat=True the
    EtherCAT slave chain on ecat_port)."""

    def __init__(self, rs485=False, stale_after=0.5, can=False, ecat=False):
        self.dir = tempfile.mkdtemp(prefix="sim-test-")
        self.sim = Simulator(FIXTURE, rs485=rs485, stale_after=stale_after)
        self.pty_path = self.sim.open_pty()
        self.tcp_port = self.sim.open_tcp(0)
        self.udp_port = self.sim.open_udp(0)
        self.can_port = self.sim.open_can(0) if can else None
        self.ecat_port = self.sim.open_ecat(0) if ecat else None
        self.control = self.sim.open_control(os.path.join(self.dir, "c.sock"))
        self.thread = threading.Thread(target=self.sim.run, daemon=True)
        self.thread.start()
        self.client = SimClient(self.control)
        self.fd = os.open(self.pty_path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd)

    def close(self):
        self.client.close()
        os.close(self.fd)
        self.sim.stop()
        self.thread.join(5)
        os.rmdir(self.dir)

import os
import sys
import tempfile
import threading
import tty

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

from sim.server import Simulator  # noqa: E402
from sim.client import SimClient  # noqa: E402

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "config")


class Running:
    """A simulator on a background thread with a pty, TCP and UDP ports."""

    def __init__(self, rs485=False, stale_after=0.5):
        self.dir = tempfile.mkdtemp(prefix="sim-test-")
        self.sim = Simulator(FIXTURE, rs485=rs485, stale_after=stale_after)
        self.pty_path = self.sim.open_pty()
        self.tcp_port = self.sim.open_tcp(0)
        self.udp_port = self.sim.open_udp(0)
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


@pytest.fixture
def running():
    r = Running()
    yield r
    r.close()


@pytest.fixture
def running485():
    r = Running(rs485=True)
    yield r
    r.close()

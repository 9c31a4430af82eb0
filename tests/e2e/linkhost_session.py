"""The simulator on a Wine COM port and the linkhost program driven one
command line at a time: shared by the keep-alive and recovery tests."""
import winhost
from winhost import DEMO_CONFIG, Simulator

# Demo network: slaves 1 and 2 (board kind 1) have the copy flag.
COPY_FLAG_SLAVES = {1, 2}
KEEPALIVE = 24


class Host(winhost.Host):
    """linkhost.exe on the demo configuration."""

    answer_timeout = 60

    def __init__(self, tmp, com):
        super().__init__("linkhost", DEMO_CONFIG, com, tmp)


def start_sim(tmp, com):
    """The simulator of the demo network on the Wine COM port com."""
    return Simulator(DEMO_CONFIG, com, tmp)


def requests(sim, since=0, code=None):
    """[(entry, frame bytes)] of the requests the slaves received."""
    out = []
    for e, b in sim.frames(direction="rx", since=since):
        if e.get("kind") != "request":
            continue
        if code is not None and (len(b) < 4 or b[3] != code):
            continue
        out.append((e, b))
    return out


def word16(frame):
    return frame[4] | frame[5] << 8


def last_seq(sim):
    """The sequence number of the simulator's latest log entry."""
    return sim.call("log", since=1 << 62, limit=0)["last"]

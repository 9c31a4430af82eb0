"""What the slave-message and parameter-file tests share: a writable copy of
the demo configuration with a few more messages, the simulator on a Wine COM
port, and the host program slmsghost.exe driven one command line at a time."""
import shutil
from contextlib import contextmanager

import winhost
from winhost import DEMO_CONFIG, Simulator

# Messages 6.. of slave 0 added to the demo's: file names a slave must not
# reach, a list that does not exist, and (10) a message box with a beep but
# no composed caption.
EXTRA_DRIVE_MESSAGES = """\
0 00010000 00000006 "..\\evil"
0 00010000 00000007 "C:\\evil"
0 00020000 00000008 "..\\evil"
0 00010000 00000009 "missing"
0 00000601 0000000a "check the brake"
"""


def make_config(tmp):
    """A copy of the demo configuration that tests may change."""
    config = tmp / "config"
    shutil.copytree(DEMO_CONFIG, config)
    with open(config / "drive/user_.msg", "a", newline="\r\n") as f:
        f.write(EXTRA_DRIVE_MESSAGES)
    return config


class Host(winhost.Host):
    """slmsghost.exe on a configuration folder."""

    def __init__(self, config, com, tmp):
        super().__init__("slmsghost", config, com, tmp, errors="replace")

    def wait_message(self, timeout_ms):
        """waitOnMsgP: None when nothing came, else (code, colour, lost, words, text)."""
        line = self(f"wait {timeout_ms}", timeout_ms / 1000 + 30)
        if line == "noexport":
            return "noexport"
        head, text = line.split("|", 1)
        numbers = [int(x) for x in head.split()]
        if numbers[0] != 0:
            return None
        code, colour, lost = numbers[1:4]
        words = numbers[4:]
        return code, colour, lost, words[1:1 + words[0]], text



@contextmanager
def session(tmp, com):
    """(config, simulator client, host) on a fresh copy of the configuration,
    the host's port opened."""
    config = make_config(tmp)
    with Simulator(config, com, tmp) as sim:
        with Host(config, com, tmp) as host:
            yield config, sim.client, host.open_port("300 20 2")

"""The simulated boot loader: mode changes with delays, NOR flash, page
clears, sums, write protection and its faults, through request frames."""

import os
import re

import pytest

from sim import bootloader as bl
from sim import config
from sim import frames as fr
from sim.model import Slave
from sim.protocol import Protocol
from sim.tests.helpers import ROOT

LOADER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures", "loader")
# Addresses of the fixture's variables.
BOOTST, STARCHK, CSUM, SIZE, PAGESAFE = 0x300, 0x304, 0x305, 0x306, 0x309
PAGENUM, CLRPAGE, REBOOT, ERRS, CLRMODE, SWRESET, FLCOM = 0x30A, 0x30B, 0x30C, 0x30D, 0x30E, 0x30F, 0x322


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now

    def advance(self, ms):
        self.now += ms / 1000.0


class Net:
    """Both fixture slaves (0: core type 0, 1: core type 10) on a virtual clock."""

    def __init__(self):
        cfg = config.load(LOADER)
        self.slaves = {n: Slave(c) for n, c in cfg.slaves.items()}
        self.p = Protocol(self.slaves)
        self.clock = Clock()
        for s in self.slaves.values():
            s.loader.clock = self.clock

    def send(self, slave, body):
        return self.p.handle(fr.frame(0xAA, bytes([slave]) + body)).answer

    def write(self, slave, address, value, answered=True):
        code = 1 if answered else 3
        return self.send(slave, bytes([code]) + fr.addr24(address) + fr.enc32(value & 0xFFFFFFFF))

    def read(self, slave, address, alt=False):
        a = self.send(slave, bytes([12 if alt else 0]) + fr.addr24(address))
        return fr.dec32(a[3:7]), a[2]

    def flash(self, slave, address, words, two=False):
        body = b"".join(fr.enc16(w) for w in words)
        assert self.send(slave, bytes([4 if two else 5]) + fr.addr24(address) + body) is None

    def block(self, slave, address, count, alt=False):
        """Elements of a flash block read: plain little-endian words."""
        a = self.send(slave, bytes([13 if alt else 10]) + fr.addr24(address) + bytes([4 * count]))
        return [int.from_bytes(a[3 + 4 * i:7 + 4 * i], "little") for i in range(count)]

    def boot(self, slave):
        self.write(slave, SWRESET, 1)
        self.clock.advance(self.slaves[slave].loader.boot_delay_ms + 1)

    def clear(self, slave, page, ms=None):
        self.write(slave, PAGENUM, page)
        self.write(slave, CLRPAGE, bl.PAGE_CLEAR_GUARD, answered=False)
        self.clock.advance((ms if ms is not None else self.slaves[slave].loader.clear_ms) + 1)

    def checksum(self, slave, start, count):
        self.write(slave, SIZE, count)
        self.write(slave, PAGENUM, start)
        self.write(slave, STARCHK, 1)
        assert self.read(slave, STARCHK)[0] == 1
        self.clock.advance(self.slaves[slave].loader.sum_ms + 1)
        assert self.read(slave, STARCHK)[0] == 0
        return self.read(slave, CSUM)[0]


@pytest.fixture
def net():
    return Net()


def test_guard_value_is_the_library_s():
    with open(os.path.join(ROOT, "tavi", "tools", "loader", "flash_plan.h")) as f:
        m = re.search(r"kPageClearGuard = 0x([0-9A-Fa-f]+)u?;", f.read())
    assert m and int(m.group(1), 16) == bl.PAGE_CLEAR_GUARD


def test_mode_changes_after_their_delays(net):
    net.slaves[0].loader.configure(boot_delay_ms=30, normal_delay_ms=10)
    net.write(0, SWRESET, 1)
    assert net.read(0, BOOTST) == (0, 0x00)
    net.clock.advance(31)
    assert net.read(0, BOOTST) == (bl_magic(), 0x40)
    net.write(0, REBOOT, 1)
    assert net.read(0, BOOTST)[1] == 0x40
    net.clock.advance(11)
    assert net.read(0, BOOTST) == (0, 0x00)


def bl_magic():
    return 0xB00B0055


def test_nor_flash_clear_write_read_and_sum(net):
    net.boot(0)
    net.clear(0, 0x420010)                       # clears the page holding the address
    assert net.read(0, CLRMODE)[0] == 0 and net.read(0, PAGESAFE)[0] == 0
    assert net.read(0, 0x427FFE)[0] == 0xFFFFFFFF
    net.flash(0, 0x420000, [0x1234, 0xABCD, 0x0F0F])
    assert net.read(0, 0x420000)[0] == 0xABCD1234
    assert net.block(0, 0x420000, 2) == [0xABCD1234, 0xFFFF0F0F]
    assert net.read(0, ERRS)[0] == 0
    # A write can only clear bits: 0x0F0F then 0xF0F0 leaves 0 and counts.
    net.flash(0, 0x420002, [0xF0F0])
    assert net.slaves[0].loader.cell(0x420002) == 0
    assert net.read(0, ERRS)[0] == 1
    assert net.checksum(0, 0x420000, 3) == 0x1234 + 0xABCD
    # The page is cleared again only with the guard value.
    net.write(0, PAGENUM, 0x420000)
    net.write(0, CLRPAGE, 0x12345678, answered=False)
    assert net.read(0, CLRMODE)[0] == 0
    assert net.slaves[0].loader.cell(0x420000) == 0x1234


def test_clear_takes_its_time_and_protected_pages_stay(net):
    net.boot(0)
    net.slaves[0].loader.configure(clear_ms=200, protected_pages=["0x400000"])
    net.write(0, PAGENUM, 0x420000)
    net.write(0, CLRPAGE, bl.PAGE_CLEAR_GUARD, answered=False)
    assert net.read(0, CLRMODE)[0] == 1
    net.clock.advance(150)
    assert net.read(0, CLRMODE)[0] == 1
    net.clock.advance(60)
    assert net.read(0, CLRMODE)[0] == 0
    net.slaves[0].loader.cells[0x400000] = 0x5555
    net.clear(0, 0x400000)
    assert net.read(0, PAGESAFE)[0] == 1
    assert net.slaves[0].loader.cell(0x400000) == 0x5555


def test_boot_program_page_takes_two_cells_a_word(net):
    net.boot(0)
    net.clear(0, 0x400000)
    net.flash(0, 0x400000, [0x1234, 0xABCD], two=True)
    assert [net.slaves[0].loader.cell(0x400000 + i) for i in range(4)] == [0x34, 0x12, 0xCD, 0xAB]
    assert net.checksum(0, 0x400000, 2) == 0x1234 + 0xABCD


def test_new_core_flash_in_alternate_space_and_protection(net):
    net.boot(1)
    net.clear(1, 0x0A0000)
    net.flash(1, 0x0A0000, [1, 2])               # still protected: refused
    assert net.read(1, ERRS)[0] == 2
    assert net.read(1, 0x0A0000, alt=True)[0] == 0xFFFFFFFF
    net.write(1, FLCOM, 5)
    net.flash(1, 0x0A0000, [1, 2])
    assert net.read(1, 0x0A0000, alt=True)[0] == 0x00020001
    assert net.block(1, 0x0A0000, 1, alt=True) == [0x00020001]
    net.write(1, FLCOM, 6)
    net.flash(1, 0x0A0002, [3])
    assert net.slaves[1].loader.cell(0x0A0002) == 0xFFFF


def test_writes_outside_boot_mode_change_nothing(net):
    net.flash(0, 0x420000, [0])
    net.write(0, PAGENUM, 0x420000)
    net.write(0, CLRPAGE, bl.PAGE_CLEAR_GUARD, answered=False)
    assert net.read(0, CLRMODE)[0] == 0
    assert not net.slaves[0].loader.known(0x420000)
    net.boot(0)
    assert net.read(0, ERRS)[0] == 0                 # counted per stay in boot mode


@pytest.mark.parametrize("fault,check", [
    ("pagenum_differs", lambda n: n.read(0, PAGENUM)[0] != 0x420000),
    ("clear_stuck", lambda n: n.read(0, CLRMODE)[0] == 1),
    ("write_errors", lambda n: n.read(0, ERRS)[0] == 3),
    ("checksum_offset", lambda n: n.checksum_value() == 0x1234 + 3),
    ("sum_stuck", lambda n: n.sum_pending()),
    ("leave_boot_after", lambda n: n.read(0, BOOTST)[1] == 0 and n.slaves[0].loader.cell(0x420001) == 0xFFFF),
    ("no_boot", lambda n: n.reboot_and_try()),
])
def test_faults(net, fault, check):
    net.boot(0)
    net.slaves[0].loader.configure(**{fault: 3 if fault != "leave_boot_after" else 1})
    net.write(0, PAGENUM, 0x420000)
    net.write(0, CLRPAGE, bl.PAGE_CLEAR_GUARD, answered=False)
    net.clock.advance(net.slaves[0].loader.clear_ms + 1)
    net.flash(0, 0x420000, [0x1234])
    net.flash(0, 0x420001, [0x0001])

    def checksum_value():
        net.write(0, SIZE, 1)
        net.write(0, PAGENUM, 0x420000)
        net.write(0, STARCHK, 1)
        net.clock.advance(net.slaves[0].loader.sum_ms + 1)
        return net.read(0, CSUM)[0]

    def sum_pending():
        checksum_value()
        return net.read(0, STARCHK)[0] == 1 and net.read(0, CSUM)[0] == 0

    def reboot_and_try():
        net.write(0, REBOOT, 1)
        net.boot(0)
        return net.read(0, BOOTST)[1] == 0

    net.checksum_value, net.sum_pending, net.reboot_and_try = checksum_value, sum_pending, reboot_and_try
    assert check(net)


def test_control_commands():
    from sim.server import Simulator
    from sim.client import SimClient
    import tempfile
    import threading
    folder = tempfile.mkdtemp(prefix="sim-loader-")
    sim = Simulator(LOADER)
    control = sim.open_control(os.path.join(folder, "c.sock"))
    thread = threading.Thread(target=sim.run, daemon=True)
    thread.start()
    try:
        with SimClient(control) as c:
            state = c.call("loader", slave=0, clear_ms=5, write_errors=2)
            assert state["faults"]["write_errors"] == 2 and state["boot"] is False
            c.call("flash_erase", slave=0, address=0x420000, count=1)
            c.call("flash_write", slave=0, address=0x420000, cells=[1, 2])
            assert c.call("flash_read", slave=0, address=0x420000, count=3)["cells"] == [1, 2, 0xFFFF]
            assert c.get(0, "0x420000") == 0x00020001
            with pytest.raises(Exception):
                c.call("loader", slave=0, no_such_setting=1)
    finally:
        sim.stop()
        thread.join(5)
        os.rmdir(folder)

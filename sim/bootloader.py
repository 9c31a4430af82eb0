"""The boot loader of one simulated slave: mode changes, NOR flash pages,
the page clear, the flash checksum and the write protection.

The boot loader is driven through variables of the slave's variable file:

  boot address      a write of 1 enters boot mode after `boot_delay_ms`
                    (sw_reset; without it 0x30024 on core types 5 to 11,
                    else bootst)
  comreboot         a write of 1 returns to normal mode after
                    `normal_delay_ms`
  pagenum           start address of the page to clear, or of the area to sum
  comclrpage        the guard value PAGE_CLEAR_GUARD starts clearing the page
                    that holds `pagenum`; clrmode reads 1 until it is done
                    (`clear_ms`); a protected page is left as it was and
                    pagesafe reads 1
  sizeresult        number of words to sum
  starchk           a write of 1 starts the sum; it reads 1 until the sum is
                    in csumresult (`sum_ms`)
  wrflerrs          flash write errors since boot mode was entered
  fl_com            5 lifts the write protection of a new core, 6 restores it

Flash is made of 16-bit cells; an erased cell holds 0xFFFF and a write can
only clear bits: writing a word that would need a bit set again counts an
error and leaves old & new. A frame of code 5 puts one word per address; a
frame of code 4 (the boot program of core types 0 to 4) puts its low byte at
the address and its high byte at the next one, and that page's sum takes the
words back the same way. Writes outside boot mode, or to a protected new
core, change nothing and count an error.

Flash lives in space 1 on core types 5 to 11 (frames carry the address
without bit 24), else in space 0. A read there sees flash once the cell was
written or its page cleared; before that it sees plain memory, so variables
that share the window keep working.

Time is read when the slave is consulted, so no timers are needed: a mode
change or a clear that is due has happened by the time anyone looks.
"""

import time

# The value the boot loader wants in comclrpage before it clears a page.
PAGE_CLEAR_GUARD = 0xC1EA5A5A
ERASED = 0xFFFF
BOOT_PAGE = (0x400000, 0x408000)      # two cells a word on core types 0 to 4

FAULTS = ("pagenum_differs", "clear_stuck", "leave_boot_after", "write_errors",
          "checksum_offset", "sum_stuck", "no_boot")


def page_size(core_type):
    return 0x4000 if core_type >= 14 else 0x8000


def flash_space(core_type):
    return 1 if 5 <= core_type <= 11 else 0


def new_core(core_type):
    return core_type not in (0, 2)


class BootLoader:
    def __init__(self, slave, clock=time.monotonic):
        self.slave = slave
        self.clock = clock
        self.boot_delay_ms = 0
        self.normal_delay_ms = 0
        self.clear_ms = 200
        self.sum_ms = 20
        self.protected_pages = set()
        self.cells = {}                  # 24-bit address -> 16-bit cell
        self.erased_pages = set()
        self.unprotected = False
        self.errors = 0
        self.frames = 0                  # flash frames since boot mode was entered
        self.clear_at = None             # (time, page) of a running clear
        self.sum_at = None               # (time, start, count) of a running sum
        self.pagesafe = 0
        self.csum = 0
        self.mode_at = None              # (time, boot) of a pending mode change
        self.faults = {k: 0 for k in FAULTS}
        self.log = []                    # (time, event)

    # ---- settings -----------------------------------------------------------
    def configure(self, **kw):
        known = FAULTS + ("protected_pages", "boot_delay_ms", "normal_delay_ms", "clear_ms",
                          "sum_ms", "unprotected")
        unknown = [k for k in kw if k not in known]
        if unknown:
            raise KeyError("unknown boot loader setting %r" % unknown[0])
        for key, value in kw.items():
            if key in FAULTS:
                self.faults[key] = int(value)
            elif key == "protected_pages":
                self.protected_pages = {int(p, 0) if isinstance(p, str) else int(p)
                                        for p in value}
            elif key in ("boot_delay_ms", "normal_delay_ms", "clear_ms", "sum_ms"):
                setattr(self, key, float(value))
            else:
                self.unprotected = bool(value)

    def state(self):
        self.tick()
        return {"boot": self.slave.boot_now, "errors": self.errors,
                "frames": self.frames, "clearing": self.clear_at is not None,
                "summing": self.sum_at is not None, "csum": self.csum,
                "unprotected": self.unprotected, "faults": dict(self.faults),
                "log": [list(e) for e in self.log]}

    # ---- time ---------------------------------------------------------------
    def tick(self):
        now = self.clock()
        if self.mode_at is not None and now >= self.mode_at[0]:
            self.set_boot(self.mode_at[1])
        if self.clear_at is not None and now >= self.clear_at[0] \
                and not self.faults["clear_stuck"]:
            page = self.clear_at[1]
            self.clear_at = None
            if page in self.protected_pages:
                self.pagesafe = 1
                self.log.append((now, "protected %06X" % page))
            else:
                self.pagesafe = 0
                self.erased_pages.add(page)
                size = page_size(self.slave.core_type)
                for a in [a for a in self.cells if page <= a < page + size]:
                    del self.cells[a]
                self.log.append((now, "cleared %06X" % page))
        if self.sum_at is not None and now >= self.sum_at[0] and not self.faults["sum_stuck"]:
            _, start, count = self.sum_at
            self.sum_at = None
            self.csum = (self.sum(start, count) + self.faults["checksum_offset"]) & 0xFFFFFFFF
            self.log.append((now, "sum %06X %d" % (start, count)))

    def set_boot(self, on):
        self.mode_at = None
        if on and not self.slave.boot_now:
            self.errors = 0
            self.frames = 0
        self.slave.boot_now = on
        self.log.append((self.clock(), "boot" if on else "normal"))

    def request_mode(self, boot):
        """A mode change asked for over the wire: it happens after a delay."""
        if boot and self.faults["no_boot"]:
            self.log.append((self.clock(), "boot request ignored"))
            return
        delay = self.boot_delay_ms if boot else self.normal_delay_ms
        if delay <= 0:
            self.set_boot(boot)
        else:
            self.mode_at = (self.clock() + delay / 1000.0, boot)

    # ---- flash ----------------------------------------------------------------
    def page_of(self, address):
        return address & ~(page_size(self.slave.core_type) - 1) & 0xFFFFFF

    def known(self, address):
        address &= 0xFFFFFF
        return address in self.cells or self.page_of(address) in self.erased_pages

    def cell(self, address):
        return self.cells.get(address & 0xFFFFFF, ERASED)

    def holds(self, address, space):
        return space == flash_space(self.slave.core_type) and self.known(address)

    def read32(self, address):
        return self.cell(address) | self.cell(address + 1) << 16

    def program(self, address, value):
        address &= 0xFFFFFF
        old = self.cell(address)
        if old & value != value:
            self.errors += 1
        self.cells[address] = old & value

    def write_frame(self, address, words, two_addresses):
        self.tick()
        self.frames += 1
        limit = self.faults["leave_boot_after"]
        if limit and self.frames > limit and self.slave.boot_now:
            self.set_boot(False)
        if not self.slave.boot_now or (new_core(self.slave.core_type) and not self.unprotected):
            self.errors += len(words)
            return "flash refused"
        for i, w in enumerate(words):
            if two_addresses:
                self.program(address + 2 * i, w & 0xFF)
                self.program(address + 2 * i + 1, w >> 8)
            else:
                self.program(address + i, w)
        return "flash words"

    def sum(self, start, count):
        start &= 0xFFFFFF
        two = self.slave.core_type <= 4 and BOOT_PAGE[0] <= start < BOOT_PAGE[1]
        total = 0
        for i in range(count):
            if two:
                total += (self.cell(start + 2 * i) & 0xFF) | (self.cell(start + 2 * i + 1) & 0xFF) << 8
            else:
                total += self.cell(start + i)
        return total & 0xFFFFFFFF

    # ---- the boot loader's variables -------------------------------------------
    def read_var(self, name, stored):
        """Value a read of a boot loader variable gives, or None for plain memory."""
        self.tick()
        if name == "clrmode":
            return 1 if self.clear_at is not None else 0
        if name == "pagesafe":
            return self.pagesafe
        if name == "starchk":
            return 1 if self.sum_at is not None else 0
        if name == "csumresult":
            return self.csum
        if name == "wrflerrs":
            return self.errors + self.faults["write_errors"]
        if name == "pagenum" and self.faults["pagenum_differs"]:
            return stored ^ 0x100
        return None

    def write_var(self, name, value, pagenum):
        """Side effect of a write to a boot loader variable."""
        self.tick()
        value &= 0xFFFFFFFF
        if name == "comclrpage":
            if value != PAGE_CLEAR_GUARD or not self.slave.boot_now:
                self.log.append((self.clock(), "clear refused %08X" % value))
                return
            page = self.page_of(pagenum)
            self.clear_at = (self.clock() + self.clear_ms / 1000.0, page)
            self.log.append((self.clock(), "clear %06X" % page))
        elif name == "starchk" and value == 1 and self.slave.boot_now:
            count = self.slave.read_plain("sizeresult")
            self.sum_at = (self.clock() + self.sum_ms / 1000.0, pagenum & 0xFFFFFF, count)
        elif name == "wrflerrs":
            self.errors = value
        elif name == "fl_com" and value in (5, 6):
            self.unprotected = value == 5
            self.log.append((self.clock(), "unprotected" if value == 5 else "protected"))


VARIABLES = ("clrmode", "pagesafe", "starchk", "csumresult", "wrflerrs", "pagenum",
             "comclrpage", "sizeresult", "fl_com")

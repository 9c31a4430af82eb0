"""The record buffer of one slave: the sampler and its FIFO.

The host arms the recorder through its system variables (`rvar_addr`,
`rnumvar`, `rtf`), starts it by writing 1 or 2 to `rtrs_act` (or through
the hardware trigger armed by `rec_trig_mode`, or by calling the function
`RecordSync`) and fetches the samples with message code 8.

Sampling runs in virtual time: every `rtf`-th tick of the slave's clock one
sample of the recorded variables is appended to the FIFO, and the FIFO is
filled on demand when a sample request comes, so that tests are exact and
fast.  A sample holds, per entry of `rvar_addr`, one 16-bit word (an entry
in the 16-bit space, or one marked clipped with bit 31) or two words, high
word first.  The FIFO lives in the slave's memory at `rec_buf` (16-bit
cells), so block reads of the fall-back path see it; `rp_trs` reads as the
end of the data sent in sample answers and `rp_fifo` as the sampler's write
position (board kind 1: offsets from the base, else addresses).

Values come from known generator functions of the tick k, chosen by
variable name (see GENERATORS); any other variable gives its memory value.
"""

import math
import struct

from . import frames as fr

# Generator functions of the tick k, by variable name: the raw bits of the
# variable's value.
GENERATORS = {
    "rec_cnt": lambda k: k & 0xFFFFFFFF,
    "rec_sin": lambda k: fr.float_bits(math.sin(2 * math.pi * k / 200.0)),
    "rec_saw": lambda k: (7 * k) & 0xFFFF,
    "status": lambda k: ((k >> 5) & 1) | (((k >> 6) & 1) << 3),
}


def generator_value(name, k):
    """Value of a generated variable at tick k (for tests comparing with it)."""
    return GENERATORS[name](k)


class Recorder:
    START_VALUES = (1, 2)
    STOP_VALUE = -1

    def __init__(self, slave):
        self.slave = slave
        self.active = False
        self.trigger_armed = False
        self.tick = 0              # the slave's clock, in sample ticks
        self.k0 = 0                # tick of the first sample of the record
        self.written = 0           # words appended to the FIFO
        self.sent = 0              # words sent in sample answers
        self.even_form = False     # answers with a status byte before the data
        self.overrun = False       # the next answer reports a full buffer
        self.ahead = 8             # words the sampler keeps ahead of a request
        self.answers = 0
        self.records = 0

    # ---- configuration read from memory ------------------------------------
    def _sysaddr(self, name):
        return self.slave.sysaddr(name)

    def _read(self, name, width=4):
        address = self._sysaddr(name)
        if address is None:
            return 0
        return self.slave.memory.read(address, width)

    def fifo(self):
        """(base address, length in words) of rec_buf, or None."""
        var = self.slave.var("rec_buf")
        if var is None or var.size < 1:
            return None
        return var.address & 0xFFFFFF, var.size

    def entries(self):
        """Address words of the recorded variables."""
        count = self._read("rnumvar")
        count = max(0, min(count if count < 0x80000000 else 0, 16))
        base = self._sysaddr("rvar_addr")
        if base is None:
            return []
        step = self.slave.memory.step(4)
        return [self.slave.memory.read(base + i * step, 4) for i in range(count)]

    def rate(self):
        rtf = self._read("rtf")
        return rtf if 0 < rtf < 0x80000000 else 1

    def words_per_answer(self):
        return 60 if self.slave.core_type >= 12 else 125

    def _entry_words(self, entry):
        address = entry & 0xFFFFFF
        if entry & 0x80000000 or self.slave.memory.width(address) == 2:
            return 1
        return 2

    def _value(self, address, k):
        for name, gen in GENERATORS.items():
            if self.slave.sysaddr(name) == address:
                return gen(k)
        width = self.slave.memory.width(address)
        return self.slave.memory.read(address, min(width, 4))

    def sample_words(self, k):
        """The words of the sample at tick k, in FIFO order."""
        words = []
        for entry in self.entries():
            value = self._value(entry & 0xFFFFFF, k)
            if self._entry_words(entry) == 1:
                words.append(value & 0xFFFF)
            else:
                words += [(value >> 16) & 0xFFFF, value & 0xFFFF]
        return words

    # ---- control -----------------------------------------------------------
    def start(self):
        self.active = True
        self.trigger_armed = False
        self.k0 = self.tick
        self.written = self.sent = 0
        self.overrun = False
        self.records += 1

    def stop(self):
        self.active = False

    def on_write(self, address, value):
        """Side effects of a write into the recorder's variables."""
        if address == self._sysaddr("rtrs_act"):
            if value in self.START_VALUES:
                self.start()
            elif value == self.STOP_VALUE:
                self.stop()
        elif address == self._sysaddr("rec_trig_mode"):
            self.trigger_armed = value == 1

    def fire_trigger(self):
        """The hardware input: starts an armed record."""
        if not self.trigger_armed:
            return False
        self.start()
        return True

    def pointer(self, name):
        """Value of rp_trs / rp_fifo as the slave shows it."""
        fifo = self.fifo()
        if fifo is None:
            return None
        base, length = fifo
        offset = (self.sent if name == "rp_trs" else self.written) % length
        return offset if self.slave.cfg.board_kind == 1 else base + offset

    # ---- sampling ------------------------------------------------------------
    def _append(self, words):
        base, length = self.fifo()
        for w in words:
            self.slave.memory.write(base + self.written % length, 2, w)
            self.written += 1

    def _fill(self, wanted):
        fifo = self.fifo()
        if fifo is None or not self.entries():
            return
        _, length = fifo
        rate = self.rate()
        while self.written - self.sent < wanted and self.written - self.sent + 32 < length:
            self._append(self.sample_words(self.tick))
            self.tick += rate

    def answer(self, start):
        """The answer to a sample request (message code 8)."""
        self.answers += 1
        status = self.slave.status()
        if self.overrun:
            self.overrun = False
            self.active = False
            return fr.status_answer(start, status, 1)
        if self.active:
            self._fill(self.words_per_answer() + self.ahead)
        fifo = self.fifo()
        count = min(self.written - self.sent, self.words_per_answer())
        if fifo is None or count <= 0:
            return fr.status_answer(start, status, 0)
        base, length = fifo
        data = b""
        for i in range(count):
            data += struct.pack("<H", self.slave.memory.read(base + (self.sent + i) % length, 2))
        self.sent += count
        if self.even_form:
            return fr.answer(start, status, bytes([0]) + data)
        return fr.answer(start, status, data)
